#include "platform/windows/DeviceInterfacePath.h"

#include <windows.h>

#include "platform/windows/WindowsText.h"

namespace quillmar {

std::string DeviceInterfacePathText(std::wstring_view path) {
    if (path.empty()) {
        return {};
    }
    // The invariant locale's case, so that the user's language (a Turkish dotted I) does not
    // change a name the system gives.
    const int size = static_cast<int>(path.size());
    const int units = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, path.data(), size,
                                      nullptr, 0, nullptr, nullptr, 0);
    if (units <= 0) {
        return Narrow(path);
    }
    std::wstring lower(static_cast<std::size_t>(units), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, path.data(), size, lower.data(), units,
                    nullptr, nullptr, 0);
    return Narrow(lower);
}

}  // namespace quillmar
