#pragma once

#include <string>
#include <string_view>

namespace quillmar {

// Header texts are single-byte ANSI text (Windows-1252); windows and terminals here speak
// UTF-8.
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace quillmar
