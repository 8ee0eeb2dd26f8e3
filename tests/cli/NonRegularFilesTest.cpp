#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/CliInProcess.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::RandomBytes;
using testing::TempDir;
using testing::WriteFile;

// QUILLMAR_SETTINGS naming `path` while it lives, as a shell sets it for one command.
class SettingsVariable {
public:
    explicit SettingsVariable(const std::string& path) {
        if (const char* value = std::getenv(kName)) {
            before_ = value;
        }
        ::setenv(kName, path.c_str(), 1);
    }
    ~SettingsVariable() {
        if (before_) {
            ::setenv(kName, before_->c_str(), 1);
        } else {
            ::unsetenv(kName);
        }
    }
    SettingsVariable(const SettingsVariable&) = delete;
    SettingsVariable& operator=(const SettingsVariable&) = delete;

private:
    static constexpr const char* kName = "QUILLMAR_SETTINGS";
    std::optional<std::string> before_;
};

testing::CommandResult Cli(const std::vector<std::string>& arguments) {
    return testing::CliInProcess().Run(arguments);
}

// Every file the command line reads (an image, the settings named either way, a body to pack),
// given a FIFO, a directory or a device: the command ends at once, names the path with the
// reason, and writes nothing.
TEST(NonRegularFilesTest, EveryReadRefusesWhatIsNotARegularFile) {
    TempDir dir;
    const std::string settings = dir.File("keys.ini");
    std::ofstream(settings) << "[Image]\nAesKey=0F0E0D0C0B0A09080706050403020100\n"
                               "TripleDesKey=another-15-char\n";
    const std::string body = dir.File("body.raw");
    WriteFile(body, RandomBytes(1024, 3));
    const std::string image = dir.File("good.bin");
    ASSERT_EQ(Cli({"--settings", settings, "pack", "--body", body, "-o", image}).status, 0);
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
        std::function<testing::CommandResult(const std::string& path)> run;
    };
    const Reader readers[] = {
        {"image",
         [&](const std::string& path) {
             return Cli({"--settings", settings, "info", path});
         }},
        {"--settings",
         [&](const std::string& path) {
             return Cli({"--settings", path, "info", image});
         }},
        {"QUILLMAR_SETTINGS",
         [&](const std::string& path) {
             const SettingsVariable variable(path);
             return Cli({"info", image});
         }},
        {"pack --body",
         [&](const std::string& path) {
             return Cli({"--settings", settings, "pack", "--body", path, "-o", output});
         }},
    };
    for (const Reader& reader : readers) {
        for (const Kind& kind : kinds) {
            const auto result = reader.run(kind.path);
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

    const auto result = Cli({"--settings", settings, "pack", "--body", big, "-o", output});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find(big + ": the file is larger than 524288 bytes"), std::string::npos)
        << result.errors;
    EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace quillmar
