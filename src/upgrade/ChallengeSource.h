#pragma once

#include <cstdint>

namespace quillmar {

// The HID start packet's challenges: the C library's classic generator, 15 bits per draw
// (0 to 32767), seeded once from a clock reading.
class ChallengeSource {
public:
    std::uint32_t Next(std::uint64_t nowMs) {
        if (state_ == 0) {
            state_ = static_cast<std::uint32_t>(nowMs) | 1u;
        }
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 16) & 0x7FFFu;
    }

private:
    std::uint32_t state_ = 0;
};

}  // namespace quillmar
