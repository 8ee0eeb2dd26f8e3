#include "platform/SettingsLocations.h"

#include <cstdlib>
#include <filesystem>

namespace quillmar {
namespace {

// An unset variable and an empty one look the same to the callers.
std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The folder of the user's configuration: $XDG_CONFIG_HOME, else ~/.config. A relative name
// in either variable is no place (the XDG rules say to ignore it): it would change with the
// current folder.
std::string ConfigurationFolder() {
    if (const std::string base = EnvironmentValue("XDG_CONFIG_HOME"); base.starts_with('/')) {
        return base;
    }
    if (const std::string home = EnvironmentValue("HOME"); home.starts_with('/')) {
        return home + "/.config";
    }
    return {};
}

}  // namespace

std::string StateFolder() {
    if (const std::string base = EnvironmentValue("XDG_STATE_HOME"); base.starts_with('/')) {
        return base + "/quillmar";
    }
    if (const std::string home = EnvironmentValue("HOME"); home.starts_with('/')) {
        return home + "/.local/state/quillmar";
    }
    return {};
}

std::string UnknownStatePlace() {
    return StateFolder().empty() ? "neither XDG_STATE_HOME nor HOME is set" : "";
}

std::string SettingsFileFromEnvironment() {
    return EnvironmentValue("QUILLMAR_SETTINGS");
}

std::string UserSettingsFile() {
    const std::string base = ConfigurationFolder();
    return (base.empty() ? std::string("~/.config") : base) + "/quillmar/quillmar.ini";
}

std::string UnknownUserSettingsPlace() {
    if (!ConfigurationFolder().empty()) {
        return {};
    }
    return EnvironmentValue("HOME").empty() ? "neither HOME nor XDG_CONFIG_HOME is set"
                                            : "HOME and XDG_CONFIG_HOME name no absolute folder";
}

std::vector<std::string> DefaultSettingsFiles() {
    if (ConfigurationFolder().empty()) {
        return {"/etc/quillmar/quillmar.ini"};
    }
    return {UserSettingsFile(), "/etc/quillmar/quillmar.ini"};
}

std::string InstalledDemoSettingsFile() {
    std::error_code ignored;
    const std::filesystem::path executable =
        std::filesystem::read_symlink("/proc/self/exe", ignored);
    if (executable.empty()) {
        return {};
    }
    // /opt/app/bin/quillmar leads to /opt/app/share/quillmar/quillmar-demo.ini.
    return (executable.parent_path().parent_path() / "share/quillmar/quillmar-demo.ini").string();
}

}  // namespace quillmar
