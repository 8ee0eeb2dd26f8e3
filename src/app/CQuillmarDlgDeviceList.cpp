// The device list of the main window: the rows behind the list box and their refresh.

#include <algorithm>
#include <string>
#include <vector>

#include "app/CQuillmarDlg.h"
#include "app/DeviceChangeCode.h"
#include "device/DiscoveryError.h"
#include "device/FindPorts.h"

namespace quillmar {

bool CQuillmarDlg::RefreshDeviceList() {
    return RefreshDevices(false);
}

bool CQuillmarDlg::RefreshDevices(bool watchLook) {
    const bool includeAll = view_.IsChecked(Control::IncludeComPorts);
    std::vector<SSerInfo> list;
    try {
        FindPorts(platform_, list, includeAll);
    } catch (const DiscoveryError& error) {
        // Nothing has changed yet: the rows and lines of the last good refresh stay.
        if (!watchLook) {
            view_.ShowMessage(std::string(error.what()) + "\n" + error.Detail(), "Error",
                              MessageIcon::Error);
        }
        return false;
    }

    std::vector<DeviceEntry> rows;
    std::vector<std::string> lines;
    for (const SSerInfo& record : list) {
        // The table's readers look at no more rows than it has; further devices are left out.
        if (rows.size() == kDeviceTableSize) {
            break;
        }
        if (record.isMakerDevice) {
            rows.push_back(MakerDeviceEntry(record));
            lines.push_back(MakerDeviceLine(rows.back()));
        } else if (includeAll) {
            rows.push_back(PlainPortEntry(record));
            lines.push_back(record.friendlyName);
        }
    }
    rowsFreshForWatch_ = true;
    const bool unchanged = static_cast<int>(rows.size()) == deviceCount_ &&
                           std::equal(rows.begin(), rows.end(), deviceTable_.begin());
    if (watchLook && unchanged) {
        return true;  // nothing came or went: the operator's selection stays
    }

    if (listBoxLive_) {
        view_.ClearListLines();
    }
    deviceCount_ = static_cast<int>(rows.size());
    std::copy(rows.begin(), rows.end(), deviceTable_.begin());
    if (listBoxLive_) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            view_.InsertListLine(static_cast<int>(i), lines[i]);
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
