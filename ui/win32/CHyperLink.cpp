/*
 * Binds the link object to a dialog control and keeps its target and underline setting.
 */
#include "CHyperLink.h"

#include "platform/windows/WindowsText.h"

namespace quillmar::win32 {

CHyperLink::~CHyperLink() = default;

void CHyperLink::Attach(HWND dialog, int id) {
    window_ = GetDlgItem(dialog, id);
    // A target set before Attach wins. Otherwise up to 511 characters of the window text are
    // taken, the last place being the terminator's.
    if (target_.empty() && window_ != nullptr) {
        wchar_t text[512] = {};
        GetWindowTextW(window_, text, static_cast<int>(std::size(text)));
        target_ = Narrow(text);
    }
}

void CHyperLink::SetTarget(const std::string& target) {
    target_ = target;
}

void CHyperLink::SetUnderline(bool underline) {
    underline_ = underline;
}

}  // namespace quillmar::win32
