// The device list of the main window: the rows behind the list box and their refresh.

#include <algorithm>
#include <string>
#include <vector>

#include "app/CQuillmarDlg.h"
#include "app/DeviceChangeCode.h"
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

bool CQuillmarDlg::OnDeviceChange(std::uint32_t eventCode) {
    if (eventCode == kDeviceNodesChanged || eventCode == kDeviceArrival ||
        eventCode == kDeviceRemoveComplete) {
        RefreshDeviceList();
    }
    return true;
}

void CQuillmarDlg::OnDeviceMonitorReady() {
    for (const DeviceChange change : platform_.deviceMonitor.TakeChanges()) {
        OnDeviceChange(DeviceChangeCode(change));
    }
}

void CQuillmarDlg::OnIncludeComPortsClicked() {
    RefreshDeviceList();
}

}  // namespace quillmar
