#pragma once

#include <cstdint>
#include <vector>

#include "platform/Clock.h"
#include "platform/Tone.h"

namespace quillmar::sim {

// A silent tone that remembers what it was asked to play and lets the clock run for as long.
class RecordingTone : public Tone {
public:
    struct Note {
        std::uint32_t frequencyHz;
        std::uint32_t durationMs;
    };

    explicit RecordingTone(Clock& clock) : clock_(clock) {}

    void Play(std::uint32_t frequencyHz, std::uint32_t durationMs) override {
        notes.push_back(Note{frequencyHz, durationMs});
        clock_.SleepMs(durationMs);
    }

    std::vector<Note> notes;

private:
    Clock& clock_;
};

}  // namespace quillmar::sim
