#include <algorithm>
#include <string>
#include <vector>

#include "Commands.h"
#include "TerminalText.h"

namespace quillmar::cli {
namespace {

const char* SourceName(SettingsSource source) {
    switch (source) {
        case SettingsSource::Option:
            return "option";
        case SettingsSource::Environment:
            return "environment";
        case SettingsSource::Demo:
            return "demo";
        case SettingsSource::Found:
            return "found";
        case SettingsSource::None:
            break;
    }
    return "none";
}

// How the file came to be the one read, after its name.
std::string SourceText(SettingsSource source, bool created) {
    if (created) {
        return " (made at this start: fill in the maker's keys and addresses)";
    }
    switch (source) {
        case SettingsSource::Option:
            return " (named with --settings)";
        case SettingsSource::Environment:
            return " (named by QUILLMAR_SETTINGS)";
        case SettingsSource::Demo:
            return " (the demo settings of --simulate)";
        case SettingsSource::Found:
        case SettingsSource::None:
            break;
    }
    return "";
}

const char* StateName(SettingsKeyCheck::State state) {
    switch (state) {
        case SettingsKeyCheck::State::Set:
            return "set";
        case SettingsKeyCheck::State::Malformed:
            return "malformed";
        case SettingsKeyCheck::State::Missing:
            break;
    }
    return "missing";
}

std::string KeyName(const SettingsKey& key) {
    return std::string("[") + key.section + "] " + key.name;
}

// Every key missing: what a program without a settings file has.
std::vector<SettingsKeyCheck> NothingSet() {
    std::vector<SettingsKeyCheck> checks;
    for (const SettingsKey& key : Settings::Keys()) {
        checks.push_back({.key = key});
    }
    return checks;
}

// The file read, where it came from, and each key as set, missing (with what needs it) or
// malformed (with why); never a value. Exits 1 when the file cannot be read or holds a
// malformed value.
void RunShow(const CliContext& context) {
    const std::string file = context.SettingsFile();
    const SettingsSource source = Settings::SourceOf(context.settingsFile, context.simulate);
    const bool created = !context.SettingsFirstStart().created.empty();

    nlohmann::json document = {{"file", file.empty() ? nlohmann::json() : nlohmann::json(file)},
                               {"source", file.empty() ? "none" : SourceName(source)},
                               {"created", created},
                               {"userFile", Settings::UserSettingsPath()}};
    std::vector<SettingsKeyCheck> checks;
    try {
        checks = file.empty() ? NothingSet() : Settings::Check(file);
    } catch (const SettingsError& error) {
        if (context.json) {
            document["result"] = "failed";
            document["message"] = error.what();
            context.PrintJson(document);
        } else {
            PrintLine(context.Out(), "settings file: " + file + SourceText(source, created));
        }
        throw CommandFailure(error.what());
    }

    std::string malformed;
    for (const SettingsKeyCheck& check : checks) {
        if (check.state == SettingsKeyCheck::State::Malformed) {
            malformed += (malformed.empty() ? "" : ", ") + KeyName(check.key);
        }
    }
    const std::string failure =
        malformed.empty() ? std::string() : "malformed values in " + file + ": " + malformed;

    if (context.json) {
        nlohmann::json keys = nlohmann::json::array();
        for (const SettingsKeyCheck& check : checks) {
            nlohmann::json entry = {{"section", check.key.section},
                                    {"name", check.key.name},
                                    {"state", StateName(check.state)},
                                    {"neededFor", check.key.neededFor}};
            if (check.state == SettingsKeyCheck::State::Malformed) {
                entry["problem"] = check.problem;
            }
            keys.push_back(std::move(entry));
        }
        document["result"] = failure.empty() ? "ok" : "failed";
        if (!failure.empty()) {
            document["message"] = failure;
        }
        document["keys"] = std::move(keys);
        context.PrintJson(document);
    } else {
        if (file.empty()) {
            PrintLine(context.Out(), "settings file: none; a file of your own goes in " +
                                         Settings::UserSettingsPath());
        } else {
            PrintLine(context.Out(), "settings file: " + file + SourceText(source, created));
        }
        std::size_t width = 0;
        for (const SettingsKeyCheck& check : checks) {
            width = std::max(width, KeyName(check.key).size());
        }
        for (const SettingsKeyCheck& check : checks) {
            std::string line = "  " + KeyName(check.key);
            line.append(width + 2 - KeyName(check.key).size(), ' ');
            line += StateName(check.state);
            if (check.state == SettingsKeyCheck::State::Missing) {
                line += std::string(": needed for ") + check.key.neededFor;
            } else if (check.state == SettingsKeyCheck::State::Malformed) {
                line += ": " + check.problem;
            }
            PrintLine(context.Out(), line);
        }
    }
    if (!failure.empty()) {
        throw CommandFailure(failure);
    }
}

// The name of the file read alone; with none, where the user's own file goes.
void RunPath(const CliContext& context) {
    const std::string file = context.SettingsFile();
    if (context.json) {
        context.PrintJson({{"file", file.empty() ? nlohmann::json() : nlohmann::json(file)},
                           {"userFile", Settings::UserSettingsPath()}});
        return;
    }
    PrintLine(context.Out(), file.empty() ? Settings::UserSettingsPath() : file);
}

}  // namespace

void AddSettingsCommand(CLI::App& app, CliContext& context) {
    auto* command = app.add_subcommand(
        "settings", "the settings file read, and which of its keys are set, missing or malformed");
    auto* path = command->add_subcommand("path", "print the settings file's name alone");
    command->callback([&context, path] {
        if (path->parsed()) {
            RunPath(context);
        } else {
            RunShow(context);
        }
    });
}

}  // namespace quillmar::cli
