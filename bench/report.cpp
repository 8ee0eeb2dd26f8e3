// `quillmar-cli report` over a large station record, as a process of its own, against a reader
// of the same record on simdjson's on-demand API that reads the same fields and counts the
// runs passed and failed, measured in the same run: the time of both, the report's
// time in units of the reference's (target: 2 at most), and the peak resident memory of both.
//
// The record is made once in a temporary folder: one line per run, a unit of its own for every
// serial number; one unit in ten fails its first run and passes the second, one in twenty fails
// for good. QUILLMAR_BENCH_RECORD_MB sets its size (1024 unless set).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "production/UnitRecord.h"

extern char** environ;

namespace quillmar {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTimesTarget = 2;

std::uint64_t RecordBytes() {
    const char* megabytes = std::getenv("QUILLMAR_BENCH_RECORD_MB");
    return (megabytes != nullptr ? std::strtoull(megabytes, nullptr, 10) : 1024) << 20;
}

UnitRecord Run(std::uint64_t unit, bool passed) {
    UnitRecord record;
    record.time = "2025-03-07T14:02:11Z";
    record.host = "line2";
    record.station = unit % 4 == 0 ? "line2-west" : "line2-east";
    record.toolVersion = "2.6.0";
    char serial[16] = {};
    std::snprintf(serial, sizeof serial, "ZC%010llu", static_cast<unsigned long long>(unit));
    record.serial = serial;
    record.port = "HID1";
    record.location = "1-2." + std::to_string(unit % 8 + 1);
    record.slot = "A" + std::to_string(unit % 8 + 1);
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
        // Gigabytes are not left behind: the folder goes when the program ends.
        static std::string made = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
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

struct RunCounts {
    long long passed = 0;
    long long failed = 0;
    long long fieldBytes = 0;  // of the fields read, so that none is left unread
};

// The reference: the record read a megabyte at a time, each line walked with simdjson's
// on-demand API, the fields the report counts by read (time, result, serial number, station,
// host, slot, type, image, its version and SHA-256, message and phase), and the runs passed
// and failed counted, each field's text taken. No tally, no per-unit state, no output: the
// floor of reading the record through simdjson.
RunCounts ReadWithSimdjson(const std::string& path) {
    constexpr std::size_t kReadBytes = 1 << 20;
    std::vector<char> buffer(64 * 1024 + kReadBytes + simdjson::SIMDJSON_PADDING);
    simdjson::ondemand::parser parser;
    RunCounts runs;
    const int file = ::open(path.c_str(), O_RDONLY);
    std::size_t held = 0;
    for (;;) {
        const ssize_t got = ::read(file, buffer.data() + held, kReadBytes);
        if (got <= 0) {
            break;
        }
        const char* start = buffer.data();
        const char* const end = buffer.data() + held + got;
        for (;;) {
            const auto* newline = static_cast<const char*>(
                std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
            if (newline == nullptr) {
                break;
            }
            simdjson::ondemand::document document;
            simdjson::ondemand::object object;
            const std::size_t length = static_cast<std::size_t>(newline - start);
            if (parser.iterate(simdjson::padded_string_view(
                                   start, length,
                                   static_cast<std::size_t>(buffer.data() + buffer.size() - start)))
                        .get(document) == simdjson::SUCCESS &&
                document.get_object().get(object) == simdjson::SUCCESS) {
                std::string_view values[12];
                std::size_t count = 0;
                bool passed = false;
                for (auto entry : object) {
                    simdjson::ondemand::field field;
                    std::string_view key;
                    if (std::move(entry).get(field) != simdjson::SUCCESS ||
                        field.unescaped_key().get(key) != simdjson::SUCCESS) {
                        break;
                    }
                    static const std::string_view wanted[] = {
                        "time",  "serial",       "station",     "host",    "slot", "type",
                        "image", "imageVersion", "imageSha256", "message", "phase"};
                    if (key == "result") {
                        std::string_view result;
                        if (field.value().get_string().get(result) == simdjson::SUCCESS) {
                            passed = result == "pass";
                        }
                    } else if (std::find(std::begin(wanted), std::end(wanted), key) !=
                                   std::end(wanted) &&
                               count < std::size(values)) {
                        if (field.value().get_string().get(values[count]) == simdjson::SUCCESS) {
                            ++count;
                        }
                    }
                }
                ++(passed ? runs.passed : runs.failed);
                for (std::size_t i = 0; i < count; ++i) {
                    runs.fieldBytes += values[i].size();
                }
            }
            start = newline + 1;
        }
        held = static_cast<std::size_t>(end - start);
        std::memmove(buffer.data(), start, held);
    }
    ::close(file);
    return runs;
}

struct Measured {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

Measured Child(const std::function<int()>& body) {
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body());
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return {std::chrono::duration<double>(Clock::now() - start).count(),
            static_cast<double>(usage.ru_maxrss) / 1024,
            WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// The runs line of the report's output: "runs: 3 passed, 2 failed".
RunCounts ReportedRuns(const std::string& output) {
    std::ifstream text(output);
    RunCounts runs;
    for (std::string line; std::getline(text, line);) {
        if (std::sscanf(line.c_str(), "runs: %lld passed, %lld failed", &runs.passed,
                        &runs.failed) == 2) {
            break;
        }
    }
    return runs;
}

constexpr const char* kReferenceMode = "--read-with-simdjson";

void ReportAgainstASimdjsonReader(benchmark::State& state) {
    const std::string& record = Record();
    const std::string output = record + ".report";
    double reportSeconds = 0;
    double referenceSeconds = 0;
    double reportPeakMb = 0;
    double referencePeakMb = 0;
    for (auto _ : state) {
        const Measured report = Child([&] {
            std::string program = QUILLMAR_CLI_PATH;
            std::string command = "report";
            char* argv[] = {program.data(), command.data(), const_cast<char*>(record.c_str()),
                            nullptr};
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::execve(program.c_str(), argv, environ);
            return 127;
        });
        RunCounts reference;
        int ends[2] = {-1, -1};
        if (::pipe(ends) != 0) {
            state.SkipWithError("cannot make a pipe");
            break;
        }
        // A process of its own started afresh, so that its peak memory is its own.
        const Measured read = Child([&] {
            std::string self = "/proc/self/exe";
            std::string mode = kReferenceMode;
            std::string pipe = std::to_string(ends[1]);
            char* argv[] = {self.data(), mode.data(), const_cast<char*>(record.c_str()),
                            pipe.data(), nullptr};
            ::execve(self.c_str(), argv, environ);
            return 127;
        });
        ::close(ends[1]);
        const bool counted = ::read(ends[0], &reference, sizeof reference) == sizeof reference;
        ::close(ends[0]);
        if (!report.ok || !read.ok || !counted) {
            state.SkipWithError("a reader failed");
            break;
        }
        const RunCounts reported = ReportedRuns(output);
        if (reported.passed != reference.passed || reported.failed != reference.failed) {
            state.SkipWithError("the report and the reference count other runs");
            break;
        }
        reportSeconds += report.seconds;
        referenceSeconds += read.seconds;
        reportPeakMb = std::max(reportPeakMb, report.peakMb);
        referencePeakMb = std::max(referencePeakMb, read.peakMb);
    }
    std::filesystem::remove(output);
    const double recordMb = static_cast<double>(std::filesystem::file_size(record)) / (1 << 20);
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["record_MB"] = recordMb;
    state.counters["report_s"] = reportSeconds / iterations;
    state.counters["reference_s"] = referenceSeconds / iterations;
    state.counters["times_reference"] = reportSeconds / referenceSeconds;
    state.counters["report_MB_per_s"] = recordMb * iterations / reportSeconds;
    state.counters["report_peak_MB"] = reportPeakMb;
    state.counters["reference_peak_MB"] = referencePeakMb;
    state.SetLabel(reportSeconds <= kTimesTarget * referenceSeconds
                       ? "within the target"
                       : "ABOVE THE TARGET of twice the reference's time");
}
BENCHMARK(ReportAgainstASimdjsonReader)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quillmar

// `--read-with-simdjson RECORD FD`: the reference alone, its counts written to FD.
int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == quillmar::kReferenceMode) {
        const quillmar::RunCounts counted = quillmar::ReadWithSimdjson(argv[2]);
        const int out = std::atoi(argv[3]);
        return ::write(out, &counted, sizeof counted) == sizeof counted ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
