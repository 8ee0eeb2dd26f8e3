#pragma once

#include <cstdint>

namespace quillmar {

// The alarm sound of a failed run and of the serial-number completion.
class Tone {
public:
    virtual ~Tone() = default;

    // Sounds `frequencyHz` for `durationMs` and returns when it has ended; silent (but still
    // taking the time) where the machine has no sound.
    virtual void Play(std::uint32_t frequencyHz, std::uint32_t durationMs) = 0;
};

}  // namespace quillmar
