// The production station on the real clock with simulated ESCs on pseudo-terminals (the real
// serial code, each device served by a thread of its own) and chargers on the simulated HID bus.
//
// Throughput: a 512 KiB image into one ESC, into four ESCs with --parallel 4, and into four
// with --parallel 1. The ESCs' own pauses (1 ms after every 16-byte block) set the pace, so four
// side by side should take about as long as one.
//
// Chargers side by side: the same 512 KiB image into one charger alone and into eight with
// --parallel 8, within one run of the benchmark so that the ratio never depends on which
// benchmarks were picked. On the real clock: on the virtual one each unit runs on a lane of its
// own that sees only its own waits, so eight side by side would take as long as one by
// construction, and without lanes their waits would add up; only the machine's time shows what
// eight threads writing at once cost one another.
//
// Latency: from a device's arrival (the moment it is plugged in, which posts the device-change
// event) to the first byte it receives, less the pauses the protocol makes before that byte (a
// serial open settles 60 ms after the line is set and 60 ms after the purge; a HID run writes
// its type check at once).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/SystemClock.h"
#include "platform/linux/LinuxSerialPort.h"
#include "production/Station.h"
#include "production/StationUnitRunner.h"
#include "sim/SimDeviceRack.h"
#include "sim/SimPlatform.h"
#include "station_support.h"

namespace quillmar {
namespace {

using Steady = std::chrono::steady_clock;

using namespace bench;

// Taken off the measured time in ArrivalToFirstByte, so that only the station's own delay is left.
constexpr double kSerialPausesBeforeFirstByteMs = 60 + 60;
constexpr double kHidPausesBeforeFirstByteMs = 0;

// The order of the members matters: they are initialised from top to bottom, and `sim` needs the
// clock and the port opener, `platform` needs `sim`, and `rack` needs `sim`, the clock and the
// settings.
struct Bench {
    Settings settings = BenchSettings();
    SystemClock clock;
    LinuxSerialPortOpener serialPorts;
    sim::SimPlatform sim{clock, serialPorts};
    Platform platform = sim.Get();
    sim::SimDeviceRack rack{sim, clock, settings};
};

// Set by the one-ESC benchmark and read by the four-ESC ones; it stays 0 when the former was
// filtered out, and they then leave out their comparison.
double oneEscSeconds = 0;

// `Escs` ESCs, written by a station with `--parallel Parallel --once`.
template <int Escs, int Parallel>
void StationOf512KiB(benchmark::State& state) {
    for (auto _ : state) {
        // A new bench for each iteration, so no device keeps a body from an earlier one. Building
        // it, packing the image and plugging in the ESCs all happen before the clock starts.
        Bench bench;
        const auto file = ImageFile(bench.settings, kLargeBody, kEscType);
        std::vector<std::shared_ptr<sim::SimSerialBootloader>> escs;
        for (int i = 0; i < Escs; ++i) {
            sim::SimDeviceRack::EscOptions options;
            options.faults = {};
            options.onPseudoTerminal = true;
            // Starting at 10 keeps the serial numbers distinct and equally long: ZE0000000010 to
            // ZE0000000013 for four ESCs.
            escs.push_back(bench.rack.PlugEsc("ZE00000000" + std::to_string(10 + i), options));
        }
        StationUnitRunner runner(bench.platform, bench.settings, file, 60000);
        CountingEvents events;
        Station station(bench.platform, runner, events, {.parallel = Parallel, .once = true});

        const auto start = Steady::now();
        // The callback gives 0 throughout, so no stop is requested from here; `once` is what lets
        // the run end by itself.
        station.Run([] { return 0; });
        const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
        state.SetIterationTime(seconds);

        // The time only means something if every ESC took a full-length body, so one short body
        // fails the benchmark, with the last unit's message as a clue.
        for (const auto& esc : escs) {
            if (esc->Body().size() != kLargeBody) {
                state.SkipWithError(("an ESC was not written: " + events.LastMessage()).c_str());
                return;
            }
        }
        state.counters["devices"] = Escs;
        state.counters["station_s"] = seconds;
        state.counters["per_device_s"] = seconds / Escs;
        if (Escs == 1) {
            oneEscSeconds = seconds;
        } else if (oneEscSeconds > 0) {
            // Near 1 when four ESCs are written side by side, near 4 when they are written in
            // turn: 160 s against 40 s gives 4.
            state.counters["vs_one_device"] = seconds / oneEscSeconds;
        }
    }
}

// `Chargers` chargers plugged in and written by a station with `--parallel Chargers --once`:
// the station's time and how many took the whole body.
struct ChargersRun {
    double seconds = 0;
    int written = 0;
    std::string lastMessage;
};

ChargersRun WriteChargers(int chargers) {
    Bench bench;
    const auto file = ImageFile(bench.settings, kLargeBody, kChargerType);
    std::vector<std::shared_ptr<sim::SimHidBootloader>> plugged;
    for (int i = 0; i < chargers; ++i) {
        plugged.push_back(bench.rack.PlugCharger("ZC00000000" + std::to_string(10 + i)));
    }
    StationUnitRunner runner(bench.platform, bench.settings, file, 60000);
    CountingEvents events;
    Station station(bench.platform, runner, events, {.parallel = chargers, .once = true});
    const auto start = Steady::now();
    station.Run([] { return 0; });
    ChargersRun run;
    run.seconds = std::chrono::duration<double>(Steady::now() - start).count();
    for (const auto& charger : plugged) {
        run.written += charger->CompletedTransfers() == 1 && charger->Body().size() == kLargeBody;
    }
    run.lastMessage = events.LastMessage();
    return run;
}

void EightChargersAgainstOne(benchmark::State& state) {
    for (auto _ : state) {
        const ChargersRun one = WriteChargers(1);
        const ChargersRun eight = WriteChargers(8);
        if (one.written != 1 || eight.written != 8) {
            state.SkipWithError(("a charger was not written: " + eight.lastMessage).c_str());
            return;
        }
        state.SetIterationTime(eight.seconds);
        state.counters["one_s"] = one.seconds;
        state.counters["eight_s"] = eight.seconds;
        state.counters["eight_vs_one"] = eight.seconds / one.seconds;
    }
}

// A device's side that notes when its first byte arrives.
class FirstByteClock {
public:
    void Note() {
        const std::lock_guard lock(mutex_);
        // Only the first call sets the time; later bytes of the same transfer leave it alone.
        if (!seen_) {
            seen_ = true;
            at_ = Steady::now();
            changed_.notify_all();
        }
    }
    // Returns at once if the byte has already arrived, and false if the limit passes without one.
    bool WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return seen_; });
    }
    Steady::time_point At() {
        const std::lock_guard lock(mutex_);
        return at_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool seen_ = false;
    Steady::time_point at_;
};

// Wraps a simulated device and passes everything through. It keeps only a reference to the clock,
// which therefore has to outlive it.
class TimedSerialDevice : public SimSerialHandler {
public:
    TimedSerialDevice(std::shared_ptr<SimSerialHandler> inner, FirstByteClock& first)
        : inner_(std::move(inner)), first_(first) {}
    void OnReceived(std::span<const std::uint8_t> bytes, std::uint32_t lineBaud) override {
        // Noted before the inner device handles the bytes, so its own work is not counted as
        // station delay.
        first_.Note();
        inner_->OnReceived(bytes, lineBaud);
    }
    std::vector<std::uint8_t> TakeReply() override { return inner_->TakeReply(); }

private:
    std::shared_ptr<SimSerialHandler> inner_;
    FirstByteClock& first_;
};

// The HID counterpart of TimedSerialDevice: the first output report stands for the first byte, and
// the same lifetime rule holds for the clock.
class TimedHidDevice : public SimHidHandler {
public:
    TimedHidDevice(std::shared_ptr<SimHidHandler> inner, FirstByteClock& first)
        : inner_(std::move(inner)), first_(first) {}
    void OnOutputReport(std::span<const std::uint8_t, HidDevice::kReportSize> data) override {
        first_.Note();
        inner_->OnOutputReport(data);
    }
    std::optional<HidReport> TakeInputReport() override { return inner_->TakeInputReport(); }

private:
    std::shared_ptr<SimHidHandler> inner_;
    FirstByteClock& first_;
};

// A station waiting for devices; each iteration plugs one in and times its first byte.
template <bool Hid>
void ArrivalToFirstByte(benchmark::State& state) {
    Bench bench;
    const auto file = ImageFile(bench.settings, kSmallBody, Hid ? kChargerType : kEscType);
    StationUnitRunner runner(bench.platform, bench.settings, file, 60000);
    CountingEvents events;
    // Written by this thread and read by the station's thread through the callback, hence atomic.
    std::atomic<int> stop = 0;
    Station station(bench.platform, runner, events, {.parallel = 1});
    // Run() blocks, so it gets a thread of its own. The lambda refers to locals of this function,
    // so the thread must be joined before they go.
    std::thread running([&] { station.Run([&] { return stop.load(); }); });
    const double pausesMs = Hid ? kHidPausesBeforeFirstByteMs : kSerialPausesBeforeFirstByteMs;
    double worstMs = 0;
    int units = 0;
    for (auto _ : state) {
        FirstByteClock first;
        // `units` grows with each finished unit, so every iteration brings a new serial number:
        // ZX0000000010, then ZX0000000011.
        const std::string serial = "ZX00000000" + std::to_string(10 + units);
        int hidId = 0;
        int serialId = 0;
        Steady::time_point arrival;
        if (Hid) {
            // No bus of its own to restart on: it stays listed, and the run finds it again.
            auto charger = std::make_shared<sim::SimHidBootloader>(
                bench.clock,
                sim::SimHidBootloader::Config{.deviceType = kChargerType,
                                              .protocolWord = *bench.settings.hidProtocolWord,
                                              .wireMask = *bench.settings.wireMask,
                                              .faults = {}});
            // Widening character by character is enough here, as the serial number is plain ASCII.
            const std::u16string wide(serial.begin(), serial.end());
            // Taken after the device is built and just before it is attached, so building it is
            // not measured.
            arrival = Steady::now();
            hidId = bench.sim.Hid().Attach(sim::SimHidIdentity{.serialNumber = wide},
                                           std::make_shared<TimedHidDevice>(charger, first));
        } else {
            auto esc = std::make_shared<sim::SimSerialBootloader>(
                bench.clock,
                sim::SimSerialBootloader::Config{
                    .deviceType = kEscType, .wireMask = *bench.settings.wireMask, .faults = {}});
            arrival = Steady::now();
            serialId =
                bench.sim.SerialPorts().AttachPty(sim::SimSerialIdentity{.serialNumber = serial},
                                                  std::make_shared<TimedSerialDevice>(esc, first));
        }
        if (!first.WaitFor(std::chrono::seconds(10))) {
            state.SkipWithError("the device received nothing");
            break;
        }
        // An ESC whose first byte comes 123.5 ms after arrival gives 123.5 - 120 = 3.5 ms; for a
        // charger nothing is taken off.
        const double ms =
            std::chrono::duration<double, std::milli>(first.At() - arrival).count() - pausesMs;
        // The library expects seconds.
        state.SetIterationTime(ms / 1000);
        worstMs = std::max(worstMs, ms);
        ++units;
        // Lets the transfer finish before the device is unplugged. With one unit at a time, the
        // next device would otherwise have to wait for this one, and that wait would show up as
        // latency.
        if (!events.WaitForUnits(units)) {
            state.SkipWithError("the unit did not end");
            break;
        }
        // Detached while `first` still exists, because the attached wrapper refers to it.
        if (Hid) {
            bench.sim.Hid().Detach(hidId);
        } else {
            bench.sim.SerialPorts().Detach(serialId);
        }
    }
    // This station runs without `once`, so the stop value has to be set before the join, which
    // would otherwise wait for a run that nobody ends. The error breaks above come through here
    // too.
    stop = 2;
    running.join();
    state.counters["worst_ms_beyond_pauses"] = worstMs;
    state.counters["passed"] = events.Passed();
}

BENCHMARK(StationOf512KiB<1, 1>)
    ->Name("StationOf512KiB/1_esc/parallel:1")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(StationOf512KiB<4, 4>)
    ->Name("StationOf512KiB/4_escs/parallel:4")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(StationOf512KiB<4, 1>)
    ->Name("StationOf512KiB/4_escs/parallel:1")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(EightChargersAgainstOne)
    ->Name("StationOf512KiB/8_chargers/parallel:8_vs_1_alone")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(ArrivalToFirstByte<false>)
    ->Name("ArrivalToFirstByte/esc")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ArrivalToFirstByte<true>)
    ->Name("ArrivalToFirstByte/charger")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmar

BENCHMARK_MAIN();
