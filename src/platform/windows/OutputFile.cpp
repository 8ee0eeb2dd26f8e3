/*
 * Writes a file so that the target name gets its new content only once that is complete. Open
 * creates a randomly named file beside the target, Write fills it, and Commit flushes, closes and
 * moves it onto the target. Two fields track the state: file_ is -1 when closed, and
 * temporaryPath_ is empty when there is nothing to remove. Discard, also run by the destructor,
 * resets both, so an abandoned write leaves the target as it was. Failures come back as text, and
 * no value means success.
 */
#include "platform/OutputFile.h"

#include <windows.h>

#include <filesystem>
#include <random>
#include <utility>

#include "platform/PathText.h"
#include "platform/windows/SystemPaths.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

HANDLE AsHandle(std::intptr_t file) {
    return reinterpret_cast<HANDLE>(file);
}

std::wstring Wide(const std::string& path) {
    return Widen(path);
}

// Six letters and digits from the system's random source: two writers of the same target
// never meet, and nobody can plant a file under a name guessed in advance.
std::string RandomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 generator(seed());
    // sizeof counts the terminating zero: 37 - 2 = 35, the index of the last of the 36 characters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix = ".part-";
    for (int i = 0; i < 6; ++i) {
        suffix += kLetters[pick(generator)];
    }
    return suffix;
}

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

OutputFile::~OutputFile() {
    Discard();
}

std::optional<std::string> OutputFile::Open(const std::string& targetPath,
                                            ExistingTarget existing) {
    // The object may be opened again; an earlier file that was not committed is dropped first.
    Discard();
    targetPath_ = targetPath;
    existing_ = existing;
    std::filesystem::path target = PathFromUtf8(targetPath);
    // A path that ends in a separator, such as "C:\out\", has no file name and is refused here.
    if (targetPath.empty() || !target.has_filename()) {
        return "cannot save to \"" + targetPath + "\": not a file name";
    }
    // A bare "out.bin" becomes ".\out.bin", which gives the temporary file a parent folder.
    if (!target.has_parent_path()) {
        target = std::filesystem::path(L".") / target;
    }
    placedPath_ = Utf8FromPath(target);
    if (std::optional<std::string> refused = CheckTarget()) {
        return refused;
    }

    for (int attempt = 0; attempt < 100; ++attempt) {
        // For "out.bin" this gives a name like ".out.bin.part-k3x9qa". Staying in the target's
        // folder lets the final move be a rename; without MOVEFILE_COPY_ALLOWED a move to another
        // volume would fail.
        const std::filesystem::path candidate =
            target.parent_path() /
            PathFromUtf8("." + Utf8FromPath(target.filename()) + RandomSuffix());
        // CREATE_NEW never opens what is there already, be it a file or a link.
        const HANDLE file = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            file_ = reinterpret_cast<std::intptr_t>(file);
            temporaryPath_ = Utf8FromPath(candidate);
            return std::nullopt;
        }
        const DWORD error = ::GetLastError();
        // Only a name already taken is worth another try with a new suffix.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return "cannot create a file beside " + targetPath + ": " + SystemErrorText(error);
        }
    }
    return "cannot create a file beside " + targetPath + ": " + SystemErrorText(ERROR_FILE_EXISTS);
}

std::optional<std::string> OutputFile::Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(AsHandle(file_), bytes, chunk, &written, nullptr)) {
            return Failure(SystemErrorText(::GetLastError()));
        }
        bytes += written;
        size -= written;
    }
    return std::nullopt;
}

std::optional<std::string> OutputFile::Finish() {
    if (file_ == -1) {
        // Already closed but with a temporary path still set counts as finished, so a repeated
        // call succeeds.
        return temporaryPath_.empty() ? std::optional<std::string>(Failure("nothing was opened"))
                                      : std::nullopt;
    }
    // Flushed before the move, so the target name does not come to stand for bytes still in the
    // cache.
    if (!::FlushFileBuffers(AsHandle(file_))) {
        return Failure(SystemErrorText(::GetLastError()));
    }
    // file_ is reset before the result is known, so that Discard cannot close the handle twice.
    if (!::CloseHandle(AsHandle(std::exchange(file_, -1)))) {
        return Failure(SystemErrorText(::GetLastError()));
    }
    return std::nullopt;
}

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
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any name already there, so a file
    // that appeared since the check is still never replaced.
    const DWORD flags = MOVEFILE_WRITE_THROUGH |
                        (existing_ == ExistingTarget::Replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(Wide(temporaryPath_).c_str(), Wide(placedPath_).c_str(), flags)) {
        const DWORD error = ::GetLastError();
        if (existing_ == ExistingTarget::Keep &&
            (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
            return Failure("the file exists already");
        }
        return Failure(SystemErrorText(error));
    }
    // The temporary name is gone; with the path empty, Discard has nothing left to delete.
    temporaryPath_.clear();
    return std::nullopt;
}

std::optional<std::string> OutputFile::WriteWhole(const std::string& targetPath,
                                                  std::span<const std::uint8_t> bytes,
                                                  ExistingTarget existing) {
    // Each early return below destroys this object, which removes the temporary file.
    OutputFile file;
    if (std::optional<std::string> failure = file.Open(targetPath, existing)) {
        return failure;
    }
    if (std::optional<std::string> failure = file.Write(bytes.data(), bytes.size())) {
        return failure;
    }
    return file.Commit();
}

std::optional<std::string> OutputFile::CheckTarget() const {
    const std::wstring placed = Wide(placedPath_);
    if (NamesDevice(placed)) {
        return Failure("it is a device, not a regular file");
    }
    // The attributes of a link itself, not of what it leads to: a link is replaced.
    const DWORD attributes = ::GetFileAttributesW(placed.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // A missing target is fine. A missing parent folder passes here too and shows up when Open
        // creates its file.
        return IsMissing(error) ? std::nullopt
                                : std::optional<std::string>(Failure(SystemErrorText(error)));
    }
    if (existing_ == ExistingTarget::Keep) {
        return Failure("the file exists already");
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure("it is a folder");
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return Failure("it is a device, not a regular file");
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Failure("the file is read-only");
    }
    return std::nullopt;
}

std::string OutputFile::Failure(const std::string& reason) const {
    return "cannot write " + targetPath_ + ": " + reason;
}

void OutputFile::Discard() {
    // Closing comes first: the handle was opened without FILE_SHARE_DELETE, so the file could not
    // be deleted while it is open.
    if (file_ != -1) {
        ::CloseHandle(AsHandle(std::exchange(file_, -1)));
    }
    if (!temporaryPath_.empty()) {
        ::DeleteFileW(Wide(temporaryPath_).c_str());
        temporaryPath_.clear();
    }
}

}  // namespace quillmar
