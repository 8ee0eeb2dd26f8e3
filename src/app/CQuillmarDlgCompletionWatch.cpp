// The completion watch: after a run, the window waits for the device it served and then ends
// the run, or starts the SetSN run that follows it.

#include <algorithm>

#include "app/CQuillmarDlg.h"
#include "device/DeviceRows.h"
#include "production/SerialNumberAdvance.h"

namespace quillmar {
namespace {

constexpr int kWatchTimer = 1;
constexpr int kStatusTimer = 2;
constexpr int kWatchGiveUpTicks = 100000;
constexpr std::uint32_t kTimerPeriodMs = 500;
// The completion watch lists the devices itself at most this often.
constexpr std::uint64_t kWatchLookEveryMs = 2000;

}  // namespace

bool CQuillmarDlg::AwaitCompletion(std::uint64_t timeoutMs) {
    const std::uint64_t deadline = platform_.clock.NowMs() + timeoutMs;
    while (watchMode_ != kWatchIdle) {
        OnDeviceMonitorReady();
        OnTimer(kWatchTimer);
        OnTimer(kStatusTimer);
        if (watchMode_ == kWatchIdle || platform_.clock.NowMs() >= deadline) {
            break;
        }
        platform_.clock.SleepMs(kTimerPeriodMs);
    }
    return runResultCode_ == kCompleted;
}

void CQuillmarDlg::CompletionWatchTick() {
    if (watchMode_ == kWatchIdle) {
        watchTicks_ = 0;
        return;
    }
    bool found = false;
    if (deviceCount_ != 0) {
        const DeviceEntry* selected = SelectedRow();
        found = selected != nullptr && *selected == runDevice_;
        const int rows = std::min(deviceCount_, static_cast<int>(kDeviceTableSize));
        for (int i = 0; !found && i < rows; ++i) {
            found = deviceTable_[static_cast<std::size_t>(i)] == runDevice_;
        }
    }
    // Device-change events do not reach every machine (no udev daemon, a container, an event
    // lost), so a watch that has heard of no change since its last look looks for itself.
    if (!found && !rowsFreshForWatch_ && WatchLooksForItself()) {
        RefreshDeviceList();
        found = true;
    }
    rowsFreshForWatch_ = false;
    if (found) {
        switch (watchMode_) {
            case kWatchCompletion:
                view_.SetText(Control::StatusText, "Upgrade completion!");
                view_.Show(Control::StatusText, true);
                runResultCode_ = kCompleted;
                updateInProgress_ = false;
                watchMode_ = kWatchIdle;
                break;
            case kWatchSetSn:
                setSnPending_ = true;
                runResultCode_ = kRunning;
                watchMode_ = kWatchIdle;
                break;
            case kWatchSetSnDone:
                view_.SetText(Control::StatusText, "Set SN successfully!");
                view_.Show(Control::StatusText, true);
                runResultCode_ = kCompleted;
                platform_.tone.Play(2500, 1000);
                if (setSnAfterRunState_ == 0) {
                    view_.Enable(Control::SetSerialNumber, true);
                }
                if (!view_.IsChecked(Control::ProductionCheck) && ExchangeFromControls()) {
                    serialNumber_ = AdvanceSerialNumber(serialNumber_);
                }
                ExchangeToControls();
                updateInProgress_ = false;
                watchMode_ = kWatchIdle;
                break;
            default:
                watchMode_ = kWatchIdle;
                break;
        }
    }
    if (++watchTicks_ > kWatchGiveUpTicks) {
        watchMode_ = kWatchIdle;
    }
}

bool CQuillmarDlg::WatchLooksForItself() {
    // Never inside a run (its pumps reach this timer), and at most every two seconds; HID
    // devices alone are listed, so no serial port is ever opened for it.
    const std::uint64_t now = platform_.clock.NowMs();
    if (runActive_ || (lastWatchLookMs_ != 0 && now - lastWatchLookMs_ < kWatchLookEveryMs)) {
        return false;
    }
    lastWatchLookMs_ = now;
    const std::vector<DeviceEntry> rows = ListHidRows(platform_);
    return std::find(rows.begin(), rows.end(), runDevice_) != rows.end();
}

}  // namespace quillmar
