/*
 * Appends lines to files in a temporary folder and compares the whole content afterwards. Open and
 * Append give nullopt on success and a message on failure, and Append is handed a line without its
 * break and adds the break itself. Refusals share one parameterised test: each case first prepares
 * the path, then Open must fail with the exact reason the case names.
 */
#include "platform/AppendFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "sim/TemporaryFolder.h"
#include "support/OnlineTestSupport.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;

class AppendFileTest : public ::testing::Test {
protected:
    AppendFileTest() : folder_("quillmar-append") {}

    std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }

    sim::TemporaryFolder folder_;
};

TEST_F(AppendFileTest, LinesFollowWhatIsThere) {
    testing::WriteText(Path("units.jsonl"), "{\"a\":1}\n");
    AppendFile file;
    ASSERT_EQ(file.Open(Path("units.jsonl")), std::nullopt);
    EXPECT_EQ(file.Append("{\"b\":2}"), std::nullopt);
    EXPECT_EQ(file.Append("{\"c\":3}"), std::nullopt);
    EXPECT_EQ(ReadText(Path("units.jsonl")), "{\"a\":1}\n{\"b\":2}\n{\"c\":3}\n");
}

TEST_F(AppendFileTest, AMissingFileIsCreated) {
    AppendFile file;
    ASSERT_EQ(file.Open(Path("new.jsonl")), std::nullopt);
    EXPECT_EQ(file.Append("x"), std::nullopt);
    EXPECT_EQ(ReadText(Path("new.jsonl")), "x\n");
}

// A power cut in the middle of a line leaves it without its line break; the next station's
// first line must not be glued to it.
TEST_F(AppendFileTest, ATornLastLineIsEndedBeforeTheFirstNewLine) {
    // The file ends in the middle of the second object, so the break must go in first: the torn
    // text stays as a line of its own and {"c":3} starts a new one.
    testing::WriteText(Path("units.jsonl"), "{\"a\":1}\n{\"b\":");
    AppendFile file;
    ASSERT_EQ(file.Open(Path("units.jsonl")), std::nullopt);
    EXPECT_EQ(file.Append("{\"c\":3}"), std::nullopt);
    EXPECT_EQ(ReadText(Path("units.jsonl")), "{\"a\":1}\n{\"b\":\n{\"c\":3}\n");
}

// One way a path can be unfit for appending: make prepares it, and reason is the text expected
// after the path in the message.
struct RefusedCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string reason;

    // GoogleTest finds this by argument lookup and prints the case's name instead of the object's
    // raw bytes.
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class AppendFileRefusedTest : public AppendFileTest,
                              public ::testing::WithParamInterface<RefusedCase> {};

// Each is refused at once, before anything could wait on it or swallow the lines.
TEST_P(AppendFileRefusedTest, IsRefusedQuicklyWithTheReason) {
    const std::string path = Path("units.jsonl");
    GetParam().make(path);
    const auto start = std::chrono::steady_clock::now();
    AppendFile file;
    const std::optional<std::string> error = file.Open(path);
    // A blocking open of a FIFO for writing waits until a reader comes, and none does here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "cannot append to " + path + ": " + GetParam().reason);
    // After a failed Open the object has no file, so Append must report an error instead of
    // dropping the line silently.
    EXPECT_TRUE(file.Append("x").has_value());
}

// The case names become part of the test names, hence underscores: GoogleTest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Targets, AppendFileRefusedTest,
    ::testing::Values(
        RefusedCase{"folder", [](const std::string& path) { fs::create_directory(path); },
                    "it is a folder"},
        RefusedCase{"fifo", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
                    "it is a pipe (FIFO)"},
        RefusedCase{"link_to_dev_null",
                    [](const std::string& path) { fs::create_symlink("/dev/null", path); },
                    "it is a character device"},
        RefusedCase{"missing_folder",
                    [](const std::string& path) { fs::remove(fs::path(path).parent_path()); },
                    "No such file or directory"},
        RefusedCase{"read_only",
                    [](const std::string& path) {
                        // The file has to exist before its write bits go. Root passes the system's
                        // permission check, so under root the refusal carries a different text
                        // than the system's "Permission denied".
                        testing::WriteText(path, "");
                        ::chmod(path.c_str(), 0444);
                    },
                    ::geteuid() == 0 ? "the file is read-only" : "Permission denied"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quillmar
