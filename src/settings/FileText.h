#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// The text of a file as UTF-8, whichever of the forms Windows editors save it in. A file that
// starts with a UTF-16 byte-order mark (FF FE little-endian, as Notepad's "Unicode" and
// PowerShell 5's `>` and Out-File write; FE FF big-endian) is decoded to UTF-8 without the
// mark. Any other file is returned as it is (a UTF-8 byte-order mark included, for the reader
// to skip). nullopt with `problem` set when the file cannot be text of either kind: UTF-16
// with an odd number of bytes or an unpaired surrogate, or NUL bytes without a byte-order
// mark (UTF-16 saved without one), each with what to do about it.
std::optional<std::string> DecodeFileText(std::string_view bytes, std::string& problem);

}  // namespace quillmar
