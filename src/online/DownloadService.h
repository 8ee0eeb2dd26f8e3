#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/OutputFile.h"

namespace quillmar {

// Why a transfer failed: curl's error code, or the HTTP status when the server answered 400 or
// more, and a text naming what failed. The message boxes show both.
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
    // The longest the whole transfer may take, connection included; 0 for no limit beyond
    // the connect and low-speed ones. A transfer cut by it fails with `timeLimitText` after
    // the address, which names the limit ("no complete answer within 30 s, ...").
    std::chrono::milliseconds timeLimit{0};
    std::string timeLimitText;
    // The largest answer taken; 0 for the service's own cap (in memory) or none (to a file).
    std::uint64_t maxBytes = 0;
    // Asked while the transfer runs, at least about once a second; true ends it as cancelled.
    std::function<bool()> cancelled;
};

// How DownloadToFile puts the answer in place.
struct SaveOptions {
    ExistingTarget existing = ExistingTarget::Replace;
    // Looks at the complete download, under the temporary name it has before it replaces
    // the target; a text refuses it, and the target is left as it was.
    std::function<std::optional<std::string>(const std::string& downloadedPath)> check;
};

// "30 s", "300 ms": a time limit as messages name it.
std::string DurationText(std::chrono::milliseconds duration);

// Blocking HTTP transfers over libcurl, for the catalogue, the release check and images.
// Redirects are followed; a connection that takes over 10 s to open, or that moves less than
// 1 byte/s for 30 s, fails.
class DownloadService {
public:
    static constexpr long kConnectTimeoutSeconds = 10;
    static constexpr long kLowSpeedBytesPerSecond = 1;
    static constexpr long kLowSpeedSeconds = 30;
    // A catalogue held in memory never needs more; a larger answer is refused rather than
    // allowed to exhaust memory.
    static constexpr std::size_t kMaxInMemoryBytes = 16 * 1024 * 1024;

    DownloadService();

    // The body of the answer, or why there is none.
    std::optional<TransferError> Fetch(const TransferRequest& request, std::string& body) const;

    // Writes the answer to `targetPath` through an OutputFile: the target is replaced only
    // when the transfer is complete and the check has passed. On failure the target is left
    // as it was and no temporary file remains. A target OutputFile refuses is refused before
    // the transfer starts.
    std::optional<TransferError> DownloadToFile(const TransferRequest& request,
                                                const std::string& targetPath,
                                                const SaveOptions& options = {}) const;
};

}  // namespace quillmar
