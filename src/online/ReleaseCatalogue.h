#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "online/DownloadService.h"
#include "settings/IniProfile.h"

namespace quillmar {

// One released image as the catalogue's "File List" section describes it.
struct CatalogueRow {
    std::string type;
    std::string fileName;
    std::string version;
    std::string updated;
    std::string url;
    std::string note;
    std::string releaseText;  // text of the release-notes link
    std::string releaseUrl;   // target of the release-notes link
};

// The newest release of the tool itself, from the "Software" section.
struct SoftwareRelease {
    std::string version;
    std::string url;
};

inline constexpr int kMaxCatalogueRows = 124;
// Values were read into 125-character buffers, so a value keeps at most this many.
inline constexpr std::size_t kMaxCatalogueValueLength = 124;
inline constexpr std::string_view kOwnVersion = "V2.6";
inline constexpr std::string_view kDefaultSoftwareVersion = "V1.0";

// The rows of "File List": none unless "CountEx" is 1 to 124; a missing key reads empty.
std::vector<CatalogueRow> ReadCatalogueRows(const IniProfile& catalogue);

// "Ver" (default "V1.0") and "URL" (default `makerWebAddress`) of "Software".
SoftwareRelease ReadSoftwareRelease(const IniProfile& catalogue, std::string_view makerWebAddress);

// True when `version` sorts after the tool's own "V2.6" as plain text, byte by byte: "V2.10"
// sorts before it and "v1.0" after it. Release version texts have always been compared so.
bool IsNewerThanOwnVersion(std::string_view version);

// How long fetching the catalogue may take in all, both addresses together. The window's
// start-up check holds the window's opening, so it gives up sooner.
inline constexpr std::chrono::milliseconds kCatalogueFetchTimeLimit{30'000};
inline constexpr std::chrono::milliseconds kStartupCheckTimeLimit{10'000};

// Fetches the catalogue text from the primary address, then from the secondary one, within
// `timeLimit` in all; with both addresses set, the primary may take half of it, so that a
// stalled primary leaves the secondary its turn. The error, when both fail, is the
// secondary's. Addresses come from the settings, so a local file is accepted.
std::optional<TransferError> FetchCatalogue(
    const DownloadService& service, const std::string& primaryUrl, const std::string& secondaryUrl,
    CacheUse cache, std::string& text,
    std::chrono::milliseconds timeLimit = kCatalogueFetchTimeLimit);

}  // namespace quillmar
