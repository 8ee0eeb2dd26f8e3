#include "platform/windows/ComPortName.h"

#include "platform/windows/WindowsHandles.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {

std::string ComPortName(HDEVINFO list, SP_DEVINFO_DATA& device) {
    const HKEY opened =
        ::SetupDiOpenDevRegKey(list, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (opened == nullptr || opened == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
        return {};
    }
    const RegistryKey key(opened);
    wchar_t units[64] = {};
    DWORD type = 0;
    DWORD size = sizeof units - sizeof(wchar_t);
    if (::RegQueryValueExW(key.get(), L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(units),
                           &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return Narrow(units);
}

}  // namespace quillmar
