#pragma once

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Boxes.h"
#include "platform/windows/WindowsText.h"

namespace quillmar::win32::testing {

// Every message box of a test, answered at once with OK.
class BoxRecorder {
public:
    BoxRecorder()
        : previous_(SetBoxAnswer([this](const BoxRequest& box) {
              boxes.push_back(box);
              if (onBox) {
                  onBox(box);
              }
              return IDOK;
          })) {}
    ~BoxRecorder() { SetBoxAnswer(std::move(previous_)); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<BoxRequest> boxes;
    // Runs while the box is up, as the operator would look at the window behind it.
    std::function<void(const BoxRequest&)> onBox;

private:
    BoxAnswer previous_;
};

inline std::string WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

inline std::string ClassName(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return Narrow(name);
}

// A control's rectangle in its dialog's client coordinates.
inline RECT PlaceInDialog(HWND control) {
    RECT area{};
    GetWindowRect(control, &area);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&area), 2);
    return area;
}

// Runs what the window's message loop would have run by now: posted messages included.
inline void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

inline int ColumnWidth(HWND list, int column) {
    return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

// A dialog made from one of the window's templates, shown, with no behaviour of its own: the
// controls under test bring theirs.
class TemplateDialog {
public:
    explicit TemplateDialog(int templateId) {
        INITCOMMONCONTROLSEX classes{sizeof classes, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
        InitCommonControlsEx(&classes);
        window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId),
                                    nullptr, &TemplateDialog::Procedure, 0);
        if (window != nullptr) {
            ShowWindow(window, SW_SHOWNOACTIVATE);
        }
    }
    ~TemplateDialog() {
        if (window != nullptr) {
            DestroyWindow(window);
        }
    }
    TemplateDialog(const TemplateDialog&) = delete;
    TemplateDialog& operator=(const TemplateDialog&) = delete;

    HWND window = nullptr;

private:
    static INT_PTR CALLBACK Procedure(HWND, UINT message, WPARAM, LPARAM) {
        return message == WM_INITDIALOG ? TRUE : FALSE;
    }
};

// Wine makes windows only with a graphics driver: scripts/wine-run gives the test prefix its
// null driver, which needs no X display.
inline void RequireDisplay(HWND madeWindow) {
    ASSERT_NE(madeWindow, nullptr)
        << "no window could be made: run the window tests through scripts/wine-run, which "
           "gives Wine its null graphics driver";
}

}  // namespace quillmar::win32::testing
