// quillmar-cli station and report on the simulated bench (a charger on HID, an ESC on a
// pseudo-terminal reached through the real serial code), as an operator and a script use them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::RunProgram;
using testing::TempDir;

// quillmar-cli running on its own, with both of its output streams read as they come.
class CliProcess {
public:
    explicit CliProcess(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), QUILLMAR_CLI_PATH);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) {
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            for (const int fd : {out[0], out[1], err[0], err[1]}) {
                ::close(fd);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~CliProcess() {
        if (child_ > 0 && !exited_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        for (const int fd : {out_, err_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Reads until `text` shows up in stdout (or stderr) or `limit` has passed.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
        return WaitFor(output_, text, limit);
    }
    bool WaitForErrors(const std::string& text, std::chrono::milliseconds limit) {
        return WaitFor(errors_, text, limit);
    }
    void Signal(int signal) { ::kill(child_, signal); }
    // The exit status, -1 when a signal ended the program, -2 when it is still running.
    int Wait(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        int status = 0;
        while (::waitpid(child_, &status, WNOHANG) == 0) {
            if (Clock::now() >= end) {
                return -2;
            }
            ReadSome(20);
        }
        exited_ = true;
        while (ReadSome(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Output() const { return output_; }
    const std::string& Errors() const { return errors_; }

private:
    bool WaitFor(const std::string& stream, const std::string& text,
                 std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (stream.find(text) == std::string::npos) {
            if (Clock::now() >= end) {
                return false;
            }
            ReadSome(50);
        }
        return true;
    }
    bool ReadSome(int waitMs) {
        pollfd entries[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (::poll(entries, 2, waitMs) <= 0) {
            return false;
        }
        bool got = false;
        for (int i = 0; i < 2; ++i) {
            if ((entries[i].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t count = ::read(entries[i].fd, chunk, sizeof chunk);
            if (count > 0) {
                (i == 0 ? output_ : errors_).append(chunk, static_cast<std::size_t>(count));
                got = true;
            }
        }
        return got;
    }

    pid_t child_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    std::string output_;
    std::string errors_;
};

std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = testing::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

class StationCommandTest : public ::testing::Test {
protected:
    // An image for the bench's ESC (whole-file form, device type 2): the charger (type 1)
    // refuses it with the type check.
    void SetUp() override {
        testing::WriteFile(body_, testing::RandomBytes(64 * 1024, 11));
        const auto pack =
            RunProgram({QUILLMAR_CLI_PATH, "--simulate", "pack", "--body", body_, "-o", image_,
                        "--form", "whole-file", "--signature", "Tarvo ESC", "--version", "V1.02",
                        "--type", "Demo", "--device-type", "2"});
        ASSERT_EQ(pack.status, 0) << pack.errors;
    }

    std::vector<std::string> Station(std::vector<std::string> options) const {
        std::vector<std::string> arguments{"--simulate", "station", image_};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }

    TempDir dir_;
    std::string body_ = dir_.File("body.raw");
    std::string image_ = dir_.File("esc.bin");
    std::string record_ = dir_.File("units.jsonl");
};

TEST_F(StationCommandTest, OnceWritesEveryDeviceOneLineAndOneRecordEach) {
    CliProcess cli(Station({"--once", "--record", record_}));
    const int status = cli.Wait(60s);

    EXPECT_EQ(status, 1) << cli.Errors();  // the charger refused the ESC's image
    const std::vector<std::string> lines = Lines(cli.Output());
    ASSERT_GE(lines.size(), 3u) << cli.Output();
    EXPECT_TRUE(lines[0].starts_with("PASS ZE2409000042 /dev/pts/")) << lines[0];
    EXPECT_TRUE(lines[0].find(" Tarvo ESC Zentaris 60A V1.02 ") != std::string::npos);
    EXPECT_TRUE(lines[0].ends_with(" s"));
    EXPECT_TRUE(lines[1].starts_with("FAIL ZC2411000123 HID1 Tarvo Zentaris Charger V1.02 "));
    // The run's message, and in brackets where in the exchange it ended.
    EXPECT_TRUE(lines[1].find(" s 8003: The update file is in inconformity with the device. (") !=
                std::string::npos)
        << lines[1];
    EXPECT_TRUE(lines[1].ends_with("the device refused the type-check record (type 0x02))"))
        << lines[1];
    EXPECT_EQ(lines[2], "passed 1, failed 1");
    EXPECT_NE(cli.Errors().find("1 unit failed"), std::string::npos);

    const std::vector<std::string> records = Lines(ReadText(record_));
    ASSERT_EQ(records.size(), 2u);
    const nlohmann::json esc = nlohmann::json::parse(records[0]);
    EXPECT_EQ(esc.at("result"), "pass");
    EXPECT_EQ(esc.at("serial"), "ZE2409000042");
    EXPECT_EQ(esc.at("type"), "Tarvo ESC Zentaris 60A");
    EXPECT_EQ(esc.at("image"), "esc.bin");
    EXPECT_EQ(esc.at("imageVersion"), "V1.02");
    EXPECT_EQ(esc.at("imageType"), "Demo");
    EXPECT_EQ(esc.at("imageSha256").get<std::string>().size(), 64u);
    EXPECT_EQ(esc.at("message"), "Upgrade completion!");
    EXPECT_EQ(esc.at("attempts"), 1);
    EXPECT_GT(esc.at("seconds").get<double>(), 0.0);
    EXPECT_TRUE(esc.at("time").get<std::string>().ends_with("Z"));
    EXPECT_FALSE(esc.at("host").get<std::string>().empty());
    // Every 16-byte block of the 64 KiB body went over.
    EXPECT_EQ(esc.at("phase"), "completion");
    EXPECT_GE(esc.at("blocks").get<int>(), 64 * 1024 / 16);
    EXPECT_EQ(esc.at("blocksSent"), esc.at("blocks"));
    EXPECT_EQ(esc.at("partialImage"), false);
    const nlohmann::json charger = nlohmann::json::parse(records[1]);
    EXPECT_EQ(charger.at("result"), "fail");
    EXPECT_EQ(charger.at("message"), "8003: The update file is in inconformity with the device.");
    EXPECT_EQ(charger.at("attempts"), 2);
    EXPECT_EQ(charger.at("phase"), "type check");
    EXPECT_EQ(charger.at("blocksSent"), 0);
    EXPECT_EQ(charger.at("partialImage"), false);
    EXPECT_NE(charger.at("detail").get<std::string>().find("refused the type-check record"),
              std::string::npos);
}

TEST_F(StationCommandTest, JsonPrintsEachUnitsRecordAndTheTally) {
    CliProcess cli({"--simulate", "--json", "station", image_, "--once"});
    cli.Wait(60s);
    const std::vector<std::string> lines = Lines(cli.Output());
    ASSERT_EQ(lines.size(), 3u) << cli.Output();
    const nlohmann::json esc = nlohmann::json::parse(lines[0]);
    const nlohmann::json charger = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(esc.at("result"), "pass");
    EXPECT_EQ(charger.at("result"), "fail");
    // What each run did, as the record keeps it.
    EXPECT_EQ(esc.at("phase"), "completion");
    EXPECT_EQ(esc.at("blocksSent"), esc.at("blocks"));
    EXPECT_EQ(charger.at("phase"), "type check");
    EXPECT_EQ(charger.at("blocksSent"), 0);
    EXPECT_EQ(charger.at("partialImage"), false);
    const nlohmann::json tally = nlohmann::json::parse(lines[2]).at("tally");
    EXPECT_EQ(tally.at("passed"), 1);
    EXPECT_EQ(tally.at("failed"), 1);
    EXPECT_EQ(tally.at("byType").at("Tarvo Zentaris Charger").at("failed"), 1);
    EXPECT_EQ(tally.at("failures").size(), 1u);
}

struct SignalsCase {
    int signals;
    const char* said;  // on stderr after the last one

    friend void PrintTo(const SignalsCase& c, std::ostream* os) { *os << c.signals << " x"; }
};

class StationInterruptTest : public StationCommandTest,
                             public ::testing::WithParamInterface<SignalsCase> {};

// Ctrl+C in the middle of a unit: the unit is written to its end and recorded, no other starts,
// and the tally follows. A second Ctrl+C does not cut the write short either.
TEST_P(StationInterruptTest, EndsAfterTheRunInProgress) {
    CliProcess cli(Station({"--record", record_}));
    ASSERT_TRUE(cli.WaitForErrors("ZE2409000042 10%", 30s)) << cli.Errors();

    for (int i = 0; i < GetParam().signals; ++i) {
        cli.Signal(SIGINT);
        std::this_thread::sleep_for(100ms);
    }

    EXPECT_EQ(cli.Wait(30s), 130) << cli.Errors();
    EXPECT_NE(cli.Errors().find("stopping: waiting for 1 run in progress to end"),
              std::string::npos)
        << cli.Errors();
    EXPECT_NE(cli.Errors().find(GetParam().said), std::string::npos) << cli.Errors();
    EXPECT_NE(cli.Errors().find("ZE2409000042 100%"), std::string::npos);
    EXPECT_EQ(cli.Errors().find("to HID1"), std::string::npos) << "a unit started after Ctrl+C";
    const std::vector<std::string> lines = Lines(cli.Output());
    ASSERT_GE(lines.size(), 2u) << cli.Output();
    EXPECT_TRUE(lines[0].starts_with("PASS ZE2409000042 ")) << lines[0];
    EXPECT_EQ(lines[1], "passed 1, failed 0");
    EXPECT_EQ(Lines(ReadText(record_)).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StationInterruptTest,
    ::testing::Values(SignalsCase{1, "station stopped"},
                      SignalsCase{2,
                                  "no longer waiting for written devices to come back; a "
                                  "device still being written is not cut short"}));

// The station killed outright right after a unit: every line it wrote is whole, and a report
// reads them.
TEST_F(StationCommandTest, TheRecordSurvivesAKillBetweenUnits) {
    {
        CliProcess cli(Station({"--record", record_}));
        ASSERT_TRUE(cli.WaitForOutput("PASS ZE2409000042", 60s)) << cli.Errors();
        cli.Signal(SIGKILL);
        EXPECT_EQ(cli.Wait(10s), -1);
    }
    const std::string text = ReadText(record_);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (const std::string& line : Lines(text)) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    const auto report = RunProgram({QUILLMAR_CLI_PATH, "report", record_});
    EXPECT_EQ(report.status, 0) << report.errors;
    EXPECT_TRUE(report.output.starts_with("passed 1, ")) << report.output;
    EXPECT_EQ(report.errors, "");
}

struct HostileCase {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // the path to give
    std::string reason;

    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

class StationHostileRecordTest : public StationCommandTest,
                                 public ::testing::WithParamInterface<HostileCase> {};

// A record that cannot take lines stops the station before any device is touched.
TEST_P(StationHostileRecordTest, StopsBeforeAnythingIsWritten) {
    const std::string path = GetParam().make(dir_);
    const auto start = Clock::now();
    const auto result =
        RunProgram({QUILLMAR_CLI_PATH, "--simulate", "station", image_, "--record", path});
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors,
              "quillmar-cli: cannot append to " + path + ": " + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Paths, StationHostileRecordTest,
                         ::testing::Values(HostileCase{"fifo",
                                                       [](const TempDir& dir) {
                                                           ::mkfifo(dir.File("fifo").c_str(), 0600);
                                                           return dir.File("fifo");
                                                       },
                                                       "it is a pipe (FIFO)"},
                                           HostileCase{"folder",
                                                       [](const TempDir& dir) {
                                                           std::filesystem::create_directory(
                                                               dir.File("folder"));
                                                           return dir.File("folder");
                                                       },
                                                       "it is a folder"},
                                           HostileCase{"link_to_dev_null",
                                                       [](const TempDir& dir) {
                                                           std::filesystem::create_symlink(
                                                               "/dev/null", dir.File("null"));
                                                           return dir.File("null");
                                                       },
                                                       "it is a character device"},
                                           HostileCase{"missing_folder",
                                                       [](const TempDir& dir) {
                                                           return dir.File("no/such/units.jsonl");
                                                       },
                                                       "No such file or directory"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(StationCommandTest, AnImageThatCannotBeReadIsRefusedAtTheStart) {
    const std::string empty = dir_.File("empty.bin");
    testing::WriteFile(empty, {});
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"/dev/zero", "cannot open /dev/zero: not a regular file"},
        {dir_.File("missing.bin"),
         "cannot open " + dir_.File("missing.bin") + ": No such file or directory"},
        {dir_.Path().string(), "cannot open " + dir_.Path().string() + ": Is a directory"},
        {empty, "cannot load " + empty + ": the file is empty"},
        {body_, "File format error!"},
    };
    for (const auto& c : cases) {
        const auto result =
            RunProgram({QUILLMAR_CLI_PATH, "--simulate", "station", c.path, "--record", record_});
        EXPECT_EQ(result.status, 1) << c.path;
        EXPECT_EQ(result.output, "") << c.path;
        EXPECT_EQ(result.errors, "quillmar-cli: " + c.error + "\n") << c.path;
    }
    EXPECT_FALSE(std::filesystem::exists(record_)) << "the record was opened for a bad image";
}

// Settings without a protocol constant every unit would need: refused before any device is
// touched, naming the key and the file.
TEST_F(StationCommandTest, AMissingProtocolConstantIsSaidAtTheStart) {
    const std::string settings = dir_.File("no-protocol.ini");
    {
        std::ifstream demo(std::string(QUILLMAR_SOURCE_DIR) + "/packaging/demo/quillmar-demo.ini");
        std::ofstream out(settings);
        for (std::string line; std::getline(demo, line);) {
            if (!line.starts_with("WireMask") && !line.starts_with("HidProtocolWord")) {
                out << line << "\n";
            }
        }
    }
    const auto result =
        RunProgram({QUILLMAR_CLI_PATH, "--settings", settings, "--simulate", "station", image_});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "quillmar-cli: WireMask not configured (section [Protocol]): edit " +
                                 settings + "\n");
}

class ReportCommandTest : public ::testing::Test {
protected:
    static std::string Record(const std::string& time, const std::string& serial, bool passed,
                              const std::string& type = "Tarvo Zentaris Charger") {
        return nlohmann::json{
            {"time", time},
            {"serial", serial},
            {"port", "HID1"},
            {"type", type},
            {"image", "charger.bin"},
            {"imageSha256", std::string(64, 'a')},
            {"imageVersion", "V2.31"},
            {"result", passed ? "pass" : "fail"},
            {"message", passed ? "Upgrade completion! (10.58 Sec)" : "Error communication.\n2"},
            {"seconds", 10.58},
            {"attempts", 1}}
            .dump();
    }

    TempDir dir_;
    std::string record_ = dir_.File("units.jsonl");
};

// A record with a line that is no record and a last line a power cut tore: both are skipped,
// each said on stderr, and the tally counts the rest.
TEST_F(ReportCommandTest, SkipsWhatIsNoRecordAndSaysSo) {
    std::ofstream(record_) << Record("2025-03-06T23:59:59Z", "ZC1", true) << "\n"
                           << Record("2025-03-07T08:00:00Z", "ZC2", false) << "\n"
                           << "not a record\n"
                           << Record("2025-03-07T09:00:00Z", "ZE3", true, "Tarvo ESC") << "\n"
                           << Record("2025-03-07T10:00:00Z", "ZC4", true).substr(0, 40);

    const auto report = RunProgram({QUILLMAR_CLI_PATH, "report", record_});

    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.output,
              "passed 2, failed 1\n"
              "by device type:\n"
              "  Tarvo ESC: 1 passed, 0 failed\n"
              "  Tarvo Zentaris Charger: 1 passed, 1 failed\n"
              "by image:\n"
              "  charger.bin V2.31 (sha256 aaaaaaaaaaaa): 2 passed, 1 failed\n"
              "failures:\n"
              "  2025-03-07T08:00:00Z ZC2 HID1 Tarvo Zentaris Charger V2.31 10.58 s Error "
              "communication. 2\n");
    EXPECT_EQ(report.errors,
              record_ + ": line 3 is not a unit record (not JSON) and was skipped\n" + record_ +
                  ": line 5 is cut short (the station stopped while writing it) and was "
                  "skipped\n");
}

TEST_F(ReportCommandTest, SinceCountsTheUnitsFromThatMomentOn) {
    std::ofstream(record_) << Record("2025-03-06T23:59:59Z", "ZC1", true) << "\n"
                           << Record("2025-03-07T08:00:00Z", "ZC2", false) << "\n"
                           << Record("2025-03-07T09:00:00Z", "ZC3", true) << "\n";
    const struct {
        const char* since;
        int passed;
        int failed;
    } cases[] = {
        {"2025-03-07", 1, 1},
        {"2025-03-07T08:30", 1, 0},
        {"2025-03-07T08:00:00Z", 1, 1},
        {"2025-03-08", 0, 0},
    };
    for (const auto& c : cases) {
        const auto report =
            RunProgram({QUILLMAR_CLI_PATH, "--json", "report", record_, "--since", c.since});
        ASSERT_EQ(report.status, 0) << c.since << ": " << report.errors;
        const nlohmann::json tally = nlohmann::json::parse(report.output);
        EXPECT_EQ(tally.at("passed"), c.passed) << c.since;
        EXPECT_EQ(tally.at("failed"), c.failed) << c.since;
    }
    for (const char* bad : {"yesterday", "2025-13-01", "2025-03-07T25:00", "07.03.2025"}) {
        const auto report = RunProgram({QUILLMAR_CLI_PATH, "report", record_, "--since", bad});
        EXPECT_EQ(report.status, 2) << bad;
    }
}

TEST_F(ReportCommandTest, WhatIsNotARegularFileIsRefusedAtOnce) {
    const std::string fifo = dir_.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = Clock::now();
    const auto report = RunProgram({QUILLMAR_CLI_PATH, "report", fifo});
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.errors, "quillmar-cli: cannot open " + fifo + ": not a regular file\n");
}

}  // namespace
}  // namespace quillmar
