#include "platform/OutputFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/FileKind.h"

namespace quillmar {
namespace {

int Descriptor(std::intptr_t file) {
    return static_cast<int>(file);
}

const char* KindOf(mode_t mode) {
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISFIFO(mode)) {
        return "a pipe (FIFO)";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

// Six letters and digits from the system's random source: two writers of the same target
// never meet, and nobody can plant a link under a name guessed in advance.
std::string RandomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix = ".part-";
    for (int i = 0; i < 6; ++i) {
        suffix += kLetters[pick(generator)];
    }
    return suffix;
}

// The rename is durable only once the folder's entry is; a failure here loses nothing that
// the rename has not already made visible, so it is not reported.
void SyncFolderOf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0) {
        ::fsync(fd.Get());
    }
}

}  // namespace

OutputFile::~OutputFile() {
    Discard();
}

// Any unfinished earlier file is dropped first, so one object can serve several targets in turn.
// On success the temporary file is open for Write.
std::optional<std::string> OutputFile::Open(const std::string& targetPath,
                                            ExistingTarget existing) {
    Discard();
    targetPath_ = targetPath;
    existing_ = existing;
    std::filesystem::path target(targetPath);
    if (targetPath.empty() || !target.has_filename()) {
        return "cannot save to \"" + targetPath + "\": not a file name";
    }
    // "report.txt" becomes "./report.txt", which gives the temporary file a folder to stand in;
    // messages keep the caller's spelling from targetPath_.
    if (!target.has_parent_path()) {
        target = std::filesystem::path(".") / target;
    }
    placedPath_ = target.string();
    if (std::optional<std::string> refused = CheckTarget()) {
        return refused;
    }

    // A replaced file keeps its permissions: a private file must not become readable to all.
    struct stat existingInfo {};
    const bool replacing = ::stat(placedPath_.c_str(), &existingInfo) == 0;

    // O_EXCL refuses a name that is already taken, even by a link. Only that case is worth another
    // random suffix; a different error, such as a missing folder, ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            target.parent_path() / ("." + target.filename().string() + RandomSuffix());
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file_ = fd;
            temporaryPath_ = candidate.string();
            // The umask applies to the mode given to open but not to fchmod, so an old mode of
            // 0640 arrives exactly as 0640. The mask 0777 leaves out the set-user-ID, set-group-ID
            // and sticky bits.
            if (replacing && ::fchmod(Descriptor(file_), existingInfo.st_mode & 0777) != 0) {
                // Saved first, because the close and unlink in Discard may overwrite errno.
                const int error = errno;
                Discard();
                return Failure(SystemText(error));
            }
            return std::nullopt;
        }
        if (errno != EEXIST) {
            return "cannot create a file beside " + targetPath + ": " + SystemText(errno);
        }
    }
    return "cannot create a file beside " + targetPath + ": " + SystemText(EEXIST);
}

// write may take fewer bytes than offered: if 4096 of 10000 go through, the loop offers the
// remaining 5904. An interrupted call is repeated. After a failure the temporary file stays until
// Discard runs.
std::optional<std::string> OutputFile::Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(Descriptor(file_), bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failure(SystemText(errno));
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return std::nullopt;
}

// Flushes and closes the temporary file but leaves it under its temporary name. A repeated call
// after success does nothing: file_ is negative by then while temporaryPath_ is still set. With
// both unset, no file was opened, which is a failure.
std::optional<std::string> OutputFile::Finish() {
    if (file_ < 0) {
        return temporaryPath_.empty() ? std::optional<std::string>(Failure("nothing was opened"))
                                      : std::nullopt;
    }
    // The data must reach the disk before the rename does, or a crash could leave the target name
    // on incomplete content.
    if (::fsync(Descriptor(file_)) != 0) {
        return Failure(SystemText(errno));
    }
    // file_ is reset even when close fails, since Linux has released the descriptor by then and a
    // second close could hit a number already reused.
    if (::close(Descriptor(std::exchange(file_, -1))) != 0) {
        return Failure(SystemText(errno));
    }
    return std::nullopt;
}

// Whatever the outcome, no temporary file is meant to remain: Place cleans up after success, and
// Discard does so here after a failure.
std::optional<std::string> OutputFile::Commit() {
    std::optional<std::string> failure = Place();
    if (failure) {
        Discard();
    }
    return failure;
}

std::optional<std::string> OutputFile::Place() {
    if (std::optional<std::string> failure = Finish()) {
        return failure;
    }
    // The target may have changed while the bytes were written.
    if (std::optional<std::string> refused = CheckTarget()) {
        return refused;
    }
    // The check above can be outdated by the time of the move, so the kernel itself has to refuse
    // an existing target in the same step.
    if (existing_ == ExistingTarget::Keep) {
        if (::renameat2(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, placedPath_.c_str(),
                        RENAME_NOREPLACE) == 0) {
            // The temporary name no longer exists; clearing it keeps Discard from unlinking
            // whatever might appear there later.
            temporaryPath_.clear();
        } else {
            int error = errno;
            // Some file systems cannot rename without replacing; a hard link never replaces
            // either, and Discard then removes the temporary name.
            if (error == EINVAL || error == ENOSYS) {
                error = ::link(temporaryPath_.c_str(), placedPath_.c_str()) == 0 ? 0 : errno;
            }
            if (error != 0) {
                return Failure(error == EEXIST ? "the file exists already" : SystemText(error));
            }
        }
    } else {
        // rename swaps the target in one step, and if the target is a symbolic link, the link
        // itself is replaced, not the file it points to.
        if (::rename(temporaryPath_.c_str(), placedPath_.c_str()) != 0) {
            return Failure(SystemText(errno));
        }
        temporaryPath_.clear();
    }
    // After a rename there is nothing left to do here; after a hard link this removes the second
    // name. It comes before the folder sync so that the sync covers the removal too.
    Discard();
    SyncFolderOf(placedPath_);
    return std::nullopt;
}

// The early returns need no cleanup of their own, because the destructor of the local object
// discards the temporary file.
std::optional<std::string> OutputFile::WriteWhole(const std::string& targetPath,
                                                  std::span<const std::uint8_t> bytes,
                                                  ExistingTarget existing) {
    OutputFile file;
    if (std::optional<std::string> failure = file.Open(targetPath, existing)) {
        return failure;
    }
    if (std::optional<std::string> failure = file.Write(bytes.data(), bytes.size())) {
        return failure;
    }
    return file.Commit();
}

// Tells whether the target may be written under the chosen policy, without changing anything. Open
// calls it to refuse early, and Place calls it again just before the move.
std::optional<std::string> OutputFile::CheckTarget() const {
    struct stat link {};
    // lstat looks at the name itself, so under Keep even a link that leads nowhere counts as an
    // existing file. Only ENOENT means that the name is free.
    if (::lstat(placedPath_.c_str(), &link) != 0) {
        return errno == ENOENT ? std::nullopt
                               : std::optional<std::string>(Failure(SystemText(errno)));
    }
    if (existing_ == ExistingTarget::Keep) {
        return Failure("the file exists already");
    }
    struct stat info {};
    if (::stat(placedPath_.c_str(), &info) != 0) {
        // A link that leads nowhere is replaced like any other link.
        if (errno == ENOENT && S_ISLNK(link.st_mode)) {
            return std::nullopt;
        }
        return Failure(SystemText(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return Failure(SystemText(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        const std::string kind = KindOf(info.st_mode);
        // The fallback text of KindOf is a full reason already; wrapping it would say "not a
        // regular file" twice.
        return Failure(kind == "not a regular file" ? kind
                                                    : "it is " + kind + ", not a regular file");
    }
    // The mode bits too: the superuser passes every access check.
    if ((info.st_mode & 0222) == 0 ||
        ::faccessat(AT_FDCWD, placedPath_.c_str(), W_OK, AT_EACCESS) != 0) {
        return Failure("the file is read-only");
    }
    return std::nullopt;
}

std::string OutputFile::Failure(const std::string& reason) const {
    return "cannot write " + targetPath_ + ": " + reason;
}

// Can be called in any state and repeatedly, since each part is reset once handled. The target
// itself is not touched.
void OutputFile::Discard() {
    if (file_ >= 0) {
        ::close(Descriptor(std::exchange(file_, -1)));
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

}  // namespace quillmar
