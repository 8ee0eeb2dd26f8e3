#include "CliContext.h"

#include <iostream>

namespace quillmar::cli {

Settings CliContext::LoadSettings() const {
    try {
        return Settings::ForProgram(settingsFile, simulate);
    } catch (const SettingsError& error) {
        throw CommandFailure(error.what());
    }
}

void CliContext::PrintJson(const nlohmann::json& document) {
    // Bytes that are not UTF-8 become U+FFFD rather than ending the program.
    std::cout << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace quillmar::cli
