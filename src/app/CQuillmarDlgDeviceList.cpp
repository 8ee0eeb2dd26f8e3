// The device list of the main window: the rows behind the list box and their refresh.

#include <string>
#include <vector>

#include "app/CQuillmarDlg.h"
#include "app/DeviceChangeCode.h"
#include "device/DiscoveryError.h"
#include "device/FindPorts.h"

namespace quillmar {

bool CQuillmarDlg::RefreshDeviceList() {
    const bool includeAll = view_.IsChecked(Control::IncludeComPorts);
    std::vector<SSerInfo> list;
    try {
        FindPorts(platform_, list, includeAll);
    } catch (const DiscoveryError& error) {
        // Nothing has changed yet: the rows and lines of the last good refresh stay.
        view_.ShowMessage(std::string(error.what()) + "\n" + error.Detail(), "Error",
                          MessageIcon::Error);
        return false;
    }

    if (listBoxLive_) {
        view_.ClearListLines();
    }
    deviceCount_ = 0;
    for (const SSerInfo& record : list) {
        // The table's readers look at no more rows than it has; further devices are left out.
        if (deviceCount_ == static_cast<int>(kDeviceTableSize)) {
            break;
        }
        DeviceEntry& row = deviceTable_[static_cast<std::size_t>(deviceCount_)];
        std::string line;
        if (record.isMakerDevice) {
            row = MakerDeviceEntry(record);
            line = MakerDeviceLine(row);
        } else if (includeAll) {
            row = PlainPortEntry(record);
            line = record.friendlyName;
        } else {
            continue;
        }
        if (listBoxLive_) {
            view_.InsertListLine(deviceCount_, line);
        }
        ++deviceCount_;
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
