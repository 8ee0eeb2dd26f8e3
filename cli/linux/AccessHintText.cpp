#include <cerrno>
#include <cstring>

#include "AccessHint.h"

namespace quillmar::cli {

std::string PermissionHint() {
    return "the udev rules give the user at the seat access: see \"Device permissions on "
           "Linux\" in the README (/usr/share/doc/quillmar/README.md), then plug the device in "
           "again";
}

bool IsPermissionError(std::string_view error) {
    // The reasons come from strerror() in the C locale, whichever layer wrapped them.
    return error.find(std::strerror(EACCES)) != std::string_view::npos ||
           error.find(std::strerror(EPERM)) != std::string_view::npos;
}

}  // namespace quillmar::cli
