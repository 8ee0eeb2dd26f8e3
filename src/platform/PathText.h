#pragma once

#include <filesystem>
#include <string>

namespace quillmar {

// File names are UTF-8 strings in the engine. A std::filesystem::path made from a plain
// string would read it in the system's narrow code page, which on Windows is not UTF-8.
inline std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace quillmar
