#pragma once

#include "platform/Tone.h"

namespace quillmar {

// The system's beep. Where it cannot sound (no sound device, a frequency out of its range) the
// time passes all the same.
class BeepTone : public Tone {
public:
    void Play(std::uint32_t frequencyHz, std::uint32_t durationMs) override;
};

}  // namespace quillmar
