/*
 * Subclasses a list view and sets the width of its last column again after the list is resized or
 * a header divider is released or double-clicked. The subclass procedure gets the object's address
 * as its reference data, so the object must stay where it is while attached. The link is cut by
 * the destructor, by another Attach or by the end of the window, whichever comes first.
 */
#include "CMyListCtrl.h"

#include <commctrl.h>

namespace quillmar::win32 {

CMyListCtrl::~CMyListCtrl() {
    if (window_ != nullptr && IsWindow(window_)) {
        RemoveWindowSubclass(window_, &CMyListCtrl::Procedure, 0);
    }
}

void CMyListCtrl::Attach(HWND dialog, int id) {
    // The former control is released first, or its procedure would go on using this object.
    if (window_ != nullptr && IsWindow(window_)) {
        RemoveWindowSubclass(window_, &CMyListCtrl::Procedure, 0);
    }
    window_ = GetDlgItem(dialog, id);
    if (window_ != nullptr) {
        SetWindowSubclass(window_, &CMyListCtrl::Procedure, 0, reinterpret_cast<DWORD_PTR>(this));
    }
}

int CMyListCtrl::ColumnCount() const {
    // A list without a header, or no attached window at all, gives a null handle here and counts
    // as 0 columns, so ResizeLastColumn does nothing.
    const auto header = reinterpret_cast<HWND>(SendMessageW(window_, LVM_GETHEADER, 0, 0));
    return header == nullptr ? 0 : static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
}

void CMyListCtrl::ResizeLastColumn() {
    const int columns = ColumnCount();
    if (columns > 0) {
        // On the last column, the header's automatic width fills the rest of the client area.
        SendMessageW(window_, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(columns - 1),
                     MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
    }
}

LRESULT CALLBACK CMyListCtrl::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR, DWORD_PTR self) {
    auto* list = reinterpret_cast<CMyListCtrl*>(self);
    switch (message) {
        case WM_SIZE: {
            // The list deals with its new size first. The width is posted rather than set here, so
            // it is worked out after this message has been handled.
            const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
            PostMessageW(window, kResizeLastColumn, 0, 0);
            return result;
        }
        case kResizeLastColumn:
            list->ResizeLastColumn();
            return 1;
        case WM_NOTIFY: {
            // The header is a child of the list and notifies its parent, which is how its messages
            // reach this procedure. They can come in the ANSI or the wide form, so both codes are
            // tested.
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            const bool dividerReleased =
                header->code == HDN_ENDTRACKA || header->code == HDN_ENDTRACKW ||
                header->code == HDN_DIVIDERDBLCLICKA || header->code == HDN_DIVIDERDBLCLICKW;
            if (dividerReleased && header->idFrom == 0) {
                DefSubclassProc(window, message, wParam, lParam);
                list->ResizeLastColumn();
                // The header takes the dragged width only after this notification: once it
                // has, the last column fills the rest again.
                PostMessageW(window, kResizeLastColumn, 0, 0);
                return 1;
            }
            break;
        }
        case WM_NCDESTROY:
            // This is the last message the window receives. Clearing the handle keeps the
            // destructor from using a window that no longer exists; the message still goes on to
            // the list below.
            RemoveWindowSubclass(window, &CMyListCtrl::Procedure, 0);
            list->window_ = nullptr;
            break;
        default:
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace quillmar::win32
