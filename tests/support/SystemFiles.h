#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace quillmar::testing {

// Names that lead to something other than a regular file, which every read and write must
// refuse at once: a FIFO made in `dir` and /dev/zero on Linux; NUL, CON and COM1 on Windows.
std::vector<std::string> NonRegularFiles(const TempDir& dir);

// How the file functions word a missing file, and a folder where a file is expected.
std::string MissingFileReason();
std::string FolderReason();

// Takes the user's right to read `path` away and returns how a refused read is worded; nothing
// when this user reads it regardless (the superuser, or a system that does not enforce it).
std::optional<std::string> MakeUnreadable(const std::string& path);

// Sets an environment variable for as long as the object lives (unsets it when `value` is
// nothing), then puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Points the per-user settings place into `dir` for as long as the object lives, so that a
// test never meets or writes the user's own file; File() is where the user's file now is.
class ScopedUserSettings {
public:
    explicit ScopedUserSettings(const TempDir& dir);
    const std::string& File() const { return file_; }

private:
    std::string file_;
    ScopedEnvironment variable_;
};

}  // namespace quillmar::testing
