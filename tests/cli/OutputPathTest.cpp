#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "image/ImagePacker.h"
#include "sim/CatalogueServer.h"
#include "support/CliInProcess.h"
#include "support/OnlineTestSupport.h"
#include "support/RunCommand.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::FolderEntries;
using testing::ReadText;
using testing::RunCommand;
using testing::WriteText;

// These have to be the keys of `testing::TestKeys()`, with which the fixture packs its image;
// otherwise the downloads that should succeed would not pass the image check.
constexpr const char* kKeys =
    "[Image]\nAesKey=00112233445566778899AABBCCDDEEFF\nTripleDesKey=TestKeyFifteen!\n";

// pack and download writing into a folder of the test's own, with a catalogue on the
// loopback server whose rows are an image, an HTML page and an answer that never ends.
class OutputPathTest : public ::testing::Test {
protected:
    // The server is already constructed when the body runs, so its address can be written into the
    // settings and the catalogue.
    OutputPathTest() : server_(served_.Path()) {
        WriteText(settings_, std::string(kKeys) + "[Online]\nPrimaryCatalogueUrl=" +
                                 server_.Url("catalogue.inf") + "\n");
        testing::WriteFile(body_, testing::RandomBytes(1024, 3));
        const std::vector<std::uint8_t> body(1024, 0x5A);
        const auto image =
            PackImage(ImageHeaderFields{}, body, ImageForm::AesHeader, testing::TestKeys());
        // Kept as a string so that it can be compared directly with what `ReadText` returns.
        image_.assign(image.begin(), image.end());
        WriteText(served_.Path() / "image.bin", image_);
        WriteText(served_.Path() / "page.html", "<html><body>Maintenance</body></html>");
        server_.ServeEndlessly("/endless.bin");
        WriteText(served_.Path() / "slow.bin", image_);
        // Slows this answer down so that an interrupt can arrive while the transfer is still
        // running.
        server_.Drip("/slow.bin", std::chrono::milliseconds(50));
        // The count here, the bound of the loop below and the number of rows have to agree. Tests
        // pick a row by its index: 0 is the good image, 1 the page, 2 the endless answer, 3 a name
        // with a slash in it, 4 the slow image.
        std::string catalogue = "[File List]\nCountEx=5\n";
        const char* rows[][2] = {{"fw", "image.bin"},
                                 {"page", "page.html"},
                                 {"endless", "endless.bin"},
                                 {"sub/fw", "image.bin"},
                                 {"slow", "slow.bin"}};
        for (int i = 0; i < 5; ++i) {
            const std::string n = std::to_string(i);
            catalogue += "FileName" + n + "=" + rows[i][0] + "\nURL" + n + "=" +
                         server_.Url(rows[i][1]) + "\n";
        }
        WriteText(served_.Path() / "catalogue.inf", catalogue);
    }

    // Runs the command line in the work folder, in process.
    testing::CommandResult Cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--settings", settings_});
        return testing::CliInProcess().RunIn(work_.Path(), arguments);
    }
    std::vector<std::string> Pack(const std::string& output) const {
        return {"pack", "--body", body_, "-o", output};
    }
    // The same as a shell's words, for the programs a test starts itself.
    std::string PackCommand(const std::string& output) const {
        return "pack --body '" + body_ + "' -o '" + output + "'";
    }
    fs::path Work(const std::string& name) const { return work_.Path() / name; }

    // Three folders keep things apart: what the server hands out, what the commands write, and the
    // test's own settings and body. Anything else put into `work_` would show up in the listings
    // the tests compare.
    testing::TempDir served_;
    testing::TempDir work_;
    testing::TempDir own_;
    std::string settings_ = own_.File("settings.ini");
    std::string body_ = own_.File("body.raw");
    std::string image_;
    // Declared after `served_`, which it needs when constructed, and so destroyed before that
    // folder is removed.
    sim::CatalogueServer server_;
};

TEST_F(OutputPathTest, PackNeverFollowsAPlantedTemporaryName) {
    WriteText(Work("precious.txt"), "precious");
    fs::create_symlink("precious.txt", Work("out.bin.part"));
    const auto result = Cli(Pack("out.bin"));
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(ReadText(Work("precious.txt")), "precious");
    EXPECT_EQ(Cli({"info", "out.bin"}).status, 0);
}

// Programs side by side, as scripts start them.
TEST_F(OutputPathTest, PacksToOneTargetAtOnceAllSucceed) {
    std::string runs;
    for (int i = 0; i < 6; ++i) {
        runs += "(" + std::string(QUILLMAR_CLI_PATH) + " --settings '" + settings_ + "' " +
                PackCommand("out.bin") + " >/dev/null || echo failed) & ";
    }
    // All six in the work folder: `cd DIR && A & B &` would take only A there.
    const auto result =
        RunCommand("cd '" + work_.Path().string() + "' || exit 1; " + runs + "wait");
    EXPECT_EQ(result.output, "") << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(FolderEntries(work_.Path()), std::vector<std::string>{"out.bin"});
    EXPECT_EQ(Cli({"info", "out.bin"}).status, 0);
}

TEST_F(OutputPathTest, ALinkTargetIsReplacedAndItsFileLeftAlone) {
    WriteText(Work("precious.txt"), "precious");
    fs::create_symlink("precious.txt", Work("out.bin"));
    ASSERT_EQ(Cli(Pack("out.bin")).status, 0);
    EXPECT_FALSE(fs::is_symlink(Work("out.bin")));
    EXPECT_EQ(ReadText(Work("precious.txt")), "precious");

    fs::remove(Work("out.bin"));
    fs::create_symlink("precious.txt", Work("out.bin"));
    ASSERT_EQ(Cli({"download", "0", "-o", "out.bin"}).status, 0);
    EXPECT_FALSE(fs::is_symlink(Work("out.bin")));
    EXPECT_EQ(ReadText(Work("out.bin")), image_);
    EXPECT_EQ(ReadText(Work("precious.txt")), "precious");
}

// Both commands refuse the same targets, name them, and leave them as they were.
TEST_F(OutputPathTest, TargetsThatAreNotWritableRegularFilesAreRefused) {
    struct Target {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Target targets[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
        {"null-link", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"read-only",
         [](const fs::path& p) {
             WriteText(p, "keep me");
             fs::permissions(p, fs::perms::owner_read | fs::perms::group_read);
         }},
    };
    for (const Target& target : targets) {
        const fs::path path = Work(target.name);
        target.make(path);
        for (const std::vector<std::string>& command :
             {Pack(path.string()),
              std::vector<std::string>{"download", "0", "-o", path.string()}}) {
            const auto result = Cli(command);
            EXPECT_EQ(result.status, 1) << ::testing::PrintToString(command);
            EXPECT_NE(result.errors.find("cannot write " + path.string()), std::string::npos)
                << result.errors;
        }
    }
    EXPECT_TRUE(fs::is_fifo(Work("fifo")));
    EXPECT_EQ(fs::read_symlink(Work("null-link")), "/dev/null");
    EXPECT_TRUE(fs::is_directory(Work("folder")));
    EXPECT_EQ(ReadText(Work("read-only")), "keep me");
    EXPECT_EQ(fs::status(Work("read-only")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(FolderEntries(work_.Path()),
              (std::vector<std::string>{"fifo", "folder", "null-link", "read-only"}));
}

TEST_F(OutputPathTest, PackRefusesASignatureTheLoaderWouldNot) {
    std::vector<std::string> evil = Pack("out.bin");
    evil.insert(evil.end(), {"--signature", "Evil"});
    const auto result = Cli(evil);
    EXPECT_EQ(result.status, 2);
    for (const char* accepted : {"\"Tarvo Zentaris\"", "\"Tarvo ESC\""}) {
        EXPECT_NE(result.errors.find(accepted), std::string::npos) << result.errors;
    }
    EXPECT_TRUE(FolderEntries(work_.Path()).empty());
}

TEST_F(OutputPathTest, DownloadWithoutOutputNeverReplacesAFile) {
    ASSERT_EQ(Cli({"download", "0"}).status, 0);
    EXPECT_EQ(ReadText(Work("fw.bin")), image_);
    WriteText(Work("fw.bin"), "the user's own fw.bin");

    // Row 3's name reduces to the same file name.
    const auto again = Cli({"download", "3"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.errors.find("fw.bin"), std::string::npos) << again.errors;
    EXPECT_NE(again.errors.find("-o"), std::string::npos) << again.errors;
    EXPECT_EQ(ReadText(Work("fw.bin")), "the user's own fw.bin");

    EXPECT_EQ(Cli({"download", "3", "-o", "fw.bin"}).status, 0);
    EXPECT_EQ(ReadText(Work("fw.bin")), image_);
}

TEST_F(OutputPathTest, ADownloadThatIsNotAnImageFailsAndKeepsTheOldFile) {
    WriteText(Work("old.bin"), image_);
    for (const char* row : {"1", "2"}) {
        const auto result = Cli({"download", row, "-o", "old.bin"});
        EXPECT_EQ(result.status, 1) << row;
        EXPECT_NE(result.errors.find("Download failed."), std::string::npos) << result.errors;
        EXPECT_EQ(ReadText(Work("old.bin")), image_) << row;
        EXPECT_EQ(FolderEntries(work_.Path()), std::vector<std::string>{"old.bin"});
    }

    // Without keys nothing can be checked: the file is saved, and the user told so.
    WriteText(settings_, "[Online]\nPrimaryCatalogueUrl=" + server_.Url("catalogue.inf") + "\n");
    const auto unchecked = Cli({"download", "1", "-o", "page.bin"});
    EXPECT_EQ(unchecked.status, 0) << unchecked.errors;
    EXPECT_NE(unchecked.errors.find("without checking"), std::string::npos) << unchecked.errors;
    EXPECT_EQ(ReadText(Work("page.bin")), "<html><body>Maintenance</body></html>");
}

// The program itself, for the signal.
TEST_F(OutputPathTest, CtrlCDuringADownloadLeavesNothingBehind) {
    WriteText(Work("old.bin"), "old");
    // Interrupts once the download has created its temporary file.
    const auto result =
        RunCommand("cd '" + work_.Path().string() + "' && { " + QUILLMAR_CLI_PATH +
                   " --settings '" + settings_ +
                   "' download 4 -o old.bin & pid=$!; i=0; "
                   "until ls -A | grep -q '^[.]old[.]bin[.]part-' || [ $i -ge 500 ]; do "
                   "sleep 0.02; i=$((i+1)); done; kill -INT $pid; wait $pid; echo $?; }");
    // 130 is 128 + 2, the shell's convention for an end by SIGINT, whose number is 2; `echo $?`
    // prints what `wait` returned.
    EXPECT_EQ(result.output, "130\n") << result.errors;
    EXPECT_NE(result.errors.find("interrupted"), std::string::npos) << result.errors;
    EXPECT_EQ(ReadText(Work("old.bin")), "old");
    EXPECT_EQ(FolderEntries(work_.Path()), std::vector<std::string>{"old.bin"});
}

}  // namespace
}  // namespace quillmar
