#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/RunCommand.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::RandomBytes;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteFile;

// Every file the command line reads (an image, the settings named either way, a body to pack),
// given a FIFO, a directory or a device: the command ends at once, names the path with the
// reason, and writes nothing. A hang shows as the status of `timeout`, not as a stuck run.
TEST(NonRegularFilesTest, EveryReadRefusesWhatIsNotARegularFile) {
    TempDir dir;
    const std::string cli = std::string("timeout 30 ") + QUILLMAR_CLI_PATH;
    const std::string settings = dir.File("keys.ini");
    std::ofstream(settings) << "[Image]\nAesKey=0F0E0D0C0B0A09080706050403020100\n"
                               "TripleDesKey=another-15-char\n";
    const std::string body = dir.File("body.raw");
    WriteFile(body, RandomBytes(1024, 3));
    const std::string image = dir.File("good.bin");
    ASSERT_EQ(RunCommand(cli + " --settings '" + settings + "' pack --body '" + body + "' -o '" +
                         image + "'")
                  .status,
              0);
    const std::string output = dir.File("out.bin");
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Kind {
        std::string path;
        std::string reason;
    };
    const Kind kinds[] = {
        {fifo, "not a regular file"},
        {dir.File("folder"), "Is a directory"},
        {"/dev/zero", "not a regular file"},  // endless
        {"/dev/null", "not a regular file"},  // reads as empty
    };
    std::filesystem::create_directory(kinds[1].path);

    struct Reader {
        const char* what;
        std::function<std::string(const std::string&)> command;
    };
    const Reader readers[] = {
        {"image",
         [&](const std::string& path) {
             return cli + " --settings '" + settings + "' info '" + path + "'";
         }},
        {"--settings",
         [&](const std::string& path) {
             return cli + " --settings '" + path + "' info '" + image + "'";
         }},
        {"QUILLMAR_SETTINGS",
         [&](const std::string& path) {
             return "QUILLMAR_SETTINGS='" + path + "' " + cli + " info '" + image + "'";
         }},
        {"pack --body",
         [&](const std::string& path) {
             return cli + " --settings '" + settings + "' pack --body '" + path + "' -o '" +
                    output + "'";
         }},
    };
    for (const Reader& reader : readers) {
        for (const Kind& kind : kinds) {
            const auto result = RunCommand(reader.command(kind.path));
            const std::string what = std::string(reader.what) + " " + kind.path + ": ";
            EXPECT_EQ(result.status, 1) << what << result.errors;
            EXPECT_NE(result.errors.find(kind.path + ": " + kind.reason), std::string::npos)
                << what << result.errors;
            EXPECT_TRUE(result.output.empty()) << what;
            EXPECT_FALSE(std::filesystem::exists(output)) << what;
        }
    }
}

// No image holds a body this large: refused before it is read, and nothing written.
TEST(NonRegularFilesTest, ABodyLargerThanAnyImageIsRefused) {
    TempDir dir;
    const std::string settings = dir.File("keys.ini");
    std::ofstream(settings) << "[Image]\nTripleDesKey=another-15-char\n";
    const std::string big = dir.File("big");
    WriteFile(big, std::vector<std::uint8_t>(524289, ';'));
    const std::string output = dir.File("out.bin");

    const auto result = RunCommand(std::string(QUILLMAR_CLI_PATH) + " --settings '" + settings +
                                   "' pack --body '" + big + "' -o '" + output + "'");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find(big + ": the file is larger than 524288 bytes"), std::string::npos)
        << result.errors;
    EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace quillmar
