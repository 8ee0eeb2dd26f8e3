#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/DialogView.h"
#include "device/DeviceEntry.h"
#include "device/UnopenedDevices.h"
#include "image/FirmwareImage.h"
#include "image/ImageLoader.h"
#include "online/NewReleaseCheck.h"
#include "online/ReleaseNoteTable.h"
#include "platform/Platform.h"
#include "settings/Settings.h"
#include "upgrade/ChallengeSource.h"
#include "upgrade/RestartWatch.h"
#include "upgrade/RunOutcome.h"
#include "upgrade/RunTarget.h"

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
    // The outcome of the last LoadFirmwareFile, an empty file's included.
    const LoadResult& LastLoad() const { return lastLoad_; }
    const Settings& GetSettings() const { return settings_; }

    int DeviceCount() const { return deviceCount_; }
    bool UpdateInProgress() const { return updateInProgress_; }

    // The Update command: runs the protocol of the selected device with the list box held
    // still, then refreshes the list. Does nothing when no line is selected.
    void OnUpdate();
    // Window timers: 1 is one tick of the completion watch, 2 the status display.
    void OnTimer(int timerId);
    // The windows call this at each tick of their watch timer. Between runs, after the list
    // changed, it says once why a maker's device that is present does not open (for refused
    // access, with the way to get it): the list can only leave it out, or show it without
    // saying why.
    void SayUnopenedDevices();
    // For a caller without an event loop (the command line): the device monitor's changes and
    // both timers every 500 ms, until the completion watch has ended or `timeoutMs` has passed.
    // True when the run completed.
    bool AwaitCompletion(std::uint64_t timeoutMs);
    // SetSN (button 1027, or posted by the completion watch): the HID run once more, without
    // holding the list box. One that arrives while a run is in progress runs after that run,
    // and after the completion watch has seen the run's device restart (or given up on it).
    void OnSetSn();
    // Selects the listed device whose port text is `portText`; a port that is not listed is
    // added as a plain serial port. False when the table has no room for it.
    bool SelectPort(const std::string& portText);
    // Writes the image named in the file box into the selected device, and no other: each is
    // one whole run (HidRun, SerialRun) with its boxes and texts.
    void HidUpgrade();
    void SerialUpgrade();
    // What the last run that reached a device did.
    const RunOutcome& LastRunOutcome() const { return lastRunOutcome_; }
    // Shows the run result code as the window icon; a failure sounds the alarm.
    void ShowRunStatus(int code);

    // Production controls: the stored values toward the controls, and back (false when the
    // serial number is too long, after a warning box).
    void ExchangeToControls();
    // The controls as the window opens, in its order: the stored values into the controls, the
    // window icon, the Update button, the run and file-information texts, the device list, the
    // question whether a newer tool exists (blocking for at most the start-up limit) and the
    // hidden production controls. Returns the answer, by which the window shows or hides its
    // link to the newer release.
    ReleaseCheck OpenControls();
    bool ExchangeFromControls();

    enum RunResult : int { kNoRun = 0, kCompleted = 1, kRunning = 2, kFailed = 3 };
    enum WatchMode : int {
        kWatchIdle = 0,
        kWatchCompletion = 1,
        kWatchSetSn = 2,
        kWatchSetSnDone = 3
    };
    int RunResultCode() const { return runResultCode_; }
    int GetWatchMode() const { return watchMode_; }
    void SetWatchMode(int mode) { watchMode_ = mode; }
    int WatchTickCount() const { return watchTicks_; }
    const DeviceEntry& RunDevice() const { return runDevice_; }
    bool RunActive() const { return runActive_; }
    const std::string& StoredSerialNumber() const { return serialNumber_; }
    void SetStoredSerialNumber(std::string number) { serialNumber_ = std::move(number); }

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

    // Run state, living as long as the window.
    int runResultCode_ = kNoRun;
    int watchMode_ = kWatchIdle;
    int watchTicks_ = 0;
    DeviceEntry runDevice_;  // the device the last HID run served
    RunOutcome lastRunOutcome_;
    bool runActive_ = false;  // a protocol is running (its pumps may reach the handlers)
    // The run's exchange with its device is under way: its waits are the device's, which the
    // alarm's blocking beeps would stretch. The run's own boxes come after it.
    bool exchangeActive_ = false;
    bool setSnPending_ = false;  // SetSN posted while a run was in progress
    // A refresh during the running run could not list the devices and said so: once a run.
    bool discoveryErrorSaid_ = false;
    // A device-change event rebuilt the rows since the completion watch last looked at them.
    bool rowsFreshForWatch_ = false;
    // The list was rebuilt since the window last looked for maker devices that do not open.
    bool unopenedLookDue_ = false;
    bool sayingUnopened_ = false;
    // The devices whose refusal the operator has been told of, until they open or go.
    std::vector<UnopenedDevice> unopenedSaid_;
    std::uint64_t lastWatchLookMs_ = 0;  // when the watch last listed the devices itself
    // After a written HID run, its device's restart: the completion watch (modes 1 and 2) ends
    // the run once the device has been seen off the bus since its last block and back.
    std::optional<RestartWatch> restartWatch_;
    std::uint64_t restartFromMs_ = 0;         // the run's last block
    std::uint64_t lastRestartListingMs_ = 0;  // when the restart watch last saw the bus
    ChallengeSource challenges_;

    // Production controls' stored values.
    std::string serialNumber_;
    int setSnAfterRunState_ = 0;  // 1028: 0 unchecked, 1 checked, 2 indeterminate
    int autoState_ = 0;           // 1029

private:
    void ShowFileInformation();
    // Reads and checks the run's own copy of the image the way a run does; false (after the
    // file-information area and boxes have said why) when there is nothing to send.
    bool PrepareRunImage(AcceptedForms forms, FirmwareImage& image);
    void ClearFileInformation(const std::string& error, const std::string& detail = {});
    void CompletionWatchTick();
    // Whether the run's device is listed: in the rows, or else (on a machine whose
    // device-change events may not come) among the HID devices listed by the watch itself.
    bool RunDeviceListed();
    // The completion watch's own look, on a machine whose device-change events may not come:
    // whether the run's device is among the HID devices listed now.
    bool WatchLooksForItself();
    // At a written HID run's end: the device changes from before its last block are handled,
    // then the watch of its restart starts from the bus as the last block left it.
    void WatchRestartOf(const RunTarget& target, const std::string& node);
    // Whether the completion watch waits for the restart of the run's device.
    bool WatchingRestart() const;
    // Hands a listing of the HID devices to the restart watch, if there is one.
    void RestartWatchSees(std::span<const DeviceEntry> hidRows);
    // The restart watch's own listing, when one is due; true when it listed.
    bool LookForRestart();
    // Whether the watched restart has ended with the device back. Once it has ended, the run's
    // outcome takes in how; any ending but Back ends the watch as a failed run.
    bool DeviceBackFromRestart();
    void RunPendingCommands();
    // The selected row, when a line is selected and it has a row.
    const DeviceEntry* SelectedRow() const;
    // `detail`: the line under the error text (a missing image key), empty for none.
    void ShowFileError(const std::string& text, bool visible, const std::string& detail = {});
    // Hides the file error and forgets its text and detail.
    void ClearFileError();
};

}  // namespace quillmar
