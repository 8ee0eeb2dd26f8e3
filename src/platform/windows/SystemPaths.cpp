#include "platform/windows/SystemPaths.h"

#include <windows.h>

#include <cwctype>

namespace quillmar {
namespace {

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// "C:\..." after a \\?\ or \\.\ prefix: a file on a drive, written in the long form.
bool IsDrivePath(const std::wstring& rest) {
    return rest.size() >= 3 && std::iswalpha(rest[0]) && rest[1] == L':' &&
           (rest[2] == L'\\' || rest[2] == L'/');
}

}  // namespace

bool NamesDevice(const std::wstring& path) {
    // The system resolves the reserved names to \\.\NAME wherever they appear.
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            full = path;
            break;
        }
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    for (const wchar_t* prefix : {L"\\\\.\\", L"\\\\?\\", L"//./", L"//?/"}) {
        if (StartsWith(full, prefix)) {
            const std::wstring rest = full.substr(4);
            return !IsDrivePath(rest) && !StartsWith(rest, L"UNC\\");
        }
    }
    return false;
}

}  // namespace quillmar
