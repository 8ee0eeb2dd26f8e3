/*
 * Beep returns only when the tone has ended, so both branches take about durationMs.
 */
#include "platform/windows/BeepTone.h"

#include <windows.h>

namespace quillmar {

void BeepTone::Play(std::uint32_t frequencyHz, std::uint32_t durationMs) {
    if (!::Beep(frequencyHz, durationMs)) {
        ::Sleep(durationMs);
    }
}

}  // namespace quillmar
