#include "CliContext.h"

#include "InterruptSignals.h"
#include "TerminalText.h"

namespace quillmar::cli {

std::string CliContext::SettingsFile() const {
    try {
        if (started_) {
            return Settings::FileFor(settingsFile, simulate);
        }
        std::string file = Settings::StartFile(settingsFile, simulate, firstStart_);
        started_ = true;
        if (const std::string notice = firstStart_.Notice(); !notice.empty()) {
            PrintLine(Err(), "quillmar-cli: " + notice);
        }
        return file;
    } catch (const SettingsError& error) {
        throw CommandFailure(error.what());
    }
}

Settings CliContext::LoadSettings() const {
    const std::string file = SettingsFile();
    try {
        return file.empty() ? Settings{} : Settings::Load(file);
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
