/*
 * Plays a tone by computing all its samples up front and handing them to the sound server in one
 * blocking write. Play returns only after the sound has ended or, without a server, after an
 * equally long sleep.
 */
#include "platform/linux/PulseTone.h"

#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace quillmar {
namespace {

constexpr std::uint32_t kSampleRate = 44100;

struct SimpleFree {
    void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};

}  // namespace

void PulseTone::Play(std::uint32_t frequencyHz, std::uint32_t durationMs) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kSampleRate, 1};
    std::unique_ptr<pa_simple, SimpleFree> stream(
        pa_simple_new(nullptr, "quillmar", PA_STREAM_PLAYBACK, nullptr, "alarm", &spec, nullptr,
                      nullptr, nullptr));
    if (!stream) {
        std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
        return;
    }
    // Widened before multiplying, as 32 bits would overflow beyond about 97 seconds. 500 ms gives
    // 22050 samples.
    const std::size_t count = static_cast<std::size_t>(kSampleRate) * durationMs / 1000;
    std::vector<std::int16_t> samples(count);
    // Phase advance per sample: at 441 Hz one cycle takes 100 samples.
    const double step = 2.0 * std::numbers::pi * frequencyHz / kSampleRate;
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(12000.0 * std::sin(step * static_cast<double>(i)));
    }
    if (pa_simple_write(stream.get(), samples.data(), samples.size() * sizeof(std::int16_t),
                        nullptr) == 0) {
        // The write returns once the data is queued; freeing the stream without draining would cut
        // off the end.
        pa_simple_drain(stream.get(), nullptr);
    }
}

}  // namespace quillmar
