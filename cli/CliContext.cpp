#include "CliContext.h"

#include "InterruptSignals.h"

namespace quillmar::cli {

Settings CliContext::LoadSettings() const {
    try {
        return Settings::ForProgram(settingsFile, simulate);
    } catch (const SettingsError& error) {
        throw CommandFailure(error.what());
    }
}

void CliContext::PrintJson(const nlohmann::json& document) const {
    // Bytes that are not UTF-8 become U+FFFD rather than ending the program.
    Out() << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

int CliContext::StopSignal() const {
    if (const int signal = InterruptSignals::Received(); signal != 0) {
        return signal;
    }
    return host.stop != nullptr ? host.stop->load() : 0;
}

int CliContext::StopCount() const {
    if (const int count = InterruptSignals::Count(); count != 0) {
        return count;
    }
    return host.stop != nullptr && host.stop->load() != 0 ? 1 : 0;
}

}  // namespace quillmar::cli
