#pragma once

#include <string>

namespace quillmar {

// Appends the UTF-8 form of the code point `code` to `out`.
void AppendUtf8(std::string& out, char32_t code);

// The value of a hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char c);

}  // namespace quillmar
