#include "upgrade/HidRunIdentity.h"

namespace quillmar {
bool IsRunDevice(HidRefind rule, const DeviceEntry& own, const DeviceEntry& row) {
    switch (rule) {
        case HidRefind::ListRow:
            return row == own;
        case HidRefind::SerialNumber:
            return !own.serialText.empty() && row.serialText == own.serialText &&
                   row.portText.starts_with("HID");
    }
    return false;
}

RunDeviceRows FindRunDevice(HidRefind rule, const DeviceEntry& own,
                            std::span<const DeviceEntry> rows) {
    RunDeviceRows found;
    for (const DeviceEntry& row : rows) {
        if (IsRunDevice(rule, own, row)) {
            found.rows.push_back(row);
        }
    }
    if (rule == HidRefind::SerialNumber && found.rows.size() > 1) {
        found.refusal = std::to_string(found.rows.size()) + " devices carry serial number " +
                        own.serialText + ", so none of them can be told to be this run's";
        found.rows.clear();
    }
    return found;
}

}  // namespace quillmar
