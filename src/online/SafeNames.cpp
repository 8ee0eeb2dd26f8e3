/*
 * Reduces catalogue texts to a bare file name or a web address. LastPathComponent drops everything
 * up to the last separator. SafeLinkTarget turns away blanks and control bytes first, passes http
 * and https through, refuses what HasScheme recognises as another scheme, and takes the rest for a
 * host.
 */
#include "online/SafeNames.h"

#include <cctype>

namespace quillmar {
namespace {

// `prefix` has to be given in lower case: only `text` is folded, so a capital in the prefix would
// never match.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Whether the text opens with "scheme:" in the URL grammar's sense. "host:8080" does not: a
// port is all digits, a scheme starts with a letter and is never followed by digits alone.
bool HasScheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) {
        return false;
    }
    std::size_t i = 1;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                               text[i] == '+' || text[i] == '-' || text[i] == '.')) {
        ++i;
    }
    if (i == text.size() || text[i] != ':') {
        return false;
    }
    std::size_t digits = i + 1;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
    }
    // In "host:8080/notes" the digits run up to the '/', so they are a port. "mailto:x" has no
    // digits and "tel:123x" has a letter after them, so both count as schemes.
    const bool portFollows = digits > i + 1 && (digits == text.size() || text[digits] == '/' ||
                                                text[digits] == '?' || text[digits] == '#');
    return !portFollows;
}

}  // namespace

std::string LastPathComponent(std::string_view name) {
    const std::size_t separator = name.find_last_of("/\\");
    if (separator != std::string_view::npos) {
        name.remove_prefix(separator + 1);
    }
    if (name == "." || name == "..") {
        return {};
    }
    return std::string(name);
}

std::optional<std::string> SafeLinkTarget(std::string_view target) {
    if (target.empty()) {
        return std::nullopt;
    }
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        // Compared as unsigned, so the bytes of non-ASCII characters do not turn negative and fall
        // under 0x20.
        if (byte <= 0x20 || byte == 0x7F) {
            return std::nullopt;
        }
    }
    if (StartsWithIgnoringCase(target, "http://") || StartsWithIgnoringCase(target, "https://")) {
        return std::string(target);
    }
    if (HasScheme(target)) {
        return std::nullopt;
    }
    return "http://" + std::string(target);
}

}  // namespace quillmar
