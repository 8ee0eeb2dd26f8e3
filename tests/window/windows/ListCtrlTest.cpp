#include "CMyListCtrl.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include "WindowTestSupport.h"
#include "resource.h"

namespace quillmar::win32 {
namespace {

using testing::ColumnWidth;

int ClientWidth(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return client.right - client.left;
}

// The download dialog's list with its six columns, the first five narrowed to 40 pixels so
// that the last one has room to fill.
TEST(ListCtrlTest, TheLastColumnFillsTheWidthTheOthersLeave) {
    testing::TemplateDialog dialog(IDD_DOWNLOAD);
    ASSERT_NO_FATAL_FAILURE(testing::RequireDisplay(dialog.window));
    CMyListCtrl list;
    list.Attach(dialog.window, IDC_FILE_LIST);
    const HWND window = list.Window();
    for (int column = 0; column < 6; ++column) {
        wchar_t heading[] = L"Note";
        LVCOLUMNW description{};
        description.mask = LVCF_WIDTH | LVCF_TEXT;
        description.cx = 100;
        description.pszText = heading;
        SendMessageW(window, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                     reinterpret_cast<LPARAM>(&description));
    }
    ASSERT_EQ(list.ColumnCount(), 6);
    for (int column = 0; column < 5; ++column) {
        SendMessageW(window, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(40, 0));
    }
    EXPECT_EQ(ColumnWidth(window, 5), 100);

    // The operator lets go of a divider.
    const auto header = reinterpret_cast<HWND>(SendMessageW(window, LVM_GETHEADER, 0, 0));
    HDITEMW item{};
    item.mask = HDI_WIDTH;
    item.cxy = 40;
    NMHEADERW released{};
    released.hdr = {header, 0, HDN_ENDTRACKW};
    released.iItem = 0;
    released.pitem = &item;
    EXPECT_EQ(SendMessageW(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&released)), 1);
    const int filled = ColumnWidth(window, 5);
    EXPECT_EQ(filled, ClientWidth(window) - 5 * 40);

    // The list grows by 90 pixels: only its last column does.
    RECT area = testing::PlaceInDialog(window);
    SetWindowPos(window, nullptr, 0, 0, area.right - area.left + 90, area.bottom - area.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    testing::PumpMessages();
    EXPECT_EQ(ColumnWidth(window, 5), filled + 90);
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(ColumnWidth(window, column), 40) << column;
    }
}

}  // namespace
}  // namespace quillmar::win32
