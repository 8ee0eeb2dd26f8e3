/*
 * Computes a SHA-256 digest with Windows CNG and returns it as 64 lowercase hexadecimal digits.
 * Sha256Hex makes a fresh Sha256Hash for each call, feeds it the bytes in one go and finishes it.
 * Check turns a failing status into a std::runtime_error that names the step.
 */
#include <windows.h>
// After windows.h, which defines the types it uses.
#include <bcrypt.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/Sha256.h"

namespace quillmar {
namespace {

void Check(const char* step, NTSTATUS status) {
    if (!BCRYPT_SUCCESS(status)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        throw std::runtime_error(std::string(step) + " failed: NTSTATUS " + code);
    }
}

class Sha256Hash {
public:
    Sha256Hash() {
        Check("BCryptOpenAlgorithmProvider",
              ::BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
        // Null and 0 for the object buffer let CNG allocate the hash object's memory itself.
        Check("BCryptCreateHash",
              ::BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0));
    }
    ~Sha256Hash() {
        // The hash goes before the provider it was made from.
        if (hash_ != nullptr) {
            ::BCryptDestroyHash(hash_);
        }
        if (algorithm_ != nullptr) {
            ::BCryptCloseAlgorithmProvider(algorithm_, 0);
        }
    }
    Sha256Hash(const Sha256Hash&) = delete;
    Sha256Hash& operator=(const Sha256Hash&) = delete;

    BCRYPT_HASH_HANDLE Get() const { return hash_; }

private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
    Sha256Hash hash;
    // The call only reads the bytes; its signature predates const.
    auto* input = const_cast<PUCHAR>(bytes.data());
    Check("BCryptHashData",
          ::BCryptHashData(hash.Get(), input, static_cast<ULONG>(bytes.size()), 0));
    // SHA-256 gives 32 bytes, and BCryptFinishHash wants a buffer of exactly the digest's size.
    std::array<UCHAR, 32> digest{};
    Check("BCryptFinishHash",
          ::BCryptFinishHash(hash.Get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const UCHAR byte : digest) {
        // High half first: 0xA7 gives 'a' (10) and then '7'.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

}  // namespace quillmar
