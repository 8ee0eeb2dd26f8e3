/*
 * Runs the real command-line program as a child process and checks its catalogue, download, info
 * and update-check commands by exit status, captured stdout and the files left behind. Each test
 * makes its own temporary folder and has the child work in it, so the folder's entries show
 * exactly what the commands wrote. With --simulate the catalogue comes from a loopback address;
 * the unreachable cases use a settings file in its place.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "sim/TemporaryFolder.h"
#include "support/OnlineTestSupport.h"
#include "support/RunProgram.h"

namespace quillmar {
namespace {

struct Outcome {
    // Stays -1 when the pipe cannot be made or the child does not exit normally, so it can never
    // be mistaken for an exit code.
    int status = -1;
    std::string output;
};

// Runs quillmar-cli with `arguments` in `folder`, without a shell; stdout is captured.
Outcome RunCli(const std::filesystem::path& folder, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), QUILLMAR_CLI_PATH);
    std::vector<char*> argv = testing::ArgumentVector(arguments);

    // The child writes to out[1] as its stdout and the parent reads out[0]; stderr is not
    // redirected and goes wherever the test's own stderr goes.
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (::chdir(folder.c_str()) == 0) {
            ::execv(argv[0], argv.data());
        }
        ::_exit(127);
    }
    ::close(out[1]);
    Outcome outcome;
    char chunk[4096];
    ssize_t got = 0;
    // Reading ends when the last write end closes, which is why the parent gave up its copy first.
    // Draining before waitpid also matters: a child with more output than the pipe holds would
    // block on its write and never exit.
    while ((got = ::read(out[0], chunk, sizeof chunk)) > 0) {
        outcome.output.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal reports -1, while 127 means that the folder could not be entered
    // or the program could not be started.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(CatalogueCommandsTest, SimulatedCatalogueListsTheDemoImages) {
    const sim::TemporaryFolder folder("quillmar-cli");
    const Outcome outcome = RunCli(folder.Path(), {"--simulate", "catalogue", "--json"});
    ASSERT_EQ(outcome.status, 0);
    const auto rows = nlohmann::json::parse(outcome.output).at("rows");
    ASSERT_GE(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_FALSE(row.at("fileName").get<std::string>().empty());
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the URL begins with the loopback prefix.
        EXPECT_EQ(row.at("url").get<std::string>().rfind("http://127.0.0.1:", 0), 0u);
    }
    EXPECT_TRUE(testing::FolderEntries(folder.Path()).empty());
}

TEST(CatalogueCommandsTest, DownloadedDemoImagePassesInfo) {
    const sim::TemporaryFolder folder("quillmar-cli");
    const Outcome listing = RunCli(folder.Path(), {"--simulate", "catalogue", "--json"});
    ASSERT_EQ(listing.status, 0);
    const std::string fileName =
        nlohmann::json::parse(listing.output).at("rows").at(0).at("fileName").get<std::string>();

    ASSERT_EQ(RunCli(folder.Path(), {"--simulate", "download", "0"}).status, 0);
    // Index 0 picks the row read from the listing above. Comparing the whole folder also proves
    // that nothing else, such as a leftover temporary file, stays beside the image.
    EXPECT_EQ(testing::FolderEntries(folder.Path()), std::vector<std::string>{fileName + ".bin"});

    const Outcome info = RunCli(folder.Path(), {"--simulate", "--json", "info", fileName + ".bin"});
    ASSERT_EQ(info.status, 0);
    EXPECT_FALSE(nlohmann::json::parse(info.output).at("version").get<std::string>().empty());
}

TEST(CatalogueCommandsTest, FailuresExitWithStatusOne) {
    const sim::TemporaryFolder folder("quillmar-cli");
    EXPECT_EQ(RunCli(folder.Path(), {"--simulate", "download", "99"}).status, 1);

    const std::string settings = (folder.Path() / "unreachable.ini").string();
    testing::WriteText(
        settings, std::string("[Online]\nPrimaryCatalogueUrl=") + testing::kUnreachableUrl + "\n");
    EXPECT_EQ(RunCli(folder.Path(), {"--settings", settings, "check-update"}).status, 1);
    EXPECT_EQ(RunCli(folder.Path(), {"--settings", settings, "catalogue"}).status, 1);
    // The settings file written by the test is the sole entry, so neither the refused download nor
    // the two failed online commands left anything behind.
    EXPECT_EQ(testing::FolderEntries(folder.Path()), std::vector<std::string>{"unreachable.ini"});
}

TEST(CatalogueCommandsTest, SimulatedCheckFindsTheNewerDemoRelease) {
    const sim::TemporaryFolder folder("quillmar-cli");
    const Outcome outcome = RunCli(folder.Path(), {"--simulate", "check-update", "--json"});
    ASSERT_EQ(outcome.status, 0);
    const auto document = nlohmann::json::parse(outcome.output);
    EXPECT_TRUE(document.at("newer").get<bool>());
    EXPECT_EQ(document.at("ownVersion"), "V2.6");
}

}  // namespace
}  // namespace quillmar
