#include "platform/SettingsLocations.h"

#include <windows.h>

#include <filesystem>

#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

// An unset variable and an empty one both give an empty string.
std::wstring EnvironmentValue(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length =
            ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            return {};
        }
        // The length excludes the final zero when the value fits but includes it when it does not.
        // A value of 300 characters returns 301 first, then 300 on the second turn, which is below
        // the new size.
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);  // the size needed, terminating zero included
    }
}

// The folder of the running .exe; empty when the system cannot say.
std::filesystem::path ExecutableFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return {};
        }
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        // Cut short: the name is longer than the buffer.
        name.resize(name.size() * 2);
    }
}

std::string BesideExecutable(const wchar_t* file) {
    const std::filesystem::path folder = ExecutableFolder();
    return folder.empty() ? std::string() : Narrow((folder / file).native());
}

}  // namespace

// A relative name is no place: it would change with the current folder.
std::string StateFolder() {
    const std::filesystem::path local(EnvironmentValue(L"LOCALAPPDATA"));
    if (local.empty() || !local.is_absolute()) {
        return {};
    }
    return Narrow((local / L"Quillmar").wstring());
}

std::string UnknownStatePlace() {
    if (!StateFolder().empty()) {
        return {};
    }
    return EnvironmentValue(L"LOCALAPPDATA").empty() ? "LOCALAPPDATA is not set"
                                                     : "LOCALAPPDATA names no full folder path";
}

std::string SettingsFileFromEnvironment() {
    return Narrow(EnvironmentValue(L"QUILLMAR_SETTINGS"));
}

// Without APPDATA the result still holds the unexpanded variable, so DefaultSettingsFiles tests
// the variable before using it.
std::string UserSettingsFile() {
    const std::wstring appData = EnvironmentValue(L"APPDATA");
    return appData.empty()
               ? std::string("%APPDATA%\\Quillmar\\quillmar.ini")
               : Narrow((std::filesystem::path(appData) / L"Quillmar" / L"quillmar.ini").native());
}

std::string UnknownUserSettingsPlace() {
    const std::wstring appData = EnvironmentValue(L"APPDATA");
    if (appData.empty()) {
        return "APPDATA is not set";
    }
    return std::filesystem::path(appData).is_absolute() ? std::string()
                                                        : "APPDATA names no full folder path";
}

// The user's file comes first, then the one beside the program. A place that cannot be named is
// left out, so the list may be empty.
std::vector<std::string> DefaultSettingsFiles() {
    std::vector<std::string> files;
    if (!EnvironmentValue(L"APPDATA").empty()) {
        files.push_back(UserSettingsFile());
    }
    if (std::string beside = BesideExecutable(L"quillmar.ini"); !beside.empty()) {
        files.push_back(std::move(beside));
    }
    return files;
}

std::string InstalledDemoSettingsFile() {
    return BesideExecutable(L"quillmar-demo.ini");
}

}  // namespace quillmar
