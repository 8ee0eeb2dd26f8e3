#pragma once

#include <cstdint>
#include <string>

namespace quillmar {

// "Upgrade completion! (12.05 Sec)": whole seconds and hundredths, cut, not rounded.
std::string CompletionText(std::uint64_t elapsedMs);

// The HID run's error box text for an error code ("1008: Error communication.\n").
std::string HidErrorText(int code);

}  // namespace quillmar
