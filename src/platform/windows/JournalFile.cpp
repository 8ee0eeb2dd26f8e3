#include "platform/JournalFile.h"

#include <windows.h>

#include <limits>

#include "platform/windows/SystemPaths.h"
#include "platform/windows/FileKind.h"
#include "platform/windows/WindowsHandles.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

HANDLE AsHandle(std::intptr_t file) {
    return reinterpret_cast<HANDLE>(file);
}

std::string LastError() {
    return SystemErrorText(::GetLastError());
}

OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

DWORD Piece(std::size_t size) {
    constexpr std::size_t kMost = std::size_t{1} << 30;
    return static_cast<DWORD>(size < kMost ? size : kMost);
}

}  // namespace

JournalFile::~JournalFile() {
    if (file_ != -1) {
        ::CloseHandle(AsHandle(file_));
    }
}

std::optional<std::string> JournalFile::Open(const std::string& path, unsigned) {
    const std::wstring wide = Widen(path);
    // A device is told by its name, so that none is opened to learn what it is.
    if (NamesDevice(wide)) {
        return "it is a device";
    }
    if (const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return "it is a folder";
        }
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            return "the file is read-only";
        }
    }
    // Others may read it (a user looking at the spool), and rename or delete it: the station
    // holds it open for hours.
    UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        return LastError();
    }
    if (const DWORD type = ::GetFileType(file.Get()); type != FILE_TYPE_DISK) {
        return FileKindText(type);
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) {
        return LastError();
    }
    file_ = reinterpret_cast<std::intptr_t>(file.Release());
    sizeAtOpen_ = static_cast<std::uint64_t>(size.QuadPart);
    return std::nullopt;
}

std::optional<std::string> JournalFile::ReadAt(std::uint64_t offset, std::size_t size,
                                               char* into) const {
    std::size_t got = 0;
    while (got < size) {
        OVERLAPPED at = At(offset + got);
        DWORD read = 0;
        if (!::ReadFile(AsHandle(file_), into + got, Piece(size - got), &read, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                return "the file is shorter than it was (someone else cut it)";
            }
            return LastError();
        }
        if (read == 0) {
            return "the file is shorter than it was (someone else cut it)";
        }
        got += read;
    }
    return std::nullopt;
}

std::optional<std::string> JournalFile::Append(std::string_view text) {
    while (!text.empty()) {
        // Offsets of all ones write at the file's end.
        OVERLAPPED end{};
        end.Offset = std::numeric_limits<DWORD>::max();
        end.OffsetHigh = std::numeric_limits<DWORD>::max();
        DWORD written = 0;
        if (!::WriteFile(AsHandle(file_), text.data(), Piece(text.size()), &written, &end)) {
            return LastError();
        }
        if (written == 0) {
            return "nothing could be written (is the disk full?)";
        }
        text.remove_prefix(written);
    }
    return std::nullopt;
}

std::optional<std::string> JournalFile::Truncate(std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(AsHandle(file_), FileEndOfFileInfo, &end, sizeof end)) {
        return LastError();
    }
    return std::nullopt;
}

std::optional<std::string> JournalFile::Sync() {
    if (!::FlushFileBuffers(AsHandle(file_))) {
        return LastError();
    }
    return std::nullopt;
}

FileLock::~FileLock() {
    if (file_ != -1) {
        ::CloseHandle(AsHandle(file_));
    }
}

std::optional<std::string> FileLock::Take(const std::string& path, bool& busy) {
    busy = false;
    // Shared with nobody: a second open, by another station, fails while this one holds it,
    // and the system lets go of it when the process ends however it ends.
    UniqueHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        busy = error == ERROR_SHARING_VIOLATION;
        return "cannot lock " + path + ": " + SystemErrorText(error);
    }
    file_ = reinterpret_cast<std::intptr_t>(file.Release());
    return std::nullopt;
}

}  // namespace quillmar
