/*
 * Keeps one disk file open so that it can be read in pieces and started over. Open tests the name
 * first and the opened handle afterwards, and an empty string from it means success. Read and
 * Rewind share the handle and its file position, so a successful Open must come before them.
 */
#include "platform/RegularFileReader.h"

#include <windows.h>

#include "platform/windows/SystemPaths.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

// The member keeps the handle as an integer; -1 is INVALID_HANDLE_VALUE in that form and stands
// for no open file.
HANDLE HandleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// In Windows' words: the C library's would read "Is a directory".
std::string DirectoryReason() {
    return "it is a folder";
}

}  // namespace

RegularFileReader::~RegularFileReader() {
    if (handle_ != -1) {
        ::CloseHandle(HandleOf(handle_));
    }
}

std::string RegularFileReader::Open(const std::string& path) {
    const std::wstring wide = Widen(path);
    // Looking first spares a device the side effects of being opened at all (a serial port
    // raises its modem lines).
    if (NamesDevice(wide)) {
        return "not a regular file";
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return SystemErrorText(::GetLastError());
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return DirectoryReason();
    }
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return SystemErrorText(::GetLastError());
    }
    // Only the opened file's own type decides: the name may lead elsewhere by now.
    BY_HANDLE_FILE_INFORMATION information{};
    std::string reason;
    if (::GetFileType(file) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file, &information)) {
        reason = "not a regular file";
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = DirectoryReason();
    }
    // The new handle has no owner yet, so both refusals meet here to close it.
    if (!reason.empty()) {
        ::CloseHandle(file);
        return reason;
    }
    // The earlier file is closed only now, so a failed Open leaves it, its position and its size
    // as they were.
    if (handle_ != -1) {
        ::CloseHandle(HandleOf(handle_));
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    size_ =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return {};
}

// Returns the bytes read, 0 at the end of the file, or -1 with the reason set. A request for 3 GiB
// gets at most 1 GiB, so the caller must go on until 0.
std::ptrdiff_t RegularFileReader::Read(void* data, std::size_t size, std::string& reason) {
    const DWORD wanted = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    DWORD got = 0;
    if (!::ReadFile(HandleOf(handle_), data, wanted, &got, nullptr)) {
        reason = SystemErrorText(::GetLastError());
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

// Only the position goes back; the size stays the one taken by Open.
bool RegularFileReader::Rewind(std::string& reason) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(HandleOf(handle_), start, nullptr, FILE_BEGIN)) {
        reason = SystemErrorText(::GetLastError());
        return false;
    }
    return true;
}

}  // namespace quillmar
