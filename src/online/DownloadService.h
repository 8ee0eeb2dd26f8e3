#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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
};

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

    // Writes the answer to `targetPath` through a temporary file in the same folder that is
    // renamed over the target only when the transfer is complete. On failure the target is
    // left as it was and no temporary file remains.
    std::optional<TransferError> DownloadToFile(const TransferRequest& request,
                                                const std::string& targetPath) const;
};

}  // namespace quillmar
