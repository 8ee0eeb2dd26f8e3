#include "device/DeviceEntry.h"

namespace quillmar {

std::string HashField(std::string_view text, std::size_t index) {
    std::size_t start = 0;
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
    const std::size_t open = friendlyName.find('(');
    if (open == std::string_view::npos) {
        return {};
    }
    const std::size_t close = friendlyName.find(')', open + 1);
    if (close == std::string_view::npos) {
        return {};
    }
    return std::string(friendlyName.substr(open + 1, close - open - 1));
}

DeviceEntry MakerDeviceEntry(const SSerInfo& record) {
    return DeviceEntry{record.busDescription, HashField(record.interfacePath, 2),
                       PortTextOf(record.friendlyName)};
}

std::string MakerDeviceLine(const DeviceEntry& entry) {
    return "Type: " + entry.typeText + ", S/N:" + entry.serialText;
}

DeviceEntry PlainPortEntry(const SSerInfo& record) {
    return DeviceEntry{"COMx", "", PortTextOf(record.friendlyName)};
}

}  // namespace quillmar
