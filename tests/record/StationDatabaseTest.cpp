// quillmar-cli station recording in a real PostgreSQL server, on the simulated bench (an ESC
// that takes the image, a charger that refuses it): several stations, a database that goes away
// and comes back, a station killed with units waiting, connections the server refuses.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "PostgresServer.h"
#include "RunCli.h"
#include "platform/VirtualClock.h"
#include "record/DatabaseAddress.h"
#include "record/DatabaseSession.h"
#include "record/UnitId.h"
#include "record/UnitSpool.h"
#include "record/UnitTable.h"
#include "sim/SimDeviceRack.h"
#include "sim/SimPlatform.h"
#include "support/CliProcess.h"
#include "support/RawHttp.h"
#include "support/RealSerialPorts.h"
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

// The station role's password: no output of the program may hold it.
constexpr const char* kPassword = "line-secret-42";

std::vector<std::string> SpoolIds(const std::string& path) {
    std::vector<std::string> ids;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        std::string error;
        if (const auto unit = ParseSpoolLine(line, error)) {
            ids.push_back(unit->id);
        }
    }
    return ids;
}

class StationDatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* role : {"station", "reader"}) {
            SharedServer().AddRole(role, kPassword);
        }
    }

    void SetUp() override {
        if (!server_.Running()) {
            server_.Start();  // a test before this one stopped it and failed before restarting
        }
        static int count = 0;
        database_ = "units_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
        server_.Sql("postgres", "CREATE DATABASE " + database_ + " OWNER station");
        ::setenv("XDG_STATE_HOME", dir_.File("state").c_str(), 1);

        const auto pack = testing::PackBenchEscImage(body_, image_);
        ASSERT_EQ(pack.status, 0) << pack.errors;
    }

    void TearDown() override {
        if (!server_.Running()) {
            server_.Start();
        } else {
            server_.Resume();  // a test that paused it and failed before resuming
        }
    }

    std::string Uri(const std::string& role = "station", const std::string& password = kPassword,
                    std::string database = {}) const {
        return server_.Uri(role, password, database.empty() ? database_ : database);
    }

    std::vector<std::string> Station(const std::string& name, std::vector<std::string> options,
                                     const std::string& uri = {}) const {
        std::vector<std::string> arguments{
            "--simulate",     "station", image_, "--record", uri.empty() ? Uri() : uri,
            "--station-name", name};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }

    // station, serial, result and unit id of every row, in the order the rows came.
    std::vector<std::vector<std::string>> Rows() const {
        return server_.Sql(database_,
                           "SELECT station, serial, CASE WHEN passed THEN 'pass' ELSE 'fail' "
                           "END, unit_id FROM quillmar_units ORDER BY row_id");
    }

    static void ExpectNoPassword(const CliProcess& cli) {
        EXPECT_EQ(cli.Errors().find(kPassword), std::string::npos) << cli.Errors();
        EXPECT_EQ(cli.Output().find(kPassword), std::string::npos) << cli.Output();
    }

    static std::set<std::string> Ids(const std::vector<std::vector<std::string>>& rows) {
        std::set<std::string> ids;
        for (const auto& row : rows) {
            ids.insert(row.at(3));
        }
        return ids;
    }

    PostgresServer& server_ = SharedServer();
    TempDir dir_;
    std::string database_;
    std::string body_ = dir_.File("body.raw");
    std::string image_ = dir_.File("esc.bin");
};

// Two stations writing at once into one database that neither has made the table in: each
// unit is one row, none lost and none doubled, and each spool is empty at the end.
TEST_F(StationDatabaseTest, TwoStationsAtOnceRecordEachUnitOnce) {
    CliProcess west(Station("west", {"--once", "--spool", dir_.File("west.jsonl")}));
    CliProcess east(Station("east", {"--once", "--spool", dir_.File("east.jsonl")}));
    EXPECT_EQ(west.Wait(60s), 0) << west.Errors();
    EXPECT_EQ(east.Wait(60s), 0) << east.Errors();

    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Ids(rows).size(), 2u);
    for (const char* station : {"west", "east"}) {
        std::vector<std::vector<std::string>> own;
        for (const auto& row : rows) {
            if (row[0] == station) {
                own.push_back({row[1], row[2]});
            }
        }
        EXPECT_EQ(own, (std::vector<std::vector<std::string>>{{"ZE2409000042", "pass"}}))
            << station;
    }
    for (const CliProcess* cli : {&west, &east}) {
        ExpectNoPassword(*cli);
        EXPECT_EQ(cli->Errors().find("waiting for the database"), std::string::npos)
            << cli->Errors();
    }
    EXPECT_TRUE(SpoolIds(dir_.File("west.jsonl")).empty());
    EXPECT_TRUE(SpoolIds(dir_.File("east.jsonl")).empty());
}

// Every form of connection string the client library takes records in the database, and the
// station names the database without the password in any of them.
TEST_F(StationDatabaseTest, EveryFormOfConnectionStringRecordsAndShowsNoPassword) {
    const std::string folder = server_.SocketFolder();
    const std::string forms[] = {
        "postgres://station:" + std::string(kPassword) + "@/" + database_ + "?host=" + folder,
        "host=" + folder + " dbname=" + database_ + " user=station password=" + kPassword,
        "user = station  password='" + std::string(kPassword) + "' dbname=" + database_ +
            " host=" + folder,
    };
    std::size_t rows = 0;
    for (const std::string& form : forms) {
        CliProcess cli(Station("west", {"--once", "--spool", dir_.File("west.jsonl")}, form));
        EXPECT_EQ(cli.Wait(60s), 0) << cli.Errors();
        EXPECT_NE(cli.Errors().find("recording each unit in the database " + database_ + " on " +
                                    folder + " port 5432 as station (through the spool "),
                  std::string::npos)
            << cli.Errors();
        ExpectNoPassword(cli);
        rows += 1;  // the ESC: the charger is no unit of an ESC image
        EXPECT_EQ(Rows().size(), rows) << form;
        EXPECT_FALSE(std::filesystem::exists(form)) << "a file named after the string";
    }
}

// A station name that is not UTF-8 is recorded with its bad bytes escaped, said once, and the
// database holds the same name as the station's spool: no unit is refused for it.
TEST_F(StationDatabaseTest, AStationNameThatIsNotUtf8IsRecordedEscaped) {
    CliProcess cli(Station("bad\xff\xfename", {"--once", "--spool", dir_.File("west.jsonl")}));
    EXPECT_EQ(cli.Wait(60s), 0) << cli.Errors();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u) << cli.Errors();
    for (const auto& row : rows) {
        EXPECT_EQ(row[0], "bad\\xFF\\xFEname");
    }
    const std::string said =
        "record: the station name is not UTF-8; each unit records it as bad\\xFF\\xFEname\n";
    const std::size_t at = cli.Errors().find(said);
    EXPECT_NE(at, std::string::npos) << cli.Errors();
    EXPECT_EQ(cli.Errors().find(said, at + 1), std::string::npos) << "said once";
    EXPECT_EQ(cli.Errors().find("refused"), std::string::npos) << cli.Errors();
}

// A table made by a station of before, without the units' slot: the station adds what is
// missing and records each unit's socket, and the server's notice about the column that was
// there already never reaches the operator.
TEST_F(StationDatabaseTest, AnOlderTableGetsTheSocketColumnsWithoutANoticeOnStderr) {
    server_.Sql(database_, R"(
CREATE TABLE quillmar_units (
    row_id bigint GENERATED ALWAYS AS IDENTITY, unit_id uuid PRIMARY KEY, station text NOT NULL,
    host text NOT NULL, ended_at timestamptz NOT NULL, tool_version text NOT NULL,
    serial text NOT NULL, port text NOT NULL, device_type text NOT NULL, image text NOT NULL,
    image_sha256 text NOT NULL, image_version text NOT NULL, image_type text NOT NULL,
    passed boolean NOT NULL, message text NOT NULL, detail text NOT NULL,
    seconds double precision NOT NULL, attempts integer NOT NULL, phase text NOT NULL,
    blocks_sent bigint NOT NULL, blocks bigint NOT NULL, partial_image boolean NOT NULL,
    location text NOT NULL DEFAULT ''))");
    server_.Sql(database_, "ALTER TABLE quillmar_units OWNER TO station");

    CliProcess west(Station("west", {"--once", "--spool", dir_.File("west.jsonl")}));
    EXPECT_EQ(west.Wait(60s), 0) << west.Errors();

    const auto sockets = server_.Sql(
        database_, "SELECT serial, location, slot, refused FROM quillmar_units ORDER BY row_id");
    ASSERT_EQ(sockets.size(), 1u);
    for (const auto& row : sockets) {
        EXPECT_FALSE(row[1].empty()) << row[0];
        EXPECT_EQ(row[2], row[1]) << "a slot without a slots file is named by its location";
        EXPECT_EQ(row[3], "f") << row[0];
    }
    EXPECT_EQ(west.Errors().find("NOTICE"), std::string::npos) << west.Errors();
}

// The database stops while the station runs and starts again: the units that ended meanwhile
// wait in the spool (in its default place), are said to, and reach the database once each, in
// the order they ended.
TEST_F(StationDatabaseTest, UnitsEndedWhileTheDatabaseIsAwayReachItOnceInOrder) {
    CliProcess cli(Station("west", {"--board", "0"}));
    ASSERT_TRUE(cli.WaitForErrors("writing esc.bin", 30s)) << cli.Errors();
    server_.Stop();
    ASSERT_TRUE(cli.WaitForOutput("PASS ZE2409000042", 60s)) << cli.Errors();
    ASSERT_TRUE(cli.WaitForErrors("record: 1 unit waiting for the database", 30s)) << cli.Errors();
    // The board tells what waits as the station does.
    std::smatch board;
    const std::string said = cli.Errors();
    ASSERT_TRUE(
        std::regex_search(said, board, std::regex("board: http://127\\.0\\.0\\.1:([0-9]+)/")))
        << said;
    const auto waitingOnBoard = [port = std::stoi(board[1].str())] {
        testing::RawConnection connection(port);
        connection.Send(testing::GetRequest("/state", "127.0.0.1:" + std::to_string(port)));
        const std::string answer = connection.Read(5s);
        return nlohmann::json::parse(testing::BodyOf(answer)).at("recordWaiting").get<int>();
    };
    EXPECT_EQ(waitingOnBoard(), 1);
    const std::string spool = dir_.File("state/quillmar/spool/west.jsonl");
    const std::vector<std::string> waiting = SpoolIds(spool);
    EXPECT_EQ(waiting.size(), 1u);

    server_.Start();
    ASSERT_TRUE(cli.WaitForErrors("record: every unit is in the database", 30s)) << cli.Errors();
    int waitingNow = waitingOnBoard();
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         waitingNow != 0 && std::chrono::steady_clock::now() < end; waitingNow = waitingOnBoard()) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(waitingNow, 0);
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(30s), 0) << cli.Errors();

    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "ZE2409000042");
    EXPECT_EQ(std::vector<std::string>({rows[0][3]}), waiting);
    EXPECT_TRUE(SpoolIds(spool).empty());
    EXPECT_NE(cli.Errors().find(" went away ("), std::string::npos) << cli.Errors();
    ExpectNoPassword(cli);
}

// What a command writes on stdout, kept as it comes from whichever thread writes it, and waited
// on from another.
class WatchedOutput : public std::streambuf {
public:
    std::string Text() {
        const std::lock_guard lock(mutex_);
        return text_;
    }
    bool WaitFor(const std::vector<std::string>& texts, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return std::all_of(texts.begin(), texts.end(), [this](const std::string& text) {
                return text_.find(text) != std::string::npos;
            });
        });
    }

protected:
    int overflow(int c) override {
        if (c != traits_type::eof()) {
            const char character = static_cast<char>(c);
            xsputn(&character, 1);
        }
        return c;
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        const std::lock_guard lock(mutex_);
        text_.append(data, static_cast<std::size_t>(size));
        changed_.notify_all();
        return size;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};

// quillmar-cli station run in this process on a virtual clock, on a bench of two ESCs of its
// own: one quick, one whose every reply comes later, so that the quick one ends while the other
// is still being written. `unitEnded` is called on each unit's thread as its run ends, in the
// order they end, before the station keeps the unit.
struct TwoEscStation {
    VirtualClock clock;
    std::optional<sim::SimPlatform> simulated;
    std::optional<sim::SimDeviceRack> rack;
    std::vector<std::shared_ptr<sim::SimSerialBootloader>> escs;
    std::optional<Platform> platform;
    std::function<void(int ended)> unitEnded;
    WatchedOutput output;

    testing::CommandResult Run(const std::vector<std::string>& arguments) {
        std::ostream out(&output);
        std::ostringstream err;
        std::atomic<int> ended{0};
        const cli::CliHost host{
            .out = out,
            .err = err,
            .simulatedBench = [this](const Settings& settings,
                                     const sim::DemoFaults&) -> const Platform& {
                simulated.emplace(clock, testing::RealSerialPorts());
                rack.emplace(*simulated, clock, settings);
                sim::SimDeviceRack::EscOptions slow;
                slow.faults.replyDelayMs = 5;
                escs = {rack->PlugEsc("ZE0000000001"), rack->PlugEsc("ZE0000000002", slow)};
                platform.emplace(simulated->Get());
                return *platform;
            },
            .runUnit =
                [&](const std::function<void()>& run) {
                    {
                        const VirtualClock::Lane lane(clock);
                        run();
                    }
                    if (unitEnded) {
                        unitEnded(++ended);
                    }
                }};
        testing::CommandResult result;
        result.status = cli::RunCli(arguments, host);
        result.output = output.Text();
        result.errors = err.str();
        return result;
    }
};

// A server that stops answering (every process of it stopped, as a hung machine or a path that
// forwards nothing would) just as the first of two units ends, and answers again only once the
// station has told both units' ends: the first unit waits in the spool, the other one, still
// being written, ends as soon as it does with a record file, and so does the station, whose
// thread never waits for the server either; then both units reach the database. (A unit kept
// under the console's lock while the server was waited for would hold every other run at its
// next progress report.)
TEST_F(StationDatabaseTest, AServerThatStopsAnsweringHoldsNoOtherUnit) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration duration) {
        return std::chrono::duration<double>(duration).count();
    };
    const std::vector<std::string> arguments{
        "--simulate", "station", image_,           "--once", "--parallel", "2",
        "--record",   "",        "--station-name", "west",   "--spool",    dir_.File("west.jsonl")};
    const auto with = [&](const std::string& record) {
        std::vector<std::string> given = arguments;
        given[7] = record;
        return given;
    };

    Clock::time_point secondEnded;
    Clock::time_point started = Clock::now();
    {
        TwoEscStation station;
        station.unitEnded = [&](int ended) {
            secondEnded = ended == 2 ? Clock::now() : secondEnded;
        };
        const auto file = station.Run(with(dir_.File("file.jsonl")));
        EXPECT_EQ(file.status, 0) << file.errors;
    }
    const auto alone = secondEnded - started;
    const auto aloneInAll = Clock::now() - started;

    TwoEscStation station;
    std::atomic<bool> paused = false;
    station.unitEnded = [&](int ended) {
        if (ended == 1) {
            server_.Pause();  // before the station keeps the first unit
            paused = true;
        } else {
            secondEnded = Clock::now();
        }
    };
    std::thread resume([&] {
        station.output.WaitFor({"PASS ZE0000000001", "PASS ZE0000000002"}, 60s);
        server_.Resume();
    });
    started = Clock::now();
    const auto database = station.Run(with(Uri()));
    const auto inAll = Clock::now() - started;
    resume.join();
    EXPECT_TRUE(paused);
    EXPECT_EQ(database.status, 0) << database.errors;
    EXPECT_LT(secondEnded - started, alone + 1s)
        << "the second unit took " << seconds(secondEnded - started) << " s, alone "
        << seconds(alone) << " s";
    EXPECT_LT(inAll, aloneInAll + 1s)
        << "the station took " << seconds(inAll) << " s, alone " << seconds(aloneInAll) << " s";

    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u) << database.errors;
    EXPECT_EQ(rows[0][1], "ZE0000000001");
    EXPECT_EQ(rows[1][1], "ZE0000000002");
    EXPECT_TRUE(SpoolIds(dir_.File("west.jsonl")).empty());
    EXPECT_EQ(database.errors.find(kPassword), std::string::npos) << database.errors;
}

void ReplaceInFile(const std::string& path, const std::string& text, const std::string& by) {
    std::string content;
    {
        std::ifstream file(path, std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(file), {});
    }
    ASSERT_NE(content.find(text), std::string::npos) << text << " not in " << path;
    for (std::size_t at = content.find(text); at != std::string::npos;
         at = content.find(text, at + by.size())) {
        content.replace(at, text.size(), by);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A station with nothing to write: it only sends what its spool holds.
std::vector<std::string> DrainOnly(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"--simulate-fault", "esc-absent", "--simulate-fault", "charger-locked"});
    return arguments;
}

SpooledUnit SpoolUnit(const std::string& serial, const std::string& time = "2025-03-07T14:02:11Z") {
    UnitRecord record;
    record.time = time;
    record.host = "line2";
    record.station = "west";
    record.serial = serial;
    record.passed = true;
    record.message = "Upgrade completion!";
    return {NewUnitId(), record};
}

// A spool edited by hand: a line that lost a byte, a unit whose time the calendar does not have,
// a unit the table's own check refuses. Each is kept aside and said, with its line or its unit
// id and serial number, and every other unit, before and after them, reaches the database.
TEST_F(StationDatabaseTest, WhatCannotGoToTheDatabaseIsSetAsideAndTheRestFlows) {
    {
        const DatabaseAddress address(Uri());
        std::unique_ptr<DatabaseSession> session;
        std::string reason;
        ASSERT_EQ(DatabaseSession::Connect(address, session, reason),
                  DatabaseSession::Reach::Connected)
            << reason;
        bool lost = false;
        ASSERT_EQ(UnitTable::Prepare(*session, lost), std::nullopt);
    }
    server_.Sql(database_,
                "ALTER TABLE quillmar_units ADD CONSTRAINT serial_form CHECK (serial "
                "NOT LIKE 'BAD%')");
    const SpooledUnit first = SpoolUnit("ZC1");
    const SpooledUnit lateTime = SpoolUnit("ZC3", "2025-02-30T25:61:00Z");
    const SpooledUnit badSerial = SpoolUnit("BAD4");
    std::vector<SpooledUnit> later;
    for (int i = 5; i < 20; ++i) {
        later.push_back(SpoolUnit("ZC" + std::to_string(i)));
    }
    std::string broken = SpoolLine(SpoolUnit("ZC2"));
    broken.erase(broken.find(":"), 1);
    const std::string spool = dir_.File("west.jsonl");
    {
        std::ofstream lines(spool);
        lines << SpoolLine(first) << "\n"
              << broken << "\n"
              << SpoolLine(lateTime) << "\n"
              << SpoolLine(badSerial) << "\n";
        for (const SpooledUnit& unit : later) {
            lines << SpoolLine(unit) << "\n";
        }
    }

    CliProcess cli(Station("west", DrainOnly({"--once", "--spool", spool})));
    EXPECT_EQ(cli.Wait(60s), 0) << cli.Errors();

    std::set<std::string> expected{first.id};
    for (const SpooledUnit& unit : later) {
        expected.insert(unit.id);
    }
    EXPECT_EQ(Ids(Rows()), expected) << cli.Errors();
    const std::string resend = "(correct it there, then quillmar-cli record resend " + spool + ")";
    for (const std::string& said : {
             "record: the spool " + spool +
                 ": line 2 is not a unit (not JSON); it is kept as it "
                 "was in " +
                 spool + ".unreadable " + resend,
             "record: the unit " + lateTime.id +
                 " (S/N ZC3) in the spool cannot go to the "
                 "database: the time \"2025-02-30T25:61:00Z\" is not a UTC time as the record "
                 "writes "
                 "it (2025-03-07T14:02:11Z); it is set aside in " +
                 spool + ".refused " + resend,
             "record: the database " + database_ + " on " + server_.SocketFolder() +
                 " port 5432 as station refused the unit " + badSerial.id +
                 " (S/N BAD4) (new row for relation \"quillmar_units\" violates check constraint "
                 "\"serial_form\"); it is set aside in " +
                 spool + ".refused " + resend,
         }) {
        EXPECT_NE(cli.Errors().find(said), std::string::npos) << said << "\n" << cli.Errors();
    }
    EXPECT_NE(cli.Errors().find("record: 2 units set aside wait in " + spool + ".refused"),
              std::string::npos)
        << cli.Errors();

    std::ifstream unreadable(spool + ".unreadable");
    std::string header;
    std::string kept;
    ASSERT_TRUE(std::getline(unreadable, header) && std::getline(unreadable, kept));
    EXPECT_TRUE(header.starts_with("# line 2 of " + spool + ", kept ")) << header;
    EXPECT_EQ(kept, broken);
    EXPECT_EQ(SpoolIds(spool + ".refused"), (std::vector<std::string>{lateTime.id, badSerial.id}));
    EXPECT_TRUE(SpoolIds(spool).empty());
    ExpectNoPassword(cli);

    // The line repaired and the table's check dropped, the units go back, but for the one whose
    // time is still impossible, which stays where it is, named.
    ReplaceInFile(spool + ".unreadable", broken, SpoolLine(SpoolUnit("ZC2")));
    server_.Sql(database_, "ALTER TABLE quillmar_units DROP CONSTRAINT serial_form");
    const auto partly = RunProgram({QUILLMAR_CLI_PATH, "record", "resend", spool});
    EXPECT_EQ(partly.status, 1) << partly.errors;
    EXPECT_EQ(partly.output, "put 2 units back in the spool " + spool +
                                 "; the next station started with it sends them\n");
    EXPECT_NE(partly.errors.find("stays set aside: " + spool +
                                 ".refused line 1: the time \"2025-02-30T25:61:00Z\" is not a "
                                 "UTC time"),
              std::string::npos)
        << partly.errors;
    EXPECT_FALSE(std::filesystem::exists(spool + ".unreadable"));
    ReplaceInFile(spool + ".refused", "2025-02-30T25:61:00Z", "2025-03-07T14:05:00Z");
    const auto rest = RunProgram({QUILLMAR_CLI_PATH, "record", "resend", spool});
    EXPECT_EQ(rest.status, 0) << rest.errors;
    EXPECT_FALSE(std::filesystem::exists(spool + ".refused"));

    CliProcess again(Station("west", DrainOnly({"--once", "--spool", spool})));
    EXPECT_EQ(again.Wait(60s), 0) << again.Errors();
    EXPECT_EQ(Rows().size(), expected.size() + 3) << again.Errors();
    for (const SpooledUnit* unit : {&lateTime, &badSerial}) {
        EXPECT_EQ(Ids(Rows()).count(unit->id), 1u) << unit->record.serial;
    }
    EXPECT_TRUE(SpoolIds(spool).empty());
}

// A backlog of a few thousand units, the station killed (SIGKILL) at twenty points of its
// drain and started again each time, once stopped with Ctrl+C on the way: every unit is in the
// table once, none is lost, and the spool ends empty. The table's trigger makes each row take a
// millisecond, so that the drain lasts long enough to be cut at many points: while it connects,
// during a round trip, between a commit and its mark in the spool.
TEST_F(StationDatabaseTest, AStationKilledAnywhereInADrainLosesNoUnit) {
    {
        const DatabaseAddress address(Uri());
        std::unique_ptr<DatabaseSession> session;
        std::string reason;
        ASSERT_EQ(DatabaseSession::Connect(address, session, reason),
                  DatabaseSession::Reach::Connected)
            << reason;
        bool lost = false;
        ASSERT_EQ(UnitTable::Prepare(*session, lost), std::nullopt);
    }
    server_.Sql(database_, R"(
CREATE FUNCTION slow_row() RETURNS trigger LANGUAGE plpgsql AS
$$ BEGIN PERFORM pg_sleep(0.001); RETURN NEW; END $$;
CREATE TRIGGER slow_row BEFORE INSERT ON quillmar_units FOR EACH ROW EXECUTE FUNCTION slow_row())");
    const std::string spool = dir_.File("west.jsonl");
    std::set<std::string> ids;
    {
        std::ofstream lines(spool);
        for (int i = 0; i < 5000; ++i) {
            const SpooledUnit unit = SpoolUnit("ZC" + std::to_string(i));
            ids.insert(unit.id);
            lines << SpoolLine(unit) << "\n";
        }
    }
    const auto count = [this] {
        return std::stoul(
            server_.Sql(database_, "SELECT count(*) FROM quillmar_units").at(0).at(0));
    };
    std::size_t cutMidway = 0;
    for (int point = 0; point < 20; ++point) {
        CliProcess cli(Station("west", DrainOnly({"--spool", spool})));
        ASSERT_TRUE(cli.WaitForErrors("wait in the spool", 30s)) << cli.Errors();
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + (point * 7919) % 260));
        if (point == 10) {
            const auto asked = std::chrono::steady_clock::now();
            cli.Signal(SIGINT);
            EXPECT_EQ(cli.Wait(30s), 0) << cli.Errors();
            EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << "Ctrl+C ends at once";
            EXPECT_NE(cli.Errors().find(" units stay in the spool; the next station started "
                                        "with it sends them"),
                      std::string::npos)
                << cli.Errors();
        } else {
            cli.Signal(SIGKILL);
            EXPECT_EQ(cli.Wait(30s), -1);
        }
        const std::size_t rows = count();
        ASSERT_LE(rows, ids.size());
        cutMidway += rows < ids.size() ? 1 : 0;
    }
    EXPECT_GE(cutMidway, 15u) << "most cuts came before the drain's end";

    CliProcess last(Station("west", DrainOnly({"--spool", spool})));
    ASSERT_TRUE(last.WaitForErrors("record: every unit is in the database", 60s)) << last.Errors();
    last.Signal(SIGINT);
    EXPECT_EQ(last.Wait(30s), 0) << last.Errors();
    EXPECT_EQ(Ids(Rows()), ids);
    EXPECT_EQ(Rows().size(), ids.size());
    EXPECT_TRUE(SpoolIds(spool).empty());
    EXPECT_FALSE(std::filesystem::exists(spool + ".refused"));
    EXPECT_FALSE(std::filesystem::exists(spool + ".unreadable"));
}

struct StopCase {
    const char* name;
    int signal;
    int status;  // -1: ended by the signal

    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class StationStoppedWithUnitsWaitingTest : public StationDatabaseTest,
                                           public ::testing::WithParamInterface<StopCase> {};

// A station that starts with the database away and is killed (or stopped with Ctrl+C) while
// its units wait: they stay in the spool, and the next station started with it sends them
// before its own, each once.
TEST_P(StationStoppedWithUnitsWaitingTest, TheNextStationSendsThem) {
    const std::string spool = dir_.File("west.jsonl");
    server_.Stop();
    std::vector<std::string> waiting;
    {
        CliProcess cli(Station("west", {"--spool", spool}));
        ASSERT_TRUE(cli.WaitForErrors("record: 1 unit waiting for the database", 60s))
            << cli.Errors();
        cli.Signal(GetParam().signal);
        EXPECT_EQ(cli.Wait(30s), GetParam().status) << cli.Errors();
        if (GetParam().signal == SIGINT) {
            EXPECT_NE(cli.Errors().find("record: 1 unit stays in the spool; the next station "
                                        "started with it sends them"),
                      std::string::npos)
                << cli.Errors();
        }
        ExpectNoPassword(cli);
        waiting = SpoolIds(spool);
        ASSERT_EQ(waiting.size(), 1u);
    }

    server_.Start();
    CliProcess next(Station("west", {"--once", "--spool", spool}));
    EXPECT_EQ(next.Wait(60s), 0) << next.Errors();
    EXPECT_NE(next.Errors().find("record: 1 unit of an earlier run waits in the spool"),
              std::string::npos)
        << next.Errors();
    // The earlier run's unit first, then this run's own.
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::vector<std::string>({rows[0][3]}), waiting);
    EXPECT_EQ(Ids(rows).size(), 2u);
    EXPECT_TRUE(SpoolIds(spool).empty());
}

INSTANTIATE_TEST_SUITE_P(Stops, StationStoppedWithUnitsWaitingTest,
                         ::testing::Values(StopCase{"killed", SIGKILL, -1},
                                           StopCase{"interrupted", SIGINT, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

// A server that answers and refuses the station (its password, its database, the table) stops
// it before any device is written, naming the server and the reason, never the password.
TEST_F(StationDatabaseTest, ARefusedConnectionStopsTheStationBeforeAnyDevice) {
    // A database the reader may connect to and read, but not add to: the table made by its
    // owner, and no right to make tables of its own.
    const std::string readOnly = database_ + "_ro";
    server_.Sql("postgres", "CREATE DATABASE " + readOnly);
    {
        const DatabaseAddress owner(
            server_.Uri(PostgresServer::kSuperuser, PostgresServer::kSuperuserPassword, readOnly));
        std::unique_ptr<DatabaseSession> session;
        std::string reason;
        ASSERT_EQ(DatabaseSession::Connect(owner, session, reason),
                  DatabaseSession::Reach::Connected)
            << reason;
        bool lost = false;
        ASSERT_EQ(UnitTable::Prepare(*session, lost), std::nullopt);
    }
    server_.Sql(readOnly, "GRANT SELECT ON quillmar_units TO reader");
    const std::string noTable = database_ + "_empty";
    server_.Sql("postgres", "CREATE DATABASE " + noTable);
    // One where it may add rows, but make no temporary table to send them through.
    const std::string noTemporary = database_ + "_notemp";
    server_.Sql("postgres", "CREATE DATABASE " + noTemporary);
    {
        const DatabaseAddress owner(server_.Uri(PostgresServer::kSuperuser,
                                                PostgresServer::kSuperuserPassword, noTemporary));
        std::unique_ptr<DatabaseSession> session;
        std::string reason;
        ASSERT_EQ(DatabaseSession::Connect(owner, session, reason),
                  DatabaseSession::Reach::Connected)
            << reason;
        bool lost = false;
        ASSERT_EQ(UnitTable::Prepare(*session, lost), std::nullopt);
    }
    server_.Sql(noTemporary, "GRANT SELECT, INSERT ON quillmar_units TO reader");
    server_.Sql(noTemporary, "REVOKE TEMPORARY ON DATABASE " + noTemporary + " FROM PUBLIC");

    const std::string folder = server_.SocketFolder();
    const struct {
        const char* name;
        std::string uri;
        std::string said;
    } cases[] = {
        {"wrong password", Uri("station", "not-the-" + std::string(kPassword)),
         "cannot record in the database " + database_ + " on " + folder +
             " port 5432 as station: connection to server on socket \"" + folder +
             "/.s.PGSQL.5432\" failed: password authentication failed for user \"station\""},
        {"missing database", Uri("station", kPassword, "no_such_units"),
         "cannot record in the database no_such_units on " + folder +
             " port 5432 as station: connection to server on socket \"" + folder +
             "/.s.PGSQL.5432\" failed: database \"no_such_units\" does not exist"},
        {"no table, no right to make it", Uri("reader", kPassword, noTable),
         "cannot record in the database " + noTable + " on " + folder +
             " port 5432 as reader: cannot make the table quillmar_units: permission denied for "
             "schema public"},
        {"no right to add rows", Uri("reader", kPassword, readOnly),
         "cannot record in the database " + readOnly + " on " + folder +
             " port 5432 as reader: the role reader may not add rows to the table "
             "quillmar_units"},
        {"no right to make a temporary table", Uri("reader", kPassword, noTemporary),
         "cannot record in the database " + noTemporary + " on " + folder +
             " port 5432 as reader: the role reader may not make temporary tables, which units "
             "go through on their way to the table quillmar_units (GRANT TEMPORARY ON DATABASE " +
             noTemporary + " TO reader)"},
    };
    for (const auto& c : cases) {
        CliProcess cli(Station("west", {"--spool", dir_.File("west.jsonl")}, c.uri));
        EXPECT_EQ(cli.Wait(30s), 1) << c.name;
        EXPECT_EQ(cli.Output(), "") << c.name;
        EXPECT_EQ(cli.Errors(), "quillmar-cli: " + c.said + "\n") << c.name;
        ExpectNoPassword(cli);
    }
    EXPECT_TRUE(SpoolIds(dir_.File("west.jsonl")).empty());
}

UnitRecord RunRecord(const std::string& time, const std::string& station, const std::string& serial,
                     bool passed, bool charger) {
    UnitRecord record;
    record.time = time;
    record.host = "line2-" + station;
    record.station = station;
    record.toolVersion = "2.6.0";
    record.serial = serial;
    record.port = charger ? "HID1" : "/dev/ttyACM0";
    record.type = charger ? "Tarvo Zentaris Charger" : "Tarvo ESC Zentaris 60A";
    record.image = charger ? "charger.bin" : "esc.bin";
    record.imageSha256 = std::string(64, charger ? 'a' : 'b');
    record.imageVersion = charger ? "V2.31" : "";
    record.imageType = "Zentaris";
    record.passed = passed;
    record.message = passed ? "Upgrade completion!" : "Error communication.\n2";
    record.detail = passed ? "" : "block 37:\t\x1b[2J no reply \\ \r";
    record.seconds = passed ? 10.58 : 1.5;
    record.attempts = passed ? 1 : 7;
    record.phase = passed ? "completion" : "data";
    record.blocks = 4096;
    record.blocksSent = passed ? 4096 : 37;
    record.partialImage = !passed;
    return record;
}

// report over the database counts in SQL what report over a file counts line by line: the
// same units, in the same order, give the same text and the same JSON, whatever is asked.
TEST_F(StationDatabaseTest, ReportOverTheDatabaseMatchesReportOverAFile) {
    const std::vector<UnitRecord> runs{
        RunRecord("2025-03-06T23:59:59Z", "west", "ZC1", false, true),
        RunRecord("2025-03-07T08:00:00Z", "west", "ZC1", true, true),
        RunRecord("2025-03-07T08:00:00Z", "east", "ZC2", true, true),
        RunRecord("2025-03-07T09:00:00Z", "east", "ZE3", false, false),
        RunRecord("2025-03-07T09:30:00Z", "east", "", true, false),
        RunRecord("2025-03-07T10:00:00Z", "west", "", false, false),
        RunRecord("2025-03-07T11:00:00Z", "west", "ZE3", false, false),
    };
    const std::string file = dir_.File("units.jsonl");
    {
        std::ofstream lines(file);
        for (const UnitRecord& run : runs) {
            lines << RecordLine(run) << "\n";
        }
    }
    {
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
        ASSERT_TRUE(UnitTable::Insert(*session, units).ok);
    }

    const std::vector<std::vector<std::string>> optionSets{{},
                                                           {"--since", "2025-03-07"},
                                                           {"--since", "2025-03-07T08:30"},
                                                           {"--station", "east"},
                                                           {"--since", "2025-03-08"}};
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
            const auto fromFile = report(file);
            const auto fromDatabase = report(Uri());
            const std::string asked =
                (json ? "--json " : "") +
                (options.empty() ? std::string() : options[0] + " " + options[1]);
            EXPECT_EQ(fromFile.status, 0) << asked << ": " << fromFile.errors;
            EXPECT_EQ(fromDatabase.status, 0) << asked << ": " << fromDatabase.errors;
            EXPECT_EQ(fromDatabase.errors, "") << asked;
            EXPECT_EQ(fromDatabase.output, fromFile.output) << asked;
        }
    }
    // What both say, worked out by hand: ZC1 failed then passed, ZE3 failed twice, two units
    // without a serial number, one of each result.
    const auto text = RunProgram({QUILLMAR_CLI_PATH, "report", Uri()});
    EXPECT_TRUE(
        text.output.starts_with("units: 3 passed, 2 failed; first-pass yield 40.0 % (2 of "
                                "5)\nruns: 3 passed, 4 failed\n"))
        << text.output;
    EXPECT_NE(text.output.find("by station:\n  east: 2 passed, 1 failed\n  west: 1 passed, 3 "
                               "failed\n"),
              std::string::npos)
        << text.output;
    EXPECT_EQ(text.output.find(kPassword), std::string::npos);
    const auto east = RunProgram({QUILLMAR_CLI_PATH, "report", Uri(), "--station", "east"});
    EXPECT_TRUE(east.output.starts_with(
        "units: 2 passed, 1 failed; first-pass yield 66.7 % (2 of 3)\nruns: 2 passed, 1 failed\n"))
        << east.output;
    // A name the record does not hold is said, with the names it holds, and fails.
    const auto nosuch = RunProgram({QUILLMAR_CLI_PATH, "report", Uri(), "--station", "nosuch"});
    EXPECT_EQ(nosuch.status, 1);
    EXPECT_NE(nosuch.errors.find("the record holds no station nosuch; it holds east, west"),
              std::string::npos)
        << nosuch.errors;
}

}  // namespace
}  // namespace quillmar
