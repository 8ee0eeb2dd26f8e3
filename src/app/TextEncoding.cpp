/*
 * Converts text between Windows-1252 and UTF-8 one character at a time. Both directions share one
 * table for bytes 0x80 to 0x9F: decoding indexes it by byte, encoding searches it by code point.
 * Encoding gives up at the first character it cannot place, while decoding has a result for every
 * byte.
 */
#include "app/TextEncoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "online/Utf8.h"
#include "settings/TextCodes.h"

namespace quillmar {
namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. Unassigned positions map to U+FFFD.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi) {
        // Without the cast, a signed char of 0x80 or above would be negative and miss the range
        // test.
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte >= 0x80 && byte < 0xA0) {
            AppendUtf8(out, kHighControls[byte - 0x80]);
        } else {
            AppendUtf8(out, byte);
        }
    }
    return out;
}

std::optional<std::string> Utf8ToAnsi(std::string_view text, std::string& problem) {
    std::string ansi;
    ansi.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text.substr(at));
        if (length == 0) {
            problem = "it is not UTF-8";
            return std::nullopt;
        }
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
        // The bytes E2 82 AC give 2, then 0x82, then 0x20AC, which sits at table index 0 and
        // becomes byte 0x80.
        char32_t code = length == 1 ? static_cast<std::uint8_t>(text[at])
                                    : static_cast<std::uint8_t>(text[at]) & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            code = (code << 6) | (static_cast<std::uint8_t>(text[at + i]) & 0x3F);
        }
        const auto high = std::find(kHighControls.begin(), kHighControls.end(), code);
        // U+FFFD fills the table's unassigned slots, so finding it there must not count as a
        // match. U+0080 to U+009F are in neither the direct ranges nor the table, so they are
        // refused too.
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            ansi += static_cast<char>(code);
        } else if (code != 0xFFFD && high != kHighControls.end()) {
            ansi += static_cast<char>(0x80 + (high - kHighControls.begin()));
        } else {
            char number[16];
            std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
            problem = std::string(text.substr(at, length)) + " (" + number +
                      ") has no place in Windows-1252, the code page of image texts";
            return std::nullopt;
        }
        at += length;
    }
    return ansi;
}

std::string TextToUtf8(std::string_view text) {
    return IsUtf8(text) ? std::string(text) : AnsiToUtf8(text);
}

}  // namespace quillmar
