// The line's board (quillmar-cli line --board) with 20 stations writing and browsers watching,
// against a PostgreSQL server of the benchmark's own: each station a small generator of units
// that go through the station's real record (its spool and its sender, its row in the stations'
// table with its beats), each browser a reader of the board's event stream.
//
// Figures: the reads of the record the board made (its /metrics) per committed unit and per
// notice of a change, for 1 browser and for 30 (target: at most one read per batch of notices,
// whatever the number of browsers; a read is one read-only transaction); and the time from a
// unit's commit (its sender has marked it sent) to the page (the first event that counts it, at
// each browser), median and max, and from the unit's end (Keep) as well. Nothing timed is
// asserted. QUILLMAR_BENCH_LINE_SECONDS sets how long the stations write (20 s unless given).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "record/DatabaseAddress.h"
#include "record/DatabaseRecordSink.h"
#include "record/DatabaseSession.h"
#include "record/LineListener.h"
#include "record/PostgresServer.h"
#include "record/StationTable.h"
#include "record/UnitTable.h"

extern char** environ;

namespace quillmar {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kStations = 20;
constexpr const char* kPassword = "bench-line-secret";
// A unit at each station every 100 to 300 ms: about 100 a second on the line.
constexpr int kLeastGapMs = 100;
constexpr int kMostGapMs = 300;

testing::PostgresServer& Server() {
    static testing::PostgresServer server;
    static const bool role = (server.AddRole("station", kPassword), true);
    (void)role;
    return server;
}

std::chrono::seconds Duration() {
    const char* seconds = std::getenv("QUILLMAR_BENCH_LINE_SECONDS");
    return std::chrono::seconds(seconds != nullptr ? std::max(1, std::atoi(seconds)) : 20);
}

std::string StationName(int index) {
    return "station-" + std::string(index < 9 ? "0" : "") + std::to_string(index + 1);
}

UnitRecord Unit(const std::string& station, int number) {
    UnitRecord unit;
    unit.time = UtcTimestamp(std::chrono::system_clock::now());
    unit.host = station;
    unit.station = station;
    unit.toolVersion = "2.6.0";
    unit.serial = station + "-" + std::to_string(number);
    unit.port = "HID1";
    unit.location = "1-1.1";
    unit.slot = "A1";
    unit.type = "Tarvo Zentaris Charger";
    unit.image = "charger.bin";
    unit.imageSha256 = std::string(64, 'a');
    unit.imageVersion = "V2.31";
    unit.imageType = "Zentaris Charger";
    unit.passed = true;
    unit.message = "Upgrade completion! (10.58 Sec)";
    unit.seconds = 11.12;
    unit.attempts = 1;
    unit.phase = "completion";
    unit.blocks = 8184;
    unit.blocksSent = 8184;
    return unit;
}

// quillmar-cli line URI --board 0, its standard error (in the file `errors`) read until it
// names its address.
class BoardProcess {
public:
    BoardProcess(const std::string& uri, const std::string& errors) {
        const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0) {
            return;
        }
        std::string program = QUILLMAR_CLI_PATH;
        std::vector<std::string> arguments{program, "line",    uri,         "--board",
                                           "0",     "--since", "2000-01-01"};
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(file, STDERR_FILENO);
            ::execve(program.c_str(), argv.data(), environ);
            ::_exit(127);
        }
        ::close(file);
        const std::regex banner("board: http://127\\.0\\.0\\.1:([0-9]+)/");
        for (const auto until = Clock::now() + 20s; Clock::now() < until && port_ == 0;) {
            std::this_thread::sleep_for(50ms);
            std::ifstream said(errors);
            const std::string text((std::istreambuf_iterator<char>(said)),
                                   std::istreambuf_iterator<char>());
            std::smatch found;
            if (std::regex_search(text, found, banner)) {
                port_ = std::stoi(found[1].str());
            }
        }
    }
    ~BoardProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGINT);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    int Port() const { return port_; }

    // quillmar_line_reads_total of its /metrics; -1 when it cannot be read.
    long long Reads() const {
        httplib::Client client("127.0.0.1", port_);
        const auto page = client.Get("/metrics");
        if (!page || page->status != 200) {
            return -1;
        }
        std::smatch found;
        if (!std::regex_search(page->body, found,
                               std::regex("\nquillmar_line_reads_total ([0-9]+)"))) {
            return -1;
        }
        return std::stoll(found[1].str());
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A station: its record's sink, fed a unit at a time; when each unit ended and when its
// sender had it committed.
struct Station {
    std::string name;
    std::unique_ptr<DatabaseRecordSink> sink;
    std::vector<Clock::time_point> ended;      // by unit number, from 1 (index 0 unused)
    std::vector<Clock::time_point> committed;  // the same
};

// A browser on /events: for each station, when the page first counted each of its units.
struct Browser {
    std::map<std::string, std::vector<Clock::time_point>> shown;  // by unit number, from 1
    std::thread thread;
    std::atomic<bool> connected{false};
};

void WatchEvents(int port, Browser& browser, const std::atomic<bool>& stop) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    std::string pending;
    const auto received = [&](const char* data, std::size_t length) {
        const auto now = Clock::now();
        browser.connected = true;
        pending.append(data, length);
        for (std::size_t end = pending.find("\n\n"); end != std::string::npos;
             end = pending.find("\n\n")) {
            const std::string event = pending.substr(0, end);
            pending.erase(0, end + 2);
            if (!event.starts_with("data: ")) {
                continue;  // a keep-alive
            }
            const nlohmann::json state = nlohmann::json::parse(event.substr(6), nullptr, false);
            if (!state.is_object() || !state.contains("stations")) {
                continue;
            }
            for (const auto& station : state["stations"]) {
                const int units = station["units"]["passed"].get<int>();
                auto& shown = browser.shown[station["station"].get<std::string>()];
                while (static_cast<int>(shown.size()) <= units) {
                    shown.push_back(now);
                }
            }
        }
        return !stop.load();
    };
    client.Get("/events", httplib::Headers{{"Accept", "text/event-stream"}}, received);
}

double Percentile(std::vector<double>& values, double share) {
    if (values.empty()) {
        return 0;
    }
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

void LineBoard(benchmark::State& state) {
    const int browsers = static_cast<int>(state.range(0));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("quillmar-bench-line-" + std::to_string(::getpid()) + "-" + std::to_string(browsers));
    std::filesystem::create_directories(folder);
    const std::string database = "line_" + std::to_string(browsers);
    for (auto _ : state) {
        Server().Sql("postgres", "CREATE DATABASE " + database + " OWNER station");
        const std::string uri = Server().Uri("station", kPassword, database);
        const DatabaseAddress address(uri);
        {
            // The tables are there before the board first looks, as on a line that has run.
            std::unique_ptr<DatabaseSession> session;
            std::string reason;
            bool lost = false;
            if (DatabaseSession::Connect(address, session, reason) !=
                    DatabaseSession::Reach::Connected ||
                UnitTable::Prepare(*session, lost) || StationTable::Prepare(*session, lost)) {
                state.SkipWithError("cannot make the record's tables");
                return;
            }
        }
        BoardProcess board(uri, (folder / "board.txt").string());
        if (board.Port() == 0) {
            state.SkipWithError("the line's board did not start");
            return;
        }

        // What the stations announce, as the board hears it.
        std::atomic<bool> stop{false};
        std::atomic<long long> changeNotices{0};
        std::atomic<long long> beatNotices{0};
        std::thread listening([&] {
            LineListener listener(address);
            std::string reason;
            if (!listener.Open(reason)) {
                return;
            }
            while (!stop) {
                std::vector<std::string> payloads;
                if (!listener.Wait(100ms, payloads, reason)) {
                    return;
                }
                for (const std::string& payload : payloads) {
                    ++(payload.starts_with(StationTable::kBeatPrefix) ? beatNotices
                                                                      : changeNotices);
                }
            }
        });

        std::vector<Browser> pages(static_cast<std::size_t>(browsers));
        for (Browser& page : pages) {
            page.thread = std::thread([&] { WatchEvents(board.Port(), page, stop); });
        }
        std::this_thread::sleep_for(1s);  // the board's first read, the pages' first state
        if (!std::all_of(pages.begin(), pages.end(),
                         [](const Browser& page) { return page.connected.load(); })) {
            stop = true;
            state.SkipWithError("a page did not get the board's state");
        }

        std::vector<Station> stations(kStations);
        for (int i = 0; i < kStations; ++i) {
            Station& station = stations[static_cast<std::size_t>(i)];
            station.name = StationName(i);
            station.sink = std::make_unique<DatabaseRecordSink>(
                uri, (folder / (station.name + ".jsonl")).string());
            if (auto failed = station.sink->Open()) {
                state.SkipWithError(failed->c_str());
                stop = true;
                break;
            }
            station.sink->KeepStationRow(StationRow{.station = station.name,
                                                    .host = station.name,
                                                    .toolVersion = "2.6.0",
                                                    .image = "charger.bin",
                                                    .imageVersion = "V2.31",
                                                    .imageSha256 = std::string(64, 'a'),
                                                    .startedAt = "2025-03-07T06:00:00Z"});
        }
        std::this_thread::sleep_for(500ms);  // their rows written and read
        const long long readsBefore = board.Reads();
        const long long changesBefore = changeNotices;

        const auto until = Clock::now() + Duration();
        std::vector<std::thread> writing;
        for (int i = 0; i < kStations; ++i) {
            writing.emplace_back([&, i] {
                Station& station = stations[static_cast<std::size_t>(i)];
                std::mt19937 random(static_cast<unsigned>(i + 1));
                std::uniform_int_distribution<int> gap(kLeastGapMs, kMostGapMs);
                station.ended.push_back({});
                station.committed.push_back({});
                for (int number = 1; !stop && Clock::now() < until; ++number) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
                    station.ended.push_back(Clock::now());
                    if (station.sink->Keep(Unit(station.name, number))) {
                        return;
                    }
                    while (station.sink->Waiting() > 0) {
                        std::this_thread::sleep_for(200us);
                    }
                    station.committed.push_back(Clock::now());
                }
            });
        }
        for (std::thread& thread : writing) {
            thread.join();
        }
        std::this_thread::sleep_for(2s);  // the last units' way to the pages
        const long long reads = board.Reads() - readsBefore;
        const long long changes = changeNotices - changesBefore;
        stop = true;
        for (Station& station : stations) {
            if (!station.sink) {
                continue;
            }
            station.sink->SetStationState(StationMode::Ended);
            station.sink->Close(5s);
        }
        listening.join();
        for (Browser& page : pages) {
            page.thread.join();
        }

        long long units = 0;
        long long missed = 0;
        std::vector<double> fromCommit;
        std::vector<double> fromEnd;
        for (const Station& station : stations) {
            const std::size_t count = station.committed.empty() ? 0 : station.committed.size() - 1;
            units += static_cast<long long>(count);
            for (const Browser& page : pages) {
                const auto found = page.shown.find(station.name);
                for (std::size_t n = 1; n <= count; ++n) {
                    if (found == page.shown.end() || found->second.size() <= n) {
                        ++missed;
                        continue;
                    }
                    const auto shown = found->second[n];
                    fromCommit.push_back(
                        std::chrono::duration<double, std::milli>(shown - station.committed[n])
                            .count());
                    fromEnd.push_back(
                        std::chrono::duration<double, std::milli>(shown - station.ended[n])
                            .count());
                }
            }
        }
        if (units == 0 || missed > 0) {
            state.SkipWithError("units committed did not reach every page");
        }
        const auto perUnit = [units](long long count) {
            return units > 0 ? static_cast<double>(count) / static_cast<double>(units) : 0.0;
        };
        state.counters["units"] = static_cast<double>(units);
        state.counters["units_per_s"] =
            static_cast<double>(units) / std::chrono::duration<double>(Duration()).count();
        state.counters["reads"] = static_cast<double>(reads);
        state.counters["reads_per_unit"] = perUnit(reads);
        state.counters["change_notices"] = static_cast<double>(changes);
        state.counters["reads_per_notice"] =
            changes > 0 ? static_cast<double>(reads) / static_cast<double>(changes) : 0.0;
        state.counters["beats"] = static_cast<double>(beatNotices.load());
        state.counters["commit_to_page_median_ms"] = Percentile(fromCommit, 0.5);
        state.counters["commit_to_page_max_ms"] = Percentile(fromCommit, 1.0);
        state.counters["end_to_page_median_ms"] = Percentile(fromEnd, 0.5);
        state.counters["end_to_page_max_ms"] = Percentile(fromEnd, 1.0);
        state.counters["missed"] = static_cast<double>(missed);
        state.SetIterationTime(std::chrono::duration<double>(Duration()).count());
        stations.clear();
        Server().Sql("postgres", "DROP DATABASE " + database + " WITH (FORCE)");
    }
    std::filesystem::remove_all(folder);
}

BENCHMARK(LineBoard)
    ->ArgName("browsers")
    ->Arg(1)
    ->Arg(30)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quillmar

BENCHMARK_MAIN();
