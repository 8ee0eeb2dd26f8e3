#include "platform/AccessHint.h"

#include <windows.h>

#include "platform/windows/WindowsText.h"

namespace quillmar {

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

std::string AccessRefusedText() {
    return SystemErrorText(ERROR_ACCESS_DENIED);
}

}  // namespace quillmar
