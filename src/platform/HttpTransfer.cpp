/*
 * Takes the scheme from an address, checks it against what a request allows and words transfer
 * messages. UrlScheme returns lower case, which the exact comparisons in SchemeAllowed need; its
 * empty result is not allowed there.
 */
#include "platform/HttpTransfer.h"

namespace quillmar {

std::string UrlScheme(std::string_view url) {
    // A colon at position 0 or 1 gives no scheme either, so the drive letter of "C:\x" is not
    // taken for one.
    const std::size_t colon = url.find(':');
    // "host:8080/x" names a port, not a scheme.
    if (colon == std::string_view::npos || colon < 2 ||
        (colon + 1 < url.size() && url[colon + 1] >= '0' && url[colon + 1] <= '9')) {
        return {};
    }
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && (i == 0 || !other)) {
            return {};
        }
        // Setting bit 0x20 makes an ASCII capital lower case: 'H' (0x48) becomes 'h' (0x68).
        scheme += letter ? static_cast<char>(c | 0x20) : c;
    }
    return scheme;
}

bool SchemeAllowed(std::string_view scheme, AllowedSchemes allowed) {
    return scheme == "http" || scheme == "https" ||
           (scheme == "file" && allowed == AllowedSchemes::WebAndFile);
}

std::string TransferSubject(const std::string& url) {
    return url.empty() ? std::string("(no address)") : url;
}

std::string TooLargeText(const std::string& url, std::uint64_t limit) {
    return TransferSubject(url) + ": the answer is larger than " + std::to_string(limit) + " bytes";
}

}  // namespace quillmar
