#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// A file that lines are appended to, each one on disk before Append returns: a power cut
// loses at most the line being written, and what is already there is never rewritten.
//
// Only a regular file (or a symbolic link to one) is taken, created when missing: a folder, a
// pipe, a socket or a device is refused before a byte is written to it, so nothing can wait
// on it or swallow the lines. A file that ends in a torn line (a cut in the middle of a write)
// gets a line break first, so that the next line starts on a line of its own.
//
// Every failure is a text naming the path and the reason: "cannot append to units.jsonl: ...".
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    std::optional<std::string> Open(const std::string& path);
    // Writes `line` and a line break in one write, then waits until they are on disk. `line`
    // holds no line break of its own.
    std::optional<std::string> Append(std::string_view line);

    const std::string& Path() const { return path_; }

private:
    std::string Failure(const std::string& reason) const;

    std::string path_;
    std::intptr_t file_ = -1;  // a descriptor, or a HANDLE on Windows
};

}  // namespace quillmar
