#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "app/DialogView.h"

namespace quillmar::win32 {

// A message box the window asks for.
struct BoxRequest {
    HWND owner = nullptr;
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
    UINT type = MB_OK;    // MB_* flags
};

// Who answers message boxes: the system (MessageBoxW) unless a test has put its own answer in
// place. Returns the answer that was there before.
using BoxAnswer = std::function<int(const BoxRequest&)>;
BoxAnswer SetBoxAnswer(BoxAnswer answer);

// The MB_ICON* style of `icon`; 0 for none.
UINT BoxIcon(MessageIcon icon);

// A modal message box; returns the button pressed (IDOK, ...).
int ShowBox(HWND owner, std::string_view text, std::string_view caption, UINT type);

}  // namespace quillmar::win32
