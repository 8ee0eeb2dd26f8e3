#include "TerminalText.h"

#include <algorithm>
#include <cstdio>

#include "online/Utf8.h"

namespace quillmar::cli {
namespace {

void AppendEscaped(std::string& out, const char* format, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
}

// How many bytes at the start are printable ASCII, which needs no closer look.
std::size_t PlainBytes(std::string_view text) {
    std::size_t plain = 0;
    while (plain < text.size()) {
        const auto c = static_cast<unsigned char>(text[plain]);
        if (c < 0x20 || c >= 0x7F) {
            break;
        }
        ++plain;
    }
    return plain;
}

}  // namespace

std::string TerminalText(std::string_view text, LineBreaks lineBreaks) {
    const std::size_t plain = PlainBytes(text);
    std::string out(text.substr(0, plain));
    text.remove_prefix(plain);
    out.reserve(out.size() + text.size());
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        const auto lead = static_cast<unsigned char>(text.front());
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
    if (PlainBytes(text) == text.size()) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    } else {
        out << TerminalText(text, lineBreaks);
    }
    out.put('\n');
}

std::size_t Width(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Fit(const std::string& text, std::size_t columns) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((text[i] & 0xC0) != 0x80 && ++width > columns) {
            return text.substr(0, i);
        }
    }
    return text;
}

std::string Padded(std::string text, std::size_t width) {
    const std::size_t has = Width(text);
    if (has < width) {
        text.append(width - has, ' ');
    }
    return text;
}

}  // namespace quillmar::cli
