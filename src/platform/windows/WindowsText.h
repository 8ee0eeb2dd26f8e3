#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace quillmar {

// Text is UTF-8 inside the tool and UTF-16 at the system's wide calls.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The system's own words for an error code ("Access is denied."), without the line break
// FormatMessage ends them with; "system error 0x…" when the system has no text for it.
std::string SystemErrorText(DWORD code);

}  // namespace quillmar
