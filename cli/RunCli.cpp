#include "RunCli.h"

#include <CLI/CLI.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "CliContext.h"
#include "CliPlatform.h"
#include "Commands.h"
#include "TerminalText.h"
#include "online/ReleaseCatalogue.h"

namespace quillmar::cli {
namespace {

// How the program names itself in its usage and in every error line, wherever it was started
// from and whatever its file is called.
constexpr const char* kProgramName = "quillmar-cli";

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

// Whether --json was asked for, also when the command line did not parse as a whole.
bool JsonRequested(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            return false;
        }
        if (argument == "--json") {
            return true;
        }
    }
    return false;
}

// The run's standard output as the commands write it, noting whether they wrote anything.
class WatchedOutput : public std::streambuf {
public:
    explicit WatchedOutput(std::ostream& stream) : stream_(stream), target_(stream.rdbuf(this)) {}
    ~WatchedOutput() override { stream_.rdbuf(target_); }
    WatchedOutput(const WatchedOutput&) = delete;
    WatchedOutput& operator=(const WatchedOutput&) = delete;

    bool Written() const { return written_; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        written_ = true;
        return target_->sputc(traits_type::to_char_type(c));
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        written_ = written_ || count > 0;
        return target_->sputn(text, count);
    }
    int sync() override { return target_->pubsync(); }

private:
    std::ostream& stream_;
    std::streambuf* target_;
    bool written_ = false;
};

// Every error ends here: a line on stderr that starts with the program's name (the lines
// under it as they are) and, with --json, one document on stdout unless the command has
// written its own there (flash's result, the station's records).
int Fail(int status, const std::string& result, const std::string& text, bool json,
         const CliContext& context, const WatchedOutput& output) {
    PrintLine(context.Err(), std::string(kProgramName) + ": " + text, LineBreaks::Keep);
    if (json && !output.Written()) {
        const std::size_t lineEnd = text.find('\n');
        nlohmann::json document = {{"result", result}, {"message", text.substr(0, lineEnd)}};
        if (lineEnd != std::string::npos) {
            document["detail"] = text.substr(lineEnd + 1);
        }
        context.PrintJson(document);
    }
    return status;
}

// CLI11 reports a word that names no command as a missing command; say what it was.
int UsageWithoutCommand(const CLI::App& app, bool json, const CliContext& context,
                        const WatchedOutput& output) {
    const std::vector<std::string> rest = app.remaining();
    std::string text;
    if (!rest.empty() && !rest.front().starts_with("-")) {
        text = "unknown command '" + rest.front() + "'";
    } else {
        text = "no command given";
    }
    return Fail(
        kUsage, "usage",
        text + "; the commands are " + CommandNames(app) + " (see " + kProgramName + " --help)",
        json, context, output);
}

// CLI11's own report of a usage error, with what the user typed shown escaped: an argument
// may hold bytes that a terminal would take as commands. --help and --version end here too,
// with status 0 and their text on stdout.
int ExitWithUsage(const CLI::App& app, const CLI::Error& error, bool json,
                  const CliContext& context, const WatchedOutput& output) {
    std::ostringstream errors;
    const int status = app.exit(error, context.Out(), errors);
    if (status == 0) {
        return kSuccess;
    }
    std::string text = errors.str();
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return Fail(kUsage, "usage", text, json, context, output);
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments, const CliHost& host) {
    CLI::App app{"quillmar-cli: firmware updater for Tarvo chargers and ESCs", kProgramName};
    app.require_subcommand(1);
    // Options start with "-" on every system: "/media/line2/esc.bin" names a file, never an
    // option. Sub-commands take this setting from here when they are added.
    app.allow_windows_style_options(false);
    CliContext context(host);
    app.add_option("--settings", context.settingsFile, "settings file (INI)");
    CLI::Option* simulate =
        app.add_flag("--simulate", context.simulate, "use simulated devices and the demo settings");
    app.add_option(
           "--simulate-fault", context.simulateFaults,
           "with --simulate: charger-locked or esc-locked (opens refused as for a user "
           "without access), esc-absent (not plugged in), esc-late (misses the first connect "
           "attempt), esc-silent (never answers), charger-gone (never comes back once "
           "written), charger-stays (never restarts once written), charger-slow (restarts 3 s "
           "after its last block), charger-flash-fails (refuses a block of the body every "
           "time); may be given more than once")
        ->check(CLI::IsMember(std::vector<std::string>(std::begin(kSimulatedFaultNames),
                                                       std::end(kSimulatedFaultNames))))
        ->needs(simulate);
    app.add_flag("--json", context.json, "print one JSON document on stdout");
    app.add_flag("--trace", context.trace, "trace every record, packet and reply on stderr");
    // Sub-commands take the global flags after their own name too.
    app.fallthrough();
    app.set_version_flag("-V,--version", VersionText(), "print the version and exit");

    AddInfoCommand(app, context);
    AddPackCommand(app, context);
    AddListCommand(app, context);
    AddCatalogueCommands(app, context);
    AddFlashCommand(app, context);
    AddStationCommand(app, context);
    AddReportCommand(app, context);
    AddLineCommand(app, context);
    AddRecordCommand(app, context);
    AddSettingsCommand(app, context);

    // CLI11 takes the arguments as main() does, the program's name first.
    std::vector<std::string> words{kProgramName};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> wordPointers;
    for (std::string& word : words) {
        wordPointers.push_back(word.data());
    }
    const bool json = JsonRequested(arguments);
    const WatchedOutput output(host.out);
    try {
        app.parse(static_cast<int>(wordPointers.size()), wordPointers.data());
    } catch (const CLI::RequiredError& error) {
        if (app.get_subcommands().empty()) {
            return UsageWithoutCommand(app, json, context, output);
        }
        return ExitWithUsage(app, error, json, context, output);
    } catch (const CLI::ParseError& error) {
        return ExitWithUsage(app, error, json, context, output);
    } catch (const CommandInterrupted& interrupted) {
        host.err.clear();
        return Fail(interrupted.Status(), "interrupted", interrupted.what(), json, context, output);
    } catch (const CommandFailure& failure) {
        return Fail(kFailure, "failed", failure.what(), json, context, output);
    } catch (const std::exception& error) {
        return Fail(kFailure, "failed", error.what(), json, context, output);
    }
    return kSuccess;
}

}  // namespace quillmar::cli
