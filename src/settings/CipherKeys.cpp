/*
 * Turns the text of a configured key into its 16 bytes, refusing text of the wrong length or with
 * a character outside the accepted set instead of padding or cutting it.
 */
#include "settings/CipherKeys.h"

#include <algorithm>

#include "settings/TextCodes.h"

namespace quillmar {

std::optional<AesKey> AesKey::FromHex(std::string_view hex) {
    AesKey key;
    if (hex.size() != 2 * key.bytes.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < key.bytes.size(); ++i) {
        const int high = HexDigitValue(hex[2 * i]);
        const int low = HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // The first digit of a pair is the high half: "3A" gives 3 * 16 + 10 = 58.
        key.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

std::optional<TripleDesKey> TripleDesKey::FromText(std::string_view text) {
    if (text.size() != kTextLength || !std::all_of(text.begin(), text.end(), IsKeyCharacter)) {
        return std::nullopt;
    }
    // The 16th byte stays zero: it is the last byte of K2.
    TripleDesKey key;
    for (std::size_t i = 0; i < kTextLength; ++i) {
        key.bytes[i] = static_cast<std::uint8_t>(text[i]);
    }
    return key;
}

}  // namespace quillmar
