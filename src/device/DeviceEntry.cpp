#include "device/DeviceEntry.h"

namespace quillmar {

std::string HashField(std::string_view text, std::size_t index) {
    std::size_t start = 0;
    // Each pass skips one "#": for "##A1#x" and index 2 the field starts at 2 and ends at 4,
    // giving "A1".
    for (std::size_t field = 0; field < index; ++field) {
        const std::size_t hash = text.find('#', start);
        if (hash == std::string_view::npos) {
            return {};
        }
        start = hash + 1;
    }
    const std::size_t end = text.find('#', start);
    return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string PortTextOf(std::string_view friendlyName) {
    // The port comes last ("Tarvo ESC (60A) (/dev/ttyACM0)"), and a product string may hold
    // parentheses of its own, so the last parenthesised part is the port.
    const std::size_t lastClose = friendlyName.rfind(')');
    if (lastClose == std::string_view::npos) {
        return {};
    }
    const std::size_t open = friendlyName.rfind('(', lastClose);
    if (open == std::string_view::npos) {
        return {};
    }
    // This always finds one, since lastClose itself lies after the "(". In "A (b) c)" it stops at
    // the earlier ")" and gives "b".
    const std::size_t close = friendlyName.find(')', open + 1);
    return std::string(friendlyName.substr(open + 1, close - open - 1));
}

DeviceEntry MakerDeviceEntry(const SSerInfo& record) {
    return DeviceEntry{record.busDescription, HashField(record.interfacePath, 2),
                       PortTextOf(record.friendlyName), record.location, record.node};
}

std::string MakerDeviceLine(const DeviceEntry& entry) {
    return "Type: " + entry.typeText + ", S/N:" + entry.serialText;
}

DeviceEntry PlainPortEntry(const SSerInfo& record) {
    return DeviceEntry{"COMx", "", PortTextOf(record.friendlyName), record.location, record.node};
}

}  // namespace quillmar
