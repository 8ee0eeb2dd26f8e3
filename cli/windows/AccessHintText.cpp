#include <windows.h>

#include "AccessHint.h"
#include "platform/windows/WindowsText.h"

namespace quillmar::cli {

std::string PermissionHint() {
    // Windows gives every user its serial ports and the maker's HID devices; a refusal means
    // that another program holds the device.
    return "another program holds the device open: close it (a terminal program, another "
           "updater), then plug the device in again";
}

bool IsPermissionError(std::string_view error) {
    // The reasons are the system's own texts, in the language of its installation.
    return error.find(SystemErrorText(ERROR_ACCESS_DENIED)) != std::string_view::npos ||
           error.find(SystemErrorText(ERROR_SHARING_VIOLATION)) != std::string_view::npos;
}

}  // namespace quillmar::cli
