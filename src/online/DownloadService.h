#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/HttpTransfer.h"
#include "platform/OutputFile.h"

namespace quillmar {

// How DownloadToFile puts the answer in place.
struct SaveOptions {
    ExistingTarget existing = ExistingTarget::Replace;
    // Looks at the complete download, under the temporary name it has before it replaces
    // the target; a text refuses it, and the target is left as it was.
    std::function<std::optional<std::string>(const std::string& downloadedPath)> check;
};

// "30 s", "300 ms": a time limit as messages name it.
std::string DurationText(std::chrono::milliseconds duration);

// Blocking HTTP transfers for the catalogue, the release check and images, over the transport
// of the system (HttpTransfer.h), which follows redirects and applies the time limits.
class DownloadService {
public:
    // A catalogue held in memory never needs more; a larger answer is refused rather than
    // allowed to exhaust memory.
    static constexpr std::size_t kMaxInMemoryBytes = 16 * 1024 * 1024;

    // The body of the answer, or why there is none. The request's byte cap applies, and never
    // more than kMaxInMemoryBytes.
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
