#include "platform/windows/UsbLocationPath.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quillmar {
namespace {

// One "#"-separated element of a location path: NAME(ARGUMENT).
struct Element {
    std::string_view name;
    std::string_view argument;
    std::size_t end = 0;  // where the element ends in the path
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsNameCharacter(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNumber(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// A hub port as the system numbers them: from 1, at most 255 of them on a hub.
bool IsPortNumber(std::string_view text) {
    return IsNumber(text) && text.front() != '0' && text.size() <= 3;
}

std::optional<std::vector<Element>> Elements(std::string_view path) {
    std::vector<Element> elements;
    std::size_t start = 0;
    while (true) {
        const std::size_t hash = path.find('#', start);
        const std::size_t end = hash == std::string_view::npos ? path.size() : hash;
        const std::string_view text = path.substr(start, end - start);
        const std::size_t open = text.find('(');
        if (open == 0 || open == std::string_view::npos || text.back() != ')') {
            return std::nullopt;
        }
        Element element{text.substr(0, open), text.substr(open + 1, text.size() - open - 2), end};
        if (!std::all_of(element.name.begin(), element.name.end(), IsNameCharacter) ||
            element.argument.empty() ||
            element.argument.find_first_of("()") != std::string_view::npos) {
            return std::nullopt;
        }
        elements.push_back(element);
        if (hash == std::string_view::npos) {
            return elements;
        }
        start = hash + 1;
    }
}

// The port number of "Port_#0003.Hub_#0001"; nullopt for any other text.
std::optional<unsigned> PortOfLocationInfo(std::string_view info) {
    constexpr std::string_view kPort = "Port_#";
    constexpr std::string_view kHub = ".Hub_#";
    if (!info.starts_with(kPort)) {
        return std::nullopt;
    }
    const std::size_t hub = info.find(kHub);
    if (hub == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view port = info.substr(kPort.size(), hub - kPort.size());
    if (!IsNumber(port) || !IsNumber(info.substr(hub + kHub.size()))) {
        return std::nullopt;
    }
    // Written with leading zeros to four digits.
    port.remove_prefix(std::min(port.find_first_not_of('0'), port.size()));
    if (!IsPortNumber(port)) {
        return std::nullopt;
    }
    unsigned number = 0;
    for (const char c : port) {
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number;
}

}  // namespace

std::string UsbLocationFromLocationPath(std::string_view locationPath) {
    const std::optional<std::vector<Element>> elements = Elements(locationPath);
    if (!elements) {
        return {};
    }
    const auto root = std::find_if(elements->begin(), elements->end(), [](const Element& element) {
        return element.name == "USBROOT";
    });
    if (root == elements->end() || !IsNumber(root->argument)) {
        return {};
    }
    // The controller's part is of other buses only: a USB element above the root hub is no
    // path the system writes.
    if (std::any_of(elements->begin(), root,
                    [](const Element& element) { return element.name.starts_with("USB"); })) {
        return {};
    }
    std::string chain;
    auto next = root + 1;
    for (; next != elements->end() && next->name == "USB"; ++next) {
        if (!IsPortNumber(next->argument)) {
            return {};
        }
        if (!chain.empty()) {
            chain += '.';
        }
        chain += next->argument;
    }
    if (chain.empty()) {
        return {};
    }
    for (; next != elements->end() && next->name == "USBMI"; ++next) {
        if (!IsNumber(next->argument)) {
            return {};
        }
    }
    if (next != elements->end()) {
        return {};
    }
    return std::string(locationPath.substr(0, root->end)) + "-" + chain;
}

std::string UsbLocationFromLocationInfo(std::string_view locationInfo,
                                        std::string_view hubLocationPath) {
    const std::optional<unsigned> port = PortOfLocationInfo(locationInfo);
    if (!port || hubLocationPath.empty()) {
        return {};
    }
    // The hub's own path, through one more port: the path the system would give the device.
    return UsbLocationFromLocationPath(std::string(hubLocationPath) + "#USB(" +
                                       std::to_string(*port) + ")");
}

}  // namespace quillmar
