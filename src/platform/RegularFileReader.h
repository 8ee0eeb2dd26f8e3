#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillmar {

// A regular file read piece by piece, for files too large to hold at once. Opening refuses a
// FIFO, a device or a directory before anything could wait on it or read from it without end.
class RegularFileReader {
public:
    RegularFileReader() = default;
    ~RegularFileReader();
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;

    // Empty on success, or why the file cannot be read, in the system's words ("Is a
    // directory", "not a regular file").
    std::string Open(const std::string& path);
    // The file's size when it was opened.
    std::uint64_t Size() const { return size_; }

    // Up to `size` bytes from the current place into `data`: how many (0 at the end), or -1
    // with `reason` set.
    std::ptrdiff_t Read(void* data, std::size_t size, std::string& reason);
    // Back to the start, for a second pass.
    bool Rewind(std::string& reason);

private:
    std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
    std::uint64_t size_ = 0;
};

}  // namespace quillmar
