// quillmar-cli line against a real PostgreSQL server that stations of the simulated bench
// record in: the state it reads, its agreement with report, and its board in a browser.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <algorithm>
#include <atomic>
#include <regex>
#include <thread>

#include "PostgresServer.h"
#include "record/DatabaseRecordSink.h"
#include "support/Browser.h"
#include "support/CliProcess.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Browser;
using testing::CliProcess;
using testing::PostgresServer;
using testing::RunProgram;
using testing::SharedServer;
using testing::TempDir;

constexpr const char* kPassword = "line-board-pw-77";
constexpr const char* kSince = "2000-01-01";

class LineBoardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SharedServer().AddRole("liner", kPassword);
    }

    void SetUp() override {
        if (!server_.Running()) {
            server_.Start();
        }
        static int count = 0;
        database_ = "line_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
        server_.Sql("postgres", "CREATE DATABASE " + database_ + " OWNER liner");
        ::setenv("XDG_STATE_HOME", dir_.File("state").c_str(), 1);
        const auto pack = testing::PackBenchEscImage(body_, image_);
        ASSERT_EQ(pack.status, 0) << pack.errors;
    }

    void TearDown() override {
        if (!server_.Running()) {
            server_.Start();
        }
        server_.Sql("postgres", "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    }

    std::string Uri() const { return server_.Uri("liner", kPassword, database_); }

    std::vector<std::string> Station(const std::string& name,
                                     std::vector<std::string> options = {}) const {
        std::vector<std::string> arguments{"--simulate", "station", image_,
                                           "--record",   Uri(),     "--station-name",
                                           name,         "--spool", dir_.File(name + ".jsonl")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }

    // Three stations of the bench at once, each writing its ESC once.
    void RecordThreeStations() {
        CliProcess east(Station("east", {"--once"}));
        CliProcess west(Station("west", {"--once"}));
        CliProcess north(Station("north", {"--once"}));
        for (CliProcess* station : {&east, &west, &north}) {
            ASSERT_EQ(station->Wait(60s), 0) << station->Errors();
        }
    }

    nlohmann::json LineJson(std::vector<std::string> options = {}) const {
        std::vector<std::string> arguments{QUILLMAR_CLI_PATH, "--json", "line", Uri(),
                                           "--since",         kSince};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const auto line = RunProgram(arguments);
        EXPECT_EQ(line.status, 0) << line.errors;
        EXPECT_EQ(line.output.find(kPassword), std::string::npos);
        return nlohmann::json::parse(line.output);
    }

    // The stations' table's state of `station`, "" when it has no row.
    std::string StateOf(const std::string& station) const {
        if (server_.Sql(database_, "SELECT to_regclass('quillmar_stations') IS NULL")[0][0] ==
            "t") {
            return {};
        }
        const auto rows = server_.Sql(
            database_, "SELECT state FROM quillmar_stations WHERE station = '" + station + "'");
        return rows.empty() ? std::string() : rows[0][0];
    }

    // Waits up to `limit` for `done` to hold, looking every 50 ms.
    template <typename Done>
    static bool Eventually(Done done, std::chrono::milliseconds limit) {
        for (const auto end = Clock::now() + limit; Clock::now() < end;) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return done();
    }

    int Units() const {
        if (server_.Sql(database_, "SELECT to_regclass('quillmar_units') IS NULL")[0][0] == "t") {
            return 0;
        }
        return std::stoi(server_.Sql(database_, "SELECT count(*) FROM quillmar_units")[0][0]);
    }

    PostgresServer& server_ = SharedServer();
    TempDir dir_;
    std::string database_;
    std::string body_ = dir_.File("body.raw");
    std::string image_ = dir_.File("esc.bin");
};

// The line's state holds a tile per station with the counts the units' table holds, and its
// tally is report's for the same range, hour by hour included.
TEST_F(LineBoardTest, JsonHoldsEachStationWithTheRecordsCountsAndReportsTally) {
    RecordThreeStations();
    server_.Sql(database_,
                "INSERT INTO quillmar_units (unit_id, station, host, ended_at, tool_version, "
                "serial, port, device_type, image, image_sha256, image_version, image_type, "
                "passed, message, detail, seconds, attempts, phase, blocks_sent, blocks, "
                "partial_image, location, slot) VALUES (gen_random_uuid(), 'west', 'h', now(), "
                "'1', 'ZX1', 'ttyX', 'ESC', 'esc.bin', 'ab', 'V1.02', 'Demo', false, "
                "'no answer', '', 1, 1, 'data', 3, 9, true, 'L9', 'S9')");
    // A device at east that refused the image: a unit apart, and no failure.
    server_.Sql(database_,
                "INSERT INTO quillmar_units (unit_id, station, host, ended_at, tool_version, "
                "serial, port, device_type, image, image_sha256, image_version, image_type, "
                "passed, message, detail, seconds, attempts, phase, blocks_sent, blocks, "
                "partial_image, location, slot, refused) VALUES (gen_random_uuid(), 'east', 'h', "
                "now(), '1', 'ZX2', 'ttyX', 'ESC', 'esc.bin', 'ab', 'V1.02', 'Demo', false, "
                "'refused', '', 1, 1, 'type check', 0, 9, false, 'L8', 'S8', true)");
    const nlohmann::json line = LineJson();
    ASSERT_EQ(line["stations"].size(), 3u) << line.dump(2);
    for (const auto& station : line["stations"]) {
        const std::string name = station["station"];
        const auto rows = server_.Sql(
            database_,
            "SELECT count(*) FILTER (WHERE passed), count(*) FILTER (WHERE NOT passed AND NOT "
            "refused), count(*) FILTER (WHERE refused) FROM quillmar_units WHERE station = '" +
                name + "'");
        EXPECT_EQ(station["units"]["passed"], std::stoi(rows[0][0])) << name;
        EXPECT_EQ(station["units"]["failed"], std::stoi(rows[0][1])) << name;
        EXPECT_EQ(station["units"]["refused"], std::stoi(rows[0][2])) << name;
        EXPECT_EQ(station["refusedRuns"], std::stoi(rows[0][2])) << name;
        EXPECT_EQ(station["image"]["name"], "esc.bin") << name;
    }
    const auto east = std::find_if(line["stations"].begin(), line["stations"].end(),
                                   [](const auto& s) { return s["station"] == "east"; });
    ASSERT_NE(east, line["stations"].end());
    EXPECT_EQ((*east)["refused"], 1);
    EXPECT_TRUE((*east)["lastFailure"].is_null()) << (*east)["lastFailure"].dump();
    const auto west = std::find_if(line["stations"].begin(), line["stations"].end(),
                                   [](const auto& s) { return s["station"] == "west"; });
    ASSERT_NE(west, line["stations"].end());
    EXPECT_EQ((*west)["lastFailure"]["serial"], "ZX1");
    ASSERT_EQ(line["lastFailures"].size(), 1u);
    EXPECT_EQ(line["lastFailures"][0]["slot"], "S9");

    const auto report = RunProgram(
        {QUILLMAR_CLI_PATH, "--json", "report", Uri(), "--since", kSince, "--by-hour", "--local"});
    ASSERT_EQ(report.status, 0) << report.errors;
    nlohmann::json tally = nlohmann::json::parse(report.output);
    tally.erase("failures");
    EXPECT_EQ(line["tally"], tally);

    const nlohmann::json one = LineJson({"--station", "north"});
    ASSERT_EQ(one["stations"].size(), 1u);
    EXPECT_EQ(one["tally"]["units"]["passed"], 1);
}

// A station keeps its row in the stations' table: what it writes with, running while it waits
// for devices, paused while paused, ended at its end; and its last sight follows the server's
// clock every few seconds while nothing else happens.
TEST_F(LineBoardTest, EachStationKeepsItsRowWithItsState) {
    CliProcess east(Station("east"));
    ASSERT_TRUE(east.WaitForErrors("waiting for devices", 30s)) << east.Errors();
    ASSERT_TRUE(Eventually([&] { return StateOf("east") == "running"; }, 10s)) << east.Errors();
    const auto row = server_.Sql(database_,
                                 "SELECT host, image, image_version, length(image_sha256), "
                                 "tool_version <> '' FROM quillmar_stations");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_FALSE(row[0][0].empty());
    EXPECT_EQ(row[0][1], "esc.bin");
    EXPECT_EQ(row[0][2], "V1.02");
    EXPECT_EQ(row[0][3], "64");
    EXPECT_EQ(row[0][4], "t");

    const auto seen = [&] {
        return server_.Sql(database_, "SELECT last_seen FROM quillmar_stations")[0][0];
    };
    const std::string first = seen();
    EXPECT_TRUE(Eventually([&] { return seen() != first; }, 10s)) << "no sign of life";

    east.Signal(SIGUSR1);
    EXPECT_TRUE(Eventually([&] { return StateOf("east") == "paused"; }, 5s)) << east.Errors();
    east.Signal(SIGUSR1);
    EXPECT_TRUE(Eventually([&] { return StateOf("east") == "running"; }, 5s)) << east.Errors();
    east.Signal(SIGINT);
    EXPECT_EQ(east.Wait(30s), 0) << east.Errors();
    EXPECT_EQ(StateOf("east"), "ended");
}

// A station's row goes on its record's one connection, between the round trips of units that
// flow as fast as the station can spool them: a change of state reaches the row meanwhile and
// so does its sign of life; a change made while the database is away is written once it is back.
TEST_F(LineBoardTest, TheStationsRowRidesOnItsRecordsOneConnection) {
    DatabaseRecordSink sink(Uri(), dir_.File("busy.jsonl"));
    ASSERT_EQ(sink.Open(), std::nullopt);
    StationRow row{.station = "busy",
                   .host = "line2",
                   .toolVersion = "2.6.0",
                   .image = "esc.bin",
                   .imageVersion = "V1.02",
                   .imageSha256 = std::string(64, 'a'),
                   .startedAt = "2025-03-07T14:00:00Z"};
    sink.KeepStationRow(row);
    std::atomic<bool> stop{false};
    std::atomic<int> kept{0};
    std::thread station([&] {
        UnitRecord unit{.host = "line2",
                        .station = "busy",
                        .toolVersion = "2.6.0",
                        .port = "ttyACM0",
                        .type = "ESC",
                        .image = "esc.bin",
                        .imageSha256 = row.imageSha256,
                        .imageVersion = "V1.02",
                        .imageType = "Demo",
                        .passed = true,
                        .message = "Upgrade completion!",
                        .phase = "completion"};
        while (!stop) {
            unit.time = UtcTimestamp(std::chrono::system_clock::now());
            unit.serial = "ZB" + std::to_string(kept.load());
            ASSERT_EQ(sink.Keep(unit), std::nullopt);
            ++kept;
        }
    });
    const auto stopStation = [&] {
        stop = true;
        station.join();
    };
    ASSERT_TRUE(Eventually([&] { return StateOf("busy") == "running" && Units() > 0; }, 10s));
    const auto connections = [&] {
        return server_.Sql("postgres", "SELECT count(*) FROM pg_stat_activity WHERE datname = '" +
                                           database_ +
                                           "' AND application_name = 'quillmar station'")[0][0];
    };
    const auto seen = [&] {
        return server_.Sql(database_, "SELECT last_seen FROM quillmar_stations")[0][0];
    };
    const std::string first = seen();
    EXPECT_TRUE(Eventually(
        [&] {
            EXPECT_EQ(connections(), "1");
            return seen() != first;
        },
        3 * DatabaseRecordSink::kBeatEvery))
        << "no sign of life while units flow";

    sink.SetStationState(StationMode::Paused);
    EXPECT_TRUE(Eventually([&] { return StateOf("busy") == "paused"; }, 3s));
    const int atPause = Units();
    EXPECT_TRUE(Eventually([&] { return Units() > atPause; }, 3s)) << "the units stopped";

    server_.Stop();
    sink.SetStationState(StationMode::StoppedByFailures);
    std::this_thread::sleep_for(DatabaseRecordSink::kRetryEvery);
    server_.Start();
    EXPECT_TRUE(Eventually([&] { return StateOf("busy") == "stopped by failures"; }, 15s));
    EXPECT_EQ(connections(), "1");

    stopStation();
    EXPECT_TRUE(Eventually([&] { return sink.Waiting() == 0; }, 30s));
    sink.SetStationState(StationMode::Ended);
    sink.Close(10s);
    EXPECT_EQ(StateOf("busy"), "ended");
    EXPECT_EQ(Units(), kept.load());
}

// A stations' table the role may not write costs the station its row and nothing else: it is
// said once, and the units go on to the database.
TEST_F(LineBoardTest, ARowTheServerRefusesHoldsUpNoUnit) {
    server_.Sql(database_, "CREATE TABLE quillmar_stations (station text PRIMARY KEY)");
    DatabaseRecordSink sink(Uri(), dir_.File("barred.jsonl"));
    ASSERT_EQ(sink.Open(), std::nullopt);
    sink.KeepStationRow({.station = "barred", .startedAt = "2025-03-07T14:00:00Z"});
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(sink.Keep({.time = "2025-03-07T14:02:11Z",
                             .station = "barred",
                             .serial = "ZR" + std::to_string(n),
                             .passed = true}),
                  std::nullopt);
    }
    std::vector<std::string> notes;
    const auto said = [&] {
        for (std::string& note : sink.TakeNotes()) {
            notes.push_back(std::move(note));
        }
        return std::count_if(notes.begin(), notes.end(), [](const std::string& note) {
            return note.find("quillmar_stations cannot be written (the role liner may not write") !=
                   std::string::npos;
        });
    };
    EXPECT_TRUE(Eventually([&] { return Units() == 3 && sink.Waiting() == 0 && said() > 0; }, 10s))
        << ::testing::PrintToString(notes);
    // Tried again at the next beat, and not said again.
    std::this_thread::sleep_for(DatabaseRecordSink::kBeatEvery + 1s);
    EXPECT_EQ(said(), 1) << ::testing::PrintToString(notes);
}

// What the line's page shows of each station: "name|shown|units|passed|failed".
constexpr const char* kTilesScript = R"(
  return Array.from(document.querySelectorAll('.tile.station')).map((tile) => {
    const figures = Array.from(tile.querySelectorAll('.figure span')).map((n) => n.textContent);
    return tile.querySelector('.port').textContent + '|' + tile.querySelector('.state').textContent +
      '|' + figures.slice(0, 3).join('|');
  }).sort().join(';');)";

// The line's board in a real browser, with three stations of the bench: their tiles with the
// record's counts, a unit committed meanwhile on the page within 2 s without a reload, the
// chart's hours, a paused station "paused", one killed "quiet" once the quiet period is over;
// the database stopped and started again, said on the page, which then catches up.
TEST_F(LineBoardTest, TheBrowserFollowsTheLineLive) {
    // A name with markup in it, which the page shows as text.
    const std::string marked = "north <b>3</b>";
    CliProcess east(Station("east"));
    CliProcess west(Station("west"));
    CliProcess north(Station(marked));
    ASSERT_TRUE(Eventually([&] { return Units() == 3; }, 60s)) << east.Errors() << west.Errors();

    CliProcess line({"line", Uri(), "--board", "0", "--quiet-after", "8"});
    ASSERT_TRUE(line.WaitForErrors("board: http", 20s)) << line.Errors();
    std::smatch found;
    const std::string banner = line.Errors();
    ASSERT_TRUE(std::regex_search(banner, found, std::regex("board: (http://[^\\s]+)")));
    const std::string url = found[1].str();

    Browser browser(dir_.File("profile"));
    ASSERT_TRUE(browser.Ready());
    browser.Open(url);
    const auto tiles = [&] { return browser.Run(kTilesScript).get<std::string>(); };
    EXPECT_TRUE(Eventually(
        [&] {
            return tiles() == "east|running|1|1|0;north <b>3</b>|running|1|1|0;west|running|1|1|0";
        },
        10s))
        << tiles();
    // The chart: a bar for each hour with units, which add up to the record's units (the bench's
    // one ESC, by its serial number, at every station).
    const auto charted = browser.Run(
        "return Array.from(document.querySelectorAll('#chart rect.bar-units'))"
        ".reduce((sum, bar) => sum + Number(bar.dataset.units), 0);");
    EXPECT_EQ(charted, std::stoi(server_.Sql(database_,
                                             "SELECT count(DISTINCT serial) FROM "
                                             "quillmar_units")[0][0]));

    // A fourth station's unit: on the page within 2 s of its commit, the page never loaded
    // again (a mark left in it stays).
    browser.Run("window.notLoadedAgain = true; return 0;");
    CliProcess south(Station("south", {"--once"}));
    ASSERT_TRUE(Eventually([&] { return Units() == 4; }, 60s)) << south.Errors();
    const auto committed = Clock::now();
    EXPECT_TRUE(Eventually(
        [&] {
            return tiles().find("south|") != std::string::npos &&
                           tiles().find("south|ended") == std::string::npos
                       ? tiles().find("south|running|1|1|0") != std::string::npos
                       : tiles().find("south|ended|1|1|0") != std::string::npos;
        },
        2s))
        << tiles();
    EXPECT_LT(Clock::now() - committed, 2s);
    EXPECT_EQ(browser.Run("return window.notLoadedAgain === true;"), true);
    EXPECT_EQ(south.Wait(30s), 0) << south.Errors();

    east.Signal(SIGUSR1);
    EXPECT_TRUE(Eventually([&] { return tiles().find("east|paused|") != std::string::npos; }, 5s))
        << tiles();
    west.Signal(SIGKILL);
    west.Wait(10s);
    EXPECT_TRUE(Eventually([&] { return tiles().find("west|quiet|") != std::string::npos; }, 20s))
        << tiles();
    EXPECT_NE(tiles().find("east|paused|"), std::string::npos) << "a paused station still lives";

    const auto connection = [&] {
        return browser.Run("return document.getElementById('connection').textContent;")
            .get<std::string>();
    };
    server_.Stop();
    EXPECT_TRUE(
        Eventually([&] { return connection().find("does not answer") != std::string::npos; }, 15s))
        << connection();
    server_.Start();
    EXPECT_TRUE(Eventually([&] { return connection() == "live"; }, 15s)) << connection();
    CliProcess late(Station("late", {"--once"}));
    EXPECT_EQ(late.Wait(60s), 0) << late.Errors();
    EXPECT_TRUE(
        Eventually([&] { return tiles().find("late|ended|1|1|0") != std::string::npos; }, 5s))
        << tiles();
    EXPECT_EQ(line.Errors().find(kPassword), std::string::npos);
    // QUILLMAR_LINE_PICTURE=FILE keeps the page as the README shows it.
    if (const char* picture = std::getenv("QUILLMAR_LINE_PICTURE")) {
        std::ofstream(std::string(picture) + ".base64") << browser.Screenshot();
    }
    line.Signal(SIGINT);
    EXPECT_EQ(line.Wait(10s), 0) << line.Errors();
}

// line names what is wrong and ends: a record file, a station the record does not hold, a
// database that holds no record.
TEST_F(LineBoardTest, RefusesWhatIsNoLinePlainly) {
    const auto file = RunProgram({QUILLMAR_CLI_PATH, "line", dir_.File("units.jsonl")});
    EXPECT_EQ(file.status, 1);
    EXPECT_NE(file.errors.find("postgresql:// URI"), std::string::npos) << file.errors;

    const auto empty = RunProgram({QUILLMAR_CLI_PATH, "--json", "line", Uri()});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.errors.find("no station has recorded"), std::string::npos) << empty.errors;
    EXPECT_EQ(empty.errors.find(kPassword), std::string::npos);

    RecordThreeStations();
    const auto none =
        RunProgram({QUILLMAR_CLI_PATH, "--json", "line", Uri(), "--station", "nosuch"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.errors.find("holds no station nosuch"), std::string::npos) << none.errors;
}

}  // namespace
}  // namespace quillmar
