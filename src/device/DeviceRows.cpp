#include "device/DeviceRows.h"

#include "device/DiscoveryError.h"
#include "device/FindHidDevices.h"
#include "device/FindPorts.h"

namespace quillmar {

ListedDevices ListDeviceRows(const Platform& platform, bool includeAll) {
    std::vector<SSerInfo> list;
    ListedDevices found;
    found.hidListed = FindPorts(platform, list, includeAll);
    for (const SSerInfo& record : list) {
        // The table's readers look at no more rows than it has; further devices are left out.
        if (found.rows.size() == kDeviceTableSize) {
            break;
        }
        if (record.isMakerDevice) {
            found.rows.push_back(MakerDeviceEntry(record));
            found.lines.push_back(MakerDeviceLine(found.rows.back()));
        } else if (includeAll) {
            found.rows.push_back(PlainPortEntry(record));
            found.lines.push_back(record.friendlyName);
        }
    }
    return found;
}

std::vector<DeviceEntry> ListMakerRowsOrNone(const Platform& platform) {
    // Only DiscoveryError becomes an empty result; other exceptions still reach the caller.
    try {
        return ListDeviceRows(platform, false).rows;
    } catch (const DiscoveryError&) {
        return {};
    }
}

std::vector<DeviceEntry> ListHidRows(const Platform& platform) {
    return TryListHidRows(platform).value_or(std::vector<DeviceEntry>{});
}

std::optional<std::vector<DeviceEntry>> TryListHidRows(const Platform& platform) {
    std::vector<SSerInfo> list;
    if (!FindHidDevices(platform.hid, list)) {
        return std::nullopt;
    }
    std::vector<DeviceEntry> rows;
    for (const SSerInfo& record : list) {
        if (rows.size() == kDeviceTableSize) {
            break;
        }
        rows.push_back(MakerDeviceEntry(record));
    }
    return rows;
}

}  // namespace quillmar
