// The frame around the two bootloader protocols: the Update command, the image a run sends
// and the status display.

#include <algorithm>

#include "app/CQuillmarDlg.h"

namespace quillmar {
namespace {

constexpr int kWatchTimer = 1;
constexpr int kStatusTimer = 2;

}  // namespace

const DeviceEntry* CQuillmarDlg::SelectedRow() const {
    const int line = view_.SelectedListLine();
    const int rows = std::min(deviceCount_, static_cast<int>(kDeviceTableSize));
    if (line < 0 || line >= rows) {
        return nullptr;
    }
    return &deviceTable_[static_cast<std::size_t>(line)];
}

bool CQuillmarDlg::SelectPort(const std::string& portText) {
    const int rows = std::min(deviceCount_, static_cast<int>(kDeviceTableSize));
    for (int i = 0; i < rows; ++i) {
        if (deviceTable_[static_cast<std::size_t>(i)].portText == portText) {
            view_.SelectListLine(i);
            return true;
        }
    }
    if (rows == static_cast<int>(kDeviceTableSize)) {
        return false;
    }
    if (rows == 0 && listBoxLive_) {
        view_.ClearListLines();  // drops "Device not found!"
    }
    deviceTable_[static_cast<std::size_t>(rows)] = DeviceEntry{"COMx", "", portText, {}, {}};
    deviceCount_ = rows + 1;
    if (listBoxLive_) {
        view_.InsertListLine(rows, portText);
        view_.SelectListLine(rows);
    }
    return true;
}

void CQuillmarDlg::OnUpdate() {
    const DeviceEntry* row = SelectedRow();
    if (row == nullptr || runActive_) {
        return;
    }
    listBoxLive_ = false;
    view_.Enable(Control::DeviceList, false);
    // An error of an earlier load says nothing about this run, which reads the file anew.
    ClearFileError();
    if (row->IsHid()) {
        HidUpgrade();
    } else {
        SerialUpgrade();
    }
    listBoxLive_ = true;
    view_.Enable(Control::DeviceList, true);
    RefreshDeviceList();
    RunPendingCommands();
}

void CQuillmarDlg::OnTimer(int timerId) {
    if (timerId == kWatchTimer) {
        CompletionWatchTick();
        // A SetSN the watch posted runs once this tick is over, unless a run is pumping.
        RunPendingCommands();
    } else if (timerId == kStatusTimer) {
        ShowRunStatus(runResultCode_);
    }
}

void CQuillmarDlg::RunPendingCommands() {
    // A SetSN into a device that is restarting would find it gone in the middle of its run.
    while (setSnPending_ && !runActive_ && !WatchingRestart()) {
        setSnPending_ = false;
        OnSetSn();
    }
}

void CQuillmarDlg::ShowRunStatus(int code) {
    if (view_.IsChecked(Control::ServerCheck)) {
        view_.Show(Control::StatusText, true);
    }
    WindowIcon icon = WindowIcon::Application;
    switch (code) {
        case kCompleted:
            icon = WindowIcon::Completed;
            break;
        case kRunning:
            icon = WindowIcon::Running;
            break;
        case kFailed:
            icon = WindowIcon::Failed;
            // Never while a run talks to its device: the alarm blocks the thread, and inside a
            // run's waits it would stretch the pauses the device counts on. A failed run's own
            // box is no such wait: the alarm sounds while it is up.
            if (!exchangeActive_) {
                platform_.tone.Play(532, 32);
                platform_.tone.Play(987, 128);
            }
            break;
        default:
            break;
    }
    view_.SetWindowIcon(icon);
}

void CQuillmarDlg::ClearFileInformation(const std::string& error, const std::string& detail) {
    view_.Enable(Control::Update, false);
    for (Control caption : {Control::VersionCaption, Control::TypeCaption, Control::MemoCaption}) {
        view_.Show(caption, false);
    }
    for (Control value : {Control::VersionValue, Control::TypeValue, Control::MemoValue}) {
        view_.SetText(value, "");
    }
    view_.SetText(Control::FileError, error);
    view_.SetFileErrorDetail(detail);
    view_.Show(Control::FileError, !error.empty());
    image_.SetLoaded(false);
}

bool CQuillmarDlg::PrepareRunImage(AcceptedForms forms, FirmwareImage& image) {
    const std::string path = view_.Text(Control::FileName);
    view_.SetText(Control::StatusText, "Open file: " + path);
    view_.Show(Control::StatusText, true);
    const LoadResult result = LoadImageFile(path, settings_.keys, image, forms);
    switch (result.outcome) {
        case LoadOutcome::Good: {
            // The window's buffer shows what this run sends; the run itself keeps its own copy,
            // so a file loaded while it pumps events never reaches the device.
            const bool loaded = image_.IsLoaded();
            image_ = image;
            image_.SetLoaded(loaded);
            return true;
        }
        case LoadOutcome::Empty:
            return false;
        case LoadOutcome::NotOpened:
            ClearFileInformation("");
            view_.ShowMessage("Error open file", "Error", MessageIcon::Error);
            return false;
        case LoadOutcome::TooBig:
            ClearFileInformation(std::string(LoadOutcomeText(result.outcome)));
            return false;
        case LoadOutcome::FormatError:
            // A serial run reads the whole-file form only: its key alone can be missing.
            ClearFileInformation(std::string(LoadOutcomeText(result.outcome)),
                                 settings_.MissingImageKeysMessage(forms));
            return false;
    }
    return false;
}

}  // namespace quillmar
