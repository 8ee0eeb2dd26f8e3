#pragma once

#include <string>

namespace quillmar::win32 {

class QuillmarDialog;

// Pictures for the documentation: the main window as it opened, then the download dialog
// (opened as Download... does), as windows-main-window.bmp and windows-download-dialog.bmp in
// `folder`; then the window closes as Exit does. Empty on success, otherwise what failed.
std::string TakeScreenshots(QuillmarDialog& window, const std::string& folder);

}  // namespace quillmar::win32
