/*
 * Walks a text one UTF-8 sequence at a time. Utf8SequenceLength judges the sequence at the front,
 * and the other two advance by the length it returns; its 0 ends IsUtf8 with false, while
 * Utf8CutLength steps over that byte alone.
 */
#include "online/Utf8.h"

namespace quillmar {

std::size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto at = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        return 1;
    }
    // The second byte's range is where overlong forms, surrogates and code points above
    // U+10FFFF are told apart from the rest.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 80 would be an overlong U+0000, so E0 needs A0 or more next; ED A0 80 would be the
        // surrogate U+D800, so ED allows 9F at most.
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    // The size is tested first, so at(1) cannot read past the end.
    if (text.size() < length || at(1) < low || at(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

bool IsUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

std::size_t Utf8CutLength(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t length = Utf8SequenceLength(text.substr(end));
        const std::size_t step = length == 0 ? 1 : length;
        // With a limit of 124 and a two-byte character starting at 123, the sum is 125 and the cut
        // stays at 123.
        if (end + step > limit) {
            break;
        }
        end += step;
    }
    return end;
}

}  // namespace quillmar
