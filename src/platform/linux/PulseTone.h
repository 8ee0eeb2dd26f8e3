#pragma once

#include "platform/Tone.h"

namespace quillmar {

// A sine tone through the sound server (PulseAudio, or PipeWire serving its protocol). With
// no server it stays silent for the same time.
class PulseTone : public Tone {
public:
    void Play(std::uint32_t frequencyHz, std::uint32_t durationMs) override;
};

}  // namespace quillmar
