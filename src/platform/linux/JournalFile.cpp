#include "platform/JournalFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/FileKind.h"

namespace quillmar {
namespace {

int Descriptor(std::intptr_t file) {
    return static_cast<int>(file);
}

}  // namespace

JournalFile::~JournalFile() {
    if (file_ >= 0) {
        ::close(Descriptor(file_));
    }
}

std::optional<std::string> JournalFile::Open(const std::string& path, unsigned mode) {
    // A pipe, a device or a folder is refused before anything could wait on it; the open is
    // non-blocking for one put in its place meanwhile, and the check after it is the one that
    // counts.
    struct stat status {};
    const bool existed = ::stat(path.c_str(), &status) == 0;
    if (existed && !S_ISREG(status.st_mode)) {
        return FileKindText(status.st_mode);
    }
    FileDescriptor fd(::open(path.c_str(),
                             O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                             static_cast<mode_t>(mode)));
    if (fd.Get() < 0) {
        return SystemText(errno);
    }
    if (::fstat(fd.Get(), &status) != 0) {
        return SystemText(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return FileKindText(status.st_mode);
    }
    // The superuser passes every access check: a file someone made read-only is not written.
    if ((status.st_mode & 0222) == 0) {
        return "the file is read-only";
    }
    if (const int flags = ::fcntl(fd.Get(), F_GETFL); flags >= 0) {
        ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    if (!existed) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        const FileDescriptor dir(
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.Get() >= 0) {
            ::fsync(dir.Get());
        }
    }
    file_ = fd.Release();
    sizeAtOpen_ = static_cast<std::uint64_t>(status.st_size);
    return std::nullopt;
}

std::optional<std::string> JournalFile::ReadAt(std::uint64_t offset, std::size_t size,
                                               char* into) const {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t read = ::pread(Descriptor(file_), into + got, size - got,
                                     static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            // At the end: the file is shorter than it was, someone else cut it.
            return SystemText(read == 0 ? EIO : errno);
        }
        got += static_cast<std::size_t>(read);
    }
    return std::nullopt;
}

std::optional<std::string> JournalFile::Append(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(Descriptor(file_), text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return SystemText(written == 0 ? ENOSPC : errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

std::optional<std::string> JournalFile::Truncate(std::uint64_t size) {
    if (::ftruncate(Descriptor(file_), static_cast<off_t>(size)) != 0) {
        return SystemText(errno);
    }
    return std::nullopt;
}

std::optional<std::string> JournalFile::Sync() {
    if (::fdatasync(Descriptor(file_)) != 0) {
        return SystemText(errno);
    }
    return std::nullopt;
}

FileLock::~FileLock() {
    if (file_ >= 0) {
        ::close(Descriptor(file_));
    }
}

std::optional<std::string> FileLock::Take(const std::string& path, bool& busy) {
    busy = false;
    FileDescriptor fd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    if (fd.Get() < 0) {
        return "cannot open " + path + ": " + SystemText(errno);
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        busy = errno == EWOULDBLOCK;
        return "cannot lock " + path + ": " + SystemText(errno);
    }
    file_ = fd.Release();
    return std::nullopt;
}

}  // namespace quillmar
