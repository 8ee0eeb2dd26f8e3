/*
 * Checks how OutputFile brings bytes to a target: they gather in a temporary file that belongs to
 * one writer, and the target changes only at Commit. Both tests end a write and then compare the
 * folder's whole list of names, so a leftover temporary file fails them just as wrong content
 * does.
 */
#include "platform/OutputFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/PathText.h"
#include "sim/TemporaryFolder.h"
#include "support/OnlineTestSupport.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::FolderEntries;
using testing::ReadText;

class OutputFileTest : public ::testing::Test {
protected:
    OutputFileTest() : folder_("quillmar-output") {}

    std::string Path(const std::string& name) const { return Utf8FromPath(folder_.Path() / name); }

    sim::TemporaryFolder folder_;
};

TEST_F(OutputFileTest, WritersOfOneTargetAtOnceAllSucceed) {
    OutputFile first;
    OutputFile second;
    ASSERT_EQ(first.Open(Path("out.bin")), std::nullopt);
    ASSERT_EQ(second.Open(Path("out.bin")), std::nullopt);
    EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
    ASSERT_EQ(first.Write("first", 5), std::nullopt);
    ASSERT_EQ(second.Write("second", 6), std::nullopt);
    // Commits run one after the other here, so the second replaces what the first put in place and
    // "second" is what remains.
    EXPECT_EQ(first.Commit(), std::nullopt);
    EXPECT_EQ(second.Commit(), std::nullopt);
    EXPECT_EQ(ReadText(PathFromUtf8(Path("out.bin"))), "second");
    EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"out.bin"});
}

TEST_F(OutputFileTest, AnAbandonedWriteLeavesTheTargetAndNoTemporaryFile) {
    testing::WriteText(PathFromUtf8(Path("out.bin")), "old");
    {
        OutputFile file;
        ASSERT_EQ(file.Open(Path("out.bin")), std::nullopt);
        ASSERT_EQ(file.Write("half", 4), std::nullopt);
        // Finish is not Commit: the bytes can be read under the temporary path, but when the block
        // ends without a Commit the target must still hold "old".
        ASSERT_EQ(file.Finish(), std::nullopt);
        EXPECT_EQ(ReadText(PathFromUtf8(file.TemporaryPath())), "half");
    }
    EXPECT_EQ(ReadText(PathFromUtf8(Path("out.bin"))), "old");
    EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"out.bin"});

    const std::string missing = Path("no-such-folder/out.bin");
    const std::optional<std::string> failure =
        OutputFile::WriteWhole(missing, std::vector<std::uint8_t>{1});
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find(missing), std::string::npos) << *failure;
}

}  // namespace
}  // namespace quillmar
