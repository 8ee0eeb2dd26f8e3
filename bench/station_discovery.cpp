// What an idle station's discovery costs: 16 chargers written (each once) and left plugged in,
// beside two keyboards of another vendor, and then a minute in which nothing changes. Counted
// over that minute: the station's listings, the HID bus's enumerations and opens, and the opens
// of interfaces that are not the maker's (a keyboard opened by a tool that only writes chargers
// is a keyboard its user may find busy).
//
// Two machines: one whose device events arrive (the station lists the bus only when something
// changed, so an idle minute lists nothing and opens nothing), and one where they never do
// (each slow look every StationOptions::listEveryMs enumerates the bus once and opens only the
// maker's interfaces, the 16 chargers).
//
// On a virtual clock: each unit writes on a lane of its own, and the idle minute is walked one
// Station::kLookEveryMs look at a time, each until the station waits again, so the station sees
// every look of the minute as it would on the real clock, and the minute costs no real minute.
// The time column is only what simulating it costs; the counters are the figures.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/FindHidDevices.h"
#include "platform/VirtualClock.h"
#include "platform/linux/LinuxSerialPort.h"
#include "production/Station.h"
#include "production/StationUnitRunner.h"
#include "sim/SimDeviceRack.h"
#include "sim/SimPlatform.h"
#include "station_support.h"

namespace quillmar {
namespace {

using namespace bench;

constexpr int kChargers = 16;
constexpr std::uint64_t kIdleMs = 60 * 1000;
constexpr std::uint16_t kKeyboardVendor = 0x046D;

// The bus as the station sees it, telling the opens of interfaces that are not the maker's (by
// what the last enumeration said of the path; a path never enumerated counts as not the
// maker's too).
class OpenTellingBus : public HidBus {
public:
    explicit OpenTellingBus(HidBus& inner) : inner_(inner) {}

    std::vector<HidInterfaceInfo> Enumerate() override {
        std::vector<HidInterfaceInfo> interfaces = inner_.Enumerate();
        const std::lock_guard lock(mutex_);
        for (const HidInterfaceInfo& info : interfaces) {
            makers_[info.path] = IsMakerHidDevice(info.vendorId, info.productId);
        }
        return interfaces;
    }
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override {
        {
            const std::lock_guard lock(mutex_);
            const auto found = makers_.find(path);
            if (found == makers_.end() || !found->second) {
                ++notMakers_;
            }
        }
        return inner_.Open(path, error);
    }

    std::uint64_t NotMakerOpens() const { return notMakers_; }

private:
    HidBus& inner_;
    std::mutex mutex_;
    std::map<std::string, bool> makers_;
    std::atomic<std::uint64_t> notMakers_ = 0;
};

// A unit's run on a lane of its own of the virtual clock: units side by side each see their
// own waits pass and no other's, as each would on the real clock.
class OwnTimeRunner : public UnitRunner {
public:
    OwnTimeRunner(VirtualClock& clock, UnitRunner& inner) : clock_(clock), inner_(inner) {}

    UnitOutcome Run(const DeviceEntry& device, const UnitControl& control) override {
        const VirtualClock::Lane lane(clock_);
        return inner_.Run(device, control);
    }

private:
    VirtualClock& clock_;
    UnitRunner& inner_;
};

struct VirtualBench {
    Settings settings = BenchSettings();
    VirtualClock clock;
    LinuxSerialPortOpener serialPorts;
    sim::SimPlatform sim{clock, serialPorts};
    OpenTellingBus hid{sim.Hid()};
    Platform platform{sim.SerialPorts(), sim.SerialPorts(), hid, sim.Monitor(), clock,
                      sim.RecordedTone()};
    sim::SimDeviceRack rack{sim, clock, settings};
};

std::string Serial(int number) {
    const std::string digits = std::to_string(number);
    return "ZC" + std::string(10 - digits.size(), '0') + digits;
}

template <bool EventsArrive>
void IdleMinuteWith16Chargers(benchmark::State& state) {
    for (auto _ : state) {
        VirtualBench bench;
        bench.sim.Monitor().LoseChanges(!EventsArrive);
        // A keyboard in front of the chargers and one among them.
        const auto keyboard = [&bench](const char16_t* serial) {
            bench.sim.Hid().Attach(sim::SimHidIdentity{.vendorId = kKeyboardVendor,
                                                       .productId = 0xC31C,
                                                       .product = u"USB Keyboard",
                                                       .serialNumber = serial});
        };
        keyboard(u"KB0001");
        std::vector<std::shared_ptr<sim::SimHidBootloader>> chargers;
        for (int i = 1; i <= kChargers; ++i) {
            chargers.push_back(bench.rack.PlugCharger(Serial(i)));
            if (i == kChargers / 2) {
                keyboard(u"KB0002");
            }
        }
        StationUnitRunner writer(bench.platform, bench.settings,
                                 ImageFile(bench.settings, kSmallBody, kChargerType), 60000);
        OwnTimeRunner runner(bench.clock, writer);
        CountingEvents events;
        std::atomic<int> stop = 0;
        Station station(bench.platform, runner, events, {.parallel = kChargers});
        std::thread running([&] { station.Run([&] { return stop.load(); }); });
        const auto stopStation = [&] {
            stop = 2;
            bench.clock.Advance(Station::kLookEveryMs);
            running.join();
        };

        // Every charger written: the units ended and the station waits again, the listing
        // after their end done.
        if (!events.WaitForBegunUnits(kChargers) ||
            !bench.clock.AwaitWaiting(1, std::chrono::seconds(20))) {
            stopStation();
            state.SkipWithError("the chargers were not written");
            return;
        }
        const std::uint64_t listings = station.Listings();
        const std::uint64_t enumerations = bench.sim.Hid().Enumerations();
        const std::uint64_t opens = bench.sim.Hid().Opens();
        const std::uint64_t notMakerOpens = bench.hid.NotMakerOpens();
        const std::uint64_t notMakerOpensWriting = notMakerOpens;

        const auto start = std::chrono::steady_clock::now();
        bool waited = true;
        for (std::uint64_t ms = 0; ms < kIdleMs && waited; ms += Station::kLookEveryMs) {
            bench.clock.Advance(Station::kLookEveryMs);
            waited = bench.clock.AwaitWaiting(1, std::chrono::seconds(20));
        }
        const double realSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        const double idleListings = static_cast<double>(station.Listings() - listings);
        const double idleEnumerations =
            static_cast<double>(bench.sim.Hid().Enumerations() - enumerations);
        const double idleOpens = static_cast<double>(bench.sim.Hid().Opens() - opens);
        const double idleNotMakerOpens =
            static_cast<double>(bench.hid.NotMakerOpens() - notMakerOpens);
        const int ended = events.Ended();
        const int passed = events.Passed();
        const int begun = events.Begun();
        stopStation();
        if (!waited) {
            state.SkipWithError("the station did not wait again during the idle minute");
            return;
        }

        int writtenOnce = 0;
        for (const auto& charger : chargers) {
            writtenOnce += charger->CompletedTransfers() == 1 ? 1 : 0;
        }
        state.counters["chargers_written_once"] = writtenOnce;
        state.counters["units_passed"] = passed;
        // Runs that did not begin (the charger not found again as it was listed): each one costs
        // the station a listing more before the unit is started again.
        state.counters["units_not_begun"] = ended - begun;
        state.counters["listings_per_min"] = idleListings;
        state.counters["enumerations_per_min"] = idleEnumerations;
        state.counters["opens_per_min"] = idleOpens;
        state.counters["opens_per_listing"] = idleListings > 0 ? idleOpens / idleListings : 0;
        state.counters["opens_not_maker_idle"] = idleNotMakerOpens;
        // What writing them took, for comparison: the counters do count.
        state.counters["listings_writing"] = static_cast<double>(listings);
        state.counters["enumerations_writing"] = static_cast<double>(enumerations);
        state.counters["opens_not_maker_writing"] = static_cast<double>(notMakerOpensWriting);
        state.counters["simulated_in_s"] = realSeconds;
    }
}

BENCHMARK(IdleMinuteWith16Chargers<true>)
    ->Name("IdleMinuteWith16Chargers/events_arrive")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(IdleMinuteWith16Chargers<false>)
    ->Name("IdleMinuteWith16Chargers/slow_looks_only")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmar

BENCHMARK_MAIN();
