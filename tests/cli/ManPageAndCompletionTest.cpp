#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/CliInProcess.h"
#include "support/RunCommand.h"
#include "support/RunProgram.h"

namespace quillmar {
namespace {

using testing::RunCommand;
using testing::RunProgram;

// A file that cannot be opened gives an empty string, not an error, so callers have to notice that
// themselves.
std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Packaging(const std::string& name) {
    return std::string(QUILLMAR_SOURCE_DIR) + "/packaging/" + name;
}

// The commands a help text lists under "Subcommands:".
std::vector<std::string> Subcommands(const std::string& help) {
    std::vector<std::string> names;
    const std::size_t commandsAt = help.find("Subcommands:");
    if (commandsAt == std::string::npos) {
        return names;
    }
    std::istringstream commands(help.substr(commandsAt));
    std::string line;
    std::getline(commands, line);
    while (std::getline(commands, line) && !line.empty()) {
        std::istringstream fields(line);
        std::string name;
        if (fields >> name) {
            names.push_back(name);
        }
    }
    return names;
}

// The commands (and the commands of commands) and the long options the program's own help
// names, so that the man page and the completion cannot fall behind the code.
std::set<std::string> HelpWords() {
    testing::CliInProcess cli;
    std::string help = cli.Run({"--help"}).output;
    std::set<std::string> words;
    for (const std::string& name : Subcommands(help)) {
        words.insert(name);
        const std::string own = cli.Run({name, "--help"}).output;
        help += own;
        for (const std::string& inner : Subcommands(own)) {
            words.insert(inner);
            help += cli.Run({name, inner, "--help"}).output;
        }
    }
    const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it) {
        words.insert(it->str());
    }
    return words;
}

TEST(ManPageAndCompletionTest, NameEveryCommandAndOptionTheHelpNames) {
    std::string manPage = ReadText(Packaging("man/quillmar-cli.1"));
    // roff writes a hyphen as "\-".
    manPage = std::regex_replace(manPage, std::regex(R"(\\-)"), "-");
    const std::string completion = ReadText(Packaging("bash-completion/quillmar-cli"));
    ASSERT_FALSE(manPage.empty());
    ASSERT_FALSE(completion.empty());

    const std::set<std::string> words = HelpWords();
    // Guards against a changed help layout: with hardly any words collected, the loop below would
    // pass without checking much.
    ASSERT_GT(words.size(), 15u);
    for (const std::string& word : words) {
        EXPECT_NE(manPage.find(word), std::string::npos) << word << " is not in the man page";
        EXPECT_NE(completion.find(word), std::string::npos) << word << " is not completed";
    }
}

TEST(ManPageAndCompletionTest, TheSimulatedEscsManPageNamesEveryOptionItsHelpNames) {
    std::string manPage = ReadText(Packaging("man/quillmar-devsim.1"));
    manPage = std::regex_replace(manPage, std::regex(R"(\\-)"), "-");
    const std::string help = RunCommand(std::string(QUILLMAR_DEVSIM_PATH) + " --help").output;
    // The iterator refers to both the text and the expression while it runs, so both are named
    // locals that outlive the loop.
    const std::regex option("--[a-z][a-z-]*");
    int options = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it, ++options) {
        EXPECT_NE(manPage.find(it->str()), std::string::npos)
            << it->str() << " is not in the man page";
    }
    // Fails when the help came out empty or lost its options, in which case the loop would have
    // checked nothing.
    EXPECT_GT(options, 8);
}

// Completion as bash runs it, with the two helpers of the bash-completion package stood in for
// (`_filedir` says what it was asked to complete).
std::string Complete(const std::string& words, int current) {
    // The words are pasted in as bash source, so `''` becomes an empty word to complete. `current`
    // counts from the program itself at 0: for `flash ''` with 2, `cur` is the empty word and
    // `prev` is `flash`.
    const std::string script =
        "_init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; "
        "prev=${COMP_WORDS[COMP_CWORD-1]}; words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; }\n"
        "_filedir() { COMPREPLY=(\"files:$1\"); }\n"
        "source '" +
        Packaging("bash-completion/quillmar-cli") +
        "'\n"
        "COMP_WORDS=('" +
        std::string(QUILLMAR_CLI_PATH) + "' " + words +
        ")\n"
        "COMP_CWORD=" +
        std::to_string(current) +
        "\n"
        "_quillmar_cli\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // The script uses arrays and `source`, so bash is named explicitly.
    return RunProgram({"/bin/bash", "-c", script}).output;
}

struct CompletionCase {
    const char* words;
    int current;
    // Searched for anywhere in the reply. A trailing newline demands that the offered word ends
    // there; `/dev/pts/` goes without one because the terminal's number varies.
    const char* offered;

    friend void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.words; }
};

class CompletionTest : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(CompletionTest, Offers) {
    const std::string offered = Complete(GetParam().words, GetParam().current);
    EXPECT_NE(offered.find(GetParam().offered), std::string::npos) << offered;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionTest,
    ::testing::Values(CompletionCase{"fl", 1, "flash\n"},
                      CompletionCase{"--json ch", 2, "check-update\n"},
                      CompletionCase{"--sim", 1, "--simulate\n"},
                      CompletionCase{"flash ''", 2, "files:bin\n"},
                      CompletionCase{"info ''", 2, "files:bin\n"},
                      CompletionCase{"flash x.bin --n", 3, "--no-wait\n"},
                      CompletionCase{"--simulate flash x.bin --port ''", 5, "HID1\n"},
                      CompletionCase{"--simulate flash x.bin --port Z", 5, "ZE2409000042\n"},
                      CompletionCase{"--simulate flash x.bin --port /dev/", 5, "/dev/pts/"},
                      CompletionCase{"--simulate-fault esc-", 2, "esc-silent\n"},
                      CompletionCase{"--json se", 2, "settings\n"},
                      CompletionCase{"settings ''", 2, "path\n"},
                      CompletionCase{"rec", 1, "record\n"},
                      CompletionCase{"record ''", 2, "resend\n"},
                      CompletionCase{"record resend ''", 3, "files:\n"}));

}  // namespace
}  // namespace quillmar
