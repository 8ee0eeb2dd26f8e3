// quillmar-cli station and report on the simulated bench (a charger on HID, an ESC on a
// pseudo-terminal reached through the real serial code), as an operator and a script use them:
// in process on a virtual clock, and as a program where its signals and its death are the
// point.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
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

#include "settings/Settings.h"
#include "support/CliInProcess.h"
#include "support/CliOnTerminal.h"
#include "support/CliProcess.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::CliInProcess;
using testing::CliProcess;
using testing::RunProgram;
using testing::TempDir;

// The bytes come from testing::ReadFile and are copied one for one, so the text keeps its last
// newline. TheRecordSurvivesAKillBetweenUnits needs that, as it looks at the very last character.
std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = testing::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// std::getline drops the newline that ends a line and adds no empty entry after it: "a\nb\n" and
// "a\nb" both give two lines, and empty text gives none. The count therefore can't tell whether
// the last line was finished.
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
    // An image for the bench's ESC (whole-file form, device type 2), one for its charger
    // (device type 1), and a charger image built for the ESC's kind of device, which the
    // charger refuses with the type check.
    void SetUp() override {
        const auto pack = testing::PackBenchEscImage(body_, image_);
        ASSERT_EQ(pack.status, 0) << pack.errors;
        const auto charger = cli_.Run({"--simulate", "pack", "--body", body_, "-o", charger_,
                                       "--form", "aes-header", "--signature", "Tarvo Zentaris",
                                       "--version", "V1.02", "--type", "Demo", "--device-type",
                                       "1"});
        ASSERT_EQ(charger.status, 0) << charger.errors;
        const auto wrong = cli_.Run({"--simulate", "pack", "--body", body_, "-o", wrongCharger_,
                                     "--form", "whole-file", "--signature", "Tarvo Zentaris",
                                     "--version", "V1.02", "--type", "Demo", "--device-type", "2"});
        ASSERT_EQ(wrong.status, 0) << wrong.errors;
    }
    // A station whose charger fails every unit: it refuses a block of the body.
    std::vector<std::string> FailingCharger(std::vector<std::string> options) const {
        std::vector<std::string> arguments{"--simulate", "--simulate-fault",
                                           "charger-flash-fails", "station", charger_};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }

    std::vector<std::string> Station(std::vector<std::string> options) const {
        std::vector<std::string> arguments{"--simulate", "station", image_};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }
    // The port the last in-process run's bench has its ESC on.
    std::string EscPort() const {
        return cli_.Bench()->Simulated().SerialPorts().Enumerate().at(0).openPath;
    }

    TempDir dir_;
    std::string body_ = dir_.File("body.raw");
    std::string image_ = dir_.File("esc.bin");
    std::string charger_ = dir_.File("charger.bin");
    std::string wrongCharger_ = dir_.File("wrong.bin");
    std::string record_ = dir_.File("units.jsonl");
    CliInProcess cli_;
};

// The ESC's image goes to the ESC alone: the charger beside it is left alone, said once, and is
// no unit of this station.
TEST_F(StationCommandTest, OnceWritesEveryDeviceTheImageIsForOneLineAndOneRecordEach) {
    const auto cli = cli_.Run(Station({"--once", "--record", record_}));

    EXPECT_EQ(cli.status, 0) << cli.errors;
    const std::vector<std::string> lines = Lines(cli.output);
    ASSERT_GE(lines.size(), 3u) << cli.output;
    EXPECT_TRUE(lines[0].starts_with("PASS ZE2409000042 " + EscPort() + " ")) << lines[0];
    EXPECT_TRUE(lines[0].find(" Tarvo ESC Zentaris 60A V1.02 ") != std::string::npos);
    EXPECT_TRUE(lines[0].ends_with(" s"));
    EXPECT_EQ(lines[1], "units: 1 passed, 0 failed; first-pass yield 100.0 % (1 of 1)");
    EXPECT_EQ(lines[2], "runs: 1 passed, 0 failed");
    const std::string leftAlone =
        "HID1 (Tarvo Zentaris Charger, S/N ZC2411000123) is left alone: not for this job (an ESC "
        "image, and this is a charger)";
    const std::size_t said = cli.errors.find(leftAlone);
    EXPECT_NE(said, std::string::npos) << cli.errors;
    EXPECT_EQ(cli.errors.find(leftAlone, said + 1), std::string::npos) << "said twice";
    EXPECT_NE(cli.errors.find("for ESCs"), std::string::npos) << cli.errors;

    const std::vector<std::string> records = Lines(ReadText(record_));
    ASSERT_EQ(records.size(), 1u);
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
    EXPECT_EQ(esc.at("station"), esc.at("host"));  // a station not given a name
    // Every 16-byte block of the 64 KiB body went over.
    EXPECT_EQ(esc.at("phase"), "completion");
    EXPECT_GE(esc.at("blocks").get<int>(), 64 * 1024 / 16);
    EXPECT_EQ(esc.at("blocksSent"), esc.at("blocks"));
    EXPECT_EQ(esc.at("partialImage"), false);
}

// A charger image built for another kind of device: the charger refuses it at the type check,
// with nothing written, and is recorded as refused, in no yield; the ESC is not for a charger
// image. The station's end says what became of the unit.
TEST_F(StationCommandTest, AChargerThatRefusesTheImageIsRecordedWithWhereItEnded) {
    const auto cli =
        cli_.Run({"--simulate", "station", wrongCharger_, "--once", "--record", record_});

    EXPECT_EQ(cli.status, 1) << cli.errors;
    const std::vector<std::string> lines = Lines(cli.output);
    ASSERT_GE(lines.size(), 1u) << cli.output;
    EXPECT_TRUE(lines[0].starts_with("REFUSED ZC2411000123 HID1 Tarvo Zentaris Charger V1.02 "))
        << lines[0];
    // The run's message, and in brackets where in the exchange it ended.
    EXPECT_TRUE(lines[0].find(" s 8003: The update file is in inconformity with the device. (") !=
                std::string::npos)
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("the device refused the type-check record (type 0x02))"))
        << lines[0];
    EXPECT_NE(cli.errors.find("is left alone: not for this job (a charger image, and this is an "
                              "ESC)"),
              std::string::npos)
        << cli.errors;
    EXPECT_NE(cli.errors.find("1 unit refused the image at the type check"), std::string::npos)
        << cli.errors;
    EXPECT_EQ(cli.errors.find("failed"), std::string::npos) << cli.errors;
    EXPECT_NE(cli.output.find("units: 0 passed, 0 failed, 1 refused\nruns: 0 passed, 0 failed, "
                              "1 refused\n"),
              std::string::npos)
        << cli.output;

    const std::vector<std::string> records = Lines(ReadText(record_));
    ASSERT_EQ(records.size(), 1u);
    const nlohmann::json charger = nlohmann::json::parse(records[0]);
    EXPECT_EQ(charger.at("result"), "refused");
    EXPECT_EQ(charger.at("message"), "8003: The update file is in inconformity with the device.");
    EXPECT_EQ(charger.at("attempts"), 2);
    EXPECT_EQ(charger.at("phase"), "type check");
    EXPECT_EQ(charger.at("blocksSent"), 0);
    EXPECT_EQ(charger.at("partialImage"), false);
    EXPECT_NE(charger.at("detail").get<std::string>().find("refused the type-check record"),
              std::string::npos);
}

// The approved image, or none: a station given another image's SHA-256 writes nothing.
TEST_F(StationCommandTest, ExpectSha256RefusesAnotherImageBeforeAnythingIsWritten) {
    const auto good = cli_.Run(Station({"--once", "--json"}));
    ASSERT_EQ(good.status, 0) << good.errors;
    const std::string digest =
        nlohmann::json::parse(Lines(good.output).at(0)).at("imageSha256").get<std::string>();
    std::string upper = digest;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const auto approved = cli_.Run(Station({"--once", "--expect-sha256", upper}));
    EXPECT_EQ(approved.status, 0) << approved.errors;
    EXPECT_NE(approved.output.find("PASS ZE2409000042"), std::string::npos);

    const auto wrong = cli_.Run({"--simulate", "station", wrongCharger_, "--once",
                                 "--expect-sha256", digest, "--record", record_});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.errors.find("wrong.bin is not the approved image: its SHA-256 is "),
              std::string::npos)
        << wrong.errors;
    EXPECT_NE(wrong.errors.find("--expect-sha256 gives " + digest), std::string::npos);
    EXPECT_EQ(wrong.output, "");
    EXPECT_FALSE(std::filesystem::exists(record_));

    const auto malformed = cli_.Run(Station({"--once", "--expect-sha256", "12ab"}));
    EXPECT_EQ(malformed.status, 2) << malformed.errors;
}

// A line's settings may name the approved images: a station then writes none but those.
TEST_F(StationCommandTest, ApprovedImagesInTheSettingsRefuseAnyOther) {
    const auto good = cli_.Run(Station({"--once", "--json"}));
    ASSERT_EQ(good.status, 0) << good.errors;
    const std::string digest =
        nlohmann::json::parse(Lines(good.output).at(0)).at("imageSha256").get<std::string>();
    const std::string demo = ReadText(Settings::DemoSettingsPath());
    const std::string settings = dir_.File("line.ini");
    const auto approving = [&](const std::string& value) {
        std::ofstream(settings) << demo << "\n[Station]\nApprovedSha256 = " << value << "\n";
    };

    std::string upper = digest;  // read whatever case it is written in
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    approving(std::string(64, '0') + ",\t" + upper);
    const auto approved =
        cli_.Run({"--simulate", "--settings", settings, "station", image_, "--once"});
    EXPECT_EQ(approved.status, 0) << approved.errors;
    EXPECT_NE(approved.output.find("PASS ZE2409000042"), std::string::npos);

    approving(std::string(64, 'a'));
    const auto refused = cli_.Run(
        {"--simulate", "--settings", settings, "station", image_, "--once", "--record", record_});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find("esc.bin is not an approved image: its SHA-256 is " + digest +
                                  ", and the approved ones in " + settings +
                                  " ([Station] ApprovedSha256) are " + std::string(64, 'a')),
              std::string::npos)
        << refused.errors;
    EXPECT_EQ(refused.output, "");
    EXPECT_FALSE(std::filesystem::exists(record_));

    approving("12ab");
    const auto malformed =
        cli_.Run({"--simulate", "--settings", settings, "station", image_, "--once"});
    EXPECT_EQ(malformed.status, 1);
    EXPECT_NE(malformed.errors.find("[Station] ApprovedSha256: must be SHA-256s of 64 hex digits"),
              std::string::npos)
        << malformed.errors;
}

// --only narrows the job to the devices of one product, as `list` shows it.
TEST_F(StationCommandTest, OnlyWritesTheDevicesOfOneProduct) {
    const auto none = cli_.Run(Station({"--once", "--only", "Tarvo ESC Zentaris 30A"}));
    EXPECT_EQ(none.status, 0) << none.errors;
    EXPECT_EQ(none.output.find("PASS"), std::string::npos) << none.output;
    EXPECT_NE(none.errors.find("not for this job (its product is not \"Tarvo ESC Zentaris "
                               "30A\")"),
              std::string::npos)
        << none.errors;
    const auto some = cli_.Run(Station({"--once", "--only", "Tarvo ESC*60A"}));
    EXPECT_EQ(some.status, 0) << some.errors;
    EXPECT_NE(some.output.find("PASS ZE2409000042"), std::string::npos) << some.output;
}

TEST_F(StationCommandTest, JsonPrintsEachUnitsRecordAndTheTally) {
    std::vector<std::string> arguments = FailingCharger({"--once"});
    arguments.insert(arguments.begin() + 1, "--json");
    const auto cli = cli_.Run(arguments);
    const std::vector<std::string> lines = Lines(cli.output);
    ASSERT_EQ(lines.size(), 2u) << cli.output;
    const nlohmann::json charger = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(charger.at("result"), "fail");
    // What the run did, as the record keeps it: the block it refused was the fourth.
    EXPECT_EQ(charger.at("phase"), "data");
    EXPECT_EQ(charger.at("blocksSent"), 3);
    EXPECT_EQ(charger.at("partialImage"), true);
    const nlohmann::json tally = nlohmann::json::parse(lines[1]).at("tally");
    EXPECT_EQ(tally.at("passed"), 0);
    EXPECT_EQ(tally.at("failed"), 1);
    EXPECT_EQ(tally.at("byType").at("Tarvo Zentaris Charger").at("failed"), 1);
    EXPECT_EQ(tally.at("failures").size(), 1u);

    const auto esc = cli_.Run({"--simulate", "--json", "station", image_, "--once"});
    const std::vector<std::string> escLines = Lines(esc.output);
    ASSERT_EQ(escLines.size(), 2u) << esc.output;
    const nlohmann::json passed = nlohmann::json::parse(escLines[0]);
    EXPECT_EQ(passed.at("result"), "pass");
    EXPECT_EQ(passed.at("phase"), "completion");
    EXPECT_EQ(passed.at("blocksSent"), passed.at("blocks"));
    EXPECT_EQ(nlohmann::json::parse(escLines[1]).at("tally").at("passed"), 1);
}

struct SignalsCase {
    int signals;
    const char* said;  // on stderr after the last one

    // GoogleTest finds this by argument-dependent lookup and uses it to show the parameter, as "2
    // x", instead of dumping the bytes of the struct.
    friend void PrintTo(const SignalsCase& c, std::ostream* os) { *os << c.signals << " x"; }
};

class StationInterruptTest : public StationCommandTest,
                             public ::testing::WithParamInterface<SignalsCase> {};

// Ctrl+C in the middle of a unit: the unit is written to its end and recorded, no other starts,
// and the tally follows. A second Ctrl+C does not cut the write short either. Every unit
// passed and none was cut short: the station ends as it would have, with 0.
TEST_P(StationInterruptTest, EndsAfterTheRunInProgress) {
    CliProcess cli(Station({"--record", record_}));
    // The signal has to land while the ESC is being written. Sent before the unit starts, or after
    // it ends, there would be no run in progress to wait for and the "stopping" message checked
    // below would not fit.
    ASSERT_TRUE(cli.WaitForErrors("ZE2409000042 10%", 30s)) << cli.Errors();

    for (int i = 0; i < GetParam().signals; ++i) {
        cli.Signal(SIGINT);
        // Ordinary signals don't queue: a second SIGINT sent while the first is still pending
        // would merge with it, and the two-signal case would quietly become the one-signal case.
        // The pause lets the first be taken.
        std::this_thread::sleep_for(100ms);
    }

    EXPECT_EQ(cli.Wait(30s), 0) << cli.Errors();
    EXPECT_NE(cli.Errors().find("stopping: waiting for 1 run in progress to end"),
              std::string::npos)
        << cli.Errors();
    EXPECT_NE(cli.Errors().find(GetParam().said), std::string::npos) << cli.Errors();
    EXPECT_NE(cli.Errors().find("ZE2409000042 100%"), std::string::npos);
    // The line that announces a unit names its port, as in "writing esc.bin V1.02 to /dev/pts/",
    // so "to HID1" would mean the charger had its turn. Without --parallel it has to wait for the
    // ESC, which is why the stop can keep it from starting.
    EXPECT_EQ(cli.Errors().find("to HID1"), std::string::npos) << "a unit started after Ctrl+C";
    const std::vector<std::string> lines = Lines(cli.Output());
    ASSERT_GE(lines.size(), 2u) << cli.Output();
    EXPECT_TRUE(lines[0].starts_with("PASS ZE2409000042 ")) << lines[0];
    ASSERT_GE(lines.size(), 3u) << cli.Output();
    // The charger was never started, so it counts neither as passed nor as failed, and the yield
    // is 1 of 1.
    EXPECT_EQ(lines[1], "units: 1 passed, 0 failed; first-pass yield 100.0 % (1 of 1)");
    EXPECT_EQ(lines[2], "runs: 1 passed, 0 failed");
    EXPECT_EQ(Lines(ReadText(record_)).size(), 1u);
}

// One signal brings no message beyond the "stopping" line, so its case names the 100% text that
// the test requires anyway. The second signal must add the notice given here, which the compiler
// joins from its two literals.
INSTANTIATE_TEST_SUITE_P(
    Signals, StationInterruptTest,
    ::testing::Values(SignalsCase{1, "ZE2409000042 100%"},
                      SignalsCase{2,
                                  "no longer waiting for written devices to come back; a "
                                  "device still being written is not cut short"}));

// Ctrl+C ends the station with what its units did: 1 when one failed, and 130 only when the
// stop cut a unit's wait for its charger short (recorded as failed, the image written).
TEST_F(StationCommandTest, CtrlCExitsByWhatTheUnitsDid) {
    {
        CliProcess cli(FailingCharger({}));
        ASSERT_TRUE(cli.WaitForOutput("FAIL ZC2411000123", 30s)) << cli.Errors();
        cli.Signal(SIGINT);
        EXPECT_EQ(cli.Wait(30s), 1) << cli.Errors();
        EXPECT_TRUE(cli.Output().starts_with("FAIL ZC2411000123")) << cli.Output();
    }
    CliProcess cli({"--simulate", "--simulate-fault", "charger-gone", "station", charger_,
                    "--record", record_});
    ASSERT_TRUE(cli.WaitForErrors("is written; waiting for it to restart and come back", 60s))
        << cli.Errors();
    cli.Signal(SIGINT);
    std::this_thread::sleep_for(100ms);
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(30s), 130) << cli.Errors();
    EXPECT_NE(cli.Output().find("FAIL ZC2411000123 HID1 Tarvo Zentaris Charger V1.02 "),
              std::string::npos)
        << cli.Output();
    EXPECT_NE(ReadText(record_).find("Interrupted while waiting for the device to come back"),
              std::string::npos);
}

// On the station's terminal, p pauses it after the runs in progress and r resumes it; both
// boards say so. Without a terminal, SIGUSR1 does the same, each time the other way.
TEST_F(StationCommandTest, AKeyOrSigusr1PausesAndResumesTheStation) {
    {
        testing::CliOnTerminal station({"--simulate", "station", image_},
                                       {.stdoutToo = true,
                                        .stdinToo = true,
                                        .environment = {"TERM=xterm", "NO_COLOR=1"},
                                        .columns = 120});
        ASSERT_TRUE(
            station.WaitFor("keys: p pauses the station after the runs in progress, r "
                            "resumes",
                            20s))
            << station.Screen();
        ASSERT_TRUE(station.WaitFor("ZE2409000042", 20s)) << station.Screen();
        station.Type("p");
        ASSERT_TRUE(
            station.WaitFor("paused: asked for; the runs in progress end, new devices "
                            "wait until the station is resumed (r resumes)",
                            20s))
            << station.Screen();
        ASSERT_TRUE(station.WaitFor("PAUSED: asked for", 10s)) << station.Screen();
        // The run in progress goes on to its end.
        ASSERT_TRUE(station.WaitFor("PASS ZE2409000042", 60s)) << station.Screen();
        station.Type("r");
        ASSERT_TRUE(station.WaitFor("resumed", 20s)) << station.Screen();
        station.Signal(SIGINT);
        EXPECT_EQ(station.Wait(30s), 0) << station.Screen();
    }
    CliProcess cli(Station({}));
    ASSERT_TRUE(cli.WaitForErrors("waiting for devices", 20s)) << cli.Errors();
    EXPECT_EQ(cli.Errors().find("keys:"), std::string::npos) << "no terminal, no keys";
    cli.Signal(SIGUSR1);
    ASSERT_TRUE(
        cli.WaitForErrors("paused: asked for; the runs in progress end, new devices wait "
                          "until the station is resumed (SIGUSR1)",
                          20s))
        << cli.Errors();
    cli.Signal(SIGUSR1);
    ASSERT_TRUE(cli.WaitForErrors("resumed", 20s)) << cli.Errors();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(30s), 0) << cli.Errors();
}

// Failed units in a row pause the station, said with the slot that failed them, until someone
// resumes it.
TEST_F(StationCommandTest, StopAfterFailuresPausesTheStationOnAFailingSlot) {
    CliProcess cli(FailingCharger({"--stop-after-failures", "1"}));
    ASSERT_TRUE(cli.WaitForOutput("FAIL ZC2411000123", 60s)) << cli.Errors();
    ASSERT_TRUE(cli.WaitForErrors("paused: 1 failed unit in a row on slot 1-2;", 20s))
        << cli.Errors();
    cli.Signal(SIGUSR1);
    ASSERT_TRUE(cli.WaitForErrors("resumed", 20s)) << cli.Errors();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(30s), 1) << cli.Errors();
    const auto zero = cli_.Run(Station({"--once", "--stop-after-failures", "0"}));
    EXPECT_EQ(zero.status, 2) << zero.errors;
}

// An ESC the user may not open fails as its unit, and the station says once how to give the
// user access, as flash and list do.
TEST_F(StationCommandTest, AUnitRefusedAccessGetsTheWayOut) {
    const auto cli =
        cli_.Run({"--simulate", "--simulate-fault", "esc-locked", "station", image_, "--once"});
    EXPECT_EQ(cli.status, 1) << cli.errors;
    EXPECT_NE(cli.output.find("FAIL ZE2409000042 "), std::string::npos) << cli.output;
    // Said after the ESC's unit started, however long ago the start's report of the devices
    // that do not open scrolled away.
    const std::string& errors = cli.errors;
    const std::size_t started = errors.find("writing esc.bin V1.02 to " + EscPort() + " (");
    ASSERT_NE(started, std::string::npos) << errors;
    EXPECT_NE(errors.find("the udev rules", started), std::string::npos) << errors;
}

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
    const auto report = cli_.Run({"report", record_});
    EXPECT_EQ(report.status, 0) << report.errors;
    EXPECT_TRUE(report.output.starts_with("units: 1 passed, 0 failed")) << report.output;
    EXPECT_EQ(report.errors, "");
}

// The path is made by a function and not stored as text, because the cases are set up before any
// test runs, when the temporary folder it belongs in does not exist yet.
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
    const auto result = cli_.Run({"--simulate", "station", image_, "--record", path});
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
                                                           // The expected reason speaks of a character device,
                                                           // so it is the link's target that is judged and not
                                                           // the link.
                                                           std::filesystem::create_symlink(
                                                               "/dev/null", dir.File("null"));
                                                           return dir.File("null");
                                                       },
                                                       "it is a character device"},
                                           HostileCase{"missing_folder",
                                                       [](const TempDir& dir) {
                                                           // Nothing is created: the parent folders are absent,
                                                           // and the station must report that and not make
                                                           // them.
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
        const auto result = cli_.Run({"--simulate", "station", c.path, "--record", record_});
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
    const auto result = cli_.Run({"--settings", settings, "--simulate", "station", image_});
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
    // A run of a device that refused the image at its type check.
    static std::string Refused(const std::string& time, const std::string& serial) {
        nlohmann::json line = nlohmann::json::parse(Record(time, serial, false));
        line["result"] = "refused";
        line["message"] = "8003: The update file is in inconformity with the device.";
        return line.dump();
    }

    TempDir dir_;
    std::string record_ = dir_.File("units.jsonl");
    CliInProcess cli_;
};

// A record with a line that is no record and a last line a power cut tore: both are skipped,
// each said on stderr, and the tally counts the rest.
TEST_F(ReportCommandTest, SkipsWhatIsNoRecordAndSaysSo) {
    std::ofstream(record_) << Record("2025-03-06T23:59:59Z", "ZC1", true) << "\n"
                           << Record("2025-03-07T08:00:00Z", "ZC2", false) << "\n"
                           << "not a record\n"
                           << Record("2025-03-07T09:00:00Z", "ZE3", true, "Tarvo ESC") << "\n"
                           << Record("2025-03-07T10:00:00Z", "ZC4", true).substr(0, 40);

    const auto report = cli_.Run({"report", record_});

    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.output,
              "units: 2 passed, 1 failed; first-pass yield 66.7 % (2 of 3)\n"
              "runs: 2 passed, 1 failed\n"
              "by device type:\n"
              "  Tarvo ESC: 1 passed, 0 failed\n"
              "  Tarvo Zentaris Charger: 1 passed, 1 failed\n"
              "by image:\n"
              "  charger.bin V2.31 (sha256 aaaaaaaaaaaa): 2 passed, 1 failed\n"
              "failures by reason:\n"
              "  runs    share  phase  message\n"
              "     1  100.0 %  -      Error communication. 2\n"
              "failures:\n"
              "  2025-03-07T08:00:00Z ZC2 HID1 Tarvo Zentaris Charger V2.31 10.58 s Error "
              "communication. 2\n");
    EXPECT_EQ(report.errors,
              record_ + ": line 3 is not a unit record (not JSON) and was skipped\n" + record_ +
                  ": line 5 is cut short (the station stopped while writing it) and was "
                  "skipped\n");
}

// A station the record does not hold is not "0 units": it is said, with the stations the
// record does hold, and the report fails.
TEST_F(ReportCommandTest, AStationTheRecordDoesNotHoldIsSaidWithTheOnesItHolds) {
    const auto withStation = [](std::string line, const char* station) {
        auto record = nlohmann::json::parse(line);
        record["station"] = station;
        return record.dump();
    };
    std::ofstream(record_) << withStation(Record("2025-03-07T08:00:00Z", "ZC1", true), "west")
                           << "\n"
                           << withStation(Record("2025-03-07T09:00:00Z", "ZC2", true), "east")
                           << "\n";

    const auto nosuch = cli_.Run({"report", record_, "--station", "nosuch"});
    EXPECT_EQ(nosuch.status, 1);
    EXPECT_EQ(nosuch.output, "");
    EXPECT_NE(nosuch.errors.find("the record holds no station nosuch; it holds east, west"),
              std::string::npos)
        << nosuch.errors;
    const auto east = cli_.Run({"report", record_, "--station", "east"});
    EXPECT_EQ(east.status, 0) << east.errors;
    EXPECT_TRUE(east.output.starts_with("units: 1 passed, 0 failed")) << east.output;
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
        const auto report = cli_.Run({"--json", "report", record_, "--since", c.since});
        ASSERT_EQ(report.status, 0) << c.since << ": " << report.errors;
        const nlohmann::json tally = nlohmann::json::parse(report.output);
        EXPECT_EQ(tally.at("passed"), c.passed) << c.since;
        EXPECT_EQ(tally.at("failed"), c.failed) << c.since;
    }
    const struct {
        const char* since;
        const char* says;
    } bad[] = {
        {"yesterday", "give a UTC date as YYYY-MM-DD"},
        {"2025-13-01", "2025-13-01 is not a date of the calendar"},
        {"2025-02-30", "2025-02-30 is not a date of the calendar"},
        {"2023-02-29T10:00", "2023-02-29 is not a date of the calendar"},
        {"2025-03-07T25:00", "25:00 is not a time of the day"},
        {"07.03.2025", "give a UTC date as YYYY-MM-DD"},
    };
    for (const auto& c : bad) {
        const auto report = cli_.Run({"report", record_, "--since", c.since});
        EXPECT_EQ(report.status, 2) << c.since;
        EXPECT_NE(report.errors.find(c.says), std::string::npos) << report.errors;
    }
    const auto leap = cli_.Run({"report", record_, "--since", "2024-02-29"});
    EXPECT_EQ(leap.status, 0) << leap.errors;
}

// The units of a record: a unit that failed and then passed counts once, as passed, and not
// as passed on its first run; JSON gives the same beside the runs, and every failed run. A
// unit that only refused the image counts apart, in no yield; one that refused it and was
// later written counts by what the writing did.
TEST_F(ReportCommandTest, CountsUnitsBesideRuns) {
    std::ofstream(record_) << Record("2025-03-07T08:00:00Z", "ZC1", true) << "\n"
                           << Record("2025-03-07T08:01:00Z", "ZC1", true) << "\n"
                           << Record("2025-03-07T08:02:00Z", "ZC2", false) << "\n"
                           << Record("2025-03-07T08:03:00Z", "ZC2", true) << "\n"
                           << Record("2025-03-07T08:04:00Z", "ZC3", false) << "\n"
                           << Refused("2025-03-07T08:05:00Z", "ZC4") << "\n"
                           << Refused("2025-03-07T08:06:00Z", "ZC5") << "\n"
                           << Record("2025-03-07T08:07:00Z", "ZC5", true) << "\n"
                           << Refused("2025-03-07T08:08:00Z", "ZC3") << "\n";

    const auto text = cli_.Run({"report", record_});
    EXPECT_TRUE(text.output.starts_with(
        "units: 3 passed, 1 failed, 1 refused; first-pass yield 50.0 % (2 of 4)\nruns: 4 "
        "passed, 2 failed, 3 refused\n"))
        << text.output;

    const auto json = cli_.Run({"--json", "report", record_});
    ASSERT_EQ(json.status, 0) << json.errors;
    const nlohmann::json tally = nlohmann::json::parse(json.output);
    EXPECT_EQ(tally.at("units"), (nlohmann::json{{"passed", 3}, {"failed", 1}, {"refused", 1}}));
    EXPECT_DOUBLE_EQ(tally.at("firstPassYield").get<double>(), 2.0 / 4);
    EXPECT_EQ(tally.at("passed"), 4);
    EXPECT_EQ(tally.at("failed"), 2);
    EXPECT_EQ(tally.at("refused"), 3);
    ASSERT_EQ(tally.at("failures").size(), 2u);
    EXPECT_EQ(tally.at("failures")[0].at("serial"), "ZC2");
    EXPECT_EQ(tally.at("failures")[1].at("serial"), "ZC3");
    EXPECT_EQ(tally.at("failures")[1].at("message"), "Error communication.\n2");
}

// What is no record is skipped, however it is made: a line far longer than any record (not
// held), a torn last line, and a file an editor saved as UTF-16, which is refused naming the
// cure.
TEST_F(ReportCommandTest, OddRecordsEndClearly) {
    std::ofstream(record_) << Record("2025-03-07T08:00:00Z", "ZC1", true) << "\n"
                           << std::string(300 * 1024, 'x') << "\n"
                           << Record("2025-03-07T08:02:00Z", "ZC2", false) << "\n"
                           << Record("2025-03-07T08:03:00Z", "ZC3", true).substr(0, 30);
    const auto report = cli_.Run({"--json", "report", record_});
    ASSERT_EQ(report.status, 0) << report.errors;
    EXPECT_EQ(nlohmann::json::parse(report.output).at("units"),
              (nlohmann::json{{"passed", 1}, {"failed", 1}, {"refused", 0}}));
    EXPECT_EQ(report.errors,
              record_ + ": line 2 is not a unit record (longer than 64 KiB) and was skipped\n" +
                  record_ +
                  ": line 4 is cut short (the station stopped while writing it) and was "
                  "skipped\n");

    for (const std::string mark : {"\xff\xfe", "\xfe\xff"}) {
        std::ofstream(record_, std::ios::binary) << mark << std::string("{\0\"\0", 4);
        const auto utf16 = cli_.Run({"report", record_});
        EXPECT_EQ(utf16.status, 1);
        EXPECT_EQ(utf16.errors,
                  "quillmar-cli: " + record_ + ": this file is UTF-16; save it as UTF-8\n");
    }
}

TEST_F(ReportCommandTest, WhatIsNotARegularFileIsRefusedAtOnce) {
    const std::string fifo = dir_.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = Clock::now();
    const auto report = cli_.Run({"report", fifo});
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.errors, "quillmar-cli: cannot open " + fifo + ": not a regular file\n");
}

}  // namespace
}  // namespace quillmar
