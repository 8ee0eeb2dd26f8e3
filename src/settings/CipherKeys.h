#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// AES-128 key in the byte order image files are prepared with: each aligned group of four
// bytes is reversed relative to the textbook key.
struct AesKey {
    std::array<std::uint8_t, 16> bytes{};

    // Parses 32 hex digits; nullopt for anything else.
    static std::optional<AesKey> FromHex(std::string_view hex);
};

// Two-key triple DES key: a text of exactly 15 characters followed by one zero byte.
// K1 is bytes 0..7, K2 bytes 8..15.
struct TripleDesKey {
    std::array<std::uint8_t, 16> bytes{};

    static constexpr std::size_t kTextLength = 15;
    // Printable ASCII only: the key is the text's bytes, and a character beyond ASCII would
    // take two or more of them, passing a shorter text off as 15 characters.
    static constexpr bool IsKeyCharacter(char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    }
    // nullopt unless the text is exactly 15 key characters.
    static std::optional<TripleDesKey> FromText(std::string_view text);
};

// The keys an image may be protected with. Either may be missing when not configured.
struct ImageKeys {
    std::optional<AesKey> aes;
    std::optional<TripleDesKey> tripleDes;
};

// The image forms a run takes, and so the keys it needs: the AES key only opens the AES-header
// form.
enum class AcceptedForms {
    Both,
    WholeFileOnly,  // the serial bootloader takes only the whole-file form
};

}  // namespace quillmar
