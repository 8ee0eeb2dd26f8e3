#include "platform/AppendFile.h"

#include <windows.h>

#include "platform/windows/FileKind.h"
#include "platform/windows/WindowsHandles.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

HANDLE AsHandle(std::intptr_t file) {
    return reinterpret_cast<HANDLE>(file);
}

// Whether the file's last byte is a line break (or the file is empty); true when it cannot
// be told, which adds nothing.
bool EndsWithLineBreak(const std::wstring& path) {
    // The append handle is still open here, so this open must share writing; otherwise it would
    // fail, and the failure would read as a complete last line.
    const UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file.Valid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !::GetFileSizeEx(file.Get(), &size) || size.QuadPart == 0) {
        return true;
    }
    LARGE_INTEGER last{};
    // For a 10-byte file this is offset 9, the last byte.
    last.QuadPart = size.QuadPart - 1;
    char byte = '\n';
    DWORD read = 0;
    return !::SetFilePointerEx(file.Get(), last, nullptr, FILE_BEGIN) ||
           !::ReadFile(file.Get(), &byte, 1, &read, nullptr) || read != 1 || byte == '\n';
}

}  // namespace

AppendFile::~AppendFile() {
    if (file_ != -1) {
        ::CloseHandle(AsHandle(file_));
    }
}

std::string AppendFile::Failure(const std::string& reason) const {
    return "cannot append to " + path_ + ": " + reason;
}

std::optional<std::string> AppendFile::Open(const std::string& path) {
    path_ = path;
    const std::wstring wide = Widen(path);
    if (const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure("it is a folder");
    }
    // FILE_APPEND_DATA alone: every write lands at the end, whoever else writes the file.
    UniqueHandle file(::CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        return Failure(SystemErrorText(::GetLastError()));
    }
    if (const DWORD type = ::GetFileType(file.Get()); type != FILE_TYPE_DISK) {
        return Failure(FileKindText(type));
    }
    file_ = reinterpret_cast<std::intptr_t>(file.Release());
    if (!EndsWithLineBreak(wide)) {
        return Append("");
    }
    return std::nullopt;
}

std::optional<std::string> AppendFile::Append(std::string_view line) {
    if (file_ == -1) {
        return Failure("the file is not open");
    }
    std::string text(line);
    text += '\n';
    DWORD written = 0;
    if (!::WriteFile(AsHandle(file_), text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr)) {
        return Failure(SystemErrorText(::GetLastError()));
    }
    if (written != text.size()) {
        return Failure("only " + std::to_string(written) + " of " + std::to_string(text.size()) +
                       " bytes were written (is the disk full?)");
    }
    if (!::FlushFileBuffers(AsHandle(file_))) {
        return Failure(SystemErrorText(::GetLastError()));
    }
    return std::nullopt;
}

}  // namespace quillmar
