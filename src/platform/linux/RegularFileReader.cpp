#include "platform/RegularFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quillmar {
namespace {

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

std::string NotRegularReason(mode_t mode) {
    return S_ISDIR(mode) ? ErrnoText(EISDIR) : "not a regular file";
}

}  // namespace

RegularFileReader::~RegularFileReader() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
}

std::string RegularFileReader::Open(const std::string& path) {
    // Looking first spares a device node the side effects of being opened at all (a serial
    // port raises its modem lines, a tape rewinds).
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return ErrnoText(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return NotRegularReason(info.st_mode);
    }
    // Non-blocking, because the path may name a FIFO by now; only the opened file's own type
    // decides.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        return ErrnoText(errno);
    }
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        const std::string reason = ErrnoText(errno);
        ::close(file);
        return S_ISREG(info.st_mode) ? reason : NotRegularReason(info.st_mode);
    }
    // Regular files ignore the flag on most file systems; one that honours it must not end a
    // read early with EAGAIN.
    const int flags = ::fcntl(file, F_GETFL);
    if (flags >= 0) {
        ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
    }
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
    handle_ = file;
    size_ = static_cast<std::uint64_t>(info.st_size > 0 ? info.st_size : 0);
    return {};
}

std::ptrdiff_t RegularFileReader::Read(void* data, std::size_t size, std::string& reason) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), data, size);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            reason = ErrnoText(errno);
            return -1;
        }
    }
}

bool RegularFileReader::Rewind(std::string& reason) {
    if (::lseek(static_cast<int>(handle_), 0, SEEK_SET) != 0) {
        reason = ErrnoText(errno);
        return false;
    }
    return true;
}

}  // namespace quillmar
