#include "CHyperLink.h"

#include <commctrl.h>
#include <shellapi.h>

#include <utility>
#include <vector>

#include "Boxes.h"
#include "app/ApplicationTitle.h"
#include "online/SafeNames.h"
#include "platform/windows/WindowsText.h"

namespace quillmar::win32 {
namespace {

std::string WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

// The default value of a key under the classes root; empty when there is none.
std::wstring ClassesDefault(const std::wstring& key) {
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value,
                     &size) != ERROR_SUCCESS) {
        return {};
    }
    return value;
}

// When the shell cannot open a web address, the program registered for web pages may still
// take it. It is started with the address as one argument of its own, never through a shell.
int OpenWithWebPageProgram(const std::string& target, int shellResult) {
    const std::wstring pageClass = ClassesDefault(L".htm");
    if (pageClass.empty()) {
        return shellResult;
    }
    const std::wstring registered = ClassesDefault(pageClass + L"\\shell\\open\\command");
    if (registered.empty()) {
        return shellResult;
    }
    std::wstring command = Widen(CHyperLink::AssociationCommand(Narrow(registered), target));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        // The codes a program start shares with the shell's table; for any other, the
        // shell's own answer says more.
        const DWORD error = GetLastError();
        switch (error) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_ACCESS_DENIED:
            case ERROR_NOT_ENOUGH_MEMORY:
            case ERROR_BAD_FORMAT:
                return static_cast<int>(error);
            default:
                return shellResult;
        }
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 33;
}

int OpenWithSystem(HWND link, const std::string& target) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(link, L"open", Widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) {
        return static_cast<int>(result);
    }
    return OpenWithWebPageProgram(target, static_cast<int>(result));
}

CHyperLink::Opener& CurrentOpener() {
    static CHyperLink::Opener opener;
    return opener;
}

}  // namespace

CHyperLink::Opener CHyperLink::SetOpener(Opener opener) {
    return std::exchange(CurrentOpener(), std::move(opener));
}

std::string CHyperLink::FailureText(int code) {
    switch (code) {
        case 0:
            return "The operating system is out\nof memory or resources.";
        case 2:
            return "The specified file was not found.";
        case 3:
            return "The specified path was not found.";
        case 5:
            return "The operating system denied\naccess to the specified file.";
        case 8:
            return "There was not enough memory to complete the operation.";
        case 11:
            return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
        case 26:
            return "A sharing violation occurred. ";
        case 27:
            return "The filename association is\nincomplete or invalid.";
        case 28:
            return "The DDE transaction could not\nbe completed because the request timed out.";
        case 29:
            return "The DDE transaction failed.";
        case 30:
            return "The DDE transaction could not\nbe completed because other DDE "
                   "transactions\nwere being processed.";
        case 31:
            return "There is no application associated\nwith the given filename extension.";
        case 32:
            return "The specified dynamic-link library was not found.";
        default:
            return "Unknown Error (" + std::to_string(code) + ") occurred.";
    }
}

std::string CHyperLink::AssociationCommand(const std::string& registered,
                                           const std::string& target) {
    std::string command = registered;
    if (const auto quoted = command.find("\"%1\""); quoted != std::string::npos) {
        command.resize(quoted);
    } else if (const auto bare = command.find("%1"); bare != std::string::npos) {
        command.resize(bare);
    }
    // One argument whatever the target holds: no quote mark of its own, and no backslash
    // that would escape the closing one.
    std::string argument;
    for (const char c : target) {
        if (c == '"') {
            argument += "%22";
        } else {
            argument += c;
        }
    }
    std::size_t trailing = 0;
    while (trailing < argument.size() && argument[argument.size() - 1 - trailing] == '\\') {
        ++trailing;
    }
    argument.append(trailing, '\\');
    return command + " \"" + argument + "\"";
}

CHyperLink::CHyperLink() : hoverColour_(GetSysColor(COLOR_HIGHLIGHT)) {}

CHyperLink::~CHyperLink() {
    Detach();
}

void CHyperLink::Detach() {
    if (window_ != nullptr && IsWindow(window_)) {
        RemoveWindowSubclass(window_, &CHyperLink::LinkProcedure, 0);
        if (givenFont_ != nullptr) {
            SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(givenFont_), FALSE);
        }
        if (mouseOver_ && GetCapture() == window_) {
            ReleaseCapture();
        }
    }
    if (dialog_ != nullptr && IsWindow(dialog_)) {
        RemoveWindowSubclass(dialog_, &CHyperLink::DialogProcedure,
                             reinterpret_cast<UINT_PTR>(this));
    }
    if (toolTip_ != nullptr && IsWindow(toolTip_)) {
        DestroyWindow(toolTip_);
    }
    if (font_ != nullptr) {
        DeleteObject(font_);
    }
    dialog_ = window_ = toolTip_ = nullptr;
    font_ = givenFont_ = nullptr;
}

void CHyperLink::Attach(HWND dialog, int id) {
    Detach();
    dialog_ = dialog;
    window_ = GetDlgItem(dialog, id);
    if (window_ == nullptr) {
        return;
    }
    // Clicks are reported; and a text from a catalogue is shown as it is, an "&" included,
    // never as a mnemonic.
    SetWindowLongPtrW(window_, GWL_STYLE,
                      GetWindowLongPtrW(window_, GWL_STYLE) | SS_NOTIFY | SS_NOPREFIX);
    const std::string text = WindowText(window_);
    if (target_.empty()) {
        target_ = text;
    }
    if (text.empty()) {
        SetWindowTextW(window_, Widen(target_).c_str());
    }
    givenFont_ = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
    ApplyFont();
    FitToText();
    // The system's own hand: the help viewer that once carried one is long gone.
    cursor_ = LoadCursorW(nullptr, IDC_HAND);

    toolTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog_,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    if (toolTip_ != nullptr) {
        std::wstring tip = Widen(target_);
        TOOLINFOW tool{};
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = dialog_;
        tool.uId = reinterpret_cast<UINT_PTR>(window_);
        tool.lpszText = tip.data();
        SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    SetWindowSubclass(window_, &CHyperLink::LinkProcedure, 0, reinterpret_cast<DWORD_PTR>(this));
    SetWindowSubclass(dialog_, &CHyperLink::DialogProcedure, reinterpret_cast<UINT_PTR>(this),
                      reinterpret_cast<DWORD_PTR>(this));
}

void CHyperLink::SetTarget(const std::string& target) {
    target_ = target;
    if (window_ == nullptr) {
        return;
    }
    FitToText();
    if (toolTip_ != nullptr) {
        std::wstring tip = Widen(target_);
        TOOLINFOW tool{};
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        tool.hwnd = dialog_;
        tool.uId = reinterpret_cast<UINT_PTR>(window_);
        tool.lpszText = tip.data();
        SendMessageW(toolTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void CHyperLink::SetUnderline(bool underline) {
    underline_ = underline;
    if (window_ != nullptr) {
        ApplyFont();
        Redraw();
    }
}

void CHyperLink::ApplyFont() {
    auto current = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
    if (current == nullptr) {
        current = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    LOGFONTW description{};
    if (GetObjectW(current, sizeof description, &description) == 0) {
        return;
    }
    description.lfUnderline = underline_ ? TRUE : FALSE;
    HFONT font = CreateFontIndirectW(&description);
    if (font == nullptr) {
        return;
    }
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (font_ != nullptr) {
        DeleteObject(font_);
    }
    font_ = font;
}

COLORREF CHyperLink::TextColour() const {
    if (mouseOver_) {
        return hoverColour_;
    }
    return visited_ ? kVisitedColour : kLinkColour;
}

void CHyperLink::Redraw() {
    if (window_ == nullptr) {
        return;
    }
    // The background is the dialog's: the old text goes only when the dialog repaints there.
    RECT area{};
    GetWindowRect(window_, &area);
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&area), 2);
    RedrawWindow(dialog_, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CHyperLink::FitToText() {
    if (window_ == nullptr || !fitToText_) {
        return;
    }
    RECT area{};
    GetWindowRect(window_, &area);
    MapWindowPoints(nullptr, GetParent(window_), reinterpret_cast<POINT*>(&area), 2);

    const std::wstring text = Widen(WindowText(window_));
    HDC context = GetDC(window_);
    const HGDIOBJ previous = SelectObject(
        context, font_ != nullptr ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent{};
    GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &extent);
    if (text.empty()) {
        // An empty text still has the height of a line.
        TEXTMETRICW metrics{};
        GetTextMetricsW(context, &metrics);
        extent.cy = metrics.tmHeight;
    }
    SelectObject(context, previous);
    ReleaseDC(window_, context);

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    if ((style & SS_CENTERIMAGE) != 0) {
        const LONG shrink = (area.bottom - area.top - extent.cy) / 2;
        area.top += shrink;
        area.bottom -= shrink;
    } else {
        area.bottom = area.top + extent.cy;
    }
    const DWORD alignment = style & SS_TYPEMASK;
    if (alignment == SS_CENTER) {
        const LONG shrink = (area.right - area.left - extent.cx) / 2;
        area.left += shrink;
        area.right -= shrink;
    } else if (alignment == SS_RIGHT) {
        area.left = area.right - extent.cx;
    } else {
        area.right = area.left + extent.cx;
    }
    SetWindowPos(window_, nullptr, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

int CHyperLink::Open(const std::string& target) {
    // Only web addresses are followed: a catalogue or settings file must not start programs.
    const std::optional<std::string> address = SafeLinkTarget(target);
    int result = kNoAssociation;
    if (address) {
        result = CurrentOpener() ? CurrentOpener()(window_, *address)
                                 : OpenWithSystem(window_, *address);
    }
    if (result > 32) {
        visited_ = true;
        Redraw();
    } else {
        Refuse("Unable to open hyperlink:\n\n" + FailureText(result));
    }
    return result;
}

void CHyperLink::Refuse(const std::string& text) {
    visited_ = false;
    Redraw();
    MessageBeep(MB_ICONEXCLAMATION);
    ShowBox(dialog_, text, kApplicationTitle, MB_OK | MB_ICONEXCLAMATION);
}

void CHyperLink::OnMouseMove(LPARAM position) {
    if (mouseOver_) {
        RECT client{};
        GetClientRect(window_, &client);
        const POINT point{static_cast<short>(LOWORD(position)),
                          static_cast<short>(HIWORD(position))};
        if (!PtInRect(&client, point)) {
            mouseOver_ = false;
            ReleaseCapture();
            Redraw();
        }
        return;
    }
    mouseOver_ = true;
    Redraw();
    // Held until the mouse leaves, so that leaving is seen.
    SetCapture(window_);
}

LRESULT CALLBACK CHyperLink::LinkProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR self) {
    auto* link = reinterpret_cast<CHyperLink*>(self);
    switch (message) {
        case WM_SETCURSOR:
            if (link->cursor_ != nullptr) {
                SetCursor(link->cursor_);
                return TRUE;
            }
            break;
        case WM_MOUSEMOVE: {
            const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
            link->OnMouseMove(lParam);
            return result;
        }
        case WM_CAPTURECHANGED:
            // Another window took the mouse (a box, a menu): the link is no longer hovered.
            if (link->mouseOver_ && reinterpret_cast<HWND>(lParam) != window) {
                link->mouseOver_ = false;
                link->Redraw();
            }
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, &CHyperLink::LinkProcedure, 0);
            link->window_ = nullptr;
            link->toolTip_ = nullptr;
            break;
        default:
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK CHyperLink::DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam, UINT_PTR id, DWORD_PTR self) {
    auto* link = reinterpret_cast<CHyperLink*>(self);
    const auto control = reinterpret_cast<HWND>(lParam);
    switch (message) {
        case WM_CTLCOLORSTATIC:
            if (control != nullptr && control == link->window_) {
                DefSubclassProc(window, message, wParam, lParam);
                auto context = reinterpret_cast<HDC>(wParam);
                SetTextColor(context, link->TextColour());
                SetBkMode(context, TRANSPARENT);
                return reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
            }
            break;
        case WM_COMMAND:
            if (control != nullptr && control == link->window_ && HIWORD(wParam) == STN_CLICKED) {
                if (link->clickHandler_) {
                    link->clickHandler_();
                } else {
                    link->Open(link->target_);
                }
                return 0;
            }
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, &CHyperLink::DialogProcedure, id);
            link->dialog_ = nullptr;
            break;
        default:
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace quillmar::win32
