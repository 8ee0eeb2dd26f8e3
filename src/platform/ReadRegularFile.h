#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmar {

// What one bounded read of a file gave.
struct FileRead {
    enum class Outcome {
        Read,    // `bytes` holds the whole file
        TooBig,  // the file holds more than the limit; nothing was kept
        Failed,  // missing, unreadable, not a regular file, or shorter than its size said
    };
    Outcome outcome = Outcome::Failed;
    std::vector<std::uint8_t> bytes;
    std::string reason;  // Failed: why, in the system's words ("Is a directory")
    std::size_t limit = 0;

    // "cannot open PATH: REASON", or "cannot read PATH: ..." for a file over the limit.
    std::string Message(const std::string& path) const;
};

// Reads the regular file at `path` when it holds at most `maxBytes`. A FIFO, a device or a
// directory is refused before anything could wait on it or read from it without end, so a
// path typed by anyone ends quickly with a reason.
FileRead ReadRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace quillmar
