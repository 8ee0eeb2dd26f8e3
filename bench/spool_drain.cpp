// A station's spool with a backlog (the units of a shift the database missed) drained into a
// PostgreSQL server of the benchmark's own, against a plain COPY of the same rows into the same
// table in the same run: the time of each and its peak resident memory. Targets: the drain
// within 3 times the COPY, and under 64 MB at a million units.
//
// Each side runs in a process of its own, forked from a parent that holds no rows, so that
// its peak memory is its own. QUILLMAR_BENCH_SPOOL_UNITS sets a size of its own to run.
#include <benchmark/benchmark.h>

#include <libpq-fe.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "record/DatabaseAddress.h"
#include "record/DatabaseRecordSink.h"
#include "record/DatabaseSession.h"
#include "record/PostgresServer.h"
#include "record/UnitSpool.h"
#include "record/UnitTable.h"

namespace quillmar {
namespace {

constexpr double kPeakTargetMb = 64;
constexpr double kTimeTarget = 3;
constexpr const char* kPassword = "bench-secret";

// The unit of number `n`: one in ten failed, with a detail; every id its own.
SpooledUnit BenchUnit(std::uint64_t n) {
    SpooledUnit unit;
    char id[40] = {};
    std::snprintf(id, sizeof id, "%08llx-0000-4000-8000-%012llx",
                  static_cast<unsigned long long>(n >> 20),
                  static_cast<unsigned long long>(n & 0xfffffffffffULL));
    unit.id = id;
    UnitRecord& record = unit.record;
    record.time = "2025-03-07T14:02:11Z";
    record.host = "line2";
    record.station = "line2-west";
    record.toolVersion = "2.6.0";
    char serial[16] = {};
    std::snprintf(serial, sizeof serial, "ZC%010llu", static_cast<unsigned long long>(n));
    record.serial = serial;
    record.port = "HID1";
    record.location = "1-1.1";
    record.slot = "A1";
    record.type = "Tarvo Zentaris Charger";
    record.image = "charger.bin";
    record.imageSha256 = std::string(64, 'a');
    record.imageVersion = "V2.31";
    record.imageType = "Zentaris Charger";
    record.passed = n % 10 != 0;
    record.message = record.passed ? "Upgrade completion! (10.58 Sec)" : "Error communication.\n2";
    record.detail = record.passed ? "" : "attempt 2/2, HID1: start packet: no reply within 1000 ms";
    record.seconds = 11.12;
    record.attempts = 1;
    record.phase = record.passed ? "completion" : "start";
    record.blocks = 8184;
    record.blocksSent = record.passed ? 8184 : 0;
    return unit;
}

// The unit as a row of COPY's text form, without the drain's code.
std::string CopyRow(const SpooledUnit& unit) {
    const UnitRecord& r = unit.record;
    std::string row;
    const auto text = [&row](const std::string& value, char after = '\t') {
        for (const char c : value) {
            row += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        row += after;
    };
    text(unit.id);
    text(r.station);
    text(r.host);
    text(r.time);
    text(r.toolVersion);
    text(r.serial);
    text(r.port);
    text(r.type);
    text(r.image);
    text(r.imageSha256);
    text(r.imageVersion);
    text(r.imageType);
    row += r.passed ? "t\t" : "f\t";
    text(r.message);
    text(r.detail);
    row += "11.12\t1\t";
    text(r.phase);
    row += std::to_string(r.blocksSent) + "\t" + std::to_string(r.blocks) + "\tf\t";
    text(r.location);
    text(r.slot, '\n');
    return row;
}

testing::PostgresServer& Server() {
    static testing::PostgresServer server;
    static const bool role = (server.AddRole("station", kPassword), true);
    (void)role;
    return server;
}

std::string Database(const std::string& name) {
    Server().Sql("postgres", "CREATE DATABASE " + name + " OWNER station");
    const DatabaseAddress address(Server().Uri("station", kPassword, name));
    std::unique_ptr<DatabaseSession> session;
    std::string reason;
    if (DatabaseSession::Connect(address, session, reason) != DatabaseSession::Reach::Connected) {
        throw std::runtime_error(reason);
    }
    bool lost = false;
    if (auto failed = UnitTable::Prepare(*session, lost)) {
        throw std::runtime_error(*failed);
    }
    return Server().Uri("station", kPassword, name);
}

struct Measured {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

// Runs `work` in a child process: how long it took and its peak resident memory.
template <typename Work>
Measured InChild(const Work& work) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    Measured measured;
    measured.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    measured.peakMb = static_cast<double>(usage.ru_maxrss) / 1024;
    measured.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return measured;
}

std::uint64_t Rows(const std::string& database) {
    return std::stoull(Server().Sql(database, "SELECT count(*) FROM quillmar_units").at(0).at(0));
}

void SpoolDrain(benchmark::State& state) {
    const auto units = static_cast<std::uint64_t>(state.range(0));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("quillmar-bench-spool-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string spool = (folder / "west.jsonl").string();
    const std::string suffix = std::to_string(units);
    const std::string drained = "drain_" + suffix;
    const std::string copied = "copy_" + suffix;
    for (auto _ : state) {
        {
            std::ofstream lines(spool, std::ios::trunc);
            for (std::uint64_t n = 0; n < units; ++n) {
                lines << SpoolLine(BenchUnit(n)) << '\n';
            }
        }
        const std::string drainUri = Database(drained);
        const std::string copyUri = Database(copied);

        const Measured copy = InChild([&] {
            PGconn* connection = PQconnectdb(copyUri.c_str());
            PGresult* started = PQexec(connection,
                                       "COPY quillmar_units (unit_id, station, host, ended_at, "
                                       "tool_version, serial, port, device_type, image, "
                                       "image_sha256, image_version, image_type, passed, message, "
                                       "detail, seconds, attempts, phase, blocks_sent, blocks, "
                                       "partial_image, location, slot) FROM STDIN");
            const bool copying = PQresultStatus(started) == PGRES_COPY_IN;
            PQclear(started);
            std::string rows;
            for (std::uint64_t n = 0; copying && n < units; ++n) {
                rows += CopyRow(BenchUnit(n));
                if (rows.size() > (1 << 20) || n + 1 == units) {
                    PQputCopyData(connection, rows.data(), static_cast<int>(rows.size()));
                    rows.clear();
                }
            }
            PQputCopyEnd(connection, nullptr);
            bool ok = copying;
            for (PGresult* result = PQgetResult(connection); result != nullptr;
                 result = PQgetResult(connection)) {
                ok = ok && PQresultStatus(result) == PGRES_COMMAND_OK;
                PQclear(result);
            }
            PQfinish(connection);
            return ok;
        });

        const Measured drain = InChild([&] {
            DatabaseRecordSink sink(drainUri, spool);
            if (sink.Open()) {
                return false;
            }
            while (sink.Waiting() > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            sink.Close(std::chrono::milliseconds(0));
            return true;
        });

        state.SetIterationTime(drain.seconds);
        if (!copy.ok || !drain.ok || Rows(drained) != units || Rows(copied) != units) {
            state.SkipWithError("the drain or the COPY did not put every unit in its table");
        }
        state.counters["drain_s"] = drain.seconds;
        state.counters["copy_s"] = copy.seconds;
        state.counters["times_copy"] = drain.seconds / copy.seconds;
        state.counters["drain_peak_MB"] = drain.peakMb;
        state.counters["copy_peak_MB"] = copy.peakMb;
        state.counters["within_target"] =
            drain.seconds <= kTimeTarget * copy.seconds && drain.peakMb < kPeakTargetMb;
        Server().Sql("postgres", "DROP DATABASE " + drained);
        Server().Sql("postgres", "DROP DATABASE " + copied);
    }
    std::filesystem::remove_all(folder);
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
    if (const char* units = std::getenv("QUILLMAR_BENCH_SPOOL_UNITS")) {
        benchmark->Arg(std::atoll(units));
        return;
    }
    benchmark->Arg(100000)->Arg(1000000);
}

BENCHMARK(SpoolDrain)->Apply(Sizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quillmar

BENCHMARK_MAIN();
