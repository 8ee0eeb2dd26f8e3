/*
 * Fetches the catalogue text, parses it and compares the release it names with the tool's own
 * version. A failed fetch returns early, which leaves `newer` false and `release` empty beside the
 * error.
 */
#include "online/NewReleaseCheck.h"

namespace quillmar {

ReleaseCheck CheckNewRelease(const DownloadService& service, const std::string& primaryUrl,
                             const std::string& secondaryUrl, const std::string& makerWebAddress,
                             std::chrono::milliseconds timeLimit) {
    ReleaseCheck check;
    std::string text;
    check.failure =
        FetchCatalogue(service, primaryUrl, secondaryUrl, CacheUse::Allow, text, timeLimit);
    if (check.failure) {
        return check;
    }
    check.release = ReadSoftwareRelease(IniProfile::Parse(text), makerWebAddress);
    check.newer = IsNewerThanOwnVersion(check.release.version);
    return check;
}

}  // namespace quillmar
