/*
 * Asks Windows for the DNS host name and gives an empty string when the call fails.
 */
#include "platform/HostName.h"

#include <windows.h>

#include <array>

#include "platform/windows/WindowsText.h"

namespace quillmar {

std::string HostName() {
    std::array<wchar_t, 256> name{};
    DWORD size = static_cast<DWORD>(name.size());
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) {
        return {};
    }
    // On success size excludes the terminating zero.
    return Narrow(std::wstring_view(name.data(), size));
}

}  // namespace quillmar
