/*
 * Lists the devices up to four times and stops at the first listing equal to the one before it; if
 * no two agree, the fourth is returned.
 */
#include "production/SettledDeviceRows.h"

#include "device/DeviceRows.h"

namespace quillmar {

std::vector<DeviceEntry> ListSettledDeviceRows(const Platform& platform) {
    constexpr int kMoreListingsToAgree = 3;
    std::vector<DeviceEntry> rows = ListDeviceRows(platform, false).rows;
    for (int more = 0; more < kMoreListingsToAgree; ++more) {
        std::vector<DeviceEntry> again = ListDeviceRows(platform, false).rows;
        if (again == rows) {
            break;
        }
        rows = std::move(again);
    }
    return rows;
}

}  // namespace quillmar
