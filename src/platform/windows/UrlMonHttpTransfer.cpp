#include <windows.h>
// The URL moniker and cache calls need the Windows types above them.
#include <urlmon.h>
#include <wininet.h>
#include <wrl/client.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/HttpTransfer.h"
#include "platform/OutputFile.h"
#include "platform/windows/InternetErrorText.h"
#include "platform/windows/UrlMonBindStatus.h"
#include "platform/windows/WindowsHandles.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

using Microsoft::WRL::ComPtr;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often the waiting thread looks at the clock, the progress and the cancel request.
constexpr auto kTick = 100ms;
// How long a stopped binding is given to end. The system's download can keep reading an
// answer that never pauses before it looks at the request to stop; past this the failure is
// reported and the download's thread is left to end on its own.
constexpr auto kStopGrace = 5s;
// The grace of a download stopped by its own time limit, which the caller was promised: the
// window shows only after its start-up check, and the full grace after the second catalogue
// address's share made that check's 10 s up to 15 s.
constexpr auto kTimeLimitGrace = 250ms;

const TransferCodes kCodes{
    .invalidAddress = INET_E_INVALID_URL,
    .unsupportedScheme = INET_E_UNKNOWN_PROTOCOL,
    .timedOut = INET_E_CONNECTION_TIMEOUT,
    .partialAnswer = INET_E_DOWNLOAD_FAILURE,
    .tooLarge = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE),
    .writeFailed = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT),
};

// What the download's thread hands back. Shared, since that thread may outlive the wait.
struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool abandoned = false;  // the caller stopped waiting and has reported the failure
    HRESULT result = S_OK;
};

class ComApartment {
public:
    ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) {
            ::CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT result_;
};

void Download(std::shared_ptr<Outcome> outcome, ComPtr<UrlMonBindStatus> callback, std::wstring url,
              std::wstring file) {
    HRESULT result = S_OK;
    {
        const ComApartment apartment;
        result = ::URLDownloadToFileW(nullptr, url.c_str(), file.c_str(), 0, callback.Get());
    }
    const std::lock_guard lock(outcome->mutex);
    if (outcome->abandoned) {
        // The caller has removed the file already; the system's copy at the end of the
        // binding made it again.
        ::DeleteFileW(file.c_str());
    }
    outcome->result = result;
    outcome->done = true;
    outcome->ended.notify_all();
}

std::string HttpStatusText(const std::string& subject, const HttpAnswer& answer) {
    std::string text = subject + ": HTTP " + std::to_string(answer.status);
    if (!answer.reason.empty()) {
        text += " " + answer.reason;
    }
    return text;
}

std::string SystemText(HRESULT result, const std::string& endText) {
    if (std::optional<std::string> text = InternetErrorText(result)) {
        return *text;
    }
    return endText.empty() ? std::string("No message available.") : endText;
}

std::optional<TransferError> StoppedFailure(TransferStop stop, const TransferRequest& request,
                                            const std::string& subject,
                                            const UrlMonBindStatus& callback) {
    switch (stop) {
        case TransferStop::None:
            return std::nullopt;
        case TransferStop::Cancelled:
            return TransferError{E_ABORT, subject + ": cancelled"};
        case TransferStop::TimeLimit:
            return TransferError{kCodes.timedOut, subject + ": " + request.timeLimitText};
        case TransferStop::NoConnection:
            return TransferError{kCodes.timedOut, subject + ": no connection within " +
                                                      std::to_string(kHttpConnectTimeoutSeconds) +
                                                      " s"};
        case TransferStop::TooSlow:
            return TransferError{kCodes.timedOut, subject + ": less than " +
                                                      std::to_string(kHttpLowSpeedBytesPerSecond) +
                                                      " byte/s for " +
                                                      std::to_string(kHttpLowSpeedSeconds) + " s"};
        case TransferStop::TooLarge:
            return TransferError{kCodes.tooLarge, TooLargeText(subject, request.maxBytes)};
        case TransferStop::Redirected:
            return TransferError{kCodes.unsupportedScheme,
                                 subject + ": redirected to " + callback.StopDetail() +
                                     ", which is not an http or https address"};
    }
    return std::nullopt;
}

// The cancel request, the request's own time limit and the connect limit, in that order.
TransferStop Overdue(const TransferRequest& request, const UrlMonBindStatus::Progress& progress,
                     Clock::duration elapsed) {
    if (request.cancelled && request.cancelled()) {
        return TransferStop::Cancelled;
    }
    if (request.timeLimit.count() > 0 && elapsed >= request.timeLimit) {
        return TransferStop::TimeLimit;
    }
    if (!progress.requestSent && elapsed >= std::chrono::seconds(kHttpConnectTimeoutSeconds)) {
        return TransferStop::NoConnection;
    }
    return TransferStop::None;
}

std::optional<std::uint64_t> FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// What the system reported as success can still be a failure: an error status whose page was
// saved, a redirect it would not follow, no answer at all, or an answer cut short.
std::optional<TransferError> AnswerFailure(const TransferRequest& request,
                                           const std::string& subject, bool web,
                                           const HttpAnswer& answer, std::uint64_t size) {
    if (answer.status >= 400) {
        return TransferError{static_cast<long>(answer.status), HttpStatusText(subject, answer)};
    }
    if (answer.status >= 300 && answer.status < 400 && !answer.location.empty()) {
        if (!SchemeAllowed(UrlScheme(answer.location), AllowedSchemes::Web)) {
            return TransferError{kCodes.unsupportedScheme,
                                 subject + ": redirected to " + answer.location +
                                     ", which is not an http or https address"};
        }
        return TransferError{
            static_cast<long>(answer.status),
            HttpStatusText(subject, answer) + ", to " + answer.location + ", not followed"};
    }
    if (web && answer.status == 0) {
        return TransferError{kCodes.partialAnswer, subject + ": the server sent no answer"};
    }
    if (request.maxBytes > 0 && size > request.maxBytes) {
        return TransferError{kCodes.tooLarge, TooLargeText(subject, request.maxBytes)};
    }
    if (answer.contentLength && !answer.encoded && size < *answer.contentLength) {
        return TransferError{kCodes.partialAnswer,
                             subject + ": the answer ended after " + std::to_string(size) + " of " +
                                 std::to_string(*answer.contentLength) + " bytes"};
    }
    return std::nullopt;
}

// The low-speed limit: fewer than 30 bytes in each 30 s once the request is out.
class LowSpeedWatch {
public:
    bool TooSlow(Clock::time_point now, std::uint64_t received) {
        if (!start_) {
            start_ = now;
            bytes_ = received;
            return false;
        }
        if (now - *start_ < std::chrono::seconds(kHttpLowSpeedSeconds)) {
            return false;
        }
        const bool slow =
            received - bytes_ <
            static_cast<std::uint64_t>(kHttpLowSpeedBytesPerSecond * kHttpLowSpeedSeconds);
        start_ = now;
        bytes_ = received;
        return slow;
    }

private:
    std::optional<Clock::time_point> start_;
    std::uint64_t bytes_ = 0;
};

// Waits for the download on the caller's thread, reporting progress and applying the cancel
// request and the limits as it goes. False when a stopped download did not end within the
// grace, and was left to end on its own.
bool Watch(const TransferRequest& request, UrlMonBindStatus& callback, Outcome& outcome) {
    const auto started = Clock::now();
    std::optional<Clock::time_point> stoppedAt;
    UrlMonBindStatus::Progress reported;
    LowSpeedWatch lowSpeed;
    const auto report = [&] {
        const UrlMonBindStatus::Progress now = callback.Observed();
        if (request.progress &&
            (now.received != reported.received || now.total != reported.total)) {
            request.progress(now.received, now.total);
        }
        reported = now;
    };
    for (;;) {
        {
            std::unique_lock lock(outcome.mutex);
            if (outcome.ended.wait_for(lock, kTick, [&] { return outcome.done; })) {
                break;
            }
            const auto grace =
                callback.StopReason() == TransferStop::TimeLimit ? kTimeLimitGrace : kStopGrace;
            if (stoppedAt && Clock::now() - *stoppedAt >= grace) {
                outcome.abandoned = true;
                return false;
            }
        }
        report();
        if (stoppedAt) {
            continue;
        }
        const auto now = Clock::now();
        // A refusal made inside the callbacks is pressed here too, where it cannot be missed.
        TransferStop wanted = callback.StopReason();
        if (wanted == TransferStop::None) {
            wanted = Overdue(request, reported, now - started);
        }
        if (wanted == TransferStop::None && reported.requestSent &&
            lowSpeed.TooSlow(now, reported.received)) {
            wanted = TransferStop::TooSlow;
        }
        if (wanted != TransferStop::None) {
            callback.Stop(wanted);
            stoppedAt = now;
        }
    }
    report();
    return true;
}

// Runs the download on a thread of its own and keeps the clock, the progress report and the
// cancel request on this one, the caller's.
std::optional<TransferError> Transfer(const TransferRequest& request, const std::wstring& file) {
    const std::string subject = TransferSubject(request.url);
    if (request.url.empty()) {
        return TransferError{kCodes.invalidAddress,
                             subject + ": " + SystemText(kCodes.invalidAddress, {})};
    }
    std::string url = request.url;
    std::string scheme = UrlScheme(url);
    if (scheme.empty()) {
        url = "http://" + url;
        scheme = "http";
    }
    if (!SchemeAllowed(scheme, request.schemes)) {
        return TransferError{kCodes.unsupportedScheme,
                             subject + ": " + scheme + " addresses are not taken here"};
    }
    const bool web = scheme != "file";
    const std::wstring wideUrl = Widen(url);
    if (request.cache == CacheUse::Bypass) {
        ::DeleteUrlCacheEntryW(wideUrl.c_str());
    }

    ComPtr<UrlMonBindStatus> callback;
    callback.Attach(new UrlMonBindStatus(request.maxBytes, request.cache));
    auto outcome = std::make_shared<Outcome>();
    std::thread download;
    try {
        download = std::thread(Download, outcome, callback, wideUrl, file);
    } catch (const std::system_error& error) {
        return TransferError{E_OUTOFMEMORY,
                             subject + ": cannot start the download: " + error.what()};
    }

    const bool ended = Watch(request, *callback.Get(), *outcome);
    if (ended) {
        download.join();
    } else {
        download.detach();
    }

    std::optional<TransferError> failure =
        StoppedFailure(callback->StopReason(), request, subject, *callback.Get());
    if (!failure && ended) {
        const HttpAnswer answer = callback->Answer();
        if (FAILED(outcome->result)) {
            failure = answer.status >= 400
                          ? TransferError{static_cast<long>(answer.status),
                                          HttpStatusText(subject, answer)}
                          : TransferError{
                                static_cast<long>(outcome->result),
                                subject + ": " + SystemText(outcome->result, callback->EndText())};
        } else {
            failure = AnswerFailure(request, subject, web, answer, FileSize(file).value_or(0));
        }
    }
    if (failure) {
        // The system keeps what it received in its cache; a copy that failed here must not
        // answer for the server next time.
        ::DeleteUrlCacheEntryW(wideUrl.c_str());
    }
    return failure;
}

// The answer held in a file, read back whole; `limit` was checked against its size already,
// and is kept here too in case the file has grown since.
std::optional<TransferError> ReadBack(const std::string& path, std::uint64_t limit,
                                      const std::string& subject, std::string& body) {
    const UniqueHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        return TransferError{kCodes.writeFailed, "cannot read the answer of " + subject +
                                                     " back from " + path + ": " +
                                                     SystemErrorText(::GetLastError())};
    }
    char buffer[64 * 1024];
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr)) {
            return TransferError{kCodes.writeFailed, "cannot read the answer of " + subject +
                                                         " back from " + path + ": " +
                                                         SystemErrorText(::GetLastError())};
        }
        if (read == 0) {
            return std::nullopt;
        }
        body.append(buffer, read);
        if (limit > 0 && body.size() > limit) {
            return TransferError{kCodes.tooLarge, TooLargeText(subject, limit)};
        }
    }
}

std::optional<std::string> TemporaryFolder() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        return std::nullopt;
    }
    return Narrow(folder);
}

}  // namespace

const TransferCodes& HttpTransferCodes() {
    return kCodes;
}

// The system's download service hands the answer's status line and headers to the callback
// only when it downloads to a file (its blocking stream keeps them to itself), and an error
// page must never pass for the answer: so the answer goes through a file of its own in the
// user's temporary folder, created exclusively and removed once read.
std::optional<TransferError> HttpTransferToMemory(const TransferRequest& request,
                                                  std::string& body) {
    const std::string subject = TransferSubject(request.url);
    const std::optional<std::string> folder = TemporaryFolder();
    if (!folder) {
        return TransferError{
            kCodes.writeFailed,
            subject + ": no temporary folder for the answer: " + SystemErrorText(::GetLastError())};
    }
    OutputFile scratch;
    if (std::optional<std::string> refused =
            scratch.Open(*folder + "quillmar-answer", ExistingTarget::Replace)) {
        return TransferError{kCodes.writeFailed,
                             subject + ": no place for the answer: " + *refused};
    }
    if (std::optional<TransferError> failure = HttpTransferToFile(request, scratch)) {
        return failure;
    }
    return ReadBack(scratch.TemporaryPath(), request.maxBytes, subject, body);
}

std::optional<TransferError> HttpTransferToFile(const TransferRequest& request, OutputFile& file) {
    // The system writes the file by its name, so the open handle is closed first; the file
    // stays in place, empty, under the name created for it.
    if (std::optional<std::string> failure = file.Finish()) {
        return TransferError{kCodes.writeFailed, *failure};
    }
    return Transfer(request, Widen(file.TemporaryPath()));
}

}  // namespace quillmar
