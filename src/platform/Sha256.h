#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quillmar {

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits, through the system's
// cryptography. Throws std::runtime_error naming the call that failed.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace quillmar
