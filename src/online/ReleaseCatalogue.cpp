/*
 * Fetches the catalogue text from one of two addresses and turns parsed catalogue data into rows
 * and a release. FetchCatalogue comes first: it tries the addresses in order against one shared
 * deadline and hands back raw text, which its caller parses into an IniProfile. The two readers
 * then take that profile and pass the texts they read through Limited, so an overlong value is
 * shortened rather than refused.
 */
#include "online/ReleaseCatalogue.h"

#include <algorithm>

#include "online/Utf8.h"

namespace quillmar {
namespace {

constexpr std::string_view kFileListSection = "File List";
constexpr std::string_view kSoftwareSection = "Software";

// A UTF-8 value is cut before the character that would cross the limit, so what is left is
// still UTF-8; any other text is single-byte, where every byte is a character.
std::string Limited(std::string value) {
    if (value.size() > kMaxCatalogueValueLength) {
        value.resize(IsUtf8(value) ? Utf8CutLength(value, kMaxCatalogueValueLength)
                                   : kMaxCatalogueValueLength);
    }
    return value;
}

// The row number is appended to the column's key and counts from zero, so the first row reads
// "Type0", "FileName0" and so on.
std::string RowValue(const IniProfile& catalogue, std::string_view key, int row) {
    return Limited(
        catalogue.GetString(kFileListSection, std::string(key) + std::to_string(row), ""));
}

}  // namespace

std::vector<CatalogueRow> ReadCatalogueRows(const IniProfile& catalogue) {
    const long count = catalogue.GetInt(kFileListSection, "CountEx", 0);
    std::vector<CatalogueRow> rows;
    // Tested while still a long, before the reserve and the narrowing to int. A count of 125 gives
    // no rows at all, not the first 124.
    if (count < 1 || count > kMaxCatalogueRows) {
        return rows;
    }
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < static_cast<int>(count); ++i) {
        rows.push_back(CatalogueRow{
            .type = RowValue(catalogue, "Type", i),
            .fileName = RowValue(catalogue, "FileName", i),
            .version = RowValue(catalogue, "Ver", i),
            .updated = RowValue(catalogue, "Updated", i),
            .url = RowValue(catalogue, "URL", i),
            .note = RowValue(catalogue, "Note", i),
            .releaseText = RowValue(catalogue, "Release", i),
            .releaseUrl = RowValue(catalogue, "ReleaseURL", i),
        });
    }
    return rows;
}

SoftwareRelease ReadSoftwareRelease(const IniProfile& catalogue, std::string_view makerWebAddress) {
    return SoftwareRelease{
        .version = Limited(catalogue.GetString(kSoftwareSection, "Ver", kDefaultSoftwareVersion)),
        .url = Limited(catalogue.GetString(kSoftwareSection, "URL", makerWebAddress)),
    };
}

// The order is strict, so "V2.6" itself is not newer, while "V2.6a" is, because a longer text with
// the same start sorts after it. Comparing as unsigned keeps bytes from 0x80 up above ASCII where
// char is signed.
bool IsNewerThanOwnVersion(std::string_view version) {
    return std::lexicographical_compare(
        kOwnVersion.begin(), kOwnVersion.end(), version.begin(), version.end(), [](char a, char b) {
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
        });
}

std::optional<TransferError> FetchCatalogue(const DownloadService& service,
                                            const std::string& primaryUrl,
                                            const std::string& secondaryUrl, CacheUse cache,
                                            std::string& text,
                                            std::chrono::milliseconds timeLimit) {
    using std::chrono::milliseconds;
    // Returned as it stands when both addresses are empty; a failed attempt overwrites it with its
    // own error.
    std::optional<TransferError> failure = TransferError{
        HttpTransferCodes().invalidAddress,
        "no catalogue address is configured (PrimaryCatalogueUrl and SecondaryCatalogueUrl "
        "in section [Online] of the settings)"};
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    const std::string whole = DurationText(timeLimit) + " a catalogue fetch may take";
    for (const bool primary : {true, false}) {
        const std::string* url = primary ? &primaryUrl : &secondaryUrl;
        if (url->empty()) {
            continue;
        }
        // Rounded up, so a remainder of less than a millisecond still counts as 1 ms and not as
        // time run out.
        const auto left =
            std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= milliseconds(0)) {
            break;
        }
        TransferRequest request;
        request.url = *url;
        request.schemes = AllowedSchemes::WebAndFile;
        request.cache = cache;
        if (primary && !secondaryUrl.empty()) {
            // Of 30 s the primary gets 15 s. If it fails after 4 s, the secondary gets the 26 s
            // still left, not merely the other half.
            request.timeLimit = std::min(left, timeLimit / 2);
            request.timeLimitText = "no complete answer within " + DurationText(request.timeLimit) +
                                    ", half the " + whole;
        } else {
            request.timeLimit = left;
            request.timeLimitText = "no complete answer within the " + whole;
        }
        failure = service.Fetch(request, text);
        if (!failure) {
            return std::nullopt;
        }
    }
    return failure;
}

}  // namespace quillmar
