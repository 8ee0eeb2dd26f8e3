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
// While a restart is watched on a machine whose device-change events do not come: a charger is
// off the bus for about a second, which a look at every tick of the watch sees.
constexpr std::uint64_t kRestartLookWithoutEventsMs = 250;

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
    // A device still listed after a written HID run may not have restarted yet: it is done
    // only once it has been off the bus and is back.
    const bool found = WatchingRestart() ? DeviceBackFromRestart() : RunDeviceListed();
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
    if (watchMode_ == kWatchIdle) {
        restartWatch_.reset();
    }
}

bool CQuillmarDlg::RunDeviceListed() {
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
    return found;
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

void CQuillmarDlg::WatchRestartOf(const RunTarget& target, const std::string& node) {
    restartFromMs_ = platform_.clock.NowMs();
    // Changes still pending came before the last block (the restart after the type check among
    // them): handled as ever, they must not reach the watch of this restart.
    restartWatch_.reset();
    OnDeviceMonitorReady();
    restartWatch_.emplace(target, restartFromMs_, RestartBounds{}, node);
    if (const auto rows = TryListHidRows(platform_)) {
        RestartWatchSees(*rows);
    }
}

bool CQuillmarDlg::WatchingRestart() const {
    return restartWatch_.has_value() &&
           (watchMode_ == kWatchCompletion || watchMode_ == kWatchSetSn);
}

void CQuillmarDlg::RestartWatchSees(std::span<const DeviceEntry> hidRows) {
    if (restartWatch_) {
        restartWatch_->Saw(hidRows);
        lastRestartListingMs_ = platform_.clock.NowMs();
    }
}

bool CQuillmarDlg::LookForRestart() {
    // Never inside a run (its pumps reach this timer, and a listing opens the maker's HID
    // interfaces); HID devices alone, so no serial port is ever opened for it. Where the events
    // come, a look now and then makes up for one lost.
    const std::uint64_t every =
        platform_.deviceMonitor.EventsArrive() ? kWatchLookEveryMs : kRestartLookWithoutEventsMs;
    const std::uint64_t now = platform_.clock.NowMs();
    if (runActive_ || now - lastRestartListingMs_ < every) {
        return false;
    }
    // A listing that failed shows nothing of the bus, least of all that the device left.
    if (const auto rows = TryListHidRows(platform_)) {
        RestartWatchSees(*rows);
    }
    return true;
}

bool CQuillmarDlg::DeviceBackFromRestart() {
    const bool looked = LookForRestart();
    const std::optional<RestartResult> ended = restartWatch_->Ending(platform_.clock.NowMs());
    if (!ended) {
        return false;
    }
    RecordRestart(lastRunOutcome_, *ended, restartFromMs_, RestartBounds{});
    if (ended->ending == RestartEnding::Back) {
        if (looked) {
            RefreshDeviceList();  // the rows show the device back, as after an event
        }
        return true;
    }
    view_.SetText(Control::StatusText, RestartMessage(ended->ending, kComeBackTimeoutMs));
    view_.Show(Control::StatusText, true);
    runResultCode_ = kFailed;
    updateInProgress_ = false;
    watchMode_ = kWatchIdle;
    return false;
}

}  // namespace quillmar
