#include "platform/UsbLocation.h"

#include <cctype>

namespace quillmar {
namespace {

bool IsUsbDeviceName(std::string_view name) {
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < dash; ++i) {
        if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) {
            return false;
        }
    }
    bool digitBefore = false;
    for (std::size_t i = dash + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            digitBefore = true;
        } else if (c == '.' && digitBefore) {
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

// A USB device hangs under its bus's root hub ("usb1" above "1-2") or under the hub whose port
// chain its own extends by one port ("1-1" above "1-1.3"). Other buses name their devices
// alike, I2C clients "<adapter>-<address>" under "i2c-<adapter>": only this parentage tells a
// USB device from them.
bool HangsUnder(std::string_view name, std::string_view parent) {
    const std::size_t lastDot = name.rfind('.');
    if (lastDot != std::string_view::npos) {
        return parent == name.substr(0, lastDot);
    }
    const std::string_view bus = name.substr(0, name.find('-'));
    return parent.size() == 3 + bus.size() && parent.starts_with("usb") && parent.ends_with(bus);
}

}  // namespace

std::string UsbLocationOfDevicePath(std::string_view devicePath) {
    std::string found;
    std::string_view parent;
    std::size_t start = 0;
    while (start <= devicePath.size()) {
        std::size_t end = devicePath.find('/', start);
        if (end == std::string_view::npos) {
            end = devicePath.size();
        }
        const std::string_view part = devicePath.substr(start, end - start);
        if (IsUsbDeviceName(part) && HangsUnder(part, parent)) {
            found = std::string(part);
        }
        parent = part;
        start = end + 1;
    }
    return found;
}

}  // namespace quillmar
