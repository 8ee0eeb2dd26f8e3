/*
 * Picks port texts apart: one function tests how a text begins, the other reads the number behind
 * its first three characters.
 */
#include "device/PortText.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace quillmar {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // Keeps `text[i]` below in range; an empty prefix matches every text.
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(text[i]) != lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

long PortNumber(std::string_view portText) {
    if (portText.size() <= 3) {
        return 0;
    }
    // strtol needs a terminated string, which a string_view does not promise; "HID12" leaves "12".
    const std::string digits(portText.substr(3));
    errno = 0;
    return std::strtol(digits.c_str(), nullptr, 10);
}

}  // namespace quillmar
