/*
 * Finds out whether another copy runs by creating a named mutex and looking at the error code this
 * leaves. The default name comes from the executable's file name, so a renamed copy counts as
 * another application.
 */
#include "platform/windows/SingleInstanceMutex.h"

#include <windows.h>

#include <vector>

#include "platform/windows/WindowsText.h"

namespace quillmar {

std::string SingleInstanceMutex::ApplicationName() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::wstring name(path.begin(), path.end());
    if (const std::size_t slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) {
        name.erase(0, slash + 1);
    }
    // Only the last extension goes: "a.b.exe" gives "a.b". A leading dot is kept, so ".exe" does
    // not become empty.
    if (const std::size_t dot = name.rfind(L'.'); dot != std::wstring::npos && dot > 0) {
        name.resize(dot);
    }
    return Narrow(name);
}

SingleInstanceMutex::SingleInstanceMutex(const std::string& name)
    : mutex_(::CreateMutexW(nullptr, TRUE, Widen(name).c_str())) {
    // CreateMutexW returns a valid handle for an existing mutex too; only the error code tells the
    // two cases apart.
    const DWORD error = ::GetLastError();
    // A mutex that exists but may not be opened (another user's copy, an elevated one) is
    // another copy all the same.
    alreadyRunning_ =
        error == ERROR_ALREADY_EXISTS || (!mutex_.Valid() && error == ERROR_ACCESS_DENIED);
}

}  // namespace quillmar
