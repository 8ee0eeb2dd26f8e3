/*
 * Fetches a transfer either into memory, under a size cap, or into a file that is committed as the
 * last step. An empty optional means success, and local file failures use the same error type as
 * transfer failures.
 */
#include "online/DownloadService.h"

#include <cstdint>

namespace quillmar {

std::string DurationText(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    // 2000 ms gives "2 s", while 1500 ms stays "1500 ms" so no fraction is dropped.
    return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

std::optional<TransferError> DownloadService::Fetch(const TransferRequest& request,
                                                    std::string& body) const {
    body.clear();
    TransferRequest capped = request;
    // Zero is replaced by the cap too; a smaller non-zero limit is kept.
    if (capped.maxBytes == 0 || capped.maxBytes > kMaxInMemoryBytes) {
        capped.maxBytes = kMaxInMemoryBytes;
    }
    std::optional<TransferError> failure = HttpTransferToMemory(capped, body);
    if (failure) {
        // Partial data is dropped, so a failed fetch leaves the body empty.
        body.clear();
    }
    return failure;
}

std::optional<TransferError> DownloadService::DownloadToFile(const TransferRequest& request,
                                                             const std::string& targetPath,
                                                             const SaveOptions& options) const {
    const long writeFailed = HttpTransferCodes().writeFailed;
    OutputFile file;
    if (std::optional<std::string> refused = file.Open(targetPath, options.existing)) {
        return TransferError{writeFailed, *refused};
    }
    if (std::optional<TransferError> failure = HttpTransferToFile(request, file)) {
        return failure;
    }
    if (std::optional<std::string> failure = file.Finish()) {
        return TransferError{writeFailed, *failure};
    }
    if (options.check) {
        // The check sees the temporary path after Finish has succeeded and before Commit, so a
        // refusal returns without committing.
        if (std::optional<std::string> refused = options.check(file.TemporaryPath())) {
            return TransferError{writeFailed, *refused};
        }
    }
    if (std::optional<std::string> failure = file.Commit()) {
        return TransferError{writeFailed, *failure};
    }
    return std::nullopt;
}

}  // namespace quillmar
