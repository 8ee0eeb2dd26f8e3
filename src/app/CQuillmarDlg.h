#pragma once

#include <string>

#include "app/DialogView.h"
#include "app/Settings.h"
#include "image/FirmwareImage.h"
#include "image/ImageLoader.h"
#include "online/ReleaseNoteTable.h"

namespace quillmar {

class DownloadDialogHost;

// The main window's behaviour, independent of any toolkit: loading an image, and (as the
// engine grows) the device list, the update runs, the timers and the production controls.
// Everything runs on the one thread that owns the view.
class CQuillmarDlg {
public:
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

    const FirmwareImage& Image() const { return image_; }
    bool IsImageLoaded() const { return image_.IsLoaded(); }
    const LoadResult& LastLoad() const { return lastLoad_; }
    const Settings& GetSettings() const { return settings_; }

    int DeviceCount() const { return deviceCount_; }
    bool UpdateInProgress() const { return updateInProgress_; }

protected:
    DialogView& view_;
    Settings settings_;
    FirmwareImage image_;
    LoadResult lastLoad_;

    int deviceCount_ = 0;
    bool updateInProgress_ = false;
    ReleaseNoteTable releaseNoteTable_;  // outlives each opening of the download dialog

private:
    void ShowFileInformation();
    void ShowFileError(const std::string& text, bool visible);
};

}  // namespace quillmar
