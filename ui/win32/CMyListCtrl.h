#pragma once

#include <windows.h>

namespace quillmar::win32 {

// A report-view list control of a dialog whose last column always fills the width the other
// columns leave: after the list is resized and after a column divider is dragged.
class CMyListCtrl {
public:
    // Posted to the list after a size change, so that the column follows the new size.
    static constexpr UINT kResizeLastColumn = WM_APP + 1;

    CMyListCtrl() = default;
    ~CMyListCtrl();
    CMyListCtrl(const CMyListCtrl&) = delete;
    CMyListCtrl& operator=(const CMyListCtrl&) = delete;

    // Takes over list view `id` of `dialog`.
    void Attach(HWND dialog, int id);
    HWND Window() const { return window_; }

    int ColumnCount() const;
    void ResizeLastColumn();

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self);

    HWND window_ = nullptr;
};

}  // namespace quillmar::win32
