#include "platform/MakeTemporaryFolder.h"

#include <windows.h>

#include <random>
#include <system_error>

#include "platform/windows/WindowsText.h"

namespace quillmar {

std::filesystem::path MakeTemporaryFolder(const std::string& prefix) {
    // %TEMP% lies in the user's own profile, which other users cannot enter; a name nobody
    // could guess keeps two runs apart, and CreateDirectoryW never opens an existing one.
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
        std::string name = prefix + "-";
        for (int i = 0; i < 6; ++i) {
            name += kLetters[pick(generator)];
        }
        const std::filesystem::path candidate = base / Widen(name);
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            return candidate;
        }
        error = ::GetLastError();
    }
    throw std::system_error(
        static_cast<int>(error), std::system_category(),
        "cannot create a folder like " + Narrow((base / Widen(prefix + "-XXXXXX")).native()));
}

}  // namespace quillmar
