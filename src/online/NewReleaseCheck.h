#pragma once

#include <optional>
#include <string>

#include "online/DownloadService.h"
#include "online/ReleaseCatalogue.h"

namespace quillmar {

struct ReleaseCheck {
    bool newer = false;       // the catalogue announces a release after the tool's own
    SoftwareRelease release;  // what the catalogue says (empty when it could not be fetched)
    std::optional<TransferError> failure;  // both catalogue addresses failed
};

// The start-up question: does the catalogue announce a newer tool, and where is it? Cached
// copies may answer. A failure is reported in the result but the window shows none: the link
// simply stays hidden.
// `timeLimit` bounds the whole check (see FetchCatalogue); the window's start-up passes
// kStartupCheckTimeLimit.
ReleaseCheck CheckNewRelease(const DownloadService& service, const std::string& primaryUrl,
                             const std::string& secondaryUrl, const std::string& makerWebAddress,
                             std::chrono::milliseconds timeLimit = kCatalogueFetchTimeLimit);

}  // namespace quillmar
