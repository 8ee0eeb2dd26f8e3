#include "platform/ReadRegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/linux/FileDescriptor.h"

namespace quillmar {
namespace {

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

std::string NotRegularReason(mode_t mode) {
    return S_ISDIR(mode) ? ErrnoText(EISDIR) : "not a regular file";
}

}  // namespace

FileRead ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    FileRead result;
    result.limit = maxBytes;
    // Looking first spares a device node the side effects of being opened at all (a serial
    // port raises its modem lines, a tape rewinds).
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        result.reason = ErrnoText(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.reason = NotRegularReason(info.st_mode);
        return result;
    }
    // Non-blocking, because the path may name a FIFO by now; only the opened file's own type
    // decides.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        result.reason = ErrnoText(errno);
        return result;
    }
    if (::fstat(file.Get(), &info) != 0) {
        result.reason = ErrnoText(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.reason = NotRegularReason(info.st_mode);
        return result;
    }
    // Regular files ignore the flag on most file systems; one that honours it must not end a
    // read early with EAGAIN.
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags >= 0) {
        ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    if (size > maxBytes) {
        result.outcome = FileRead::Outcome::TooBig;  // known before reading a byte of it
        return result;
    }

    // Up to one byte past the limit, which tells a file that grew beyond it while being read.
    std::vector<std::uint8_t> bytes(size + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() > maxBytes) {
                break;
            }
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t got = ::read(file.Get(), bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.reason = ErrnoText(errno);
            return result;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    if (done > maxBytes) {
        result.outcome = FileRead::Outcome::TooBig;
        return result;
    }
    if (done < size) {
        result.reason = "the file became shorter while it was read";
        return result;
    }
    bytes.resize(done);
    result.bytes = std::move(bytes);
    result.outcome = FileRead::Outcome::Read;
    return result;
}

}  // namespace quillmar
