#include "platform/NewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/FileKind.h"

namespace quillmar {
namespace {

// What stands under a name that O_EXCL found taken, without following it.
std::string WhatIsThere(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        return SystemText(EEXIST);
    }
    if (S_ISLNK(link.st_mode)) {
        struct stat target {};
        return ::stat(path.c_str(), &target) != 0 ? "a link that leads nowhere is in its place"
                                                  : "a link is in its place";
    }
    if (S_ISDIR(link.st_mode)) {
        return "a folder is in its place";
    }
    if (S_ISFIFO(link.st_mode)) {
        return "a pipe (FIFO) is in its place";
    }
    if (S_ISREG(link.st_mode)) {
        return "a file of that name exists already";
    }
    return "something that is not a regular file is in its place";
}

// Each folder from the root down that is missing is made, for the owner alone. A folder that
// is there is taken as it is, also through a link: a user may keep their settings elsewhere.
std::optional<std::string> MakeFolders(const std::filesystem::path& folder) {
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder) {
        made /= part;
        struct stat info {};
        if (::stat(made.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                return made.string() + " is not a folder";
            }
            continue;
        }
        if (errno != ENOENT) {
            return "cannot reach the folder " + made.string() + ": " + SystemText(errno);
        }
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            return "cannot make the folder " + made.string() + ": " + SystemText(errno);
        }
    }
    return std::nullopt;
}

std::optional<std::string> WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return SystemText(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd) != 0) {
        return SystemText(errno);
    }
    return std::nullopt;
}

// The new entry is on disk only once its folder's is.
void SyncFolder(const std::filesystem::path& folder) {
    const FileDescriptor fd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0) {
        ::fsync(fd.Get());
    }
}

}  // namespace

std::optional<std::string> CreateNewFile(const std::string& path, std::string_view bytes) {
    const std::filesystem::path file(path);
    if (!file.has_filename()) {
        return "not a file name";
    }
    if (std::optional<std::string> failure = MakeFolders(file.parent_path())) {
        return failure;
    }
    // O_EXCL with O_CREAT never opens an existing name, and never follows a link there, also
    // a dangling one; O_NOFOLLOW says the same once more.
    FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0) {
        const int error = errno;
        return error == EEXIST || error == ELOOP ? WhatIsThere(path) : SystemText(error);
    }
    struct stat made {};
    std::optional<std::string> failure;
    if (::fstat(fd.Get(), &made) != 0) {
        failure = SystemText(errno);
    } else {
        failure = WriteAll(fd.Get(), bytes);
    }
    if (!failure && ::close(fd.Release()) != 0) {
        failure = SystemText(errno);
    }
    if (failure) {
        // Only the file made here goes: the name may have been taken over meanwhile.
        struct stat named {};
        if (made.st_ino != 0 && ::lstat(path.c_str(), &named) == 0 && named.st_dev == made.st_dev &&
            named.st_ino == made.st_ino) {
            ::unlink(path.c_str());
        }
        return failure;
    }
    SyncFolder(file.parent_path());
    return std::nullopt;
}

}  // namespace quillmar
