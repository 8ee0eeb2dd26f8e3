#pragma once

#include <string_view>

namespace quillmar {

// Whether `text` begins with `prefix`, letter case ignored (ASCII).
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// The number after a port text's three letters, read the way the C library's strtol reads
// a decimal: leading white space and a sign accepted, stops at the first non-digit, 0 when
// there are no digits, and clamped to the range of a long.
long PortNumber(std::string_view portText);

}  // namespace quillmar
