/*
 * Reads a whole file into memory under a byte limit and gives back its bytes, a too-big outcome or
 * a reason in words. The checks go from the name to the path's attributes, then to the opened
 * handle and its size, and only after them are the contents read. The size is just a starting
 * guess: reading goes on until the system reports the end, so a file that grows or shrinks
 * meanwhile is noticed.
 */
#include "platform/ReadRegularFile.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/windows/SystemPaths.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null, so that is the
        // value that must not be closed.
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

std::string DirectoryReason() {
    return std::generic_category().message(EISDIR);
}

}  // namespace

FileRead ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    FileRead result;
    result.limit = maxBytes;
    const std::wstring wide = Widen(path);
    // Looking first spares a device the side effects of being opened at all (a serial port
    // raises its modem lines).
    if (NamesDevice(wide)) {
        result.reason = "not a regular file";
        return result;
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        result.reason = SystemErrorText(::GetLastError());
        return result;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.reason = DirectoryReason();
        return result;
    }
    // Sharing all three rights lets other programs write, rename or delete the file while it is
    // open here, which is why its length is checked again after the loop.
    const FileHandle file(::CreateFileW(wide.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        result.reason = SystemErrorText(::GetLastError());
        return result;
    }
    // Only the opened file's own type decides: the name may lead elsewhere by now.
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.Get(), &information)) {
        result.reason = "not a regular file";
        return result;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.reason = DirectoryReason();
        return result;
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (size > maxBytes) {
        result.outcome = FileRead::Outcome::TooBig;  // known before reading a byte of it
        return result;
    }

    // Up to one byte past the limit, which tells a file that grew beyond it while being read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
    std::size_t done = 0;
    // With a limit of 100 and a size of 40 the buffer starts at 41 bytes. If the file keeps
    // growing, it becomes 82 and then 101, and filling all 101 ends the loop as too big.
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() > maxBytes) {
                break;
            }
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        // ReadFile counts in 32 bits, so one call asks for at most 1 GiB and the loop gathers the
        // rest.
        const DWORD wanted =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(file.Get(), bytes.data() + done, wanted, &got, nullptr)) {
            result.reason = SystemErrorText(::GetLastError());
            return result;
        }
        // Success with zero bytes is the end of the file.
        if (got == 0) {
            break;
        }
        done += got;
    }
    if (done > maxBytes) {
        result.outcome = FileRead::Outcome::TooBig;
        return result;
    }
    if (done < size) {
        result.reason = "the file became shorter while it was read";
        return result;
    }
    // Drops the unused tail, at least the spare byte.
    bytes.resize(done);
    result.bytes = std::move(bytes);
    result.outcome = FileRead::Outcome::Read;
    return result;
}

}  // namespace quillmar
