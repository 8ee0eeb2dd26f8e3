#include "upgrade/RunTexts.h"

#include <cstdio>

namespace quillmar {

std::string CompletionText(std::uint64_t elapsedMs) {
    char text[64];
    // For 12059 ms the remainder 59 / 10 gives 5, padded to two digits: 12.05.
    std::snprintf(text, sizeof text, "Upgrade completion! (%llu.%02llu Sec)",
                  static_cast<unsigned long long>(elapsedMs / 1000),
                  static_cast<unsigned long long>(elapsedMs % 1000 / 10));
    return text;
}

std::string MessageLine(std::string message) {
    while (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    return message;
}

int TransferPercent(std::uint32_t block, std::uint32_t blocks) {
    const std::uint32_t span = blocks == 0 ? 1 : blocks;
    // Block 0 of 4 gives 25, and a block past the end is held at 100. The product is 64 bits wide
    // because a large block count times 100 would overflow 32.
    return static_cast<int>(std::uint64_t{block < span ? block + 1 : span} * 100 / span);
}

}  // namespace quillmar
