#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace quillmar {

// The system's text for a code a download failed with, as the message boxes show it: from the
// system's table, else from the tables of the URL moniker and internet libraries, which hold
// the texts of their own codes (0x800C…, and 12001 to 12175 wrapped as 0x80072EE1…). Nothing
// when none of them has one. Inserts are not expanded and the closing line break is dropped.
std::optional<std::string> InternetErrorText(HRESULT code);

}  // namespace quillmar
