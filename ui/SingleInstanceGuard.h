#pragma once

#include <string>

namespace quillmar::ui {

// Refuses a second running copy of the same executable: the first holds an exclusive lock on
// a file named after the executable in the user's runtime directory. The system drops the
// lock when the process ends, however it ends.
class SingleInstanceGuard {
public:
    // `name`: the executable's file name without extension. `folder`: where the lock file
    // lives; empty picks $XDG_RUNTIME_DIR, or the system's temporary folder without one.
    explicit SingleInstanceGuard(const std::string& name, const std::string& folder = {});
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True when another process holds the lock.
    bool AlreadyRunning() const { return alreadyRunning_; }
    const std::string& LockPath() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    bool alreadyRunning_ = false;
};

}  // namespace quillmar::ui
