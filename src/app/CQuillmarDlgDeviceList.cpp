// The device list of the main window: the rows behind the list box and their refresh.

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "app/ApplicationTitle.h"
#include "app/CQuillmarDlg.h"
#include "app/DeviceChangeCode.h"
#include "app/ScopedFlag.h"
#include "device/DeviceRows.h"
#include "device/DiscoveryError.h"

namespace quillmar {

bool CQuillmarDlg::RefreshDeviceList() {
    const bool includeAll = view_.IsChecked(Control::IncludeComPorts);
    ListedDevices found;
    try {
        found = ListDeviceRows(platform_, includeAll);
    } catch (const DiscoveryError& error) {
        // Nothing has changed yet: the rows and lines of the last good refresh stay. A run
        // refreshes at every reconnect poll: it says so once.
        if (!(runActive_ && discoveryErrorSaid_)) {
            discoveryErrorSaid_ = runActive_;
            view_.ShowMessage(std::string(error.what()) + "\n" + error.Detail(), "Error",
                              MessageIcon::Error);
        }
        return false;
    }
    rowsFreshForWatch_ = true;
    unopenedLookDue_ = true;
    // A full table may have left HID rows out (they come last), which the restart watch would
    // take for a device gone.
    if (restartWatch_ && found.hidListed && found.rows.size() < kDeviceTableSize) {
        std::vector<DeviceEntry> hidRows;
        std::copy_if(found.rows.begin(), found.rows.end(), std::back_inserter(hidRows),
                     [](const DeviceEntry& row) { return row.IsHid(); });
        RestartWatchSees(hidRows);
    }

    if (listBoxLive_) {
        view_.ClearListLines();
    }
    deviceCount_ = static_cast<int>(found.rows.size());
    std::copy(found.rows.begin(), found.rows.end(), deviceTable_.begin());
    if (listBoxLive_) {
        for (std::size_t i = 0; i < found.lines.size(); ++i) {
            view_.InsertListLine(static_cast<int>(i), found.lines[i]);
        }
    }

    if (deviceCount_ == 0) {
        if (listBoxLive_) {
            view_.InsertListLine(0, "Device not found!");
        }
        view_.Enable(Control::Update, false);
    } else if (image_.IsLoaded() && listBoxLive_) {
        view_.Enable(Control::Update, true);
    }
    if (listBoxLive_) {
        view_.SelectListLine(0);
    }
    return true;
}

void CQuillmarDlg::SayUnopenedDevices() {
    // Not while a run or its watch goes on: a restarting device may refuse an open for a moment,
    // and a box would stretch the pauses of the run.
    if (!unopenedLookDue_ || runActive_ || watchMode_ != kWatchIdle || sayingUnopened_) {
        return;
    }
    unopenedLookDue_ = false;
    const std::vector<UnopenedDevice> unopened = FindUnopenedDevices(platform_);
    std::vector<UnopenedDevice> fresh;
    for (const UnopenedDevice& device : unopened) {
        const bool said = std::any_of(
            unopenedSaid_.begin(), unopenedSaid_.end(),
            [&device](const UnopenedDevice& known) { return known.port == device.port; });
        if (!said) {
            fresh.push_back(device);
        }
    }
    unopenedSaid_ = unopened;
    if (!fresh.empty()) {
        const ScopedFlag saying(sayingUnopened_);
        view_.ShowMessage(UnopenedDevicesReport(fresh), kApplicationTitle, MessageIcon::Warning);
    }
}

bool CQuillmarDlg::OnDeviceChange(std::uint32_t eventCode) {
    if (eventCode == kDeviceNodesChanged || eventCode == kDeviceArrival ||
        eventCode == kDeviceRemoveComplete) {
        RefreshDeviceList();
    }
    return true;
}

void CQuillmarDlg::OnDeviceMonitorReady() {
    for (const DeviceEvent& event : platform_.deviceMonitor.TakeChanges()) {
        if (restartWatch_) {
            restartWatch_->Saw(event);
        }
        OnDeviceChange(DeviceChangeCode(event.change));
    }
}

void CQuillmarDlg::OnIncludeComPortsClicked() {
    RefreshDeviceList();
}

}  // namespace quillmar
