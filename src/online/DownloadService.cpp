#include "online/DownloadService.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#include "online/CurlHandles.h"

namespace quillmar {
namespace {

std::string SystemText(int error) {
    return std::generic_category().message(error);
}

// Receives the body as it arrives; returns false (with `failure` set) to abort the transfer.
struct BodySink {
    std::function<bool(const char* data, std::size_t size)> accept;
    std::optional<TransferError> failure;
};

struct TransferState {
    BodySink* sink = nullptr;
    const TransferRequest* request = nullptr;
    std::string statusReason;  // of the last status line, after any redirects
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const std::size_t bytes = size * count;
    return state->sink->accept(data, bytes) ? bytes : 0;
}

std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        // "HTTP/1.1 404 Not Found": the reason follows the second space.
        const std::size_t first = line.find(' ');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(' ', first + 1);
        std::string_view reason =
            second == std::string_view::npos ? std::string_view{} : line.substr(second + 1);
        while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) {
            reason.remove_suffix(1);
        }
        state->statusReason = std::string(reason);
    }
    return bytes;
}

int ReportProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    auto* state = static_cast<TransferState*>(user);
    state->request->progress(static_cast<std::uint64_t>(received),
                             static_cast<std::uint64_t>(total));
    return 0;
}

void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<TransferError> Perform(const TransferRequest& request, BodySink& sink) {
    InitialiseCurlOnce();
    const std::string subject = request.url.empty() ? std::string("(no address)") : request.url;
    const CurlEasy handle(curl_easy_init());
    if (!handle) {
        return TransferError{CURLE_FAILED_INIT, subject + ": cannot start a transfer"};
    }
    CURL* curl = handle.get();
    TransferState state{&sink, &request, {}};
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(
        curl, CURLOPT_PROTOCOLS_STR,
        request.schemes == AllowedSchemes::WebAndFile ? "http,https,file" : "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, DownloadService::kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, DownloadService::kLowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, DownloadService::kLowSpeedSeconds);
    // Signals would interrupt the single user-interface thread that runs transfers.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillmar");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
    if (request.progress) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ReportProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    }
    CurlList headers;
    if (request.cache == CacheUse::Bypass) {
        for (const char* header : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
            curl_slist* extended = curl_slist_append(headers.get(), header);
            if (extended == nullptr) {
                return TransferError{CURLE_OUT_OF_MEMORY, subject + ": out of memory"};
            }
            static_cast<void>(headers.release());
            headers.reset(extended);
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    }

    const CURLcode result = curl_easy_perform(curl);
    if (sink.failure) {
        return sink.failure;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // curl lets some error statuses through (those that ask for authentication).
    if (result == CURLE_HTTP_RETURNED_ERROR || (result == CURLE_OK && status >= 400)) {
        std::string text = subject + ": HTTP " + std::to_string(status);
        if (!state.statusReason.empty()) {
            text += " " + state.statusReason;
        }
        return TransferError{status, text};
    }
    if (result != CURLE_OK) {
        const std::string detail =
            errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl_easy_strerror(result);
        return TransferError{static_cast<long>(result), subject + ": " + detail};
    }
    return std::nullopt;
}

// A file created beside the target under a name of its own; removed unless it was renamed
// over the target.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        Close();
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }

    // Returns the errno of the failure, or 0.
    int CreateBeside(const std::filesystem::path& target) {
        std::random_device seed;
        std::mt19937 generator(seed());
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string suffix = ".part-";
            for (int i = 0; i < 6; ++i) {
                suffix += kLetters[pick(generator)];
            }
            const std::filesystem::path candidate =
                target.parent_path() / ("." + target.filename().string() + suffix);
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                fd_ = fd;
                path_ = candidate.string();
                return 0;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    // Writes everything or returns the errno of the failure.
    int Write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(fd_, data, size);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return 0;
    }

    // Makes the content durable and closes the file; returns the errno of a failure.
    int Finish() {
        if (::fsync(fd_) != 0) {
            return errno;
        }
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

    // Renames the file over `target`; afterwards nothing is removed.
    int RenameOver(const std::filesystem::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            return errno;
        }
        path_.clear();
        return 0;
    }

    const std::string& Path() const { return path_; }

private:
    void Close() {
        if (fd_ >= 0) {
            ::close(std::exchange(fd_, -1));
        }
    }

    int fd_ = -1;
    std::string path_;
};

}  // namespace

DownloadService::DownloadService() {
    InitialiseCurlOnce();
}

std::optional<TransferError> DownloadService::Fetch(const TransferRequest& request,
                                                    std::string& body) const {
    body.clear();
    BodySink sink;
    sink.accept = [&](const char* data, std::size_t size) {
        if (body.size() + size > kMaxInMemoryBytes) {
            sink.failure = TransferError{CURLE_FILESIZE_EXCEEDED,
                                         request.url + ": the answer is larger than " +
                                             std::to_string(kMaxInMemoryBytes) + " bytes"};
            return false;
        }
        body.append(data, size);
        return true;
    };
    std::optional<TransferError> failure = Perform(request, sink);
    if (failure) {
        body.clear();
    }
    return failure;
}

std::optional<TransferError> DownloadService::DownloadToFile(const TransferRequest& request,
                                                             const std::string& targetPath) const {
    std::filesystem::path target(targetPath);
    if (targetPath.empty() || !target.has_filename()) {
        return TransferError{CURLE_WRITE_ERROR,
                             "cannot save to \"" + targetPath + "\": not a file name"};
    }
    if (!target.has_parent_path()) {
        target = std::filesystem::path(".") / target;
    }

    TemporaryFile temporary;
    if (const int error = temporary.CreateBeside(target); error != 0) {
        return TransferError{CURLE_WRITE_ERROR, "cannot create a file beside " + targetPath + ": " +
                                                    SystemText(error)};
    }
    BodySink sink;
    sink.accept = [&](const char* data, std::size_t size) {
        if (const int error = temporary.Write(data, size); error != 0) {
            sink.failure = TransferError{
                CURLE_WRITE_ERROR, "cannot write " + temporary.Path() + ": " + SystemText(error)};
            return false;
        }
        return true;
    };
    if (std::optional<TransferError> failure = Perform(request, sink)) {
        return failure;
    }
    if (const int error = temporary.Finish(); error != 0) {
        return TransferError{CURLE_WRITE_ERROR,
                             "cannot write " + temporary.Path() + ": " + SystemText(error)};
    }
    if (const int error = temporary.RenameOver(target); error != 0) {
        return TransferError{CURLE_WRITE_ERROR,
                             "cannot replace " + targetPath + ": " + SystemText(error)};
    }
    return std::nullopt;
}

}  // namespace quillmar
