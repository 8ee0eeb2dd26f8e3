#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "support/CliInProcess.h"
#include "support/RunCommand.h"

namespace quillmar {
namespace {

// The program itself, through a shell: what a script sees of a usage error.
testing::CommandResult Program(const std::string& arguments) {
    return testing::RunCommand(std::string(QUILLMAR_CLI_PATH) + " " + arguments);
}

testing::CommandResult Cli(const std::vector<std::string>& arguments) {
    return testing::CliInProcess().Run(arguments);
}

TEST(UsageTest, VersionNamesThePackageAndTheReleaseCheckVersion) {
    const auto result = Cli({"--version"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(result.output.starts_with("quillmar-cli 2.")) << result.output;
    EXPECT_NE(result.output.find("V2.6"), std::string::npos) << result.output;
}

struct CommandCase {
    const char* arguments;
    const char* says;

    friend void PrintTo(const CommandCase& c, std::ostream* os) {
        *os << ::testing::PrintToString(std::string(c.arguments));
    }
};

class MissingCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(MissingCommandTest, SaysWhatWasWrongAndListsTheCommands) {
    const auto result = Program(GetParam().arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find(GetParam().says), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("info, pack, list"), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find("A subcommand is required"), std::string::npos) << result.errors;
    // With --json the error is a document on stdout too; otherwise stdout stays empty.
    if (std::string(GetParam().arguments).starts_with("--json")) {
        EXPECT_EQ(nlohmann::json::parse(result.output).at("result"), "usage") << result.output;
    } else {
        EXPECT_TRUE(result.output.empty()) << result.output;
    }
}

// The message names the command word alone, not its argument image.bin. Options before it are
// passed over: "--json lst" complains about lst, and "--simulate" by itself counts as no command.
INSTANTIATE_TEST_SUITE_P(Cases, MissingCommandTest,
                         ::testing::Values(CommandCase{"flsh image.bin", "unknown command 'flsh'"},
                                           CommandCase{"--json lst", "unknown command 'lst'"},
                                           CommandCase{"", "no command given"},
                                           CommandCase{"--simulate", "no command given"}));

TEST(UsageTest, AMisspelledOptionOfAKnownCommandIsStillNamed) {
    const auto result = Cli({"--simulate", "list", "--al"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find("--al"), std::string::npos) << result.errors;
}

// What the user typed comes back in usage errors; a pasted escape sequence must not reach the
// terminal as a command.
TEST(UsageTest, UsageErrorsShowControlCharactersEscaped) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"\x1b]0;x\a"}, std::vector<std::string>{"list", "\x1b[2J"}}) {
        const auto result = Cli(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.errors.find('\x1b'), std::string::npos) << result.errors;
        EXPECT_NE(result.errors.find("\\x1b"), std::string::npos) << result.errors;
    }
}

}  // namespace
}  // namespace quillmar
