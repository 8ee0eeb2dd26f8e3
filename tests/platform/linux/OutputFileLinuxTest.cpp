/*
 * Writes files through OutputFile and checks what Linux then holds under the name: content,
 * permission bits, links and inode. Save covers the usual case in one call, while the late-taken
 * name needs Open and Commit apart so that something can happen in between. Success is nullopt and
 * failure a message. The folder listings show that no temporary file stays behind, whether a write
 * succeeded or was refused.
 */
#include "platform/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sim/TemporaryFolder.h"
#include "support/OnlineTestSupport.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::FolderEntries;
using testing::ReadText;

// Views the text as bytes without copying it and writes them in one call. An existing target is
// replaced unless the caller passes Keep.
std::optional<std::string> Save(const fs::path& target, const std::string& text,
                                ExistingTarget existing = ExistingTarget::Replace) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    return OutputFile::WriteWhole(target.string(), bytes, existing);
}

mode_t PermissionsOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    return info.st_mode & 07777;
}

class OutputFileLinuxTest : public ::testing::Test {
protected:
    OutputFileLinuxTest() : folder_("quillmar-output") {}

    fs::path Path(const std::string& name) const { return folder_.Path() / name; }

    sim::TemporaryFolder folder_;
};

TEST_F(OutputFileLinuxTest, ANewFileGetsTheModeOfAnyNewFile) {
    // umask can be read only by setting it, so a value is set for a moment and the old one put
    // back at once; the mask belongs to the whole process.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(Save(Path("new.bin"), "content"), std::nullopt);
    EXPECT_EQ(ReadText(Path("new.bin")), "content");
    // With a mask of 022 this is 0644. A temporary file created with a private mode such as 0600
    // must therefore not pass that mode on to the target.
    EXPECT_EQ(PermissionsOf(Path("new.bin")), 0666 & ~mask);
    EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"new.bin"});
}

TEST_F(OutputFileLinuxTest, AReplacedFileKeepsItsPermissions) {
    testing::WriteText(Path("private.bin"), "old");
    ::chmod(Path("private.bin").c_str(), 0600);
    EXPECT_EQ(Save(Path("private.bin"), "new"), std::nullopt);
    EXPECT_EQ(ReadText(Path("private.bin")), "new");
    EXPECT_EQ(PermissionsOf(Path("private.bin")), 0600u);
}

TEST_F(OutputFileLinuxTest, ALinkIsReplacedAndTheFileItLedToIsLeftAlone) {
    testing::WriteText(Path("precious.txt"), "precious");
    // The link text is relative and is resolved from the folder that holds the link, so it leads
    // to the file written above.
    fs::create_symlink("precious.txt", Path("out.bin"));
    // Writing through this link would create nowhere.txt; the listing at the end shows that it did
    // not happen.
    fs::create_symlink("nowhere.txt", Path("dangling.bin"));
    EXPECT_EQ(Save(Path("out.bin"), "image"), std::nullopt);
    EXPECT_EQ(Save(Path("dangling.bin"), "image"), std::nullopt);
    for (const char* name : {"out.bin", "dangling.bin"}) {
        EXPECT_FALSE(fs::is_symlink(Path(name))) << name;
        EXPECT_EQ(ReadText(Path(name)), "image") << name;
    }
    EXPECT_EQ(ReadText(Path("precious.txt")), "precious");
    EXPECT_EQ(FolderEntries(folder_.Path()),
              (std::vector<std::string>{"dangling.bin", "out.bin", "precious.txt"}));
}

// Targets that must be refused untouched, each with a message naming the path.
TEST_F(OutputFileLinuxTest, RefusesTargetsThatAreNotWritableRegularFiles) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;  // false: cannot be made here
        const char* reason;
    };
    // Each make creates the target under the case's name in the one shared folder, so the names
    // must differ and earlier targets stay there during later cases.
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0666) == 0; }, "FIFO"},
        {"node",
         [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "character device"},
        {"link-to-null",
         [](const fs::path& p) {
             fs::create_symlink("/dev/null", p);
             return true;
         },
         "character device"},
        {"socket",
         [](const fs::path& p) {
             // It is bind that creates the socket's entry in the folder, and the entry stays after
             // the descriptor is closed.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The array starts zeroed and the copy stops one byte short of its end, so the path
             // stays null-terminated.
             p.string().copy(address.sun_path, sizeof address.sun_path - 1);
             const bool bound =
                 ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         },
         "socket"},
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }, "Is a directory"},
        {"read-only",
         [](const fs::path& p) {
             // Replacing a name needs write access to the folder, not to the file, so the system
             // alone would let this file be replaced; the refusal has to come from looking at the
             // file itself.
             testing::WriteText(p, "keep me");
             return ::chmod(p.c_str(), 0444) == 0;
         },
         "read-only"},
        {"link-to-read-only",
         [](const fs::path& p) {
             testing::WriteText(p.string() + ".target", "keep me");
             ::chmod((p.string() + ".target").c_str(), 0444);
             // Here the link itself could be replaced, but a link that leads to a read-only file
             // is refused like the file.
             fs::create_symlink(p.filename().string() + ".target", p);
             return true;
         },
         "read-only"},
    };
    for (const Case& c : cases) {
        const fs::path target = Path(c.name);
        if (!c.make(target)) {
            continue;  // a device node needs privileges
        }
        // lstat looks at the link and not at what it leads to, so the comparison below also
        // notices a link that was replaced by a file.
        struct stat before {};
        ASSERT_EQ(::lstat(target.c_str(), &before), 0) << c.name;
        // Taken after make, because a case may add more than one name: link-to-read-only adds the
        // link and its target.
        const std::vector<std::string> entries = FolderEntries(folder_.Path());

        const std::optional<std::string> failure = Save(target, "image");
        ASSERT_TRUE(failure.has_value()) << c.name;
        EXPECT_NE(failure->find(target.string()), std::string::npos) << *failure;
        EXPECT_NE(failure->find(c.reason), std::string::npos) << *failure;

        struct stat after {};
        ASSERT_EQ(::lstat(target.c_str(), &after), 0) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        // A file put in place of the old one would normally have another inode, even with the same
        // mode.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(FolderEntries(folder_.Path()), entries) << c.name;
    }
    EXPECT_EQ(ReadText(Path("read-only")), "keep me");
    EXPECT_EQ(ReadText(Path("link-to-read-only.target")), "keep me");
}

TEST_F(OutputFileLinuxTest, KeepNeverReplacesAnExistingName) {
    testing::WriteText(Path("taken.bin"), "old");
    // The link leads nowhere, so a check that follows links would take the name for free; Keep
    // must count the link itself as existing.
    fs::create_symlink("nowhere", Path("dangling.bin"));
    for (const char* name : {"taken.bin", "dangling.bin"}) {
        const std::optional<std::string> failure = Save(Path(name), "new", ExistingTarget::Keep);
        ASSERT_TRUE(failure.has_value()) << name;
        EXPECT_NE(failure->find("exists"), std::string::npos) << *failure;
    }
    EXPECT_EQ(ReadText(Path("taken.bin")), "old");
    EXPECT_TRUE(fs::is_symlink(Path("dangling.bin")));

    // A name taken while the bytes were written is not replaced either.
    OutputFile late;
    // Open succeeds because the name is still free. The file written next takes it, so Commit has
    // to refuse by itself and cannot rely on what Open found.
    ASSERT_EQ(late.Open(Path("late.bin").string(), ExistingTarget::Keep), std::nullopt);
    testing::WriteText(Path("late.bin"), "theirs");
    EXPECT_TRUE(late.Commit().has_value());
    EXPECT_EQ(ReadText(Path("late.bin")), "theirs");

    EXPECT_EQ(Save(Path("free.bin"), "new", ExistingTarget::Keep), std::nullopt);
    EXPECT_EQ(ReadText(Path("free.bin")), "new");
    // The writer late still exists at this point, so its temporary file must already be gone after
    // the failed Commit, not only after destruction.
    EXPECT_EQ(FolderEntries(folder_.Path()),
              (std::vector<std::string>{"dangling.bin", "free.bin", "late.bin", "taken.bin"}));
}

}  // namespace
}  // namespace quillmar
