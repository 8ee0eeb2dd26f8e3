// A station whose browser board a hostile neighbour on the line's network attacks in every way
// at once while a unit is written: header floods, slow requests, event streams nobody reads,
// a crowd of idle connections and malformed requests. The station's memory stays near where
// it was, a new screen gets the board within a second, and the unit's run takes its time.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/CliProcess.h"
#include "support/RawHttp.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::CliProcess;
using testing::GetRequest;
using testing::RawConnection;
using testing::StatusOf;

// What the station may grow by while it is attacked.
constexpr long kMemoryAllowance = 32L * 1024 * 1024;
// Under AddressSanitizer the station holds on to what it frees for a while, to catch a use
// after it: its memory then tells nothing of the board's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryTells = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryTells = false;
#else
constexpr bool kMemoryTells = true;
#endif
#else
constexpr bool kMemoryTells = true;
#endif
// The board's own limits this test leans on.
constexpr auto kRequestTime = 5s;

// The seconds the record gives the simulated ESC's run; nullopt when it did not pass.
std::optional<double> EscRunSeconds(const std::string& record) {
    std::ifstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json unit = nlohmann::json::parse(line);
        if (unit.at("serial") == "ZE2409000042" && unit.at("result") == "pass") {
            return unit.at("seconds").get<double>();
        }
    }
    return std::nullopt;
}

// Each kind of attack in a thread of its own, from addresses of its own, until stopped; what
// each saw of the server is kept for the test to look at.
class Neighbour {
public:
    Neighbour(int port, std::string host) : port_(port), host_(std::move(host)) {
        attacks_.emplace_back([this] { FloodHeaders(); });
        attacks_.emplace_back([this] { SendSlowly(); });
        attacks_.emplace_back([this] { OpenStreamsAndNeverRead(); });
        attacks_.emplace_back([this] { Crowd(); });
        attacks_.emplace_back([this] { SendMalformed(); });
    }
    ~Neighbour() { Stop(); }

    void Stop() {
        stop_ = true;
        for (std::thread& attack : attacks_) {
            if (attack.joinable()) {
                attack.join();
            }
        }
    }

    struct Seen {
        int floodsCut = 0;
        std::size_t largestFlood = 0;  // bytes a flood got into the connection before its end
        int slowCut = 0;
        Clock::duration longestSlow{};
        int streamsOpen = 0;
        int crowdCut = 0;
        int malformedSent = 0;
        std::vector<std::string> malformedWrong;  // what came back otherwise than expected
    };
    // After Stop().
    const Seen& Saw() const { return seen_; }

private:
    static std::string Address(int group, int member) {
        return "127.0." + std::to_string(group) + "." + std::to_string(member);
    }

    // Six connections that send header lines without end, under a host name not the board's.
    void FloodHeaders() {
        const std::string lines = [] {
            std::string text;
            while (text.size() < 64 * 1024) {
                text += "X-Filler: " + std::string(1000, 'a') + "\r\n";
            }
            return text;
        }();
        struct Flood {
            std::unique_ptr<RawConnection> connection;
            std::size_t sent = 0;
        };
        std::vector<Flood> floods(6);
        while (!stop_) {
            for (std::size_t i = 0; i < floods.size(); ++i) {
                Flood& flood = floods[i];
                if (!flood.connection) {
                    flood.connection = std::make_unique<RawConnection>(
                        port_, Address(10, static_cast<int>(i + 1)));
                    flood.sent = 0;
                    flood.connection->Send("GET / HTTP/1.1\r\nHost: board.example\r\n");
                }
                if (flood.connection->Send(lines, 20ms)) {
                    flood.sent += lines.size();
                } else if (flood.connection->Closed()) {
                    seen_.largestFlood = std::max(seen_.largestFlood, flood.sent);
                    ++seen_.floodsCut;
                    flood.connection.reset();
                }
            }
        }
    }

    // Forty connections that each send a request a byte at a time, half a second apart.
    void SendSlowly() {
        struct Slow {
            std::unique_ptr<RawConnection> connection;
            Clock::time_point since;
        };
        std::vector<Slow> slow(40);
        while (!stop_) {
            for (std::size_t i = 0; i < slow.size(); ++i) {
                Slow& one = slow[i];
                if (!one.connection) {
                    one.connection = std::make_unique<RawConnection>(
                        port_, Address(11, static_cast<int>(i % 4 + 1)));
                    one.since = Clock::now();
                    one.connection->Send("GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Slow: ");
                } else if (one.connection->Closed() || !one.connection->Send("a", 0ms)) {
                    seen_.longestSlow = std::max(seen_.longestSlow, Clock::now() - one.since);
                    ++seen_.slowCut;
                    one.connection.reset();
                }
            }
            std::this_thread::sleep_for(500ms);
        }
    }

    // Fifty event streams whose readers take nothing, with small receive buffers that fill.
    void OpenStreamsAndNeverRead() {
        std::vector<std::unique_ptr<RawConnection>> streams;
        for (int i = 1; i <= 50; ++i) {
            streams.push_back(std::make_unique<RawConnection>(port_, Address(12, i), 1024));
            if (streams.back()->Send(GetRequest("/events", host_))) {
                ++seen_.streamsOpen;
            }
        }
        while (!stop_) {
            std::this_thread::sleep_for(100ms);
        }
    }

    // Two hundred connections that connect and say nothing, each again once it is closed.
    void Crowd() {
        std::vector<std::unique_ptr<RawConnection>> crowd(200);
        while (!stop_) {
            for (std::size_t i = 0; i < crowd.size(); ++i) {
                if (crowd[i] && crowd[i]->Closed()) {
                    ++seen_.crowdCut;
                    crowd[i].reset();
                }
                if (!crowd[i]) {
                    crowd[i] = std::make_unique<RawConnection>(
                        port_,
                        Address(13 + static_cast<int>(i / 100), static_cast<int>(i % 100 + 1)));
                }
            }
            std::this_thread::sleep_for(500ms);
        }
    }

    // Requests that are not ones, one after the other: each must be answered as it should be
    // and closed at once.
    void SendMalformed() {
        const std::string host = "Host: " + host_ + "\r\n";
        const struct {
            std::string request;
            int status;
        } cases[] = {
            {"GET /state HTTP/1.1\r\n" + host + "Host: board.example\r\n\r\n", 400},
            {"GET /state HTTP/1.1\r\nHost: board.example\r\n" + host + "\r\n", 400},
            {"GET / HTTP/1.1\r\n" + host + "NoColon\r\n\r\n", 400},
            {"GET / HTTP/7.0\r\n" + host + "\r\n", 505},
            {"GET /" + std::string(40000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
            {"GARBAGE\r\n\r\n", 0},
        };
        while (!stop_) {
            for (const auto& c : cases) {
                RawConnection client(port_, Address(15, 1));
                const auto start = Clock::now();
                client.Send(c.request);
                const std::string& answer = client.Read(2000ms);
                ++seen_.malformedSent;
                if (StatusOf(answer) != c.status || !client.Closed() || Clock::now() - start > 1s) {
                    seen_.malformedWrong.push_back(std::to_string(StatusOf(answer)) + " for " +
                                                   c.request.substr(0, 40));
                }
            }
        }
    }

    const int port_;
    const std::string host_;
    std::atomic<bool> stop_ = false;
    Seen seen_;
    std::vector<std::thread> attacks_;
};

// What a browser that opens the board fetches, each on a connection of its own, up to the
// first event; how long it took, or nullopt when something did not come whole.
std::optional<Clock::duration> NewScreen(int port, const std::string& host) {
    const auto start = Clock::now();
    for (const char* path : {"/", "/board.js", "/board.css", "/state"}) {
        RawConnection screen(port);
        screen.Send("GET " + std::string(path) + " HTTP/1.1\r\nHost: " + host +
                    "\r\nConnection: close\r\n\r\n");
        const std::string& answer = screen.Read(2000ms);
        if (StatusOf(answer) != 200 || !screen.Closed()) {
            return std::nullopt;
        }
    }
    RawConnection events(port);
    events.Send(GetRequest("/events", host));
    if (events.Read(2000ms, "}\n\n").find("data: {") == std::string::npos) {
        return std::nullopt;
    }
    return Clock::now() - start;
}

TEST(BoardUnderAttackTest, TheStationHoldsThroughEveryAttackAtOnce) {
    testing::TempDir dir;
    const std::string image = dir.File("esc.bin");
    ASSERT_EQ(testing::PackBenchEscImage(dir.File("body.raw"), image).status, 0);

    // The ESC's run on a station left alone, to compare with.
    {
        CliProcess alone(
            {"--simulate", "station", image, "--once", "--record", dir.File("alone.jsonl")});
        alone.Wait(60s);
    }
    const std::optional<double> aloneSeconds = EscRunSeconds(dir.File("alone.jsonl"));
    ASSERT_TRUE(aloneSeconds.has_value());

    CliProcess station(
        {"--simulate", "station", image, "--record", dir.File("units.jsonl"), "--board", "0"});
    ASSERT_TRUE(station.WaitForErrors("waiting for devices", 20s)) << station.Errors();
    std::smatch found;
    const std::string banner = station.Errors();
    ASSERT_TRUE(
        std::regex_search(banner, found, std::regex("board: http://127\\.0\\.0\\.1:([0-9]+)/")))
        << banner;
    const int port = std::stoi(found[1].str());
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const long baseline = testing::ResidentBytes(station.Pid());
    ASSERT_GT(baseline, 0);

    Neighbour neighbour(port, host);
    long mostMemory = baseline;
    Clock::duration slowestScreen{};
    int screens = 0;
    std::vector<std::string> screenFailures;
    // Long enough for the unit to end and for slow requests to be cut and come again.
    const auto start = Clock::now();
    while (Clock::now() - start < 3 * kRequestTime ||
           station.Output().find("PASS ZE2409000042") == std::string::npos) {
        ASSERT_LT(Clock::now() - start, 60s) << "the unit did not end: " << station.Errors();
        mostMemory = std::max(mostMemory, testing::ResidentBytes(station.Pid()));
        if (const auto took = NewScreen(port, host)) {
            slowestScreen = std::max(slowestScreen, *took);
        } else {
            screenFailures.push_back("at " + std::to_string((Clock::now() - start) / 1ms) + " ms");
        }
        ++screens;
        station.WaitForOutput("\x01", 200ms);  // reads what the station says meanwhile
    }
    neighbour.Stop();
    const long memoryAfter = testing::ResidentBytes(station.Pid());
    station.Signal(SIGINT);
    EXPECT_EQ(station.Wait(30s), 0) << station.Errors();

    const Neighbour::Seen& seen = neighbour.Saw();
    if (kMemoryTells) {
        EXPECT_LT(mostMemory - baseline, kMemoryAllowance)
            << "from " << baseline / 1024 << " KiB to " << mostMemory / 1024 << " KiB";
        EXPECT_LT(memoryAfter - baseline, kMemoryAllowance);
    }
    EXPECT_TRUE(screenFailures.empty())
        << screenFailures.size() << " of " << screens << " screens got no whole board, first "
        << screenFailures.front();
    EXPECT_LT(slowestScreen, 1s) << "the slowest of " << screens << " screens took "
                                 << slowestScreen / 1ms << " ms";
    const std::optional<double> attackedSeconds = EscRunSeconds(dir.File("units.jsonl"));
    ASSERT_TRUE(attackedSeconds.has_value());
    EXPECT_LT(*attackedSeconds, *aloneSeconds * 1.25 + 1) << "alone: " << *aloneSeconds << " s";

    EXPECT_GT(seen.floodsCut, 6);
    EXPECT_LT(seen.largestFlood, 16u * 1024 * 1024) << "a flood went on being read";
    EXPECT_GE(seen.slowCut, 40);
    EXPECT_LT(seen.longestSlow, kRequestTime + 2s);
    EXPECT_EQ(seen.streamsOpen, 50);
    EXPECT_GE(seen.crowdCut, 200);
    EXPECT_GT(seen.malformedSent, 20);
    EXPECT_TRUE(seen.malformedWrong.empty())
        << seen.malformedWrong.size() << ", first " << seen.malformedWrong.front();
}

}  // namespace
}  // namespace quillmar
