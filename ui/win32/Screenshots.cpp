/*
 * Saves a picture of the main window, then opens the download dialog through its button command
 * and has a timer callback save that one too. The command blocks while the dialog is up, so the
 * callback runs inside the dialog's modal loop, finds its work through a shared pointer, and posts
 * the cancel that lets the blocked call return.
 */
#include "Screenshots.h"

#include <windows.h>

#include "QuillmarDialog.h"
#include "WindowPicture.h"
#include "resource.h"

namespace quillmar::win32 {
namespace {

// The download dialog runs a modal loop of its own; a thread timer reaches into it.
struct DialogShot {
    HWND owner = nullptr;
    std::string path;
    // Stays as the result if the timer finds no popup or never fires.
    std::string error = "the download dialog did not open";
};
DialogShot* pendingShot = nullptr;

// Lets the window draw itself and the demo devices settle.
void Settle(QuillmarDialog& window, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        window.PumpEvents();
        Sleep(50);
    }
}

void CALLBACK ShootDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    // Thread timers repeat, so this one ends at its first tick.
    KillTimer(nullptr, timer);
    if (pendingShot == nullptr) {
        return;
    }
    // With no popup open this returns the owner itself.
    HWND shown = GetLastActivePopup(pendingShot->owner);
    if (shown != nullptr && shown != pendingShot->owner) {
        RedrawWindow(shown, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pendingShot->error = SaveWindowPicture(shown, pendingShot->path);
        PostMessageW(shown, WM_COMMAND, IDCANCEL, 0);
    }
}

}  // namespace

std::string TakeScreenshots(QuillmarDialog& window, const std::string& folder) {
    HWND main = window.Window();
    SetForegroundWindow(main);
    // 20 rounds of 50 ms: at least a second.
    Settle(window, 20);
    std::string error = SaveWindowPicture(main, folder + "\\windows-main-window.bmp");

    if (error.empty()) {
        DialogShot shot{main, folder + "\\windows-download-dialog.bmp"};
        pendingShot = &shot;
        SetTimer(nullptr, 0, 1500, ShootDialog);
        SendMessageW(main, WM_COMMAND, MAKEWPARAM(IDC_DOWNLOAD, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(main, IDC_DOWNLOAD)));
        pendingShot = nullptr;
        error = shot.error;
    }
    PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
    return error;
}

}  // namespace quillmar::win32
