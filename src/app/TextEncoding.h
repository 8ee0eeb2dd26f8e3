#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// Header texts are single-byte ANSI text (Windows-1252); windows and terminals here speak
// UTF-8.
std::string AnsiToUtf8(std::string_view ansi);

// The UTF-8 `text` in Windows-1252, for a header text. nullopt when a character has no place in
// that code page, with `problem` naming it ("Ł (U+0141)"), or when `text` is not UTF-8.
std::optional<std::string> Utf8ToAnsi(std::string_view text, std::string& problem);

// A text of unknown encoding (catalogue values, device strings): kept as it is when it is
// well-formed UTF-8, read as Windows-1252 otherwise. Either way the result is UTF-8.
std::string TextToUtf8(std::string_view text);

}  // namespace quillmar
