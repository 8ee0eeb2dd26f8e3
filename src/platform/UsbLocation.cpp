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

}  // namespace

std::string UsbLocationOfDevicePath(std::string_view devicePath) {
    std::string found;
    std::size_t start = 0;
    while (start <= devicePath.size()) {
        std::size_t end = devicePath.find('/', start);
        if (end == std::string_view::npos) {
            end = devicePath.size();
        }
        const std::string_view part = devicePath.substr(start, end - start);
        if (IsUsbDeviceName(part)) {
            found = std::string(part);
        }
        start = end + 1;
    }
    return found;
}

}  // namespace quillmar
