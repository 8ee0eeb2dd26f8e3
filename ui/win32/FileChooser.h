#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace quillmar::win32 {

// What the file chooser is asked for.
struct FileChoice {
    HWND owner = nullptr;
    std::wstring filter;         // description and pattern pairs, each ending in '\0'
    std::wstring defaultSuffix;  // without the dot
    DWORD flags = 0;             // OFN_*
};

// Who answers the file chooser: the system's Open dialog unless a test has put its own answer
// in place. Returns the answer that was there before.
using FileChoiceAnswer = std::function<std::optional<std::string>(const FileChoice&)>;
FileChoiceAnswer SetFileChoiceAnswer(FileChoiceAnswer answer);

// The image file the operator picks in an Open dialog over `owner` (UTF-8); nothing when the
// dialog was cancelled.
std::optional<std::string> ChooseImageFile(HWND owner);

}  // namespace quillmar::win32
