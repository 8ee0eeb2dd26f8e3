#include "support/Emulation.h"

#include <windows.h>

namespace quillmar::testing {

bool UnderWine() {
    // Wine's ntdll exports its version; Windows' has no such function.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace quillmar::testing
