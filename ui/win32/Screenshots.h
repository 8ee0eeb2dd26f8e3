#pragma once

#include <string>

namespace quillmar::win32 {

class QuillmarDialog;

// Pictures for the documentation: the download dialog as Download... opens it, then the main
// window with the first release downloaded into `folder` and loaded, as
// windows-download-dialog.bmp and windows-main-window.bmp in `folder`; then the window closes
// as Exit does. Empty on success, otherwise what failed.
std::string TakeScreenshots(QuillmarDialog& window, const std::string& folder);

}  // namespace quillmar::win32
