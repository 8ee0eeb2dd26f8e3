#include "SingleInstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace quillmar::ui {
namespace {

std::string LockFolder(const std::string& folder) {
    if (!folder.empty()) {
        return folder;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
        return runtime;
    }
    return std::filesystem::temp_directory_path().string();
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const std::string& name, const std::string& folder) {
    std::string fileName = name + ".lock";
    if (folder.empty() && std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        // A shared temporary folder: one lock per user.
        fileName = name + "-" + std::to_string(::getuid()) + ".lock";
    }
    path_ = (std::filesystem::path(LockFolder(folder)) / fileName).string();
    // Never follow a link someone else placed there.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        // Without a lock file the guard cannot tell; starting is better than refusing.
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        alreadyRunning_ = true;
    }
}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace quillmar::ui
