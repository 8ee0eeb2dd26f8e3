/*
 * Creates a fresh folder with a unique name under the system's temporary directory.
 */
#include "platform/MakeTemporaryFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace quillmar {

std::filesystem::path MakeTemporaryFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot create a folder like " + pattern);
    }
    // mkdtemp has replaced the six X characters in place, so pattern now holds the real name.
    return pattern;
}

}  // namespace quillmar
