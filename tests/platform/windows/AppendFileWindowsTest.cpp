/*
 * Appends to files on Windows and checks the resulting content, then the exact messages for
 * targets that cannot be appended to. Paths are UTF-8 strings for AppendFile and are converted for
 * the helpers that take a filesystem path.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/AppendFile.h"
#include "platform/PathText.h"
#include "sim/TemporaryFolder.h"
#include "support/OnlineTestSupport.h"

namespace quillmar {
namespace {

using testing::ReadText;

class AppendFileWindowsTest : public ::testing::Test {
protected:
    AppendFileWindowsTest() : folder_("quillmar-append") {}

    std::string Path(const std::string& name) const {
        return Utf8FromPath(folder_.Path()) + "\\" + name;
    }

    sim::TemporaryFolder folder_;
};

TEST_F(AppendFileWindowsTest, LinesFollowWhatIsThereAndATornLineIsEndedFirst) {
    // The content ends without a break, so one is added before the first new line only; the second
    // Append follows a complete line.
    testing::WriteText(PathFromUtf8(Path("units.jsonl")), "{\"a\":1}\n{\"b\":");
    AppendFile file;
    ASSERT_EQ(file.Open(Path("units.jsonl")), std::nullopt);
    EXPECT_EQ(file.Append("{\"c\":3}"), std::nullopt);
    EXPECT_EQ(file.Append("{\"d\":4}"), std::nullopt);
    EXPECT_EQ(ReadText(PathFromUtf8(Path("units.jsonl"))),
              "{\"a\":1}\n{\"b\":\n{\"c\":3}\n{\"d\":4}\n");
}

TEST_F(AppendFileWindowsTest, AFolderAndADeviceAreRefused) {
    std::filesystem::create_directory(PathFromUtf8(Path("folder")));
    AppendFile folder;
    EXPECT_EQ(folder.Open(Path("folder")),
              "cannot append to " + Path("folder") + ": it is a folder");
    AppendFile device;
    // NUL is a device without any folder in front, and the message repeats the name just as it was
    // given.
    EXPECT_EQ(device.Open("NUL"), "cannot append to NUL: it is a device");
}

}  // namespace
}  // namespace quillmar
