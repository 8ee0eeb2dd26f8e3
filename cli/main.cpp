#include <CLI/CLI.hpp>

#include <iostream>

#include "CliContext.h"
#include "Commands.h"
#include "TerminalText.h"

int main(int argc, char** argv) {
    using namespace quillmar::cli;

    CLI::App app{"quillmar-cli: firmware updater for Tarvo chargers and ESCs"};
    app.require_subcommand(1);
    CliContext context;
    app.add_option("--settings", context.settingsFile, "settings file (INI)");
    app.add_flag("--simulate", context.simulate, "use simulated devices and the demo settings");
    app.add_flag("--json", context.json, "print one JSON document on stdout");
    app.add_flag("--trace", context.trace, "trace every record, packet and reply on stderr");
    // Sub-commands take the global flags after their own name too.
    app.fallthrough();

    AddInfoCommand(app, context);
    AddPackCommand(app, context);
    AddListCommand(app, context);
    AddCatalogueCommands(app, context);
    AddFlashCommand(app, context);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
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
