#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quillmar {

// What happens to a file that is already at the target path.
enum class ExistingTarget {
    Replace,  // a regular, writable file (or a link to one) is replaced
    Keep,     // any existing name at the target makes the write fail
};

// A file written under its final name only once it is complete. The bytes go into a file
// created beside the target under a fresh random name, opened exclusively so that no link or
// file planted there is ever followed, and are renamed over the target at Commit. Whatever
// fails, the target stays as it was and the temporary file is removed.
//
// A target that exists must be a regular file, or a symbolic link to one, and be writable:
// a device node (NUL, COM1 on Windows), a pipe or a folder is never replaced by a regular
// file, and a read-only file is not silently made writable. A symbolic link is itself
// replaced; the file it points at is left untouched. On Linux a replaced file keeps its
// permission bits and a new one gets those of any new file (0666 less the umask); on Windows
// the file takes the access rights its folder passes on.
//
// Every failure is a text naming the path and the reason: "cannot write out.bin: ...".
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the target and creates the temporary file.
    std::optional<std::string> Open(const std::string& targetPath,
                                    ExistingTarget existing = ExistingTarget::Replace);
    std::optional<std::string> Write(const void* data, std::size_t size);
    // Makes the bytes durable and closes the temporary file, which may then be read back
    // under TemporaryPath() before Commit.
    std::optional<std::string> Finish();
    // Finishes if needed, checks the target again and puts the file in its place; on failure
    // the temporary file is removed at once.
    std::optional<std::string> Commit();

    const std::string& TemporaryPath() const { return temporaryPath_; }
    const std::string& TargetPath() const { return targetPath_; }

    // Open, Write, Commit in one.
    static std::optional<std::string> WriteWhole(const std::string& targetPath,
                                                 std::span<const std::uint8_t> bytes,
                                                 ExistingTarget existing = ExistingTarget::Replace);

private:
    std::optional<std::string> Place();
    std::optional<std::string> CheckTarget() const;
    std::string Failure(const std::string& reason) const;
    void Discard();

    std::string targetPath_;
    std::string placedPath_;  // the target, with "./" before a bare file name
    ExistingTarget existing_ = ExistingTarget::Replace;
    std::string temporaryPath_;
    std::intptr_t file_ = -1;  // the open temporary file: a descriptor, or a HANDLE on Windows
};

}  // namespace quillmar
