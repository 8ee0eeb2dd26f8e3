#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "sim/TemporaryFolder.h"
#include "support/CliInProcess.h"
#include "support/OnlineTestSupport.h"

namespace quillmar {
namespace {

// quillmar-cli ARGUMENTS in `folder`, in process.
testing::CommandResult Cli(const std::filesystem::path& folder,
                           const std::vector<std::string>& arguments) {
    return testing::CliInProcess().RunIn(folder, arguments);
}

TEST(CatalogueCommandsTest, SimulatedCatalogueListsTheDemoImages) {
    const sim::TemporaryFolder folder("quillmar-cli");
    const auto outcome = Cli(folder.Path(), {"--simulate", "catalogue", "--json"});
    ASSERT_EQ(outcome.status, 0);
    const auto rows = nlohmann::json::parse(outcome.output).at("rows");
    ASSERT_GE(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_FALSE(row.at("fileName").get<std::string>().empty());
        EXPECT_EQ(row.at("url").get<std::string>().rfind("http://127.0.0.1:", 0), 0u);
    }
    EXPECT_TRUE(testing::FolderEntries(folder.Path()).empty());
}

TEST(CatalogueCommandsTest, DownloadedDemoImagePassesInfo) {
    const sim::TemporaryFolder folder("quillmar-cli");
    const auto listing = Cli(folder.Path(), {"--simulate", "catalogue", "--json"});
    ASSERT_EQ(listing.status, 0);
    const std::string fileName =
        nlohmann::json::parse(listing.output).at("rows").at(0).at("fileName").get<std::string>();

    ASSERT_EQ(Cli(folder.Path(), {"--simulate", "download", "0"}).status, 0);
    EXPECT_EQ(testing::FolderEntries(folder.Path()), std::vector<std::string>{fileName + ".bin"});

    const auto info = Cli(folder.Path(), {"--simulate", "--json", "info", fileName + ".bin"});
    ASSERT_EQ(info.status, 0);
    EXPECT_FALSE(nlohmann::json::parse(info.output).at("version").get<std::string>().empty());
}

TEST(CatalogueCommandsTest, FailuresExitWithStatusOne) {
    const sim::TemporaryFolder folder("quillmar-cli");
    EXPECT_EQ(Cli(folder.Path(), {"--simulate", "download", "99"}).status, 1);

    const std::string settings = (folder.Path() / "unreachable.ini").string();
    testing::WriteText(
        settings, std::string("[Online]\nPrimaryCatalogueUrl=") + testing::kUnreachableUrl + "\n");
    EXPECT_EQ(Cli(folder.Path(), {"--settings", settings, "check-update"}).status, 1);
    EXPECT_EQ(Cli(folder.Path(), {"--settings", settings, "catalogue"}).status, 1);
    EXPECT_EQ(testing::FolderEntries(folder.Path()), std::vector<std::string>{"unreachable.ini"});
}

TEST(CatalogueCommandsTest, SimulatedCheckFindsTheNewerDemoRelease) {
    const sim::TemporaryFolder folder("quillmar-cli");
    const auto outcome = Cli(folder.Path(), {"--simulate", "check-update", "--json"});
    ASSERT_EQ(outcome.status, 0);
    const auto document = nlohmann::json::parse(outcome.output);
    EXPECT_TRUE(document.at("newer").get<bool>());
    EXPECT_EQ(document.at("ownVersion"), "V2.6");
}

}  // namespace
}  // namespace quillmar
