#pragma once

#include <cstdint>
#include <string>

namespace quillmar {

// "Upgrade completion! (12.05 Sec)": whole seconds and hundredths, cut, not rounded.
std::string CompletionText(std::uint64_t elapsedMs);

// A run's message as one line: without the line break some of them end with
// ("1008: Error communication.\n").
std::string MessageLine(std::string message);

// The share of the body sent while block `block` (from 0) of `blocks` goes out, 0 to 100.
int TransferPercent(std::uint32_t block, std::uint32_t blocks);

}  // namespace quillmar
