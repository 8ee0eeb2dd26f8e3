// report's unit history (--serial), its failures ranked by reason and its units hour by hour
// (--by-hour), over a small record whose figures are worked out by hand; times with an offset
// and times that cannot be read; yields that must not round up to 100 %.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TallyText.h"
#include "support/CliInProcess.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::CliInProcess;
using testing::TempDir;

std::string Line(const std::string& time, const std::string& station, const std::string& slot,
                 const std::string& serial, bool passed, const std::string& message = {},
                 const std::string& phase = {}) {
    nlohmann::json line{{"time", time},
                        {"host", "line2"},
                        {"station", station},
                        {"serial", serial},
                        {"port", "HID1"},
                        {"slot", slot},
                        {"type", "Tarvo Zentaris Charger"},
                        {"image", "charger.bin"},
                        {"imageSha256", std::string(64, 'a')},
                        {"imageVersion", "V2.31"},
                        {"result", passed ? "pass" : "fail"},
                        {"message", passed ? "Upgrade completion!" : message},
                        {"seconds", 10.5},
                        {"attempts", 1},
                        {"phase", passed ? "completion" : phase}};
    if (!passed) {
        line["detail"] = "HID1: no reply";
    }
    return line.dump();
}

constexpr const char* kNoReply = "Error communication.\n2";
constexpr const char* kWrongImage = "8003: The update file is in inconformity with the device.";

// ZC1 fails, then passes; ZC2 fails at west and later at east; ZC3 passes at 09:15 UTC, its
// time written with an offset; ZC4 fails twice; a line whose time cannot be read is skipped.
std::vector<std::string> SmallRecord() {
    return {
        Line("2025-03-07T08:05:00Z", "east", "A1", "ZC1", false, kNoReply, "start"),
        Line("2025-03-07T08:20:00Z", "east", "A1", "ZC1", true),
        Line("2025-03-07T08:40:00Z", "west", "B1", "ZC2", false, kWrongImage, "type check"),
        Line("2025-03-07T10:15:00+01:00", "west", "B1", "ZC3", true),
        Line("garbage\x1b[2J", "west", "B1", "ZC9", false, kNoReply, "start"),
        Line("2025-03-07T11:30:00Z", "east", "A2", "ZC2", false, kNoReply, "start"),
        Line("2025-03-07T11:45:00Z", "east", "A2", "ZC4", false, kNoReply, "start"),
        Line("2025-03-07T11:50:00Z", "east", "A2", "ZC4", false, kWrongImage, "type check"),
    };
}

class ReportFiguresTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream out(record_);
        for (const std::string& line : SmallRecord()) {
            out << line << "\n";
        }
    }

    TempDir dir_;
    std::string record_ = dir_.File("units.jsonl");
    CliInProcess cli_;
};

TEST_F(ReportFiguresTest, TheTallyRanksTheFailuresReasonsAndNamesTheUnreadableTime) {
    const auto report = cli_.Run({"report", record_});
    ASSERT_EQ(report.status, 0) << report.errors;
    EXPECT_TRUE(
        report.output.starts_with("units: 2 passed, 2 failed; first-pass yield 25.0 % (1 of 4)\n"
                                  "runs: 2 passed, 5 failed\n"))
        << report.output;
    EXPECT_NE(report.output.find("failures by reason:\n"
                                 "  runs    share  phase       message\n"
                                 "     3   60.0 %  start       Error communication. 2\n"
                                 "     2   40.0 %  type check  8003: The update file is in "
                                 "inconformity with the device.\n"
                                 "failures:\n"
                                 "  2025-03-07T08:05:00Z ZC1 HID1 "),
              std::string::npos)
        << report.output;
    // The line's time is shown escaped, and the line is skipped.
    EXPECT_EQ(report.errors, record_ +
                                 ": line 5 has a time that cannot be read (\"garbage\\x1b[2J\") "
                                 "and was skipped\n");

    const auto json = cli_.Run({"--json", "report", record_});
    ASSERT_EQ(json.status, 0) << json.errors;
    const nlohmann::json reasons = nlohmann::json::parse(json.output).at("failureReasons");
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_EQ(reasons[0].at("message"), kNoReply);
    EXPECT_EQ(reasons[0].at("phase"), "start");
    EXPECT_EQ(reasons[0].at("runs"), 3);
    EXPECT_DOUBLE_EQ(reasons[0].at("share").get<double>(), 0.6);
    EXPECT_EQ(reasons[1].at("phase"), "type check");
}

TEST_F(ReportFiguresTest, SerialListsEveryRunOfTheUnitOldestFirst) {
    const auto history = cli_.Run({"report", record_, "--serial", "ZC2"});
    ASSERT_EQ(history.status, 0) << history.errors;
    EXPECT_EQ(history.output,
              "unit ZC2: 2 runs, the latest failed\n"
              "  2025-03-07T08:40:00Z FAIL station west, slot B1, port HID1, charger.bin V2.31 "
              "(sha256 aaaaaaaaaaaa): 8003: The update file is in inconformity with the device. "
              "(HID1: no reply)\n"
              "  2025-03-07T11:30:00Z FAIL station east, slot A2, port HID1, charger.bin V2.31 "
              "(sha256 aaaaaaaaaaaa): Error communication. 2 (HID1: no reply)\n");

    // Its time is shown in UTC, as the database shows it.
    const auto json = cli_.Run({"--json", "report", record_, "--serial", "ZC3"});
    ASSERT_EQ(json.status, 0) << json.errors;
    const nlohmann::json runs = nlohmann::json::parse(json.output).at("runs");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].at("time"), "2025-03-07T09:15:00Z");
    EXPECT_EQ(runs[0].at("result"), "pass");
    EXPECT_EQ(runs[0].at("slot"), "B1");

    const struct {
        std::vector<std::string> options;
        const char* says;
    } none[] = {
        {{"--serial", "ZC7"}, "the record holds no run of unit ZC7\n"},
        {{"--serial", "ZC1", "--station", "west"},
         "the record holds no run of unit ZC1 at station west\n"},
        {{"--serial", "ZC1", "--since", "2025-03-07T09:00"},
         "the record holds no run of unit ZC1 from 2025-03-07T09:00:00Z on\n"},
    };
    for (const auto& c : none) {
        std::vector<std::string> arguments{"report", record_};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto result = cli_.Run(arguments);
        EXPECT_EQ(result.status, 1) << c.says;
        EXPECT_EQ(result.output, "");
        EXPECT_TRUE(result.errors.ends_with(c.says)) << result.errors;
    }
}

// A time with an offset counts as the moment it names: from 09:15 UTC on, ZC3 (10:15 at
// +01:00) counts; from 09:16 on, it does not, though its text sorts after "09:16".
TEST_F(ReportFiguresTest, SinceComparesMomentsNotTexts) {
    const struct {
        const char* since;
        int passed;
        int failed;
    } cases[] = {{"2025-03-07T09:15", 1, 3}, {"2025-03-07T09:16", 0, 3}};
    for (const auto& c : cases) {
        const auto report = cli_.Run({"--json", "report", record_, "--since", c.since});
        ASSERT_EQ(report.status, 0) << report.errors;
        const nlohmann::json tally = nlohmann::json::parse(report.output);
        EXPECT_EQ(tally.at("passed"), c.passed) << c.since;
        EXPECT_EQ(tally.at("failed"), c.failed) << c.since;
    }
}

TEST_F(ReportFiguresTest, ByHourCountsEachUnitInTheHourOfItsFirstRun) {
    const auto utc = cli_.Run({"report", record_, "--by-hour"});
    ASSERT_EQ(utc.status, 0) << utc.errors;
    EXPECT_NE(utc.output.find("by hour (UTC):\n"
                              "  hour               units  passed  failed  first-pass yield\n"
                              "  2025-03-07 08:00       2       1       1    0.0 %\n"
                              "  2025-03-07 09:00       1       1       0  100.0 %\n"
                              "  (1 hour without units)\n"
                              "  2025-03-07 11:00       1       0       1    0.0 %\n"
                              "failures by reason:\n"),
              std::string::npos)
        << utc.output;

    // Half an hour off UTC, the local hours start at half past: ZC2 (08:40 UTC) and ZC3
    // (09:15 UTC) share 14:00 to 15:00 local time.
    const char* zone = std::getenv("TZ");
    const std::string saved = zone != nullptr ? zone : "";
    ::setenv("TZ", "XST-5:30", 1);
    ::tzset();
    const auto local = cli_.Run({"report", record_, "--by-hour", "--local"});
    const auto json = cli_.Run({"--json", "report", record_, "--by-hour", "--local"});
    if (zone != nullptr) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    ASSERT_EQ(local.status, 0) << local.errors;
    EXPECT_NE(local.output.find("by hour (local time):\n"
                                "  hour                      units  passed  failed  first-pass "
                                "yield\n"
                                "  2025-03-07 13:00 +05:30       1       1       0    0.0 %\n"
                                "  2025-03-07 14:00 +05:30       2       1       1   50.0 %\n"
                                "  (2 hours without units)\n"
                                "  2025-03-07 17:00 +05:30       1       0       1    0.0 %\n"),
              std::string::npos)
        << local.output;
    ASSERT_EQ(json.status, 0) << json.errors;
    const nlohmann::json hours = nlohmann::json::parse(json.output).at("byHour");
    ASSERT_EQ(hours.size(), 3u);
    EXPECT_EQ(hours[1], (nlohmann::json{{"hour", "2025-03-07T14:00:00+05:30"},
                                        {"units", 2},
                                        {"passed", 1},
                                        {"failed", 1},
                                        {"refused", 0},
                                        {"firstPassYield", 0.5}}));

    const auto alone = cli_.Run({"report", record_, "--local"});
    EXPECT_EQ(alone.status, 2);
    const auto both = cli_.Run({"report", record_, "--by-hour", "--serial", "ZC1"});
    EXPECT_EQ(both.status, 2);
}

// A file that is no record at all names its first lines that are none, and counts the rest.
TEST(ReportSkippedLinesTest, AFewAreNamedAndTheRestCounted) {
    TempDir dir;
    const std::string record = dir.File("notes.txt");
    {
        std::ofstream out(record);
        out << Line("2025-03-07T08:05:00Z", "east", "A1", "ZC1", true) << "\n";
        for (int i = 0; i < 25; ++i) {
            out << "a note, line " << i << "\n";
        }
    }
    CliInProcess cli;
    const auto report = cli.Run({"report", record});
    ASSERT_EQ(report.status, 0) << report.errors;
    EXPECT_TRUE(report.output.starts_with("units: 1 passed, 0 failed")) << report.output;
    std::string expected;
    for (int line = 2; line <= 21; ++line) {
        expected += record + ": line " + std::to_string(line) +
                    " is not a unit record (not JSON) and was skipped\n";
    }
    expected += record + ": 5 more lines were skipped as well\n";
    EXPECT_EQ(report.errors, expected);
}

// The JSON of a report holds each run as its record line does.
TEST(RecordJsonTest, IsTheRecordLinesObject) {
    UnitRecord record;
    record.time = "2025-03-07T14:02:11Z";
    record.host = "line-2";
    record.station = "west";
    record.toolVersion = "2.6.0";
    record.serial = "ZC1";
    record.port = "HID1";
    record.location = "1-2.3";
    record.slot = "A3";
    record.type = "Tarvo Zentaris Charger";
    record.image = "charger.bin";
    record.imageSha256 = std::string(64, 'a');
    record.imageVersion = "V2.31";
    record.imageType = "Zentaris Charger";
    record.message = "Error communication.\n2";
    record.seconds = 1.5;
    record.attempts = 7;
    record.phase = "data";
    record.blocksSent = 37;
    record.blocks = 4096;
    record.partialImage = true;
    for (const std::string detail : {"", "block 37: no reply"}) {
        record.detail = detail;
        EXPECT_EQ(cli::RecordJson(ViewOf(record)), nlohmann::json::parse(RecordLine(record)));
    }
}

TEST(PercentTextTest, AShareShortOfTheWholeNeverShowsAsAllOrNothing) {
    const struct {
        long long part;
        long long whole;
        const char* text;
    } cases[] = {
        {60012, 60013, "99.9"}, {60013, 60013, "100.0"}, {1, 60013, "0.1"}, {0, 60013, "0.0"},
        {1, 3, "33.3"},         {2, 3, "66.7"},          {1, 8, "12.5"},    {0, 0, "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::PercentText(c.part, c.whole), c.text) << c.part << " of " << c.whole;
    }
}

}  // namespace
}  // namespace quillmar
