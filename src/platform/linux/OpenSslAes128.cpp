/*
 * Encrypts or decrypts whole 16-byte blocks with AES-128 in ECB mode through OpenSSL's EVP calls.
 * Each call builds its own cipher context, so nothing carries over from one call to the next, and
 * failures come out as exceptions.
 */
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Aes128.h"

namespace quillmar {
namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Reports the oldest entry of OpenSSL's error queue, then empties the queue so that a later
// failure cannot pick up leftovers of this one.
[[noreturn]] void ThrowCryptoError(const char* step) {
    char reason[256] = "unknown error";
    if (const unsigned long code = ERR_get_error(); code != 0) {
        ERR_error_string_n(code, reason, sizeof reason);
    }
    ERR_clear_error();
    throw std::runtime_error(std::string(step) + " failed: " + reason);
}

}  // namespace

void Aes128Ecb(AesDirection direction, const std::array<std::uint8_t, 16>& key,
               std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    if (input.size() % 16 != 0 || output.size() != input.size()) {
        throw std::runtime_error("AES-128: " + std::to_string(input.size()) +
                                 " bytes in, room for " + std::to_string(output.size()) +
                                 ": not the same whole number of 16-byte blocks");
    }
    const CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) {
        ThrowCryptoError("EVP_CIPHER_CTX_new");
    }
    if (EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                          direction == AesDirection::Encrypt ? 1 : 0) != 1) {
        ThrowCryptoError("EVP_CipherInit_ex");
    }
    // With padding on, decryption would hold back the last block until a final call: 32 bytes in
    // would yield only 16 here and fail the length check below.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);

    // Whole blocks without padding: the update yields every output byte.
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(),
                         static_cast<int>(input.size())) != 1 ||
        written != static_cast<int>(output.size())) {
        ThrowCryptoError("EVP_CipherUpdate");
    }
}

}  // namespace quillmar
