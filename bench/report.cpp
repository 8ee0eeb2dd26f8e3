// `quillmar-cli report` over a large station record, as a process of its own: its time and its
// peak resident memory, which must stay bounded (64 MB) whatever the record's size.
//
// The record is made once in a temporary folder: one line per run, a unit of its own for every
// serial number; one unit in ten fails its first run and passes the second, one in twenty fails
// for good. QUILLMAR_BENCH_RECORD_MB sets its size (1024 unless set).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "production/UnitRecord.h"

extern char** environ;

namespace quillmar {
namespace {

constexpr double kPeakTargetMb = 64;

std::uint64_t RecordBytes() {
    const char* megabytes = std::getenv("QUILLMAR_BENCH_RECORD_MB");
    return (megabytes != nullptr ? std::strtoull(megabytes, nullptr, 10) : 1024) << 20;
}

UnitRecord Run(std::uint64_t unit, bool passed) {
    UnitRecord record;
    record.time = "2025-03-07T14:02:11Z";
    record.host = "line2";
    record.toolVersion = "2.6.0";
    char serial[16] = {};
    std::snprintf(serial, sizeof serial, "ZC%010llu", static_cast<unsigned long long>(unit));
    record.serial = serial;
    record.port = "HID1";
    record.type = unit % 3 == 0 ? "Tarvo ESC Zentaris 60A" : "Tarvo Zentaris Charger";
    record.image = "charger.bin";
    record.imageSha256 = std::string(64, 'a');
    record.imageVersion = "V2.31";
    record.imageType = "Zentaris Charger";
    record.passed = passed;
    record.message = passed ? "Upgrade completion! (10.58 Sec)" : "Error communication.\n2";
    record.detail = passed ? "" : "attempt 2/2, HID1: start packet: no reply within 1000 ms";
    record.seconds = 11.12;
    record.attempts = 1;
    record.phase = passed ? "completion" : "start";
    record.blocks = 8184;
    record.blocksSent = passed ? 8184 : 0;
    return record;
}

// The record's path; made on the first call.
const std::string& Record() {
    static const std::string path = [] {
        char folder[] = "/tmp/quillmar-bench-report-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        const std::string file = std::string(folder) + "/units.jsonl";
        std::ofstream out(file, std::ios::binary);
        const std::uint64_t size = RecordBytes();
        for (std::uint64_t unit = 0, written = 0; written < size; ++unit) {
            const bool retried = unit % 10 == 1;
            const bool lost = unit % 20 == 7;
            const bool runs[2] = {retried ? false : !lost, true};
            for (int run = 0; run < (retried ? 2 : 1); ++run) {
                const std::string line = RecordLine(Run(unit, runs[run])) + "\n";
                out << line;
                written += line.size();
            }
        }
        return file;
    }();
    return path;
}

void ReportOverALargeRecord(benchmark::State& state) {
    const std::string& record = Record();
    double peakMb = 0;
    for (auto _ : state) {
        std::string program = QUILLMAR_CLI_PATH;
        std::string command = "report";
        char* argv[] = {program.data(), command.data(), const_cast<char*>(record.c_str()),
                        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start quillmar-cli");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("quillmar-cli report failed");
            break;
        }
        peakMb = std::max(peakMb, static_cast<double>(usage.ru_maxrss) / 1024);
    }
    const double recordMb = static_cast<double>(std::filesystem::file_size(record)) / (1 << 20);
    state.counters["record_MB"] = recordMb;
    state.counters["peak_MB"] = peakMb;
    state.counters["MB_per_s"] =
        benchmark::Counter(recordMb * 2, benchmark::Counter::kIsIterationInvariantRate);
    if (peakMb > kPeakTargetMb) {
        state.SkipWithError("peak memory above 64 MB");
    }
}
BENCHMARK(ReportOverALargeRecord)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace quillmar

BENCHMARK_MAIN();
