#pragma once

#include <windows.h>

#include "app/DownloadDialogHost.h"

namespace quillmar::win32 {

// The "Download Updates" dialog (template 135) over `owner`: builds the dialog's logic on its
// view with `make`, runs its OnInitDialog and then the dialog modally; returns when it closed.
void RunDownloadDialog(HWND owner, const DownloadDialogHost::DialogFactory& make);

}  // namespace quillmar::win32
