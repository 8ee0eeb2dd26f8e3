#include "upgrade/HidRunIdentity.h"

namespace quillmar {
bool IsRunDevice(HidRefind rule, const DeviceEntry& own, const DeviceEntry& row) {
    switch (rule) {
        case HidRefind::ListRow:
            return row == own;
        case HidRefind::SerialNumber:
            return !own.serialText.empty() && row.serialText == own.serialText && row.IsHid();
        case HidRefind::Socket:
            return !own.location.empty() && row.location == own.location && row.IsHid() &&
                   row.typeText == own.typeText && row.serialText == own.serialText;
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
    if (rule == HidRefind::Socket && found.rows.size() > 1) {
        found.refusal = std::to_string(found.rows.size()) + " devices like it are at socket " +
                        own.location + ", so none of them can be told to be this run's";
        found.rows.clear();
    }
    return found;
}

}  // namespace quillmar
