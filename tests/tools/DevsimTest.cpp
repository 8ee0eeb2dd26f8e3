#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <thread>

#include "support/RunCommand.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::RandomBytes;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

const std::string kDemoSettings =
    std::string(QUILLMAR_SOURCE_DIR) + "/packaging/demo/quillmar-demo.ini";

// quillmar-devsim running beside the test: its first line (the terminal's path) is read at
// start, its standard error kept in a file.
class Devsim {
public:
    explicit Devsim(const std::vector<std::string>& options) {
        std::vector<std::string> arguments{QUILLMAR_DEVSIM_PATH, "serial", "--settings",
                                           kDemoSettings};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv = testing::ArgumentVector(arguments);
        int out[2];
        // Without a pipe, path_ stays empty and child_ stays -1, so the destructor has nothing to
        // kill.
        if (::pipe(out) != 0) {
            return;
        }
        const int errorsFd = ::open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        child_ = ::fork();
        if (child_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(errorsFd, STDERR_FILENO);
            ::close(out[0]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(errorsFd);
        // The path comes as one line as soon as the terminal is served.
        char c = 0;
        // The 5000 ms are allowed for each byte, not for the whole line. The loop ends at the
        // newline, at the end of the stream or on a timeout, so a simulator that fails to start
        // leaves an empty path, which the tests check before they go on.
        pollfd ready{out[0], POLLIN, 0};
        while (::poll(&ready, 1, 5000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') {
            path_ += c;
        }
        ::close(out[0]);
    }
    ~Devsim() {
        // SIGKILL cannot be caught, so a simulator that a failed test left running ends here and
        // is reaped by the wait in Stop().
        if (child_ > 0 && !exited_) {
            Stop(SIGKILL);
        }
    }
    Devsim(const Devsim&) = delete;
    Devsim& operator=(const Devsim&) = delete;

    const std::string& Path() const { return path_; }

    // Sends `signal` and waits for the end: the exit status, or -1 when it did not end by
    // itself within `waitMs`.
    int Stop(int signal, int waitMs = 2000) {
        // Once the child has been reaped, its number may belong to another process, so no signal
        // is sent then.
        if (!exited_) {
            ::kill(child_, signal);
        }
        return Wait(waitMs);
    }
    // Polls every 5 ms with WNOHANG instead of blocking, so a simulator that hangs costs the test
    // about `waitMs` and no more. The status is kept when the child is reaped, since waitpid()
    // hands it out once; a later call returns the same value at once.
    int Wait(int waitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (!exited_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(child_, &status, WNOHANG) == child_) {
                exited_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return exited_ ? status_ : -1;
    }
    std::string Errors() const {
        std::ifstream file(errors_);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    TempDir dir_;
    // Needs dir_ to be declared, and so built, before it.
    std::string errors_ = dir_.File("devsim.err");
    pid_t child_ = -1;
    bool exited_ = false;
    int status_ = -1;
    std::string path_;
};

bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A terminal's node as it was made: its change time; nullopt when there is none.
std::optional<timespec> NodeMade(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_ctim;
}

// Whether the terminal once at `path` (made at `made`) is gone. Tests side by side open
// terminals of their own, and one may take the freed number at once: a node made since then
// is another terminal.
bool TerminalGone(const std::string& path, const std::optional<timespec>& made) {
    const std::optional<timespec> now = NodeMade(path);
    // A node whose change time differs in seconds or nanoseconds is another terminal: made at 100
    // s 5 ns and now showing 100 s 9 ns, the first one is gone. Without a recorded time, nothing
    // but a missing node counts as gone.
    return !now || (made && (now->tv_sec != made->tv_sec || now->tv_nsec != made->tv_nsec));
}

// The Linux command line writing an image into the simulated ESC over its pseudo-terminal,
// with the settings both take from the demo.
class DevsimFlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The seed is fixed, so the body of 3000 bytes is the same on each run.
        WriteFile(body_, RandomBytes(3000, 11));
        const auto pack = Cli({"pack", "--body", body_, "-o", image_, "--form", "whole-file",
                               "--signature", "Tarvo ESC", "--version", "V1.02", "--type", "Demo",
                               "--memo", "Demo", "--device-type", "2"});
        ASSERT_EQ(pack.status, 0) << pack.errors;
    }

    testing::CommandResult Cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {QUILLMAR_CLI_PATH, "--settings", kDemoSettings});
        return RunProgram(arguments);
    }
    testing::CommandResult Flash(const Devsim& device) {
        return Cli({"flash", image_, "--port", device.Path()});
    }

    TempDir dir_;
    std::string body_ = dir_.File("body.raw");
    std::string image_ = dir_.File("esc.bin");
    std::string out_ = dir_.File("received.bin");
};

TEST_F(DevsimFlashTest, TheEscHoldsExactlyTheBodyTheCommandLineWrote) {
    Devsim device({"--out", out_});
    ASSERT_TRUE(device.Path().starts_with("/dev/pts/")) << device.Errors();
    const auto result = Flash(device);
    ASSERT_EQ(result.status, 0) << result.errors << device.Errors();
    EXPECT_EQ(result.output, "Upgrade completion!\n");
    // The body goes out at the device's next look after the transfer, or at its stop.
    EXPECT_EQ(device.Stop(SIGTERM), 0);
    EXPECT_EQ(ReadFile(out_), ReadFile(body_));
    EXPECT_NE(device.Errors().find("received a body of 3000 bytes"), std::string::npos)
        << device.Errors();
}

struct FaultCase {
    const char* name;
    std::vector<std::string> options;
    int status;
    const char* toolSays;
    const char* deviceSays;

    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class DevsimFaultTest : public DevsimFlashTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DevsimFaultTest, TheToolMeetsTheFault) {
    std::vector<std::string> options = GetParam().options;
    options.insert(options.end(), {"--out", out_});
    Devsim device(options);
    ASSERT_FALSE(device.Path().empty()) << device.Errors();
    const auto result = Flash(device);
    EXPECT_EQ(result.status, GetParam().status) << result.errors;
    EXPECT_NE(result.errors.find(GetParam().toolSays), std::string::npos) << result.errors;
    // Waits for the simulator's end before its messages and output file are looked at, as either
    // may still be written until then.
    device.Stop(SIGTERM);
    EXPECT_NE(device.Errors().find(GetParam().deviceSays), std::string::npos) << device.Errors();
    // The body file must exist exactly when success is expected; a refused or broken transfer must
    // leave none behind.
    EXPECT_EQ(Exists(out_), GetParam().status == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DevsimFaultTest,
    ::testing::Values(
        // Another device type: the type check is answered with NAK.
        FaultCase{"another device type",
                  {"--device-type", "3"},
                  1,
                  "The update file is in inconformity with the device.\n",
                  "type-check record is not the one for device type 3"},
        // The terminal vanishes in the middle of the body: the next attempt cannot open it, and
        // the operator learns that the ESC took part of the image.
        FaultCase{"unplugged, the next attempt cannot open it",
                  {"--unplug-after-blocks", "20"},
                  1,
                  "Error opening COM port\nattempt 2/7: cannot open /dev/pts/",
                  "unplugged after 20 blocks"},
        FaultCase{"unplugged, the operator learns how far it got",
                  {"--unplug-after-blocks", "20"},
                  1,
                  "\nthe ESC left during the transfer at ",
                  "unplugged after 20 blocks"},
        FaultCase{"powered late",
                  {"--fault", "esc-late"},
                  0,
                  ", attempt 2/7 ",
                  "received a body of 3000 bytes"}));

TEST(DevsimTest, UnpluggedItEndsByItselfAndItsTerminalIsGone) {
    // No transfer is started: a limit of 0 blocks must be enough for it to leave with status 0.
    Devsim device({"--unplug-after-blocks", "0"});
    ASSERT_FALSE(device.Path().empty());
    const std::optional<timespec> made = NodeMade(device.Path());
    EXPECT_EQ(device.Wait(2000), 0);
    EXPECT_TRUE(TerminalGone(device.Path(), made)) << device.Path();
}

TEST(DevsimTest, WithoutAStandardOutputItSaysSoAndEnds) {
    // The shell is needed for `>&-`, which closes standard output before the program starts; the
    // quotes keep a settings path with spaces in one piece.
    const auto result = testing::RunCommand(std::string(QUILLMAR_DEVSIM_PATH) +
                                            " serial --settings '" + kDemoSettings + "' >&-");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("standard output is closed"), std::string::npos) << result.errors;
}

struct StopSignal {
    int number;
    const char* name;

    friend void PrintTo(const StopSignal& s, std::ostream* os) { *os << s.name; }
};

class DevsimStopTest : public ::testing::TestWithParam<StopSignal> {};

TEST_P(DevsimStopTest, EndsAtOnceAndTakesItsTerminalAlong) {
    Devsim device({});
    const std::optional<timespec> made = NodeMade(device.Path());
    ASSERT_TRUE(made) << device.Path();
    EXPECT_EQ(device.Stop(GetParam().number, 1000), 0);
    EXPECT_TRUE(TerminalGone(device.Path(), made)) << device.Path();
}

INSTANTIATE_TEST_SUITE_P(Signals, DevsimStopTest,
                         ::testing::Values(StopSignal{SIGINT, "SIGINT"},
                                           StopSignal{SIGTERM, "SIGTERM"},
                                           StopSignal{SIGHUP, "SIGHUP"}));

// "DIR" (at the start of an argument) stands for a folder of the test's own, "DEMO" for the demo
// settings.
struct UsageCase {
    std::vector<std::string> arguments;
    int status;
    const char* says;

    friend void PrintTo(const UsageCase& c, std::ostream* os) {
        if (c.arguments.empty()) {
            *os << "no arguments";
        }
        for (std::size_t i = 0; i < c.arguments.size(); ++i) {
            *os << (i == 0 ? "" : " ") << c.arguments[i];
        }
    }
};

class DevsimUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(DevsimUsageTest, EndsWithAReason) {
    TempDir dir;
    std::ofstream(dir.File("nomask.ini")) << "[Image]\nTripleDesKey=ABCDEFGHIJKLMNO\n";
    std::vector<std::string> arguments{QUILLMAR_DEVSIM_PATH};
    for (const std::string& argument : GetParam().arguments) {
        arguments.push_back(argument == "DIR"    ? dir.Path().string()
                            : argument == "DEMO" ? kDemoSettings
                                                 : std::regex_replace(argument, std::regex("^DIR/"),
                                                                      dir.Path().string() + "/"));
    }
    const auto result = RunProgram(arguments);
    EXPECT_EQ(result.status, GetParam().status) << result.errors;
    EXPECT_TRUE(result.output.empty()) << result.output;
    EXPECT_NE(result.errors.find(GetParam().says), std::string::npos) << result.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DevsimUsageTest,
    ::testing::Values(
        UsageCase{{}, 2, "no device given"}, UsageCase{{"hid"}, 2, "unknown device 'hid'"},
        UsageCase{{"serial", "--bogus"}, 2, "unknown option '--bogus'"},
        UsageCase{{"serial", "--out"}, 2, "--out needs a value"},
        UsageCase{{"serial", "--fault", "esc-locked"}, 2, "unknown fault 'esc-locked'"},
        UsageCase{{"serial", "--device-type", "256"}, 2, "from 0 to 255, not '256'"},
        UsageCase{{"serial", "--settings", "DIR/missing.ini"}, 1, "missing.ini"},
        UsageCase{{"serial", "--settings", "DIR"}, 1, "Is a directory"},
        UsageCase{{"serial", "--settings", "DIR/nomask.ini"}, 1, "has no WireMask"},
        UsageCase{
            {"serial", "--settings", "DEMO", "--out", "DIR/none/body.bin"}, 1, "none/body.bin"},
        UsageCase{{"serial", "--settings", "DEMO", "--out", "DIR"}, 1, "directory"}));

}  // namespace
}  // namespace quillmar
