#pragma once

#include <windows.h>

#include <string>

namespace quillmar::win32 {

// Writes what the screen shows of `window` (its frame included) to a 24-bit BMP file at
// `path` (UTF-8). Empty on success, otherwise what failed.
std::string SaveWindowPicture(HWND window, const std::string& path);

}  // namespace quillmar::win32
