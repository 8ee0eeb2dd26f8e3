#include "platform/windows/UsbDeviceAncestry.h"

#include <string_view>

namespace quillmar {
namespace {

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view start) {
    if (text.size() < start.size()) {
        return false;
    }
    for (std::size_t i = 0; i < start.size(); ++i) {
        if (Upper(text[i]) != Upper(start[i])) {
            return false;
        }
    }
    return true;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (StartsWithIgnoringCase(text.substr(i), part)) {
            return true;
        }
    }
    return false;
}

// An instance id is ENUMERATOR\DEVICE-ID\INSTANCE.
struct InstanceId {
    std::string_view enumerator;
    std::string_view device;
};

InstanceId Split(std::string_view id) {
    const std::size_t first = id.find('\\');
    if (first == std::string_view::npos) {
        return {id, {}};
    }
    const std::size_t second = id.find('\\', first + 1);
    return {id.substr(0, first),
            id.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                  : second - first - 1)};
}

bool IsUsb(const InstanceId& id) {
    return id.enumerator.size() == 3 && StartsWithIgnoringCase(id.enumerator, "USB");
}

bool IsUsbInterface(const InstanceId& id) {
    return IsUsb(id) && ContainsIgnoringCase(id.device, "&MI_");
}

}  // namespace

std::optional<std::size_t> UsbDeviceInAncestry(std::span<const std::string> instanceIds) {
    if (instanceIds.empty()) {
        return std::nullopt;
    }
    std::size_t at = 0;
    if (const InstanceId own = Split(instanceIds.front()); !IsUsb(own)) {
        if (StartsWithIgnoringCase(own.enumerator, "BTH")) {
            return std::nullopt;
        }
        at = 1;  // the bus driver on the USB device, or on one of its interfaces, made it
    }
    while (at < instanceIds.size() && IsUsbInterface(Split(instanceIds[at]))) {
        ++at;
    }
    if (at == instanceIds.size()) {
        return std::nullopt;
    }
    const InstanceId device = Split(instanceIds[at]);
    // A root hub is a USB device of the system's, in no socket.
    if (!IsUsb(device) || device.device.empty() ||
        StartsWithIgnoringCase(device.device, "ROOT_HUB")) {
        return std::nullopt;
    }
    return at;
}

}  // namespace quillmar
