#pragma once

#include <string>
#include <string_view>

namespace quillmar {

// Header texts are single-byte ANSI text (Windows-1252); windows and terminals here speak
// UTF-8.
std::string AnsiToUtf8(std::string_view ansi);

// A text of unknown encoding (catalogue values, device strings): kept as it is when it is
// well-formed UTF-8, read as Windows-1252 otherwise. Either way the result is UTF-8.
std::string TextToUtf8(std::string_view text);

}  // namespace quillmar
