#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/HttpTransfer.h"
#include "platform/linux/CurlHandles.h"

namespace quillmar {
namespace {

// Receives the body as it arrives; returns false (with `failure` set) to abort the transfer.
struct BodySink {
    std::function<bool(const char* data, std::size_t size)> accept;
    std::optional<TransferError> failure;
};

struct TransferState {
    BodySink* sink = nullptr;
    const TransferRequest* request = nullptr;
    std::string statusReason;  // of the last status line, after any redirects
    bool cancelled = false;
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
    if (state->request->progress) {
        state->request->progress(static_cast<std::uint64_t>(received),
                                 static_cast<std::uint64_t>(total));
    }
    if (state->request->cancelled && state->request->cancelled()) {
        state->cancelled = true;
        return 1;
    }
    return 0;
}

void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<TransferError> Perform(const TransferRequest& request, BodySink& sink) {
    InitialiseCurlOnce();
    const std::string subject = TransferSubject(request.url);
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
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kHttpConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kHttpLowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kHttpLowSpeedSeconds);
    // Signals would interrupt the single user-interface thread that runs transfers.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Names are looked up on a thread of curl's own, which the system's resolver can hold for
    // as long as its own time-outs say (40 s with two name servers that never answer and a
    // search domain). Without this, a transfer whose time runs out during the look-up still
    // waits for that thread before it returns; with it, the thread is left to end by itself
    // and the transfer returns at its limit.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillmar");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
    if (request.timeLimit.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
    }
    if (request.maxBytes > 0) {
        // Refuses an announced length at once; an unannounced one is counted as it arrives.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.maxBytes));
    }
    if (request.progress || request.cancelled) {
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

    const auto started = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(curl);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (sink.failure) {
        return sink.failure;
    }
    if (state.cancelled) {
        return TransferError{static_cast<long>(result), subject + ": cancelled"};
    }
    // The connect and low-speed limits end a transfer with the same code; only the overall
    // limit takes this long (curl's clock and ours may differ by a little).
    if (result == CURLE_OPERATION_TIMEDOUT && request.timeLimit.count() > 0 &&
        elapsed + std::chrono::milliseconds(100) >= request.timeLimit) {
        return TransferError{static_cast<long>(result), subject + ": " + request.timeLimitText};
    }
    if (result == CURLE_FILESIZE_EXCEEDED && request.maxBytes > 0) {
        return TransferError{static_cast<long>(result), TooLargeText(subject, request.maxBytes)};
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

// Counts what arrives against the request's cap, so an answer of unannounced length stops
// as soon as it passes it.
bool WithinCap(const TransferRequest& request, std::uint64_t& received, std::size_t size,
               BodySink& sink) {
    received += size;
    if (request.maxBytes > 0 && received > request.maxBytes) {
        sink.failure =
            TransferError{CURLE_FILESIZE_EXCEEDED, TooLargeText(request.url, request.maxBytes)};
        return false;
    }
    return true;
}

}  // namespace

const TransferCodes& HttpTransferCodes() {
    static const TransferCodes codes{
        .invalidAddress = CURLE_URL_MALFORMAT,
        .unsupportedScheme = CURLE_UNSUPPORTED_PROTOCOL,
        .timedOut = CURLE_OPERATION_TIMEDOUT,
        .partialAnswer = CURLE_PARTIAL_FILE,
        .tooLarge = CURLE_FILESIZE_EXCEEDED,
        .writeFailed = CURLE_WRITE_ERROR,
    };
    return codes;
}

std::optional<TransferError> HttpTransferToMemory(const TransferRequest& request,
                                                  std::string& body) {
    std::uint64_t received = 0;
    BodySink sink;
    sink.accept = [&](const char* data, std::size_t size) {
        if (!WithinCap(request, received, size, sink)) {
            return false;
        }
        body.append(data, size);
        return true;
    };
    return Perform(request, sink);
}

std::optional<TransferError> HttpTransferToFile(const TransferRequest& request, OutputFile& file) {
    std::uint64_t received = 0;
    BodySink sink;
    sink.accept = [&](const char* data, std::size_t size) {
        if (!WithinCap(request, received, size, sink)) {
            return false;
        }
        if (std::optional<std::string> failure = file.Write(data, size)) {
            sink.failure = TransferError{CURLE_WRITE_ERROR, *failure};
            return false;
        }
        return true;
    };
    return Perform(request, sink);
}

}  // namespace quillmar
