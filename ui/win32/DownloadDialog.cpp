#include "DownloadDialog.h"

#include "resource.h"

namespace quillmar::win32 {
namespace {

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace

void RunDownloadDialog(HWND owner, const DownloadDialogHost::DialogFactory& /*make*/) {
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_DOWNLOAD), owner, Procedure,
                    0);
}

}  // namespace quillmar::win32
