/*
 * Picks a decoding by the first two bytes: a UTF-16 mark is cut off and the rest goes to
 * DecodeUtf16 with its byte order, and anything else is copied unchanged once it proves free of
 * NUL bytes. Each refusal leaves a message in `problem` and returns nullopt.
 */
#include "settings/FileText.h"

#include <cstdint>

#include "settings/TextCodes.h"

namespace quillmar {
namespace {

constexpr const char* kSaveAsUtf8 = "; save it as UTF-8";

std::optional<std::string> DecodeUtf16(std::string_view bytes, bool bigEndian,
                                       std::string& problem) {
    if (bytes.size() % 2 != 0) {
        problem =
            "this file is UTF-16 but ends in the middle of a character" + std::string(kSaveAsUtf8);
        return std::nullopt;
    }
    const auto unit = [&](std::size_t at) {
        const auto first = static_cast<std::uint8_t>(bytes[at]);
        const auto second = static_cast<std::uint8_t>(bytes[at + 1]);
        return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        const char16_t high = unit(at);
        if (high < 0xD800 || high > 0xDFFF) {
            AppendUtf8(text, high);
            continue;
        }
        // Stays 0 when the first unit is itself a low surrogate or the text ends after it, so the
        // one range check below refuses these cases and a wrong second unit alike.
        const char16_t low = high <= 0xDBFF && at + 2 < bytes.size() ? unit(at + 2) : 0;
        if (low < 0xDC00 || low > 0xDFFF) {
            // The byte offset counts the byte-order mark, as an editor's would.
            problem = "this file is UTF-16 but holds a broken character at byte " +
                      std::to_string(at + 2) + kSaveAsUtf8;
            return std::nullopt;
        }
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        AppendUtf8(text, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
                             (static_cast<char32_t>(low) - 0xDC00));
        // The pair took four bytes; the loop adds the other two.
        at += 2;
    }
    return text;
}

}  // namespace

std::optional<std::string> DecodeFileText(std::string_view bytes, std::string& problem) {
    if (bytes.starts_with("\xFF\xFE")) {
        return DecodeUtf16(bytes.substr(2), false, problem);
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return DecodeUtf16(bytes.substr(2), true, problem);
    }
    if (bytes.find('\0') != std::string_view::npos) {
        problem = "this file holds NUL bytes, as UTF-16 without a byte-order mark does" +
                  std::string(kSaveAsUtf8);
        return std::nullopt;
    }
    return std::string(bytes);
}

}  // namespace quillmar
