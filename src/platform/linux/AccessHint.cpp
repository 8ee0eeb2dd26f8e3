#include "platform/AccessHint.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quillmar {
namespace {

constexpr const char* kRulesName = "70-quillmar.rules";

bool IsFile(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

// The rules file udev reads now, if one is installed where udev looks.
std::filesystem::path ActiveRules() {
    for (const char* folder : {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        if (const std::filesystem::path path = std::filesystem::path(folder) / kRulesName;
            IsFile(path)) {
            return path;
        }
    }
    return {};
}

// A copy that udev does not read: the one `cmake --install` put under its prefix beside the
// program (udev reads no /usr/local), else the source tree's for a build tree.
std::filesystem::path InactiveRules() {
    std::error_code ignored;
    const std::filesystem::path executable =
        std::filesystem::read_symlink("/proc/self/exe", ignored);
    if (!executable.empty()) {
        const std::filesystem::path installed =
            executable.parent_path().parent_path() / "lib/udev/rules.d" / kRulesName;
        if (IsFile(installed)) {
            return installed;
        }
    }
    const std::filesystem::path source = QUILLMAR_UDEV_RULES_SOURCE;
    return IsFile(source) ? source : std::filesystem::path();
}

constexpr const char* kLoad = "sudo udevadm control --reload-rules && sudo udevadm trigger";
constexpr const char* kNotAtTheSeat =
    "; a user not at the seat (over ssh, a service) needs the dialout group for ESCs: "
    "sudo usermod -aG dialout $USER, then log in again (see \"Device permissions on Linux\" in "
    "the README)";

}  // namespace

std::string PermissionHint() {
    if (const std::filesystem::path active = ActiveRules(); !active.empty()) {
        return "the udev rules in " + active.string() +
               " give the user at the seat access; rules installed after the device was plugged "
               "in are loaded with " +
               kLoad + ", then plug the device in again" + kNotAtTheSeat;
    }
    if (const std::filesystem::path rules = InactiveRules(); !rules.empty()) {
        return std::string(
                   "the udev rules give the user at the seat access: sudo install -m 644 ") +
               rules.string() + " /etc/udev/rules.d/ && " + kLoad +
               ", then plug the device in again" + kNotAtTheSeat;
    }
    return std::string("the udev rules give the user at the seat access: install ") + kRulesName +
           " in /etc/udev/rules.d/, load it with " + kLoad + ", then plug the device in again" +
           kNotAtTheSeat;
}

bool IsPermissionError(std::string_view error) {
    // The reasons come from strerror() in the C locale, whichever layer wrapped them.
    return error.find(std::strerror(EACCES)) != std::string_view::npos ||
           error.find(std::strerror(EPERM)) != std::string_view::npos;
}

std::string AccessRefusedText() {
    return std::strerror(EACCES);
}

}  // namespace quillmar
