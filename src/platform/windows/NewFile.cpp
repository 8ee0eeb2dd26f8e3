#include "platform/NewFile.h"

#include <windows.h>

#include <filesystem>

#include "platform/PathText.h"
#include "platform/windows/SystemPaths.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

// What stands under a name that CREATE_NEW found taken, without following it.
std::string WhatIsThere(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return SystemErrorText(ERROR_FILE_EXISTS);
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return "a link is in its place";
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "a folder is in its place";
    }
    return "a file of that name exists already";
}

// Each folder from the drive down that is missing is made; one that is there is taken as it is.
std::optional<std::string> MakeFolders(const std::filesystem::path& folder) {
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder) {
        made /= part;
        if (made == made.root_path() || made == made.root_name()) {
            continue;
        }
        const DWORD attributes = ::GetFileAttributesW(made.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return Utf8FromPath(made) + " is not a folder";
            }
            continue;
        }
        if (!::CreateDirectoryW(made.c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return "cannot make the folder " + Utf8FromPath(made) + ": " +
                   SystemErrorText(::GetLastError());
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CreateNewFile(const std::string& path, std::string_view bytes) {
    const std::filesystem::path file = PathFromUtf8(path);
    if (!file.has_filename()) {
        return "not a file name";
    }
    if (NamesDevice(file.native())) {
        return "it names a device, not a file";
    }
    if (std::optional<std::string> failure = MakeFolders(file.parent_path())) {
        return failure;
    }
    // CREATE_NEW never opens what is there already, be it a file, a folder or a link.
    const HANDLE handle =
        ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? WhatIsThere(file)
                                                                           : SystemErrorText(error);
    }
    std::optional<std::string> failure;
    while (!failure && !bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr)) {
            failure = SystemErrorText(::GetLastError());
        }
        bytes.remove_prefix(written);
    }
    if (!failure && !::FlushFileBuffers(handle)) {
        failure = SystemErrorText(::GetLastError());
    }
    if (!::CloseHandle(handle) && !failure) {
        failure = SystemErrorText(::GetLastError());
    }
    if (failure) {
        // The file made a moment ago goes again.
        ::DeleteFileW(file.c_str());
    }
    return failure;
}

}  // namespace quillmar
