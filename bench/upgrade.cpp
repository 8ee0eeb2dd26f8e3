// A 512 KiB image written by one whole run (HidRun, SerialRun) into the simulated HID charger
// (no device latency) and into the simulated ESC on a pseudo-terminal, on the real clock, from
// reading the image file to the run's end. Each figure is set against the protocol's own floor:
// the fixed pauses and busy waits the run makes on its way, which no implementation can go
// below.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "device/DeviceRows.h"
#include "image/ImageLoader.h"
#include "image/ImagePacker.h"
#include "platform/SystemClock.h"
#include "platform/linux/LinuxSerialPort.h"
#include "sim/SimHidBootloader.h"
#include "sim/SimPlatform.h"
#include "sim/SimSerialBootloader.h"
#include "upgrade/HidRun.h"
#include "upgrade/SerialRun.h"

namespace quillmar {
namespace {

constexpr std::size_t kBodyLength = FirmwareImage::kCapacity - FirmwareImage::kHeaderSize;
constexpr std::uint8_t kDeviceType = 3;
constexpr WireMask kMask{0x3A, 0x91, 0xC4, 0x27, 0x5E, 0x0B, 0xD8, 0x16,
                         0x6F, 0xA2, 0x49, 0x3C, 0x85, 0xE1, 0x7D, 0x20};
constexpr std::uint32_t kProtocolWord = 0x0BE4C4ED;

// HID: the reconnect wait's 1000 ms (the device is back at the first poll) and 1 ms of busy
// wait after each of the 8184 blocks. (The window adds 100 ms of its own after the run.)
constexpr double kHidFloorMs = 1000.0 + (kBodyLength + 63) / 64 * 1.0;
// Serial: two opens at 60 + 60 ms, the record's ten 50 ms pauses, 150 ms after its ACK, the
// wake's 100 ms, 50 ms after its ACK, and 1 ms after each acknowledged block (the length block
// and 32736 data blocks).
constexpr double kSerialFloorMs =
    2 * 120.0 + 500.0 + 150.0 + 100.0 + 50.0 + 1.0 + kBodyLength / 16 * 1.0;

// Nobody watches: the run's texts go nowhere and nothing is pumped.
class BenchHost : public RunHost {
public:
    explicit BenchHost(const Platform& platform) : platform_(platform) {}

    void Status(std::string_view) override {}
    void TransferStarts(std::uint32_t) override {}
    void Progress(std::uint32_t) override {}
    void Pump() override {}
    std::vector<DeviceEntry> ListDevices() override {
        return ListDeviceRows(platform_, false).rows;
    }

private:
    Platform platform_;
};

Settings BenchSettings() {
    Settings settings;
    settings.keys.tripleDes = TripleDesKey::FromText("bench-key-text!");
    settings.keys.aes = AesKey::FromHex("000102030405060708090A0B0C0D0E0F");
    settings.wireMask = kMask;
    settings.hidProtocolWord = kProtocolWord;
    return settings;
}

std::string ImageFile(const Settings& settings, const std::string& signature) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("quillmar-bench-" + signature + ".bin"))
            .string();
    std::mt19937 random(7);
    std::vector<std::uint8_t> body(kBodyLength);
    for (auto& byte : body) {
        byte = static_cast<std::uint8_t>(random());
    }
    ImageHeaderFields fields;
    fields.signature = signature;
    fields.version = "V1.00";
    fields.deviceType = kDeviceType;
    const std::vector<std::uint8_t> file =
        PackImage(fields, body, ImageForm::WholeFileTripleDes, settings.keys);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    return path;
}

void Report(benchmark::State& state, double measuredMs, double floorMs) {
    state.counters["floor_ms"] = floorMs;
    state.counters["run_ms"] = measuredMs;
    state.counters["ratio"] = measuredMs / floorMs;
}

// One run on the bench's only device, timed from reading the file to the run's end. False
// (with the benchmark marked as failed) when the device does not hold the whole body
// afterwards.
template <typename Device>
bool TimedRun(benchmark::State& state, const Platform& platform, const Settings& settings,
              const std::string& path, const Device& device, double floorMs) {
    BenchHost host(platform);
    const std::vector<DeviceEntry> rows = host.ListDevices();
    if (rows.empty()) {
        state.SkipWithError("the device is not listed");
        return false;
    }
    const RunTarget target{rows.front(), HidRefind::ListRow};

    const auto start = std::chrono::steady_clock::now();
    FirmwareImage image;
    RunOutcome outcome;
    if (target.IsHid()) {
        if (LoadImageFile(path, settings.keys, image).outcome == LoadOutcome::Good) {
            ChallengeSource challenges;
            outcome = HidRun(platform, host, settings, challenges).Run(image, target);
        }
    } else if (LoadImageFile(path, settings.keys, image, AcceptedForms::WholeFileOnly).outcome ==
               LoadOutcome::Good) {
        outcome = SerialRun(platform, host, settings).Run(image, target);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(ms / 1000);
    if (!device.Complete() || device.Body().size() != kBodyLength) {
        state.SkipWithError(
            ("the device was not written: " + outcome.message + " (" + outcome.detail + ")")
                .c_str());
        return false;
    }
    Report(state, ms, floorMs);
    return true;
}

void HidUpgradeOf512KiB(benchmark::State& state) {
    const Settings settings = BenchSettings();
    const std::string path = ImageFile(settings, FirmwareImage::kChargerSignature);
    for (auto _ : state) {
        SystemClock clock;
        LinuxSerialPortOpener serialPorts;
        sim::SimPlatform sim(clock, serialPorts);
        auto device = std::make_shared<sim::SimHidBootloader>(
            clock, sim::SimHidBootloader::Config{.deviceType = kDeviceType,
                                                 .protocolWord = kProtocolWord,
                                                 .wireMask = kMask,
                                                 .faults = {}});
        device->AttachTo(sim.Hid(), 0, sim::SimHidIdentity{});
        if (!TimedRun(state, sim.Get(), settings, path, *device, kHidFloorMs)) {
            break;
        }
    }
    std::filesystem::remove(path);
}

// `Pty` puts the ESC on a pseudo-terminal behind the real termios code; otherwise it is served
// in memory, which shows what the run itself costs without the terminal's round trips.
template <bool Pty>
void SerialUpgradeOf512KiB(benchmark::State& state) {
    const Settings settings = BenchSettings();
    const std::string path = ImageFile(settings, FirmwareImage::kEscSignature);
    for (auto _ : state) {
        SystemClock clock;
        LinuxSerialPortOpener serialPorts;
        sim::SimPlatform sim(clock, serialPorts);
        auto device = std::make_shared<sim::SimSerialBootloader>(
            clock, sim::SimSerialBootloader::Config{
                       .deviceType = kDeviceType, .wireMask = kMask, .faults = {}});
        if (Pty) {
            sim.SerialPorts().AttachPty(sim::SimSerialIdentity{}, device);
        } else {
            sim.SerialPorts().AttachInMemory(sim::SimSerialIdentity{}, device);
        }
        if (!TimedRun(state, sim.Get(), settings, path, *device, kSerialFloorMs)) {
            break;
        }
    }
    std::filesystem::remove(path);
}

BENCHMARK(HidUpgradeOf512KiB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SerialUpgradeOf512KiB<true>)
    ->Name("SerialUpgradeOf512KiB/pty")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SerialUpgradeOf512KiB<false>)
    ->Name("SerialUpgradeOf512KiB/in-memory")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmar

BENCHMARK_MAIN();
