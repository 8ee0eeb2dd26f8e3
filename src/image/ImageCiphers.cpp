#include "image/ImageCiphers.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "image/DesVariant.h"

namespace quillmar {
namespace {

constexpr std::size_t kDesBlockSize = 8;

template <bool Decrypting>
bool TripleDesImage(std::span<const std::uint8_t> input, std::uint8_t* output,
                    const TripleDesKey& key) {
    if (input.empty() || output == nullptr) {
        return false;
    }
    const DesVariant first(key.bytes.data());
    const DesVariant second(key.bytes.data() + kDesBlockSize);
    const auto run = Decrypting ? &DesVariant::TripleDecrypt : &DesVariant::TripleEncrypt;

    const std::size_t wholeBlocks = input.size() / kDesBlockSize;
    const std::size_t tail = input.size() % kDesBlockSize;
    run(first, second, input.data(), output, wholeBlocks);
    if (tail != 0) {
        // The bytes past the end of the input count as zero.
        std::uint8_t last[kDesBlockSize] = {};
        std::memcpy(last, input.data() + wholeBlocks * kDesBlockSize, tail);
        run(first, second, last, output + wholeBlocks * kDesBlockSize, 1);
    }
    return true;
}

// Image files hold every 16-byte AES quantity as four 32-bit little-endian words, where the
// textbook cipher reads each column most significant byte first.
void ReverseWordBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
    for (std::size_t word = 0; word < size; word += 4) {
        for (std::size_t i = 0; i < 4; ++i) {
            out[word + i] = in[word + 3 - i];
        }
    }
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

[[noreturn]] void ThrowCryptoError(const char* operation, const char* step) {
    char reason[256] = "unknown error";
    if (const unsigned long code = ERR_get_error(); code != 0) {
        ERR_error_string_n(code, reason, sizeof reason);
    }
    ERR_clear_error();
    throw std::runtime_error(std::string(operation) + ": " + step + " failed: " + reason);
}

void AesHeader(std::uint8_t* buffer, const AesKey& key, bool decrypting) {
    const char* operation = decrypting ? "AES header decryption" : "AES header encryption";
    if (buffer == nullptr) {
        throw std::invalid_argument(std::string(operation) + ": no buffer");
    }
    std::array<std::uint8_t, 16> textbookKey;
    ReverseWordBytes(key.bytes.data(), textbookKey.data(), textbookKey.size());
    std::array<std::uint8_t, kHeaderSize> input;
    ReverseWordBytes(buffer, input.data(), kHeaderSize);

    const CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) {
        ThrowCryptoError(operation, "EVP_CIPHER_CTX_new");
    }
    if (EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, textbookKey.data(), nullptr,
                          decrypting ? 0 : 1) != 1) {
        ThrowCryptoError(operation, "EVP_CipherInit_ex");
    }
    EVP_CIPHER_CTX_set_padding(context.get(), 0);

    // ECB over whole blocks without padding: the update yields every output byte, and the
    // 32 blocks stay independent of each other.
    std::array<std::uint8_t, kHeaderSize> result;
    int written = 0;
    if (EVP_CipherUpdate(context.get(), result.data(), &written, input.data(),
                         static_cast<int>(input.size())) != 1 ||
        written != static_cast<int>(result.size())) {
        ThrowCryptoError(operation, "EVP_CipherUpdate");
    }
    ReverseWordBytes(result.data(), buffer, kHeaderSize);
}

}  // namespace

bool TripleDesDecryptImage(std::span<const std::uint8_t> input, std::uint8_t* output,
                           const TripleDesKey& key) {
    return TripleDesImage<true>(input, output, key);
}

bool TripleDesEncryptImage(std::span<const std::uint8_t> input, std::uint8_t* output,
                           const TripleDesKey& key) {
    return TripleDesImage<false>(input, output, key);
}

void AesDecryptHeader(std::uint8_t* buffer, const AesKey& key) {
    AesHeader(buffer, key, true);
}

void AesEncryptHeader(std::uint8_t* buffer, const AesKey& key) {
    AesHeader(buffer, key, false);
}

}  // namespace quillmar
