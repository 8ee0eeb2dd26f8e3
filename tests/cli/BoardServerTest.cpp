// The browser board's server as a hostile neighbour on the line's network meets it: requests
// that are not ones, or name their host twice, or never end; more connections than it takes;
// event streams nobody reads. Each is ended quickly, and a screen that asks properly is
// answered all the while. Also the server's /metrics, read by the Prometheus client's parser.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BoardServer.h"
#include "CliContext.h"
#include "StationBoard.h"
#include "platform/VirtualClock.h"
#include "production/UnitTally.h"
#include "support/RawHttp.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace quillmar::cli {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::GetRequest;
using testing::RawConnection;
using testing::StatusOf;

class BoardServerTest : public ::testing::Test {
protected:
    void Serve(const BoardLimits& limits = {}, const std::string& address = "127.0.0.1") {
        server_ = std::make_unique<BoardServer>(board_, BoardAddress{address, 0}, limits);
        host_ = "127.0.0.1:" + std::to_string(server_->Port());
    }
    int Port() const { return server_->Port(); }

    // Whether a screen that asks properly now is answered with the page, and within a second.
    bool NewScreenIsAnswered() {
        const auto start = Clock::now();
        RawConnection screen(Port());
        screen.Send(GetRequest("/", host_));
        const std::string& answer = screen.Read(1000ms, "</html>");
        return StatusOf(answer) == 200 && answer.find("</html>") != std::string::npos &&
               Clock::now() - start < 1s;
    }

    VirtualClock clock_;
    StationBoard board_{clock_, "line2-east", StationBoard::Image{.name = "esc.bin"}};
    std::unique_ptr<BoardServer> server_;
    std::string host_;
};

// A request the board does not serve is answered with what is wrong and its connection closed
// at once, whatever it is; one that is no request at all is closed without an answer.
TEST_F(BoardServerTest, ARefusedRequestIsAnsweredAndItsConnectionClosedAtOnce) {
    Serve();
    const std::string host = "Host: " + host_ + "\r\n";
    std::string manyHeaders;
    for (int i = 0; i < 80; ++i) {
        manyHeaders += "X-Line-" + std::to_string(i) + ": 1\r\n";
    }
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"host twice, the board's first",
         "GET /state HTTP/1.1\r\n" + host + "Host: board.example\r\n\r\n", 400},
        {"host twice, another first",
         "GET /state HTTP/1.1\r\nHost: board.example\r\n" + host + "\r\n", 400},
        {"host twice, both the board's", "GET /state HTTP/1.1\r\n" + host + host + "\r\n", 400},
        {"HTTP/1.1 without a host", "GET /state HTTP/1.1\r\n\r\n", 400},
        {"a header line without a colon", "GET / HTTP/1.1\r\n" + host + "NoColon\r\n\r\n", 400},
        {"more header lines than taken", "GET / HTTP/1.1\r\n" + host + manyHeaders + "\r\n", 431},
        {"headers larger than taken",
         "GET / HTTP/1.1\r\n" + host + "X-Filler: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"a target longer than taken",
         "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
        {"an HTTP version nobody speaks", "GET / HTTP/7.0\r\n" + host + "\r\n", 505},
        {"a method that writes, with a body to come",
         "POST /state HTTP/1.1\r\n" + host + "Content-Length: 100000000\r\n\r\n{", 405},
        {"another site's host name", GetRequest("/state", "board.example"), 421},
        {"no request line at all", "GARBAGE\r\n\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection client(Port());
        const auto start = Clock::now();
        ASSERT_TRUE(client.Send(c.request));
        const std::string& answer = client.Read(2000ms);
        EXPECT_EQ(StatusOf(answer), c.status) << answer.substr(0, 200);
        EXPECT_TRUE(client.Closed()) << "the connection was left open";
        EXPECT_LT(Clock::now() - start, 1s);
    }
}

// A port another server holds, or an address not this machine's, is said before the station
// goes on.
TEST_F(BoardServerTest, APortTakenOrAnAddressElsewhereIsRefused) {
    Serve();
    for (const BoardAddress& address :
         {BoardAddress{"127.0.0.1", Port()}, BoardAddress{"203.0.113.7", 0}}) {
        SCOPED_TRACE(address.host);
        try {
            BoardServer second(board_, address);
            ADD_FAILURE() << "served twice";
        } catch (const CommandFailure& failure) {
            EXPECT_NE(std::string(failure.what()).find("the port is taken or the address"),
                      std::string::npos)
                << failure.what();
        }
    }
    EXPECT_TRUE(NewScreenIsAnswered()) << "the first server stopped";
}

// A request served keeps its connection for the next one, as a browser expects.
TEST_F(BoardServerTest, AServedRequestKeepsItsConnection) {
    Serve();
    RawConnection browser(Port());
    for (const char* path : {"/state", "/metrics", "/"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(
            browser.Send("HEAD " + std::string(path) + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n"));
        const std::string answer = (browser.Read(1000ms, "\r\n\r\n"), browser.Take());
        EXPECT_EQ(StatusOf(answer), 200) << answer;
        EXPECT_EQ(answer.find("Connection: close"), std::string::npos) << answer;
        EXPECT_FALSE(browser.Closed());
    }
}

// A connection that has sent no whole request when its time is up is closed, whether it sends
// nothing, trickles a request a byte at a time (which keeps it from ever looking idle), or sat
// idle after its answer; a screen is answered meanwhile.
TEST_F(BoardServerTest, AConnectionWithoutAWholeRequestInTimeIsClosed) {
    Serve(BoardLimits{.requestSeconds = 1});
    RawConnection silent(Port(), "127.0.1.1");
    RawConnection trickling(Port(), "127.0.1.2");
    RawConnection idle(Port(), "127.0.1.3");
    ASSERT_TRUE(trickling.Send("GET / HTTP/1.1\r\n"));
    ASSERT_TRUE(idle.Send("HEAD /state HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n"));
    idle.Read(1000ms, "\r\n\r\n");
    ASSERT_EQ(StatusOf(idle.Take()), 200);

    const auto start = Clock::now();
    struct Watched {
        const char* name;
        RawConnection& connection;
        std::optional<Clock::duration> closedAfter;
    } watched[] = {{"silent", silent, {}}, {"trickling", trickling, {}}, {"idle", idle, {}}};
    bool screenAnswered = false;
    while (Clock::now() - start < 4s) {
        trickling.Send("X");
        for (Watched& w : watched) {
            if (!w.closedAfter && w.connection.Closed()) {
                w.closedAfter = Clock::now() - start;
            }
        }
        if (!screenAnswered && Clock::now() - start > 300ms) {
            screenAnswered = NewScreenIsAnswered();
            ASSERT_TRUE(screenAnswered);
        }
        std::this_thread::sleep_for(50ms);
    }
    for (const Watched& w : watched) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(w.closedAfter.has_value()) << "still open after 4 s";
        EXPECT_GT(*w.closedAfter, 700ms);
        EXPECT_LT(*w.closedAfter, 2500ms);
    }
}

// One over the connections of an address is closed as it comes; one over all of them waits
// until a connection ends, and is then served.
TEST_F(BoardServerTest, AConnectionOverTheLimitsIsClosedOrWaitsItsTurn) {
    Serve(BoardLimits{.connections = 6, .connectionsPerAddress = 3});
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(Port(), "127.0.2.1"));
    }
    std::this_thread::sleep_for(200ms);
    RawConnection fourth(Port(), "127.0.2.1");
    fourth.Send(GetRequest("/", host_));
    EXPECT_EQ(fourth.Read(1000ms), "");
    EXPECT_TRUE(fourth.Closed()) << "a fourth from one address";

    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(Port(), "127.0.2.2"));
    }
    std::this_thread::sleep_for(200ms);
    RawConnection seventh(Port(), "127.0.2.3");
    seventh.Send(GetRequest("/", host_));
    EXPECT_EQ(seventh.Read(500ms), "") << "a seventh in all";
    for (const auto& connection : held) {
        EXPECT_FALSE(connection->Closed());
    }
    held.erase(held.begin());
    EXPECT_EQ(StatusOf(seventh.Read(1000ms, "</html>")), 200);
}

std::size_t ThreadsOfThisProcess() {
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

std::size_t FilesOfThisProcess() {
    const auto files = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(files), end(files)));
}

// An event stream gets the state at once and then each change. Fifty streams whose readers
// never read hold no thread and lock nobody out; once what they were sent fills their
// connections they are closed, while a reader that reads keeps its stream.
TEST_F(BoardServerTest, EventStreamsNobodyReadsHoldNoThreadAndAreClosedOnceFull) {
    Serve(BoardLimits{.stalledSeconds = 1});
    RawConnection reader(Port());
    ASSERT_TRUE(reader.Send(GetRequest("/events", host_)));
    reader.Read(2000ms, "}\n\n");
    const std::string first = reader.Take();
    const std::size_t data = first.find("data: ");
    ASSERT_NE(data, std::string::npos) << first;
    const nlohmann::json state =
        nlohmann::json::parse(first.substr(data + 6, first.find('\n', data) - data - 6));
    EXPECT_EQ(state.at("station"), "line2-east");
    board_.Note("the second event");
    EXPECT_NE(reader.Read(2000ms, "the second event").find("the second event"), std::string::npos);
    reader.Take();

    const std::size_t threads = ThreadsOfThisProcess();
    const std::size_t files = FilesOfThisProcess();
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 1; i <= 50; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(Port(), "127.0.3." + std::to_string(i),
                                                          /*receiveBuffer=*/1024));
        ASSERT_TRUE(stalled.back()->Send(GetRequest("/events", host_)));
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ThreadsOfThisProcess(), threads);
    const std::size_t filesWithStalled = FilesOfThisProcess();
    EXPECT_GE(filesWithStalled, files + 100) << "the server took the fifty streams";
    EXPECT_TRUE(NewScreenIsAnswered());

    // Changes of some size, as a long run of notes would make them.
    const auto start = Clock::now();
    int change = 0;
    while (FilesOfThisProcess() > filesWithStalled - 50 && Clock::now() - start < 15s) {
        board_.Note(std::string(32 * 1024, 'n') + std::to_string(++change));
        for (const auto end = Clock::now() + 200ms; Clock::now() < end;) {
            reader.Read(20ms);
            reader.Take();
        }
    }
    EXPECT_LE(FilesOfThisProcess(), filesWithStalled - 50)
        << "the server still holds streams nobody reads after " << change << " changes";
    board_.Note("the last event");
    EXPECT_NE(reader.Read(2000ms, "the last event").find("the last event"), std::string::npos);
    EXPECT_TRUE(NewScreenIsAnswered());
}

// A page closed or loaded again gives its stream's connection back within moments, even with
// nothing new to send it: one address may open many more streams, one after the other, than it
// may hold at once.
TEST_F(BoardServerTest, AStreamWhoseReaderHasGoneGivesItsConnectionBack) {
    Serve(BoardLimits{.connectionsPerAddress = 2});
    for (int page = 0; page < 10; ++page) {
        SCOPED_TRACE(page);
        bool streamed = false;
        for (const auto end = Clock::now() + 1s; !streamed && Clock::now() < end;) {
            RawConnection events(Port());
            events.Send(GetRequest("/events", host_));
            streamed = events.Read(1000ms, "}\n\n").find("data: {") != std::string::npos;
        }
        EXPECT_TRUE(streamed);
    }
}

UnitRecord UnitRun(const std::string& serial, const std::string& slot, bool passed) {
    UnitRecord unit;
    unit.serial = serial;
    unit.slot = slot;
    unit.station = "line2-east";
    unit.passed = passed;
    return unit;
}

// /metrics, read by the Prometheus client's parser, tells per slot the units by their latest
// run and the runs, as the record's tally counts them; slot names that the format must escape
// come through whole.
TEST_F(BoardServerTest, MetricsReadByAPrometheusParserTellTheRecordsCounts) {
    Serve();
    const std::vector<UnitRecord> record = {
        UnitRun("ZC1", "A1", false),     UnitRun("ZC1", "A1", true),  // written again: a pass
        UnitRun("ZC2", "B\"2\\", false), UnitRun("ZC3", "C\n3", true),
        UnitRun("ZC4", "A1", true),      UnitRun("ZC5", "B\"2\\", false),
    };
    UnitTally runs(false);
    std::map<std::string, UnitTally> bySlot;
    for (const UnitRecord& unit : record) {
        board_.Ended(unit);
        runs.Add(unit);
        bySlot.try_emplace(unit.slot, false).first->second.Add(unit);
    }
    board_.RecordWaiting(3);
    clock_.Advance(90 * 1000);

    httplib::Client client("127.0.0.1", Port());
    const auto page = client.Get("/metrics");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    testing::TempDir dir;
    std::ofstream(dir.File("metrics.txt"), std::ios::binary) << page->body;
    const auto parsed = testing::RunProgram({"/usr/bin/python3",
                                             QUILLMAR_SOURCE_DIR "/tests/cli/metrics-samples.py",
                                             dir.File("metrics.txt")});
    ASSERT_EQ(parsed.status, 0) << parsed.errors << page->body;

    std::map<std::string, double> samples;  // "name slot result" or "name"
    for (const auto& sample : nlohmann::json::parse(parsed.output)) {
        const auto& labels = sample.at("labels");
        EXPECT_EQ(labels.at("station"), "line2-east");
        std::string key = sample.at("name");
        if (labels.contains("slot")) {
            key += " " + labels.at("slot").get<std::string>() + " " +
                   labels.at("result").get<std::string>();
        }
        samples[key] = sample.at("value");
    }
    for (const auto& [slot, tally] : bySlot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(samples.at("quillmar_units " + slot + " passed"), tally.Units().passed);
        EXPECT_EQ(samples.at("quillmar_units " + slot + " failed"), tally.Units().failed);
        EXPECT_EQ(samples.at("quillmar_units " + slot + " refused"), 0);
        EXPECT_EQ(samples.at("quillmar_runs_total " + slot + " passed"),
                  runs.BySlot().at(slot).passed);
        EXPECT_EQ(samples.at("quillmar_runs_total " + slot + " failed"),
                  runs.BySlot().at(slot).failed);
    }
    EXPECT_EQ(samples.size(), 3 * 3 * 2 + 3);
    EXPECT_EQ(samples.at("quillmar_runs_in_progress"), 0);
    EXPECT_EQ(samples.at("quillmar_record_units_waiting"), 3);
    EXPECT_EQ(samples.at("quillmar_uptime_seconds"), 90);
}

// Listening on every address, the board tells the machine's own addresses, each of which
// answers with the page, and says that the loopback's Host check is not made there.
TEST_F(BoardServerTest, OnEveryAddressTheBannerTellsAddressesThatAnswer) {
    for (const char* everywhere : {"0.0.0.0", "::"}) {
        SCOPED_TRACE(everywhere);
        Serve({}, everywhere);
        const std::vector<std::string> banner = server_->Banner();
        ASSERT_GE(banner.size(), 2u);
        EXPECT_NE(banner[0].find("port " + std::to_string(Port())), std::string::npos);
        EXPECT_NE(banner[0].find("loopback-only Host check"), std::string::npos) << banner[0];
        bool v6 = false;
        for (std::size_t i = 1; i < banner.size(); ++i) {
            std::smatch url;
            ASSERT_TRUE(std::regex_match(banner[i], url,
                                         std::regex(R"(board: http://(\[?([^\]/]+)\]?):(\d+)/)")))
                << banner[i];
            const std::string host = url[2].str();
            EXPECT_NE(host, "127.0.0.1");
            EXPECT_NE(host, "::1");
            v6 = v6 || host.find(':') != std::string::npos;
            httplib::Client screen(host, Port());
            screen.set_connection_timeout(2);
            const auto page = screen.Get("/");
            ASSERT_TRUE(page) << banner[i];
            EXPECT_EQ(page->status, 200) << banner[i];
        }
        if (std::string(everywhere) == "0.0.0.0") {
            EXPECT_FALSE(v6) << "an IPv4 board told an IPv6 address";
        }
        server_.reset();
    }
}

}  // namespace
}  // namespace quillmar::cli
