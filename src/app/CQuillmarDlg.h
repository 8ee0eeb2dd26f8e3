#pragma once

#include <cstdint>
#include <string>

#include "app/DialogView.h"
#include "app/Settings.h"
#include "device/DeviceEntry.h"
#include "image/FirmwareImage.h"
#include "image/ImageLoader.h"
#include "online/ReleaseNoteTable.h"
#include "platform/Platform.h"

namespace quillmar {

class DownloadDialogHost;

// The main window's behaviour, independent of any toolkit: loading an image, and (as the
// engine grows) the device list, the update runs, the timers and the production controls.
// Everything runs on the one thread that owns the view.
class CQuillmarDlg {
public:
    CQuillmarDlg(DialogView& view, const Platform& platform, Settings settings);
    // A window on a machine without devices, for uses that never list or update one.
    CQuillmarDlg(DialogView& view, Settings settings);
    CQuillmarDlg(const CQuillmarDlg&) = delete;
    CQuillmarDlg& operator=(const CQuillmarDlg&) = delete;

    // Loads the file named in the file-name box and shows its header, or why it was refused.
    // Returns true for an accepted image.
    bool LoadFirmwareFile();
    // Puts a path into the file-name box and loads it, as the box's change notification does.
    bool SetFirmwarePath(const std::string& path);

    // Download...: fetches the release catalogue afresh and shows the download dialog through
    // `host`, or a box saying why the catalogue could not be fetched.
    void OnDownloadUpdates(DownloadDialogHost& host);
    const ReleaseNoteTable& ReleaseNotes() const { return releaseNoteTable_; }

    // Rebuilds the device rows and, while the list box is live, its lines from the devices
    // present now. When the devices cannot be listed the operator is told why, the rows, their
    // count and the list box stay as they were, and the result is false.
    bool RefreshDeviceList();
    // A device-change notification: arrivals, removals and changed device nodes refresh the
    // list, other event codes are ignored. Answers true for every code.
    bool OnDeviceChange(std::uint32_t eventCode);
    // The platform's device monitor has changes pending: each is handled as a notification.
    void OnDeviceMonitorReady();
    // "Include COMx Port" was clicked (the view has already toggled its check mark).
    void OnIncludeComPortsClicked();

    const DeviceTable& DeviceRows() const { return deviceTable_; }
    // While false (during an Update run) refreshes keep the rows current but leave the list box
    // and the Update button alone.
    bool ListBoxLive() const { return listBoxLive_; }
    void SetListBoxLive(bool live) { listBoxLive_ = live; }
    const Platform& GetPlatform() const { return platform_; }

    const FirmwareImage& Image() const { return image_; }
    bool IsImageLoaded() const { return image_.IsLoaded(); }
    const LoadResult& LastLoad() const { return lastLoad_; }
    const Settings& GetSettings() const { return settings_; }

    int DeviceCount() const { return deviceCount_; }
    bool UpdateInProgress() const { return updateInProgress_; }

protected:
    DialogView& view_;
    Platform platform_;
    Settings settings_;
    FirmwareImage image_;
    LoadResult lastLoad_;

    DeviceTable deviceTable_{};
    int deviceCount_ = 0;
    bool listBoxLive_ = true;
    bool updateInProgress_ = false;
    ReleaseNoteTable releaseNoteTable_;  // outlives each opening of the download dialog

private:
    void ShowFileInformation();
    void ShowFileError(const std::string& text, bool visible);
};

}  // namespace quillmar
