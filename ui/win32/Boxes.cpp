/*
 * Sends message boxes through ShowBox, which asks the installed answer first and calls MessageBoxW
 * when there is none. SetBoxAnswer swaps the answer and hands back the former one, so that a
 * caller can restore it.
 */
#include "Boxes.h"

#include <utility>

#include "platform/windows/WindowsText.h"

namespace quillmar::win32 {
namespace {

// Built on first use, so it is ready even for a call made during static initialisation.
BoxAnswer& Answer() {
    static BoxAnswer answer;
    return answer;
}

}  // namespace

BoxAnswer SetBoxAnswer(BoxAnswer answer) {
    return std::exchange(Answer(), std::move(answer));
}

UINT BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return MB_ICONINFORMATION;
        case MessageIcon::Warning:
            return MB_ICONWARNING;
        case MessageIcon::Error:
            return MB_ICONERROR;
        case MessageIcon::None:
            break;
    }
    return 0;
}

int ShowBox(HWND owner, std::string_view text, std::string_view caption, UINT type) {
    if (Answer()) {
        return Answer()(BoxRequest{owner, std::string(text), std::string(caption), type});
    }
    return MessageBoxW(owner, Widen(text).c_str(), Widen(caption).c_str(), type);
}

}  // namespace quillmar::win32
