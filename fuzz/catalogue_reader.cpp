// Feeds arbitrary catalogue texts to the INI reader and the catalogue's row and release
// readers, as a hostile or broken server could send them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/IniProfile.h"
#include "online/ReleaseCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const quillmar::IniProfile catalogue = quillmar::IniProfile::Parse(text);
    const auto rows = quillmar::ReadCatalogueRows(catalogue);
    const auto release = quillmar::ReadSoftwareRelease(catalogue, "www.example.com");
    if (rows.size() > static_cast<std::size_t>(quillmar::kMaxCatalogueRows)) {
        __builtin_trap();
    }
    for (const auto& row : rows) {
        if (row.fileName.size() > quillmar::kMaxCatalogueValueLength ||
            row.url.size() > quillmar::kMaxCatalogueValueLength) {
            __builtin_trap();
        }
    }
    (void)quillmar::IsNewerThanOwnVersion(release.version);
    return 0;
}
