#include "Screenshots.h"

#include <windows.h>

#include "QuillmarDialog.h"
#include "WindowPicture.h"
#include "platform/windows/WindowsText.h"
#include "resource.h"

namespace quillmar::win32 {
namespace {

// The download dialog runs a modal loop of its own; a thread timer reaches into it.
struct DialogShot {
    HWND owner = nullptr;
    std::string path;
    // Where the dialog saves the image it downloads once pictured.
    std::string image;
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
    KillTimer(nullptr, timer);
    if (pendingShot == nullptr) {
        return;
    }
    HWND shown = GetLastActivePopup(pendingShot->owner);
    if (shown != nullptr && shown != pendingShot->owner) {
        RedrawWindow(shown, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pendingShot->error = SaveWindowPicture(shown, pendingShot->path);
        if (!pendingShot->error.empty()) {
            PostMessageW(shown, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        // The first release, as the operator would fetch it: the main window then shows it.
        SetDlgItemTextW(shown, IDC_SAVE_PATH, Widen(pendingShot->image).c_str());
        PostMessageW(shown, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(shown, IDOK)));
    }
}

}  // namespace

std::string TakeScreenshots(QuillmarDialog& window, const std::string& folder) {
    HWND main = window.Window();
    SetForegroundWindow(main);
    Settle(window, 20);

    // In the temporary folder, whose name stays the same from one set of pictures to the next.
    wchar_t temporary[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temporary);
    const std::string image = Narrow(temporary) + "Zentaris-Demo-Charger.bin";
    DialogShot shot{main, folder + "\\windows-download-dialog.bmp", image};
    pendingShot = &shot;
    SetTimer(nullptr, 0, 1500, ShootDialog);
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(IDC_DOWNLOAD, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(main, IDC_DOWNLOAD)));
    pendingShot = nullptr;
    std::string error = shot.error;
    if (error.empty()) {
        Settle(window, 10);
        error = GetWindowTextLengthW(GetDlgItem(main, IDC_TYPE_VALUE)) == 0
                    ? "the downloaded image was not loaded"
                    : SaveWindowPicture(main, folder + "\\windows-main-window.bmp");
    }
    DeleteFileW(Widen(image).c_str());
    PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
    return error;
}

}  // namespace quillmar::win32
