#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// A regular file that one process reads at any offset and writes at its end, each write on
// disk when asked: a station's spool of units and its side files. A folder, a pipe, a device
// or a socket is refused before anything could wait on it, and so is a file nobody may write.
// Every failure is the reason alone, in the system's words or as what the path is ("it is a
// folder"), for the caller to put beside the path.
class JournalFile {
public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Opens `path` for reading and appending; a missing file is made (with `mode` where the
    // system has modes) and its name is on disk before this returns.
    std::optional<std::string> Open(const std::string& path, unsigned mode = 0666);
    // The file's size when it was opened.
    std::uint64_t SizeAtOpen() const { return sizeAtOpen_; }

    // Exactly `size` bytes at `offset`; a file shorter than that has been cut by someone else.
    std::optional<std::string> ReadAt(std::uint64_t offset, std::size_t size, char* into) const;
    // The whole of `text` at the file's end.
    std::optional<std::string> Append(std::string_view text);
    // Cuts the file to `size` bytes.
    std::optional<std::string> Truncate(std::uint64_t size);
    // Waits until what was written is on disk.
    std::optional<std::string> Sync();

private:
    std::intptr_t file_ = -1;  // a descriptor, or a HANDLE on Windows
    std::uint64_t sizeAtOpen_ = 0;
};

// An exclusive hold on a lock file, made when missing and held while the object lives: one
// station at a time uses a spool.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // nullopt once held; otherwise why not, with `busy` set when another process holds it.
    std::optional<std::string> Take(const std::string& path, bool& busy);

private:
    std::intptr_t file_ = -1;
};

}  // namespace quillmar
