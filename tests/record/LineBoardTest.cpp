// quillmar-cli line against a real PostgreSQL server that stations of the simulated bench
// record in: the state it reads, its agreement with report, and its board in a browser.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <string>
#include <vector>

#include "PostgresServer.h"
#include "support/CliProcess.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using namespace std::chrono_literals;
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
        PostgresServer& server = SharedServer();
        if (server.Sql("postgres", "SELECT 1 FROM pg_roles WHERE rolname = 'liner'").empty()) {
            server.Sql("postgres",
                       std::string("CREATE ROLE liner LOGIN PASSWORD '") + kPassword + "'");
        }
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
    const nlohmann::json line = LineJson();
    ASSERT_EQ(line["stations"].size(), 3u) << line.dump(2);
    for (const auto& station : line["stations"]) {
        const std::string name = station["station"];
        const auto rows =
            server_.Sql(database_,
                        "SELECT count(*) FILTER (WHERE passed), count(*) FILTER (WHERE NOT passed) "
                        "FROM quillmar_units WHERE station = '" +
                            name + "'");
        EXPECT_EQ(station["units"]["passed"], std::stoi(rows[0][0])) << name;
        EXPECT_EQ(station["units"]["failed"], std::stoi(rows[0][1])) << name;
        EXPECT_EQ(station["image"]["name"], "esc.bin") << name;
    }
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
