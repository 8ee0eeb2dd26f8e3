#pragma once

#include <chrono>

namespace quillmar {

// What a station says of itself to the line.
enum class StationMode { Running, Paused, StoppedByFailures, Ended };

// Where a station says that it lives and what it does, for the boards of the whole line: told
// of each change, it passes it on (and says every few seconds that it still lives) without
// ever keeping the station waiting.
class StationPresence {
public:
    virtual ~StationPresence() = default;
    virtual void Set(StationMode mode) = 0;
    // The station has ended: what it said last gets up to `limit` to arrive.
    virtual void Close(std::chrono::milliseconds limit) = 0;
};

}  // namespace quillmar
