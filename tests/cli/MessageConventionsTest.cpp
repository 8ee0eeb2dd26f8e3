// What every error of quillmar-cli has in common, and what the first commands a newcomer
// types tell them: in process, but for what the program itself shows (its name whatever its
// path, a table on a terminal).

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/CliInProcess.h"
#include "support/OnlineTestSupport.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::RunProgram;
using testing::TempDir;
using testing::WriteText;

struct ErrorCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program; "SETTINGS" is an empty settings file
    int status;
    const char* says;     // a part of the first line of the message
    const char* saysNot;  // what must not come first, or ""
};

const std::vector<ErrorCase> kErrorCases = {
    {"fault without --simulate", {"--simulate-fault", "esc-late", "list"}, 2, "--simulate", ""},
    {"mistyped option", {"--simulate", "list", "--al"}, 2, "--al", ""},
    {"unknown command", {"flsh"}, 2, "unknown command 'flsh'", ""},
    {"missing image before missing keys",
     {"--settings", "SETTINGS", "info", "/nonexistent/charger.bin"},
     1,
     "cannot open /nonexistent/charger.bin",
     "Image keys"},
    {"catalogue without addresses",
     {"--settings", "SETTINGS", "catalogue"},
     1,
     "PrimaryCatalogueUrl in section [Online]): edit SETTINGS",
     "Connecting server failed"},
    {"check-update without addresses",
     {"--settings", "SETTINGS", "check-update"},
     1,
     "PrimaryCatalogueUrl in section [Online]): edit SETTINGS",
     "Connecting server failed"},
    {"download to an empty name",
     {"--simulate", "download", "0", "-o", ""},
     1,
     "cannot save to \"\": not a file name",
     ""},
    {"flash with no image",
     {"--simulate", "flash", "/nonexistent/esc.bin", "-p", "HID1"},
     1,
     "/nonexistent/esc.bin",
     "not expected"},
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class ErrorMessageTest : public ::testing::TestWithParam<ErrorCase> {
protected:
    std::vector<std::string> Arguments(bool json) {
        std::vector<std::string> arguments;
        if (json) {
            arguments.push_back("--json");
        }
        for (const std::string& argument : GetParam().arguments) {
            arguments.push_back(argument == "SETTINGS" ? settings_ : argument);
        }
        return arguments;
    }
    std::string Expected(const char* text) {
        std::string expected = text;
        if (const auto at = expected.find("SETTINGS"); at != std::string::npos) {
            expected.replace(at, 8, settings_);
        }
        return expected;
    }

    TempDir dir_;
    std::string settings_ = [this] {
        const std::string path = dir_.File("empty.ini");
        WriteText(path, "");
        return path;
    }();
};

// Every error starts with the program's name, says what is wrong first, and leaves stdout
// empty; with --json stdout holds one document with the same message.
TEST_P(ErrorMessageTest, StartsTheSameWayAndSaysWhatToDo) {
    const ErrorCase& c = GetParam();
    const auto plain = testing::CliInProcess().Run(Arguments(false));
    EXPECT_EQ(plain.status, c.status) << plain.errors;
    const std::string firstLine = plain.errors.substr(0, plain.errors.find('\n'));
    EXPECT_TRUE(firstLine.starts_with("quillmar-cli: ")) << plain.errors;
    EXPECT_NE(firstLine.find(Expected(c.says)), std::string::npos) << plain.errors;
    if (*c.saysNot != '\0') {
        EXPECT_EQ(firstLine.find(c.saysNot), std::string::npos) << plain.errors;
    }
    EXPECT_EQ(plain.output, "");

    const auto json = testing::CliInProcess().Run(Arguments(true));
    EXPECT_EQ(json.status, c.status) << json.errors;
    const auto document = nlohmann::json::parse(json.output, nullptr, false);
    ASSERT_TRUE(document.is_object()) << json.output;
    EXPECT_EQ(document.value("result", ""), c.status == 2 ? "usage" : "failed");
    EXPECT_EQ("quillmar-cli: " + document.value("message", ""), firstLine) << json.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorMessageTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& test) {
                             std::string name = test.param.name;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(ShortOptionsTest, MeanWhatTheirLongFormsMean) {
    testing::CliInProcess cli;
    const auto longVersion = cli.Run({"--version"});
    const auto shortVersion = cli.Run({"-V"});
    EXPECT_EQ(shortVersion.status, 0) << shortVersion.errors;
    EXPECT_EQ(shortVersion.output, longVersion.output);

    // A port that names nothing listed: the same usage error whichever way it was given.
    const auto longPort = cli.Run({"--simulate", "flash", "x.bin", "--port", "NoSuchPort"});
    const auto shortPort = cli.Run({"--simulate", "flash", "x.bin", "-p", "NoSuchPort"});
    EXPECT_EQ(shortPort.status, longPort.status);
    EXPECT_EQ(shortPort.errors, longPort.errors);
}

TEST(UsageLineTest, NamesTheProgramNotItsPath) {
    const auto help = RunProgram({QUILLMAR_CLI_PATH, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: quillmar-cli "), std::string::npos) << help.output;
    EXPECT_EQ(help.output.find(QUILLMAR_CLI_PATH), std::string::npos) << help.output;
}

// Runs the program with its stdout and stderr on a pseudo-terminal; returns what it wrote.
std::string RunOnTerminal(std::vector<std::string> arguments) {
    std::vector<char*> argv = testing::ArgumentVector(arguments);
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    // The terminal reports EIO once the program has ended and closed its side.
    while ((got = ::read(terminal, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(terminal);
    ::waitpid(child, nullptr, 0);
    return text;
}

TEST(CatalogueTableTest, OnATerminalHasAHeaderAndAlignedColumns) {
    const std::string shown = RunOnTerminal({QUILLMAR_CLI_PATH, "--simulate", "catalogue"});
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < shown.size();) {
        const std::size_t end = shown.find("\r\n", start);
        lines.push_back(shown.substr(start, end - start));
        start = end == std::string::npos ? shown.size() : end + 2;
    }
    ASSERT_GE(lines.size(), 3u) << shown;
    EXPECT_TRUE(lines[0].starts_with("ROW  TYPE ")) << shown;
    // Each column starts where its heading does, on every line.
    for (const char* heading : {"TYPE", "FILE", "VERSION", "URL"}) {
        const std::size_t column = lines[0].find(heading);
        ASSERT_NE(column, std::string::npos) << heading;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            ASSERT_LT(column, lines[i].size()) << lines[i];
            EXPECT_EQ(lines[i][column - 1], ' ') << heading << " in: " << lines[i];
            EXPECT_NE(lines[i][column], ' ') << heading << " in: " << lines[i];
        }
    }

    // Off a terminal the rows stay as scripts read them: no header.
    const auto piped = RunProgram({QUILLMAR_CLI_PATH, "--simulate", "catalogue"});
    EXPECT_TRUE(piped.output.starts_with("0  ")) << piped.output;
}

}  // namespace
}  // namespace quillmar
