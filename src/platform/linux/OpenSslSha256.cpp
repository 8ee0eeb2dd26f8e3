/*
 * Returns the SHA-256 digest of a byte span as lowercase hexadecimal text.
 */
#include <openssl/evp.h>

#include <array>
#include <stdexcept>

#include "platform/Sha256.h"

namespace quillmar {

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
        1) {
        throw std::runtime_error("SHA-256 failed in OpenSSL");
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // The high half of each byte comes first: 0xAF adds "af". The 32 digest bytes make 64
    // characters.
    for (unsigned int i = 0; i < length; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace quillmar
