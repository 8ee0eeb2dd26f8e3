#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/OutputFile.h"

namespace quillmar {

// Why a transfer failed: the transport's own error code, or the HTTP status when the server
// answered 400 or more, and a text naming what failed. The message boxes show both.
struct TransferError {
    long code = 0;
    std::string text;
};

// Which URL schemes a transfer may use. Addresses the operator configured may name a local
// file; addresses taken from a downloaded catalogue may not, and no redirect ever leads to a
// local file.
enum class AllowedSchemes {
    Web,         // http, https
    WebAndFile,  // http, https, file
};

enum class CacheUse {
    Allow,   // an intermediate cache may answer
    Bypass,  // ask every cache on the way to fetch afresh
};

struct TransferRequest {
    std::string url;
    AllowedSchemes schemes = AllowedSchemes::Web;
    CacheUse cache = CacheUse::Allow;
    // Called as bytes arrive, with the total when the server announced one (0 otherwise).
    std::function<void(std::uint64_t received, std::uint64_t total)> progress;
    // The longest the whole transfer may take, name look-up and connection included; 0 for no
    // limit beyond the connect and low-speed ones. A transfer cut by it fails with
    // `timeLimitText` after the address, which names the limit ("no complete answer within
    // 30 s, ...").
    std::chrono::milliseconds timeLimit{0};
    std::string timeLimitText;
    // The largest answer taken; 0 for none.
    std::uint64_t maxBytes = 0;
    // Asked while the transfer runs, at least about once a second; true ends it as cancelled.
    std::function<bool()> cancelled;
};

// The codes the transport of this system gives each kind of failure. Failures found outside
// the transport (a target that cannot be written, no address at all) carry these too, so that
// every code a message box shows belongs to one family.
struct TransferCodes {
    long invalidAddress;
    long unsupportedScheme;
    long timedOut;
    long partialAnswer;
    long tooLarge;
    long writeFailed;
};

// Limits every transport applies: a connection that takes over 10 s to open, or that moves
// less than 1 byte/s for 30 s, fails.
inline constexpr long kHttpConnectTimeoutSeconds = 10;
inline constexpr long kHttpLowSpeedBytesPerSecond = 1;
inline constexpr long kHttpLowSpeedSeconds = 30;

// The transfer itself has one implementation per operating system, chosen by the build. Both
// transfers block until the answer is complete or the transfer has failed, follow redirects
// (to http and https only) and apply the limits above; an answer with an HTTP status of 400 or
// more fails with that status as its code, and its body is never taken.
const TransferCodes& HttpTransferCodes();

// The answer into `body`; one larger than `request.maxBytes` (when set) is refused.
std::optional<TransferError> HttpTransferToMemory(const TransferRequest& request,
                                                  std::string& body);

// The answer into the temporary file of `file`, which is open and empty. The caller finishes
// and commits the file; after a failure the caller discards it.
std::optional<TransferError> HttpTransferToFile(const TransferRequest& request, OutputFile& file);

// The scheme of an address in lower case ("http"), or nothing when it names none: a drive
// letter ("C:\\x") and a host with its port ("host:8080/x") are not schemes.
std::string UrlScheme(std::string_view url);

// Whether a transfer may use that scheme.
bool SchemeAllowed(std::string_view scheme, AllowedSchemes allowed);

// What failure texts name: the address, or "(no address)".
std::string TransferSubject(const std::string& url);

// "http://host/x.bin: the answer is larger than 524288 bytes"
std::string TooLargeText(const std::string& url, std::uint64_t limit);

}  // namespace quillmar
