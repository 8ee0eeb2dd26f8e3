/*
 * Checks writing through OutputFile and reading through ReadRegularFile against what is special on
 * Windows: device names, the read-only attribute and UTF-16 file names. Paths are passed as UTF-8
 * and converted where the test calls the system or the filesystem library itself. Messages are
 * compared in full, and folder listings show that a refused or finished write leaves no extra
 * file.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/OutputFile.h"
#include "platform/PathText.h"
#include "platform/ReadRegularFile.h"
#include "platform/windows/WindowsText.h"
#include "sim/TemporaryFolder.h"
#include "support/OnlineTestSupport.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::FolderEntries;
using testing::ReadText;

// Writes the whole text in one call and returns nullopt on success or the message on failure; an
// existing target is replaced unless Keep is passed.
std::optional<std::string> Save(const std::string& target, const std::string& text,
                                ExistingTarget existing = ExistingTarget::Replace) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    return OutputFile::WriteWhole(target, bytes, existing);
}

class OutputFileWindowsTest : public ::testing::Test {
protected:
    OutputFileWindowsTest() : folder_("quillmar-output") {}

    std::string Path(const std::string& name) const {
        // Joined with a backslash by hand, so the string is the very one expected back in the
        // messages.
        return Utf8FromPath(folder_.Path()) + "\\" + name;
    }

    sim::TemporaryFolder folder_;
};

// Devices answer to reserved names in every folder; a folder and a read-only file are
// refused as on Linux. Nothing is created beside any of them.
TEST_F(OutputFileWindowsTest, RefusesDevicesFoldersAndReadOnlyFiles) {
    testing::WriteText(PathFromUtf8(Path("read-only.bin")), "keep me");
    // The attribute is set after the content is written, since a read-only file cannot be opened
    // for writing. The test stops if this fails, because the last case depends on it.
    ASSERT_TRUE(
        ::SetFileAttributesW(Widen(Path("read-only.bin")).c_str(), FILE_ATTRIBUTE_READONLY));
    fs::create_directory(PathFromUtf8(Path("folder")));
    struct Case {
        std::string target;
        std::string reason;
    };
    const Case cases[] = {
        {"NUL", "it is a device, not a regular file"},
        {"CON", "it is a device, not a regular file"},
        {"COM1", "it is a device, not a regular file"},
        {"\\\\.\\COM9", "it is a device, not a regular file"},
        {Path("nul"), "it is a device, not a regular file"},
        {Path("folder"), "it is a folder"},
        {Path("read-only.bin"), "the file is read-only"},
    };
    // Holds the folder and the read-only file made above; every refusal must leave just these two.
    const std::vector<std::string> before = FolderEntries(folder_.Path());
    for (const Case& c : cases) {
        const std::optional<std::string> failure = Save(c.target, "new");
        ASSERT_TRUE(failure.has_value()) << c.target;
        EXPECT_EQ(*failure, "cannot write " + c.target + ": " + c.reason);
        EXPECT_EQ(FolderEntries(folder_.Path()), before) << c.target;
    }
    EXPECT_EQ(ReadText(PathFromUtf8(Path("read-only.bin"))), "keep me");
}

TEST_F(OutputFileWindowsTest, ReplacesAFileAndKeepRefusesOne) {
    testing::WriteText(PathFromUtf8(Path("out.bin")), "old");
    EXPECT_EQ(Save(Path("out.bin"), "new"), std::nullopt);
    EXPECT_EQ(ReadText(PathFromUtf8(Path("out.bin"))), "new");

    // The file now holds "new" and Keep must refuse it with its own reason; "newer" must not be
    // written.
    const std::optional<std::string> failure = Save(Path("out.bin"), "newer", ExistingTarget::Keep);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, "cannot write " + Path("out.bin") + ": the file exists already");

    // A name taken while the bytes were written is not replaced either.
    OutputFile late;
    // The name is free at Open and taken before Commit, so the check for an existing file has to
    // hold at the moment of the commit.
    ASSERT_EQ(late.Open(Path("late.bin"), ExistingTarget::Keep), std::nullopt);
    testing::WriteText(PathFromUtf8(Path("late.bin")), "theirs");
    EXPECT_TRUE(late.Commit().has_value());
    EXPECT_EQ(ReadText(PathFromUtf8(Path("late.bin"))), "theirs");
    // The writer late is still alive here, so the failed Commit itself must have left no temporary
    // file in the folder.
    EXPECT_EQ(FolderEntries(folder_.Path()), (std::vector<std::string>{"late.bin", "out.bin"}));
}

// UTF-8 inside, UTF-16 at the system: a name outside any code page is written, found under
// its own name and read back.
TEST_F(OutputFileWindowsTest, NonAsciiNamesAreWrittenAndReadUnderTheirOwnName) {
    // The name is spelled as UTF-8 bytes with escapes, so it does not depend on the encoding the
    // compiler assumes for the source.
    const std::string name =
        "Z\xC3\xBC"
        "ndung \xE2\x9C\x93 \xE6\xB5\x8B\xE8\xAF\x95.bin";
    ASSERT_EQ(Save(Path(name), "firmware"), std::nullopt);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.Path())) {
        // The name comes from the folder itself and is turned back into UTF-8, so a name mangled
        // on the way in would show here even if reading it back worked.
        names.push_back(Utf8FromPath(entry.path().filename()));
    }
    EXPECT_EQ(names, std::vector<std::string>{name});
    const FileRead read = ReadRegularFile(Path(name), 100);
    ASSERT_EQ(read.outcome, FileRead::Outcome::Read) << read.reason;
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "firmware");
}

TEST_F(OutputFileWindowsTest, ReadRefusesDevicesFoldersAndMissingFilesWithTheirReason) {
    // One byte more than the limit of 100 passed to ReadRegularFile below, the smallest size that
    // must give TooBig.
    testing::WriteText(PathFromUtf8(Path("big.bin")), std::string(101, 'x'));
    struct Case {
        std::string path;
        FileRead::Outcome outcome;
        std::string reason;
    };
    // The missing file's reason is fetched from the system, so the comparison holds in any display
    // language. TooBig comes with an empty reason, as the outcome says it all.
    const Case cases[] = {
        {"NUL", FileRead::Outcome::Failed, "not a regular file"},
        {"COM1", FileRead::Outcome::Failed, "not a regular file"},
        {"\\\\.\\pipe\\quillmar", FileRead::Outcome::Failed, "not a regular file"},
        {Path("aux"), FileRead::Outcome::Failed, "not a regular file"},
        {Utf8FromPath(folder_.Path()), FileRead::Outcome::Failed, "it is a folder"},
        {Path("missing.bin"), FileRead::Outcome::Failed, SystemErrorText(ERROR_FILE_NOT_FOUND)},
        {Path("big.bin"), FileRead::Outcome::TooBig, ""},
    };
    for (const Case& c : cases) {
        const FileRead read = ReadRegularFile(c.path, 100);
        EXPECT_EQ(read.outcome, c.outcome) << c.path;
        EXPECT_EQ(read.reason, c.reason) << c.path;
    }
}

}  // namespace
}  // namespace quillmar
