// report over a real PostgreSQL server against report over a file of the same runs: a unit's
// history, the failures ranked, units by hour, and times with an offset, all alike; a server
// that takes a connection and never answers ends report within its time limit whatever the
// URI asks.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "PostgresServer.h"
#include "record/DatabaseAddress.h"
#include "record/DatabaseSession.h"
#include "record/UnitId.h"
#include "record/UnitTable.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using namespace std::chrono_literals;
using testing::PostgresServer;
using testing::RunProgram;
using testing::SharedServer;
using testing::TempDir;

constexpr const char* kPassword = "report-secret-7";

UnitRecord RunOf(const std::string& time, const std::string& station, const std::string& slot,
                 const std::string& serial, bool passed, const std::string& message = {},
                 const std::string& phase = {}) {
    UnitRecord record;
    record.time = time;
    record.host = "line2";
    record.station = station;
    record.toolVersion = "2.6.0";
    record.serial = serial;
    record.port = "HID1";
    record.location = "1-2." + slot;
    record.slot = slot;
    record.type = "Tarvo Zentaris Charger";
    record.image = "charger.bin";
    record.imageSha256 = std::string(64, 'a');
    record.imageVersion = "V2.31";
    record.imageType = "Zentaris Charger";
    record.passed = passed;
    record.message = passed ? "Upgrade completion!" : message;
    record.detail = passed ? "" : "HID1: \x1b[2J no reply";
    record.seconds = 10.5;
    record.attempts = 1;
    record.phase = passed ? "completion" : phase;
    record.blocks = 4096;
    record.blocksSent = passed ? 4096 : 0;
    return record;
}

// A run of a device that refused the image at its type check, nothing written.
UnitRecord RefusedRunOf(const std::string& time, const std::string& station,
                        const std::string& slot, const std::string& serial) {
    UnitRecord record = RunOf(time, station, slot, serial, false,
                              "8003: The update file is in inconformity with the device.",
                              "type check");
    record.refused = true;
    return record;
}

class ReportDatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SharedServer().AddRole("reporter", kPassword);
    }

    void SetUp() override {
        static int count = 0;
        database_ = "report_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
        server_.Sql("postgres", "CREATE DATABASE " + database_ + " OWNER reporter");
    }

    std::string Uri() const { return server_.Uri("reporter", kPassword, database_); }

    // The runs into the table as a station sends them, each a unit id of its own.
    void Insert(const std::vector<UnitRecord>& runs) const {
        const DatabaseAddress address(Uri());
        std::unique_ptr<DatabaseSession> session;
        std::string reason;
        ASSERT_EQ(DatabaseSession::Connect(address, session, reason),
                  DatabaseSession::Reach::Connected)
            << reason;
        bool lost = false;
        ASSERT_EQ(UnitTable::Prepare(*session, lost), std::nullopt);
        std::vector<SpooledUnit> units;
        for (const UnitRecord& run : runs) {
            units.push_back({NewUnitId(), run});
        }
        const auto inserted = UnitTable::Insert(*session, units);
        ASSERT_TRUE(inserted.ok) << inserted.error;
    }

    PostgresServer& server_ = SharedServer();
    TempDir dir_;
    std::string database_;
};

// The small record worked out by hand in the command line's tests: ZC3's time is written with
// an offset, which the database converts as report converts it; a line whose time cannot be
// read is skipped and named by report over the file, and never reaches a database at all.
// Refused runs count apart: ZC2 refused and then failed is a failed unit from the hour it
// failed in, ZC4 failed and then refused stays failed, ZC5 only refused.
TEST_F(ReportDatabaseTest, HistoryRankingAndHoursAgreeWithAFileOfTheSameRuns) {
    constexpr const char* kNoReply = "Error communication.\n2";
    const std::vector<UnitRecord> runs{
        RunOf("2025-03-07T08:05:00Z", "east", "A1", "ZC1", false, kNoReply, "start"),
        RunOf("2025-03-07T08:20:00Z", "east", "A1", "ZC1", true),
        RefusedRunOf("2025-03-07T08:40:00Z", "west", "B1", "ZC2"),
        RunOf("2025-03-07T10:15:00+01:00", "west", "B1", "ZC3", true),
        RefusedRunOf("2025-03-07T09:30:00Z", "west", "B1", "ZC5"),
        RunOf("2025-03-07T11:30:00Z", "east", "A2", "ZC2", false, kNoReply, "start"),
        RunOf("2025-03-07T11:45:00.250Z", "east", "A2", "ZC4", false, kNoReply, "start"),
        RefusedRunOf("2025-03-07T11:50:00Z", "east", "A2", "ZC4"),
    };
    const std::string file = dir_.File("units.jsonl");
    {
        std::ofstream lines(file);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            lines << RecordLine(runs[i]) << "\n";
            if (i == 3) {
                lines << RecordLine(RunOf("garbage", "west", "B1", "ZC9", false, kNoReply, "start"))
                      << "\n";
            }
        }
    }
    Insert(runs);

    const std::vector<std::vector<std::string>> optionSets{
        {},
        {"--serial", "ZC2"},
        {"--serial", "ZC3"},
        {"--serial", "ZC4", "--station", "east", "--since", "2025-03-07T11:45"},
        {"--by-hour"},
        {"--by-hour", "--local"},
        {"--since", "2025-03-07T09:15", "--by-hour"},
        {"--since", "2025-03-07T09:16"},
        {"--station", "west"},
    };
    const char* zone = std::getenv("TZ");
    const std::string savedZone = zone != nullptr ? zone : "";
    ::setenv("TZ", "XST-5:30", 1);  // half an hour off UTC, for --local
    for (const bool json : {false, true}) {
        for (const auto& options : optionSets) {
            const auto report = [&](const std::string& record) {
                std::vector<std::string> arguments{QUILLMAR_CLI_PATH};
                if (json) {
                    arguments.push_back("--json");
                }
                arguments.insert(arguments.end(), {"report", record});
                arguments.insert(arguments.end(), options.begin(), options.end());
                return RunProgram(arguments);
            };
            std::string asked = json ? "--json" : "";
            for (const std::string& option : options) {
                asked += " " + option;
            }
            const auto fromFile = report(file);
            const auto fromDatabase = report(Uri());
            EXPECT_EQ(fromFile.status, 0) << asked << ": " << fromFile.errors;
            EXPECT_EQ(fromDatabase.status, 0) << asked << ": " << fromDatabase.errors;
            EXPECT_EQ(fromDatabase.errors, "") << asked;
            EXPECT_NE(fromFile.errors.find("line 5 has a time that cannot be read"),
                      std::string::npos)
                << asked << ": " << fromFile.errors;
            EXPECT_EQ(fromDatabase.output, fromFile.output) << asked;
        }
    }
    if (zone != nullptr) {
        ::setenv("TZ", savedZone.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }

    // A few of the figures worked out by hand, from the database.
    const auto tally = RunProgram({QUILLMAR_CLI_PATH, "report", Uri(), "--by-hour"});
    EXPECT_TRUE(tally.output.starts_with("units: 2 passed, 2 failed, 1 refused; first-pass yield "
                                         "25.0 % (1 of 4)\nruns: 2 passed, 3 failed, 3 "
                                         "refused\n"))
        << tally.output;
    EXPECT_NE(tally.output.find("  2025-03-07 09:00       1       1       0  100.0 %\n"
                                "  (1 hour without units)\n"),
              std::string::npos)
        << tally.output;
    EXPECT_NE(tally.output.find("     3  100.0 %  start  Error communication. 2\n"),
              std::string::npos)
        << tally.output;
    // The detail's escape sequence reaches the terminal escaped.
    EXPECT_EQ(tally.output.find('\x1b'), std::string::npos);
    const auto missing = RunProgram({QUILLMAR_CLI_PATH, "report", Uri(), "--serial", "ZC7"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("the record holds no run of unit ZC7"), std::string::npos)
        << missing.errors;
}

// The history of a unit is served by the index on the serial number, not by reading the table.
TEST_F(ReportDatabaseTest, AUnitsHistoryIsReadThroughTheIndex) {
    Insert({RunOf("2025-03-07T08:05:00Z", "east", "A1", "ZC1", true)});
    const auto plan = server_.Sql(
        database_,
        "SET enable_seqscan = off; EXPLAIN SELECT * FROM quillmar_units WHERE ended_at >= "
        "'-infinity' AND serial = 'ZC1' ORDER BY ended_at, row_id");
    std::string text;
    for (const auto& row : plan) {
        text += row.at(0) + "\n";
    }
    EXPECT_NE(text.find("quillmar_units_serial_time"), std::string::npos) << text;
}

// A server that takes the connection and never says a word: report gives up within its own
// time limit, even when the URI asks to wait for ever.
TEST(ReportConnectTimeoutTest, ASilentServerEndsReportWhateverTheUriAsks) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);  // connections wait in the backlog, never answered
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    // Other values that would wait for ever are bounded as 0 is: see the address's own test.
    for (const std::string timeout : {"0"}) {
        const std::string uri = "postgresql://reporter@127.0.0.1:" + port +
                                "/units?connect_timeout=" + timeout + "&sslmode=disable";
        const auto start = std::chrono::steady_clock::now();
        const auto report = RunProgram({QUILLMAR_CLI_PATH, "report", uri});
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(report.status, 1) << timeout;
        EXPECT_LT(took, 4 * std::chrono::seconds(DatabaseAddress::kDefaultConnectSeconds))
            << timeout;
        EXPECT_NE(report.errors.find("cannot read the record in the database units on 127.0.0.1:" +
                                     port + " as reporter: "),
                  std::string::npos)
            << report.errors;
    }
    ::close(listener);
}

TEST(DatabaseAddressTest, AConnectTimeLimitIsAlwaysBounded) {
    ::unsetenv("PGCONNECT_TIMEOUT");
    const struct {
        const char* uri;
        int seconds;
    } cases[] = {
        {"postgresql://db/units", DatabaseAddress::kDefaultConnectSeconds},
        {"postgresql://db/units?connect_timeout=3", 3},
        {"postgresql://db/units?connect_timeout=0", DatabaseAddress::kDefaultConnectSeconds},
        {"postgresql://db/units?connect_timeout=-4", DatabaseAddress::kDefaultConnectSeconds},
        {"postgresql://db/units?connect_timeout=soon", DatabaseAddress::kDefaultConnectSeconds},
        {"postgresql://db/units?connect_timeout=3600", DatabaseAddress::kMaxConnectSeconds},
        {"postgresql://db/units?connect_timeout=99999999999999999999",
         DatabaseAddress::kMaxConnectSeconds},
        {"host=db dbname=units connect_timeout=0", DatabaseAddress::kDefaultConnectSeconds},
        {"host=db dbname=units connect_timeout=7", 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DatabaseAddress(c.uri).ConnectSeconds(), c.seconds) << c.uri;
    }
    ::setenv("PGCONNECT_TIMEOUT", "0", 1);
    EXPECT_EQ(DatabaseAddress("postgresql://db/units").ConnectSeconds(),
              DatabaseAddress::kDefaultConnectSeconds);
    ::setenv("PGCONNECT_TIMEOUT", "9", 1);
    EXPECT_EQ(DatabaseAddress("postgresql://db/units").ConnectSeconds(), 9);
    EXPECT_EQ(DatabaseAddress("postgresql://db/units?connect_timeout=2").ConnectSeconds(), 2);
    ::unsetenv("PGCONNECT_TIMEOUT");
}

}  // namespace
}  // namespace quillmar
