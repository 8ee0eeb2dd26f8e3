#include "platform/AppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/FileKind.h"

namespace quillmar {
namespace {

// Whether the file's last byte is a line break (or the file is empty); true when it cannot
// be told, which adds nothing.
bool EndsWithLineBreak(const std::string& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size == 0) {
        return true;
    }
    char last = '\n';
    return ::pread(fd.Get(), &last, 1, status.st_size - 1) != 1 || last == '\n';
}

}  // namespace

AppendFile::~AppendFile() {
    if (file_ >= 0) {
        ::close(static_cast<int>(file_));
    }
}

std::string AppendFile::Failure(const std::string& reason) const {
    return "cannot append to " + path_ + ": " + reason;
}

std::optional<std::string> AppendFile::Open(const std::string& path) {
    path_ = path;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return Failure(FileKindText(status.st_mode));
    }
    // Non-blocking, so that a pipe put in its place meanwhile cannot hold the open; the
    // check after the open is the one that counts.
    FileDescriptor fd(::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (fd.Get() < 0) {
        return Failure(SystemText(errno));
    }
    if (::fstat(fd.Get(), &status) != 0) {
        return Failure(SystemText(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return Failure(FileKindText(status.st_mode));
    }
    // The mode bits too: the superuser passes every access check, and a record someone made
    // read-only is not to be written.
    if ((status.st_mode & 0222) == 0) {
        return Failure("the file is read-only");
    }
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    file_ = fd.Release();
    if (!EndsWithLineBreak(path)) {
        return Append("");
    }
    return std::nullopt;
}

std::optional<std::string> AppendFile::Append(std::string_view line) {
    if (file_ < 0) {
        return Failure("the file is not open");
    }
    const int fd = static_cast<int>(file_);
    std::string text(line);
    text += '\n';
    ssize_t written = -1;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        return Failure(SystemText(errno));
    }
    if (static_cast<std::size_t>(written) != text.size()) {
        return Failure("only " + std::to_string(written) + " of " + std::to_string(text.size()) +
                       " bytes were written (is the disk full?)");
    }
    if (::fsync(fd) != 0) {
        return Failure(SystemText(errno));
    }
    return std::nullopt;
}

}  // namespace quillmar
