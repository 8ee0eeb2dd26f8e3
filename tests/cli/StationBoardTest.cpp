// The station's boards as an operator sees them: on a terminal (a pseudo-terminal here, with
// the escape sequences a terminal would draw) and in a real browser (Debian's Chromium, headless,
// driven over the WebDriver protocol), on the simulated bench: the ESC takes the image, the
// charger is left alone or fails.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Browser.h"
#include "support/CliOnTerminal.h"
#include "support/CliProcess.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::Browser;
using testing::CliOnTerminal;
using testing::FreePort;
using testing::RunProgram;
using testing::TempDir;

// The board's frames: what was drawn after each move back to the board's first line.
std::vector<std::string> Frames(const std::string& output) {
    static const std::regex back("\x1b\\[[0-9]+F");
    std::vector<std::string> frames;
    std::sregex_token_iterator part(output.begin(), output.end(), back, -1);
    for (; part != std::sregex_token_iterator(); ++part) {
        frames.push_back(*part);
    }
    return frames;
}

class StationBoardTest : public ::testing::Test {
protected:
    // The ESC's image and the charger's.
    void SetUp() override {
        const auto pack = testing::PackBenchEscImage(body_, image_);
        ASSERT_EQ(pack.status, 0) << pack.errors;
        const auto charger =
            RunProgram({QUILLMAR_CLI_PATH, "--simulate", "pack", "--body", body_, "-o", charger_,
                        "--form", "aes-header", "--signature", "Tarvo Zentaris", "--version",
                        "V1.02", "--type", "Demo", "--device-type", "1"});
        ASSERT_EQ(charger.status, 0) << charger.errors;
    }

    TempDir dir_;
    std::string body_ = dir_.File("body.raw");
    std::string image_ = dir_.File("esc.bin");
    std::string charger_ = dir_.File("charger.bin");
    std::string record_ = dir_.File("units.jsonl");
};

class StationTerminalBoardTest : public StationBoardTest,
                                 public ::testing::WithParamInterface<bool> {};

// On a terminal the board stays at the bottom and is drawn again in place: a line per slot
// (the ESC writing, then PASS; the charger beside it not for this job), the tally; and a
// failure stays in sight, with its reason, after its line scrolled by. Colours unless NO_COLOR
// is set.
TEST_P(StationTerminalBoardTest, TheTerminalBoardIsRedrawnInPlaceAndKeepsAFailureInSight) {
    const bool colour = GetParam();
    const CliOnTerminal::Options terminal{
        .stdoutToo = true,
        .environment = {"TERM=xterm", colour ? "NO_COLOR=" : "NO_COLOR=1"},
        .columns = 120};
    {
        CliOnTerminal station({"--simulate", "station", image_}, terminal);
        ASSERT_TRUE(station.WaitFor("PASS ZE2409000042", 60s)) << station.Screen();
        ASSERT_TRUE(station.WaitFor("passed 1, failed 0, in progress 0", 10s)) << station.Screen();
        station.Signal(SIGINT);
        EXPECT_EQ(station.Wait(30s), 0);

        const std::string& output = station.Screen();
        const std::vector<std::string> frames = Frames(output);
        ASSERT_GT(frames.size(), 5u) << output;
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const std::string& frame) {
            return std::regex_search(
                frame, std::regex("/dev/pts/[0-9]+ +ZE2409000042 +[0-9]+ s +writing [0-9]+ %"));
        }));
        const std::string after = output.substr(output.find("PASS ZE2409000042"));
        EXPECT_TRUE(std::regex_search(
            after, std::regex("ZE2409000042 +[0-9]+ s +(\x1b\\[1;32m)?PASS  \\(unplug\\)")))
            << after;
        EXPECT_TRUE(std::regex_search(after, std::regex("HID1 +ZC2411000123 +not for this job")))
            << after;
        EXPECT_EQ(output.find("\x1b[1;3") != std::string::npos, colour);
    }
    // A charger whose flash refuses the body.
    CliOnTerminal station(
        {"--simulate", "--simulate-fault", "charger-flash-fails", "station", charger_}, terminal);
    ASSERT_TRUE(station.WaitFor("FAIL ZC2411000123", 60s)) << station.Screen();
    ASSERT_TRUE(station.WaitFor("passed 0, failed 1, in progress 0", 10s)) << station.Screen();
    station.Signal(SIGINT);
    EXPECT_EQ(station.Wait(30s), 1);
    const std::string& output = station.Screen();
    const std::string after = output.substr(output.find("FAIL ZC2411000123"));
    EXPECT_TRUE(std::regex_search(
        after, std::regex("HID1 +ZC2411000123 +[0-9]+ s +(\x1b\\[1;31m)?FAIL 1009")))
        << after;
    EXPECT_NE(after.find("  FAIL HID1 ZC2411000123 1009: Error communication."),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Colours, StationTerminalBoardTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "colour" : "NO_COLOR"; });

// A terminal stopped with Ctrl+S holds up no unit: the ESC, whose bootloader gives up on a
// transfer that pauses for a moment, is written while nothing reaches the screen, and what
// the station had to say shows once the terminal goes on (Ctrl+Q).
TEST_F(StationBoardTest, AStoppedTerminalHoldsUpNoUnit) {
    const CliOnTerminal::Options terminal{
        .stdoutToo = true, .environment = {"TERM=xterm"}, .columns = 120};
    CliOnTerminal station({"--simulate", "station", image_, "--once", "--record", record_},
                          terminal);
    ASSERT_TRUE(station.WaitFor("writing 1", 60s)) << station.Screen();
    station.Type("\x13");
    // Longer than the ESC takes to be written.
    std::this_thread::sleep_for(8s);
    std::ifstream file(record_);
    const std::string record{std::istreambuf_iterator<char>(file), {}};
    station.Type("\x11");
    EXPECT_EQ(station.Wait(30s), 0) << station.Screen();
    EXPECT_NE(record.find(R"("result":"pass")"), std::string::npos) << record;
    EXPECT_NE(station.Screen().find("PASS ZE2409000042"), std::string::npos) << station.Screen();
}

// The page in a real browser: a tile per unit that shows its progress and then PASS or FAIL
// with the reason, drawn from the station's events without the page being loaded again; and
// GET /state tells the same units as the record, and refuses to be written to.
TEST_F(StationBoardTest, TheBrowserBoardFollowsTheUnitsLive) {
    // A name with markup in it, which the page shows as text.
    const std::string name = "line 2 <b>east</b> & co";
    CliOnTerminal station({"--simulate", "station", image_, "--record", record_, "--board", "0",
                           "--station-name", name},
                          {.stdoutToo = true, .environment = {"TERM=dumb"}, .columns = 120});
    ASSERT_TRUE(station.WaitFor("waiting for devices", 20s)) << station.Screen();
    std::smatch found;
    const std::string output = station.Screen();
    ASSERT_TRUE(
        std::regex_search(output, found, std::regex("board: (http://127\\.0\\.0\\.1:([0-9]+)/)")))
        << output;
    const std::string url = found[1].str();
    const int port = std::stoi(found[2].str());

    Browser browser(dir_.File("profile"));
    ASSERT_TRUE(browser.Ready()) << "ChromeDriver and Chromium did not start a session";
    browser.Open(url);
    browser.Run("window.loadedOnce = 'yes'; return null;");

    bool sawProgress = false;
    nlohmann::json tiles;
    for (const auto end = Clock::now() + 60s; Clock::now() < end;) {
        tiles = browser.Run(
            "return Array.from(document.querySelectorAll('.tile')).map(t => ({"
            "port: t.dataset.port, kind: t.className, text: t.innerText,"
            "bar: t.querySelector('.bar div') !== null}));");
        for (const auto& tile : tiles) {
            sawProgress = sawProgress || tile.at("bar").get<bool>();
        }
        if (tiles.size() == 2 && tiles[0].at("kind") != "tile busy" &&
            tiles[1].at("kind") != "tile busy" && tiles[0].at("kind") != "tile power" &&
            tiles[1].at("kind") != "tile power") {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(tiles.size(), 2u) << tiles.dump();
    EXPECT_TRUE(sawProgress) << "no progress bar was drawn";
    for (const auto& tile : tiles) {
        const std::string text = tile.at("text");
        if (tile.at("port") == "HID1") {
            EXPECT_EQ(tile.at("kind"), "tile empty") << text;
            EXPECT_NE(text.find("not for this job"), std::string::npos) << text;
        } else {
            EXPECT_EQ(tile.at("kind"), "tile pass") << text;
            EXPECT_NE(text.find("PASS"), std::string::npos) << text;
            EXPECT_NE(text.find("unplug"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(browser.Run("return window.loadedOnce;"), "yes") << "the page was loaded again";
    EXPECT_EQ(browser.Run("return document.getElementById('station-name').textContent;"), name);
    EXPECT_EQ(browser.Run("return document.querySelectorAll('#station b').length;"), 0);
    EXPECT_EQ(browser.Run("return document.title;"), name + " · Quillmar station");
    EXPECT_EQ(browser.Run("return document.getElementById('passed').textContent;"), "1");
    EXPECT_EQ(browser.Run("return document.getElementById('failed').textContent;"), "0");
    // Paused from outside: the page says so without being loaded again.
    station.Signal(SIGUSR1);
    std::string paused;
    for (const auto end = Clock::now() + 20s; Clock::now() < end && paused.empty();) {
        paused = browser.Run(
            "const p = document.getElementById('paused'); return p.hidden ? '' : p.textContent;");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(paused, "paused: asked for");
    EXPECT_EQ(browser.Run("return document.getElementById('connection').textContent;"), "paused");

    httplib::Client board("127.0.0.1", port);
    const auto state = board.Get("/state");
    ASSERT_TRUE(state);
    ASSERT_EQ(state->status, 200);
    nlohmann::json recorded = nlohmann::json::array();
    std::ifstream record(record_);
    for (std::string line; std::getline(record, line);) {
        recorded.push_back(nlohmann::json::parse(line));
    }
    EXPECT_EQ(nlohmann::json::parse(state->body).at("lastUnits"), recorded);
    EXPECT_EQ(nlohmann::json::parse(state->body).at("station"), name);

    // The figures of /metrics, read by the Prometheus client's parser, are the record's.
    const auto metrics = board.Get("/metrics");
    ASSERT_TRUE(metrics);
    ASSERT_EQ(metrics->status, 200);
    std::ofstream(dir_.File("metrics.txt"), std::ios::binary) << metrics->body;
    const auto parsed =
        RunProgram({"/usr/bin/python3", QUILLMAR_SOURCE_DIR "/tests/cli/metrics-samples.py",
                    dir_.File("metrics.txt")});
    ASSERT_EQ(parsed.status, 0) << parsed.errors << metrics->body;
    std::map<std::string, double> expected;  // "name slot result"
    for (const auto& unit : recorded) {
        const std::string slot = unit.at("slot");
        const std::string result = unit.at("result") == "pass" ? "passed" : "failed";
        expected["quillmar_runs_total " + slot + " " + result] += 1;
        expected["quillmar_units " + slot + " " + result] += 1;  // one unit a slot here
    }
    ASSERT_EQ(expected.size(), 2u) << "the ESC's slot, its one unit";
    for (const auto& sample : nlohmann::json::parse(parsed.output)) {
        const auto& labels = sample.at("labels");
        EXPECT_EQ(labels.at("station"), name);
        if (labels.contains("slot")) {
            const std::string key = sample.at("name").get<std::string>() + " " +
                                    labels.at("slot").get<std::string>() + " " +
                                    labels.at("result").get<std::string>();
            EXPECT_EQ(sample.at("value"), expected[key]) << key;
        }
    }
    const auto written = board.Post("/state", "{}", "application/json");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, 405);
    httplib::Headers elsewhere{{"Host", "board.example:" + std::to_string(port)}};
    const auto rebound = board.Get("/state", elsewhere);
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 421);

    station.Signal(SIGINT);
    EXPECT_EQ(station.Wait(30s), 0);
}

}  // namespace
}  // namespace quillmar
