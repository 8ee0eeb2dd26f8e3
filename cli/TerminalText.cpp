/*
 * Makes text from devices and records printable by replacing control characters and invalid UTF-8
 * with visible escapes, so that a terminal shows them instead of obeying them.
 */
#include "TerminalText.h"

#include <cstdio>

#include "online/Utf8.h"

namespace quillmar::cli {
namespace {

void AppendEscaped(std::string& out, const char* format, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
}

}  // namespace

std::string TerminalText(std::string_view text, LineBreaks lineBreaks) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        const auto lead = static_cast<unsigned char>(text.front());
        // Only the one bad byte is escaped, and decoding resumes at the next, so valid text after
        // it survives.
        if (length == 0) {
            AppendEscaped(out, "\\x%02x", lead);
            text.remove_prefix(1);
            continue;
        }
        if (length == 1 && (lead < 0x20 || lead == 0x7F) &&
            !(lead == '\n' && lineBreaks == LineBreaks::Keep)) {
            AppendEscaped(out, "\\x%02x", lead);
        } else if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
            AppendEscaped(out, "\\u%04x", static_cast<unsigned char>(text[1]));
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

void PrintLine(std::ostream& out, std::string_view text, LineBreaks lineBreaks) {
    out << TerminalText(text, lineBreaks) << '\n';
}

}  // namespace quillmar::cli
