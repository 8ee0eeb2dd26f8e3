#pragma once

#include <cstddef>
#include <string_view>

namespace quillmar {

// Texts from catalogues, image headers and devices come either as UTF-8 or as single-byte
// ANSI text, and nothing says which. Only a text that is well-formed UTF-8 throughout counts
// as UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.

// The length of the well-formed UTF-8 sequence that `text` starts with, or 0 when its first
// byte does not start one (or `text` is empty).
std::size_t Utf8SequenceLength(std::string_view text);

bool IsUtf8(std::string_view text);

// The longest length of at most `limit` bytes at which the UTF-8 text `text` can be cut
// without splitting a character.
std::size_t Utf8CutLength(std::string_view text, std::size_t limit);

}  // namespace quillmar
