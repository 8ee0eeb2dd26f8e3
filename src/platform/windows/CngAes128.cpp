/*
 * Encrypts or decrypts whole 16-byte blocks with AES-128 in ECB mode through Windows CNG. Each
 * call of Aes128Ecb opens its own algorithm provider, sets the chaining mode, makes a key and then
 * runs one pass from input to output; nothing is kept between calls. Failures of these steps are
 * thrown as std::runtime_error, and the two handle classes release what was opened on the way out.
 */
#include <windows.h>
// After windows.h, which defines the types it uses.
#include <bcrypt.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/Aes128.h"

namespace quillmar {
namespace {

// NTSTATUS is signed; the cast gives the code its usual form, so -1073741811 prints as 0xC000000D.
// Those ten characters and the terminating zero fit the buffer.
[[noreturn]] void ThrowCngError(const char* step, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw std::runtime_error(std::string(step) + " failed: NTSTATUS " + code);
}

// Owns the provider. When the constructor throws, the destructor does not run, so it never closes
// a null handle.
class AlgorithmHandle {
public:
    AlgorithmHandle() {
        if (const NTSTATUS status =
                ::BCryptOpenAlgorithmProvider(&handle_, BCRYPT_AES_ALGORITHM, nullptr, 0);
            !BCRYPT_SUCCESS(status)) {
            ThrowCngError("BCryptOpenAlgorithmProvider", status);
        }
    }
    ~AlgorithmHandle() { ::BCryptCloseAlgorithmProvider(handle_, 0); }
    AlgorithmHandle(const AlgorithmHandle&) = delete;
    AlgorithmHandle& operator=(const AlgorithmHandle&) = delete;
    BCRYPT_ALG_HANDLE Get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class KeyHandle {
public:
    KeyHandle(BCRYPT_ALG_HANDLE algorithm, const std::array<std::uint8_t, 16>& key) {
        // The call only reads the key bytes; its signature predates const.
        auto* secret = const_cast<PUCHAR>(key.data());
        if (const NTSTATUS status = ::BCryptGenerateSymmetricKey(
                algorithm, &handle_, nullptr, 0, secret, static_cast<ULONG>(key.size()), 0);
            !BCRYPT_SUCCESS(status)) {
            ThrowCngError("BCryptGenerateSymmetricKey", status);
        }
    }
    ~KeyHandle() { ::BCryptDestroyKey(handle_); }
    // A copy would destroy the same key twice.
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    BCRYPT_KEY_HANDLE Get() const { return handle_; }

private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

}  // namespace

void Aes128Ecb(AesDirection direction, const std::array<std::uint8_t, 16>& key,
               std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    // 20 bytes are refused (20 % 16 is 4), and so are 32 bytes with room for 16; 32 in and 32 out
    // are two blocks.
    if (input.size() % 16 != 0 || output.size() != input.size()) {
        throw std::runtime_error("AES-128: " + std::to_string(input.size()) +
                                 " bytes in, room for " + std::to_string(output.size()) +
                                 ": not the same whole number of 16-byte blocks");
    }
    const AlgorithmHandle algorithm;
    // The property takes the mode's name with its terminating zero.
    static wchar_t ecb[] = BCRYPT_CHAIN_MODE_ECB;
    // The mode must be set before the key is made, since a key takes over the provider's mode at
    // its creation.
    if (const NTSTATUS status = ::BCryptSetProperty(algorithm.Get(), BCRYPT_CHAINING_MODE,
                                                    reinterpret_cast<PUCHAR>(ecb), sizeof ecb, 0);
        !BCRYPT_SUCCESS(status)) {
        ThrowCngError("BCryptSetProperty(ChainingMode, ECB)", status);
    }
    // Declared after the provider, so it is destroyed first, while the provider is still open.
    const KeyHandle cipherKey(algorithm.Get(), key);

    // Without BCRYPT_BLOCK_PADDING the call takes whole blocks and yields as many bytes.
    auto* in = const_cast<PUCHAR>(input.data());
    const auto size = static_cast<ULONG>(input.size());
    ULONG written = 0;
    // ECB has no initialization vector, hence the null pointer and zero length.
    const NTSTATUS status = direction == AesDirection::Encrypt
                                ? ::BCryptEncrypt(cipherKey.Get(), in, size, nullptr, nullptr, 0,
                                                  output.data(), size, &written, 0)
                                : ::BCryptDecrypt(cipherKey.Get(), in, size, nullptr, nullptr, 0,
                                                  output.data(), size, &written, 0);
    if (!BCRYPT_SUCCESS(status)) {
        ThrowCngError(direction == AesDirection::Encrypt ? "BCryptEncrypt" : "BCryptDecrypt",
                      status);
    }
    if (written != size) {
        throw std::runtime_error(
            "BCrypt" + std::string(direction == AesDirection::Encrypt ? "Encrypt" : "Decrypt") +
            " gave " + std::to_string(written) + " bytes for " + std::to_string(size));
    }
}

}  // namespace quillmar
