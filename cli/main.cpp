#include <CLI/CLI.hpp>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "CliContext.h"
#include "CliPlatform.h"
#include "Commands.h"
#include "Console.h"
#include "TerminalText.h"
#include "online/ReleaseCatalogue.h"

namespace {

// The package's version, and the version text the release check compares the catalogue's
// "Software" entry with: they are kept apart because the comparison is byte by byte on the
// old text form.
std::string VersionText() {
    return std::string("quillmar-cli ") + QUILLMAR_VERSION + " (release check version " +
           std::string(quillmar::kOwnVersion) + ")";
}

std::string CommandNames(const CLI::App& app) {
    std::string names;
    for (const CLI::App* command : app.get_subcommands({})) {
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    return names;
}

// CLI11 reports a word that names no command as a missing command; say what it was.
int UsageWithoutCommand(const CLI::App& app) {
    const std::vector<std::string> rest = app.remaining();
    std::string text;
    if (!rest.empty() && !rest.front().starts_with("-")) {
        text = "quillmar-cli: unknown command '" + rest.front() + "'";
    } else {
        text = "quillmar-cli: no command given";
    }
    quillmar::cli::PrintLine(
        std::cerr, text + "; the commands are " + CommandNames(app) + " (see quillmar-cli --help)");
    return quillmar::cli::kUsage;
}

// CLI11's own report of a usage error, with what the user typed shown escaped: an argument
// may hold bytes that a terminal would take as commands.
int ExitWithUsage(const CLI::App& app, const CLI::Error& error) {
    std::ostringstream errors;
    const int status = app.exit(error, std::cout, errors);
    if (!errors.str().empty()) {
        std::string text = errors.str();
        if (text.back() == '\n') {
            text.pop_back();
        }
        quillmar::cli::PrintLine(std::cerr, text, quillmar::cli::LineBreaks::Keep);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillmar::cli;

    CLI::App app{"quillmar-cli: firmware updater for Tarvo chargers and ESCs"};
    app.require_subcommand(1);
    // Options start with "-" on every system: "/media/line2/esc.bin" names a file, never an
    // option. Sub-commands take this setting from here when they are added.
    app.allow_windows_style_options(false);
    CliContext context;
    app.add_option("--settings", context.settingsFile, "settings file (INI)");
    app.add_flag("--simulate", context.simulate, "use simulated devices and the demo settings");
    app.add_option("--simulate-fault", context.simulateFaults,
                   "with --simulate: charger-locked or esc-locked (opens refused as without the "
                   "udev rules), esc-absent (not plugged in), esc-late (misses the first connect "
                   "attempt), esc-silent (never answers), charger-gone (never comes back once "
                   "written); may be given more than once")
        ->check(CLI::IsMember(std::vector<std::string>(std::begin(kSimulatedFaultNames),
                                                       std::end(kSimulatedFaultNames))));
    app.add_flag("--json", context.json, "print one JSON document on stdout");
    app.add_flag("--trace", context.trace, "trace every record, packet and reply on stderr");
    // Sub-commands take the global flags after their own name too.
    app.fallthrough();
    app.set_version_flag("--version", VersionText(), "print the version and exit");

    AddInfoCommand(app, context);
    AddPackCommand(app, context);
    AddListCommand(app, context);
    AddCatalogueCommands(app, context);
    AddFlashCommand(app, context);
    AddStationCommand(app, context);
    AddReportCommand(app, context);

    PrepareConsole();
    std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    std::vector<char*> argumentPointers;
    for (std::string& argument : arguments) {
        argumentPointers.push_back(argument.data());
    }
    try {
        app.parse(static_cast<int>(argumentPointers.size()), argumentPointers.data());
    } catch (const CLI::RequiredError& error) {
        if (app.get_subcommands().empty()) {
            return UsageWithoutCommand(app);
        }
        return ExitWithUsage(app, error) == 0 ? kSuccess : kUsage;
    } catch (const CLI::ParseError& error) {
        const int status = ExitWithUsage(app, error);
        return status == 0 ? kSuccess : kUsage;
    } catch (const CommandInterrupted& interrupted) {
        std::cerr.clear();
        PrintLine(std::cerr, interrupted.what(), LineBreaks::Keep);
        return interrupted.Status();
    } catch (const CommandFailure& failure) {
        PrintLine(std::cerr, failure.what(), LineBreaks::Keep);
        return kFailure;
    } catch (const std::exception& error) {
        PrintLine(std::cerr, std::string("quillmar-cli: ") + error.what(), LineBreaks::Keep);
        return kFailure;
    }
    return kSuccess;
}
