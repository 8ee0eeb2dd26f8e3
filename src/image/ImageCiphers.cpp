/*
 * Runs the two image ciphers over raw bytes. The triple-DES pair shares one template that handles
 * whole blocks first and then a zero-filled last block, while the AES pair shares one function
 * that reorders bytes around a standard AES-128 call. Both work without state between calls, but
 * they report bad arguments differently: triple DES returns false, AES throws.
 */
#include "image/ImageCiphers.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "image/DesVariant.h"
#include "platform/Aes128.h"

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
    // The second DES key is bytes 8 to 15 of the same key array.
    const DesVariant second(key.bytes.data() + kDesBlockSize);
    const auto run = Decrypting ? &DesVariant::TripleDecrypt : &DesVariant::TripleEncrypt;

    // For 20 input bytes this gives 2 whole blocks and a tail of 4, so 24 bytes are written in
    // all.
    const std::size_t wholeBlocks = input.size() / kDesBlockSize;
    const std::size_t tail = input.size() % kDesBlockSize;
    run(first, second, input.data(), output, wholeBlocks);
    if (tail != 0) {
        // The bytes past the end of the input count as zero.
        std::uint8_t last[kDesBlockSize] = {};
        // Reading the tail after the first run is fine in place, since that run wrote only the
        // whole blocks before it.
        std::memcpy(last, input.data() + wholeBlocks * kDesBlockSize, tail);
        run(first, second, last, output + wholeBlocks * kDesBlockSize, 1);
    }
    return true;
}

// Image files hold every 16-byte AES quantity as four 32-bit little-endian words, where the
// textbook cipher reads each column most significant byte first.
void ReverseWordBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
    // Bytes 01 02 03 04 become 04 03 02 01, and a second pass restores them, so one helper serves
    // both before and after the cipher. The two buffers must not overlap: out[0] is written before
    // in[0] is read. The size must be a multiple of 4.
    for (std::size_t word = 0; word < size; word += 4) {
        for (std::size_t i = 0; i < 4; ++i) {
            out[word + i] = in[word + 3 - i];
        }
    }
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

    // The 32 blocks stay independent of each other.
    std::array<std::uint8_t, kHeaderSize> result;
    try {
        Aes128Ecb(decrypting ? AesDirection::Decrypt : AesDirection::Encrypt, textbookKey, input,
                  result);
    } catch (const std::runtime_error& failure) {
        throw std::runtime_error(std::string(operation) + ": " + failure.what());
    }
    // The buffer is first written here, after the cipher has succeeded, which is why a throw above
    // leaves the header unchanged.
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
