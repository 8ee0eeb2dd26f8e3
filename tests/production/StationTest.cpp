// The production station against simulated chargers and ESCs on a virtual clock, each unit
// written by the same Update run as `flash`.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "StationFixture.h"

namespace quillmar::testing {
namespace {

using namespace std::chrono_literals;

// Drives the station in two ways and then compares the bodies held by the simulated devices with
// what the log recorded. With `.once = true` the test calls `Station::Run` itself and expects it
// to come back as `Done`; with `RunningStation` the station works while the test plugs, unplugs
// and finally stops it. Both ways share the rack, clock, platform and log of `StationBench`. In
// the running tests the order matters: wait on the log for an event, change the rack, let the
// station look again, and stop it before reading the log without its lock.
class StationTest : public ::testing::Test, public StationBench {};

TEST_F(StationTest, OnceWritesEveryAttachedDeviceWithExactlyTheBody) {
    const TestImage image = Image("image.bin", 704, ImageForm::WholeFileTripleDes);
    std::vector<std::shared_ptr<sim::SimHidBootloader>> chargers;
    std::vector<std::shared_ptr<sim::SimSerialBootloader>> escs;
    for (const char* serial : {"ZC0000000001", "ZC0000000002"}) {
        chargers.push_back(rack_.PlugCharger(serial, Charger()));
    }
    for (const char* serial : {"ZE0000000001", "ZE0000000002", "ZE0000000003"}) {
        escs.push_back(rack_.PlugEsc(serial, Esc()));
    }
    const auto runner = Runner(image, platform_);
    // Five devices share three places, so some units can start only after another has ended and
    // freed its place.
    Station station(platform_, *runner, log_, {.parallel = 3, .once = true});

    EXPECT_EQ(station.Run([] { return 0; }), Station::End::Done);

    // The count is asserted first, because the loop below would pass on an empty list without
    // checking anything.
    ASSERT_EQ(log_.ended.size(), 5u);
    for (const StationLog::Unit& unit : log_.ended) {
        EXPECT_TRUE(unit.outcome.passed)
            << unit.device.serialText << ": " << unit.outcome.message << " " << unit.outcome.detail;
    }
    for (const auto& charger : chargers) {
        // A second write would leave the same body behind, so only the transfer count shows that
        // the charger was written once.
        EXPECT_EQ(charger->CompletedTransfers(), 1);
        EXPECT_EQ(charger->Body(), image.body);
    }
    for (const auto& esc : escs) {
        EXPECT_EQ(esc->CompletedTransfers(), 1);
        EXPECT_EQ(esc->Body(), image.body);
    }
}

// Devices come and go while the station runs: one attached all along is written once, one
// plugged in later is written, and one unplugged and plugged in again is written again.
TEST_F(StationTest, WritesArrivalsAndEachDeviceOnceUntilItIsUnplugged) {
    const TestImage image = Image("image.bin", 304, ImageForm::WholeFileTripleDes);
    const auto staying = rack_.PlugEsc("ZE0000000001", Esc());
    const auto runner = Runner(image, platform_);
    RunningStation station(clock_, platform_, *runner, log_, {.parallel = 2});
    ASSERT_TRUE(log_.WaitUntil([&] { return log_.EndedWith("ZE0000000001") == 1; }));
    // The station is back in its wait before the rack changes, so the charger below is an arrival
    // and not part of the first unit's work.
    AwaitStationWaiting();

    const auto late = rack_.PlugCharger("ZC0000000007", Charger());
    LookAgain();
    ASSERT_TRUE(log_.WaitUntil([&] { return log_.EndedWith("ZC0000000007") == 1; }));

    rack_.Unplug(late);
    // The station has to see a listing without the charger before the same serial number comes
    // back; otherwise the new one would pass for a device that had stayed attached and been
    // written already.
    LookAgain(3);
    const auto again = rack_.PlugCharger("ZC0000000007", Charger());
    LookAgain();
    ASSERT_TRUE(log_.WaitUntil([&] { return log_.EndedWith("ZC0000000007") == 2; }));
    // These further looks give a station that writes a device again the chance to do so; without
    // them the counts below could be right merely because the test ended early.
    LookAgain(3);

    EXPECT_EQ(station.Stop(), Station::End::Stopped);
    EXPECT_EQ(log_.EndedWith("ZE0000000001"), 1);
    EXPECT_EQ(log_.EndedWith("ZC0000000007"), 2);
    EXPECT_EQ(staying->CompletedTransfers(), 1);
    EXPECT_EQ(late->Body(), image.body);
    // `late` and `again` are separate simulated devices under one serial number: the log counts
    // two units for that number, while this one saw a single transfer.
    EXPECT_EQ(again->CompletedTransfers(), 1);
    EXPECT_EQ(again->Body(), image.body);
    for (const StationLog::Unit& unit : log_.ended) {
        EXPECT_TRUE(unit.outcome.passed) << unit.outcome.message;
    }
}

TEST_F(StationTest, AFailingDeviceIsRecordedAsFailedAndTheOthersGoOn) {
    const TestImage image = Image("image.bin", 304, ImageForm::WholeFileTripleDes);
    const auto first = rack_.PlugEsc("ZE0000000001", Esc());
    sim::SimDeviceRack::EscOptions refusing = Esc();
    refusing.faults.typeCheck = sim::SerialBootloaderFaults::Reply::Nak;
    refusing.faults.typeCheckTimes = -1;
    const auto wrong = rack_.PlugEsc("ZE0000000002", refusing);
    const auto third = rack_.PlugCharger("ZC0000000003", Charger());
    const auto runner = Runner(image, platform_);
    Station station(platform_, *runner, log_, {.parallel = 1, .once = true});

    EXPECT_EQ(station.Run([] { return 0; }), Station::End::Done);

    ASSERT_EQ(log_.ended.size(), 3u);
    for (const StationLog::Unit& unit : log_.ended) {
        if (unit.device.serialText == "ZE0000000002") {
            EXPECT_FALSE(unit.outcome.passed);
            EXPECT_TRUE(unit.outcome.refused);
            EXPECT_EQ(unit.outcome.message, "The update file is in inconformity with the device.");
            EXPECT_EQ(unit.outcome.attempts, 1);
        } else {
            EXPECT_TRUE(unit.outcome.passed) << unit.outcome.message;
            EXPECT_FALSE(unit.outcome.refused);
        }
    }
    EXPECT_EQ(first->Body(), image.body);
    EXPECT_EQ(third->Body(), image.body);
    EXPECT_FALSE(wrong->Complete());
}

// A socket that fails every unit pauses the station after the third in a row: a device
// plugged in elsewhere meanwhile waits, and is written once the operator resumes. A pause asked
// for holds new units back the same way, and a unit that passes ends a run of failures.
TEST_F(StationTest, ThreeFailuresInARowOnASocketPauseTheStationUntilItIsResumed) {
    const TestImage image = Image("image.bin", 304, ImageForm::WholeFileTripleDes);
    sim::SimDeviceRack::ChargerOptions failing = Charger();
    failing.faults.block = sim::HidBootloaderFaults::Reply::Nak;
    failing.faults.blockTimes = -1;
    failing.location = "1-7";
    const auto runner = Runner(image, platform_);
    RunningStation station(clock_, platform_, *runner, log_,
                           {.parallel = 2, .stopAfterFailures = 3});
    const auto good = rack_.PlugEsc("ZE0000000001", Esc());
    LookAgain();
    ASSERT_TRUE(log_.WaitUntil([&] { return log_.EndedWith("ZE0000000001") == 1; }));
    // A device that refuses the image between the failures neither counts as one nor ends
    // their run: it is no fault of the socket's.
    sim::SimDeviceRack::ChargerOptions refusing = failing;
    refusing.faults = {};
    refusing.faults.typeCheck = sim::HidBootloaderFaults::Reply::Nak;
    refusing.faults.typeCheckTimes = -1;
    for (int unit = 1; unit <= 3; ++unit) {
        const auto charger = rack_.PlugCharger("ZC0000000009", failing);
        LookAgain();
        ASSERT_TRUE(log_.WaitUntil([&] { return log_.EndedWith("ZC0000000009") == unit; }));
        AwaitStationWaiting();
        rack_.Unplug(charger);
        LookAgain(2);
        if (unit == 1) {
            const auto other = rack_.PlugCharger("ZC0000000008", refusing);
            LookAgain();
            ASSERT_TRUE(log_.WaitUntil([&] { return log_.EndedWith("ZC0000000008") == 1; }));
            AwaitStationWaiting();
            rack_.Unplug(other);
            LookAgain(2);
        }
    }
    {
        const std::lock_guard lock(log_.mutex_);
        ASSERT_EQ(log_.pauses.size(), 1u);
        EXPECT_EQ(log_.pauses[0].kind, PauseCause::Kind::Failures);
        EXPECT_EQ(log_.pauses[0].failures, 3);
        EXPECT_TRUE(log_.pauses[0].onSocket);
        EXPECT_EQ(log_.pauses[0].device.location, "1-7");
    }

    const auto waiting = rack_.PlugCharger("ZC0000000010", Charger());
    LookAgain(3);
    EXPECT_EQ(log_.EndedWith("ZC0000000010"), 0) << "a unit started while paused";
    station.Pause(false);
    ASSERT_TRUE(log_.WaitUntil([&] { return log_.EndedWith("ZC0000000010") == 1; }));
    EXPECT_EQ(waiting->Body(), image.body);

    station.Pause(true);
    AwaitStationWaiting();
    const auto held = rack_.PlugCharger("ZC0000000011", Charger());
    LookAgain(3);
    EXPECT_EQ(log_.EndedWith("ZC0000000011"), 0);
    station.Pause(false);
    ASSERT_TRUE(log_.WaitUntil([&] { return log_.EndedWith("ZC0000000011") == 1; }));
    EXPECT_EQ(station.Stop(), Station::End::Stopped);
    const std::lock_guard lock(log_.mutex_);
    ASSERT_EQ(log_.pauses.size(), 2u);
    EXPECT_EQ(log_.pauses[1].kind, PauseCause::Kind::Asked);
    EXPECT_EQ(log_.resumes, 2);
}

// A charger that arrives with the serial number of one being written, at a socket of its own:
// it is a unit of its own, written beside the first, and each unit passes on its own return.
TEST_F(StationTest, AChargerTwinArrivingMidRunIsAUnitOfItsOwn) {
    const TestImage image = Image("image.bin", 4096, ImageForm::WholeFileTripleDes);
    const auto first = rack_.PlugCharger("ZC2411000501", Charger());
    const std::string firstSocket = first->Location();
    std::shared_ptr<sim::SimHidBootloader> twin;  // plugged in on the first unit's thread
    log_.onProgress = [&](const DeviceEntry& device, int percent) {
        if (device.location == firstSocket && percent >= 50 && !twin) {
            twin = rack_.PlugCharger("ZC2411000501", Charger());
        }
    };
    const auto runner = Runner(image, platform_);
    RunningStation station(clock_, platform_, *runner, log_, {.parallel = 2});
    ASSERT_TRUE(log_.WaitUntil([&] { return log_.EndedWith("ZC2411000501") >= 1 && twin; }));
    AwaitStationWaiting();
    LookAgain();
    ASSERT_TRUE(log_.WaitUntil([&] { return log_.EndedWith("ZC2411000501") == 2; }));
    LookAgain(3);

    EXPECT_EQ(station.Stop(), Station::End::Stopped);
    EXPECT_EQ(log_.EndedWith("ZC2411000501"), 2);
    for (const StationLog::Unit& unit : log_.ended) {
        EXPECT_TRUE(unit.outcome.passed || !unit.outcome.started)
            << unit.device.location << ": " << unit.outcome.message << " " << unit.outcome.detail;
    }
    EXPECT_TRUE(log_.notes.empty()) << log_.notes.front();
    for (const auto& charger : {first, twin}) {
        EXPECT_EQ(charger->CompletedTransfers(), 1);
        EXPECT_EQ(charger->Body(), image.body);
    }
}

// Devices that stay plugged in are written once, however long the station runs and however it
// learns about the bus: by the system's events, by its own slow looks where none arrive, and
// where the system gives no sockets (each device then known by its node, a charger after its
// restart by the node it came back under).
TEST_F(StationTest, AnHourWithDevicesThatStayPluggedInWritesEachOnce) {
    struct Case {
        const char* name;
        bool eventsArrive;
        bool sockets;
    };
    for (const Case& c : {Case{"events", true, true}, Case{"slow looks", false, true},
                          Case{"no sockets", true, false}}) {
        SCOPED_TRACE(c.name);
        StationLog log;
        sim_.Monitor().LoseChanges(!c.eventsArrive);
        sim_.Hid().GiveLocations(c.sockets);
        sim_.SerialPorts().GiveLocations(c.sockets);
        const TestImage image =
            Image(std::string(c.name) + ".bin", 640, ImageForm::WholeFileTripleDes);
        std::vector<std::shared_ptr<sim::SimHidBootloader>> chargers;
        for (const char* serial :
             {"ZC0000000001", "ZC0000000002", "ZC0000000003", "ZC0000000004"}) {
            chargers.push_back(rack_.PlugCharger(serial, Charger()));
        }
        std::vector<std::shared_ptr<sim::SimSerialBootloader>> escs;
        for (const char* serial : {"ZE0000000001", "ZE0000000002"}) {
            escs.push_back(rack_.PlugEsc(serial, Esc()));
        }
        const auto runner = Runner(image, platform_);
        {
            RunningStation station(clock_, platform_, *runner, log, {.parallel = 6});
            ASSERT_TRUE(log.WaitUntil([&] {
                return std::count_if(log.ended.begin(), log.ended.end(),
                                     [](const auto& unit) { return unit.outcome.started; }) >= 6;
            }));
            AwaitStationWaiting();
            LookAgain(3600 * 1000 / StationOptions{}.listEveryMs);
            EXPECT_EQ(station.Stop(), Station::End::Stopped);
        }

        for (const StationLog::Unit& unit : log.ended) {
            EXPECT_TRUE(unit.outcome.passed || !unit.outcome.started)
                << unit.device.serialText << ": " << unit.outcome.message << " "
                << unit.outcome.detail;
        }
        for (const auto& charger : chargers) {
            EXPECT_EQ(charger->CompletedTransfers(), 1);
            rack_.Unplug(charger);
        }
        for (const char* serial : {"ZC0000000001", "ZC0000000002", "ZC0000000003", "ZC0000000004",
                                   "ZE0000000001", "ZE0000000002"}) {
            EXPECT_EQ(log.EndedWith(serial), 1) << serial;
        }
        for (const auto& esc : escs) {
            EXPECT_EQ(esc->CompletedTransfers(), 1);
            rack_.Unplug(esc);
        }
    }
}

// Ctrl+C while a unit is being written: that unit runs to its end, no other starts.
TEST_F(StationTest, AStopDuringARunEndsAfterIt) {
    const TestImage image = Image("image.bin", 4000, ImageForm::WholeFileTripleDes);
    sim::SimDeviceRack::EscOptions slow = Esc();
    slow.faults.replyDelayMs = 5;  // a second and a half of blocks
    const auto esc = rack_.PlugEsc("ZE0000000001", slow);
    const auto waiting = rack_.PlugCharger("ZC0000000002", Charger());
    const auto runner = Runner(image, platform_);
    // A tenth into the image the unit holds on until the station has taken in the Ctrl+C.
    bool tenth = false;
    log_.onProgress = [&](const DeviceEntry&, int percent) {
        bool first = false;
        log_.Update([&] {
            first = percent >= 10 && !tenth;
            tenth = tenth || first;
        });
        if (first) {
            log_.WaitUntil([&] { return !log_.stoppingWith.empty(); });
        }
    };
    RunningStation station(clock_, platform_, *runner, log_, {.parallel = 1});
    std::size_t endedBeforeStop = 0;
    ASSERT_TRUE(log_.WaitUntil([&] {
        endedBeforeStop = log_.ended.size();
        return tenth;
    }));

    station.RequestStop();
    EXPECT_EQ(station.Stop(), Station::End::Stopped);

    EXPECT_EQ(endedBeforeStop, 0u);
    ASSERT_EQ(log_.started.size(), 1u);
    ASSERT_EQ(log_.ended.size(), 1u);
    EXPECT_EQ(log_.ended[0].device, log_.started[0]);
    EXPECT_TRUE(log_.ended[0].outcome.passed) << log_.ended[0].outcome.message;
    EXPECT_EQ(log_.stoppingWith, std::vector<int>{1});
    // Whichever was first holds the image; the other was not touched.
    const bool escFirst = log_.started[0].serialText == "ZE0000000001";
    EXPECT_EQ(escFirst ? esc->Body() : waiting->Body(), image.body);
    EXPECT_EQ(escFirst ? waiting->TypeChecks() : esc->TypeChecks(), 0);
}

// A device pulled out in the middle of its unit: the unit fails soon with the run's message
// and the station goes on with the next device.
TEST_F(StationTest, ADeviceUnpluggedMidRunFailsAndTheStationGoesOn) {
    const TestImage image = Image("image.bin", 4000, ImageForm::WholeFileTripleDes);
    sim::SimDeviceRack::EscOptions slow = Esc();
    slow.faults.replyDelayMs = 5;
    const auto pulled = rack_.PlugEsc("ZE0000000001", slow);
    const auto runner = Runner(image, platform_);
    // Pulled out a tenth into the image.
    std::atomic<bool> unplugged = false;
    log_.onProgress = [&](const DeviceEntry&, int percent) {
        // `exchange` returns the old value, so at 10 percent it gives false and the ESC is
        // unplugged, and at 11 it gives true and nothing happens. Below 10 it is not evaluated,
        // which leaves the flag unset. The flag is atomic because the progress callback sets it
        // while the station runs beside the test.
        if (percent >= 10 && !unplugged.exchange(true)) {
            rack_.Unplug(pulled);
        }
    };
    RunningStation station(clock_, platform_, *runner, log_, {.parallel = 1});
    ASSERT_TRUE(log_.WaitUntil([&] { return log_.EndedWith("ZE0000000001") == 1; }));
    AwaitStationWaiting();
    const auto next = rack_.PlugCharger("ZC0000000002", Charger());
    LookAgain();
    ASSERT_TRUE(log_.WaitUntil([&] { return log_.EndedWith("ZC0000000002") == 1; }));

    EXPECT_EQ(station.Stop(), Station::End::Stopped);
    ASSERT_EQ(log_.ended.size(), 2u);
    const UnitOutcome& gone = log_.ended.at(0).outcome;
    EXPECT_TRUE(unplugged);
    EXPECT_LT(gone.seconds, 10.0) << "on the unit's own clock";
    EXPECT_FALSE(gone.passed);
    // The port must have opened once for progress to reach a tenth, so this message comes from a
    // later attempt to open it after the ESC was gone.
    EXPECT_EQ(gone.message, "Error opening COM port");
    EXPECT_NE(gone.detail.find("no such simulated port"), std::string::npos) << gone.detail;
    EXPECT_TRUE(log_.ended.at(1).outcome.passed);
    EXPECT_EQ(next->Body(), image.body);
}

// The HID interfaces of the platform, with every report write noted: which thread wrote, and
// the serial number of the device the handle is open on.
class WriteLoggingHidBus : public HidBus {
public:
    // Keeps a reference only, so the inner bus must outlive this one.
    explicit WriteLoggingHidBus(HidBus& inner) : inner_(inner) {}

    std::vector<HidInterfaceInfo> Enumerate() override { return inner_.Enumerate(); }
    // A device that opens is wrapped; a failed open is passed on as null, with the inner bus's
    // text in `error`. The wrapper refers back to this bus, which must therefore outlive the
    // devices it hands out.
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override {
        std::unique_ptr<HidDevice> device = inner_.Open(path, error);
        return device ? std::make_unique<Logged>(std::move(device), *this) : nullptr;
    }

    // Returns a copy made under the lock, so the caller can go through it without holding the
    // mutex.
    std::multimap<std::thread::id, std::string> Writes() {
        const std::lock_guard lock(mutex_);
        return writes_;
    }

private:
    class Logged : public HidDevice {
    public:
        Logged(std::unique_ptr<HidDevice> inner, WriteLoggingHidBus& bus)
            : inner_(std::move(inner)), bus_(bus) {}
        void StartWrite(std::span<const std::uint8_t, kReportSize> data) override {
            // The serial number is read from the open handle, not taken from the path or the run,
            // so the note shows where the report really goes.
            const std::optional<std::u16string> serial = inner_->SerialNumber();
            const std::lock_guard lock(bus_.mutex_);
            // Noted before the write starts, so a write that fails is in the log too. The
            // conversion narrows each UTF-16 unit to one char, which keeps ASCII serial numbers
            // intact; a device that gives none is noted as an empty text.
            bus_.writes_.emplace(std::this_thread::get_id(),
                                 serial ? std::string(serial->begin(), serial->end()) : "");
            inner_->StartWrite(data);
        }
        WriteProgress AwaitWrite(std::uint32_t waitMs) override {
            return inner_->AwaitWrite(waitMs);
        }
        bool ReadReport(std::span<std::uint8_t, kReportSize> data,
                        std::uint32_t timeoutMs) override {
            return inner_->ReadReport(data, timeoutMs);
        }
        std::optional<std::u16string> SerialNumber() const override {
            return inner_->SerialNumber();
        }
        const std::string& LastError() const override { return inner_->LastError(); }

    private:
        std::unique_ptr<HidDevice> inner_;
        WriteLoggingHidBus& bus_;
    };

    HidBus& inner_;
    // Guards `writes_`, which the wrapped devices of several runs fill at the same time.
    std::mutex mutex_;
    std::multimap<std::thread::id, std::string> writes_;
};

// Each charger gets its own image, so that a write that went to the other charger would show
// in its body; and each run notes the thread it writes from.
class ImageBySerialNumber : public UnitRunner {
public:
    // Not owned: the runners must outlive the station's run. The map is filled before the station
    // starts and only read afterwards, so `Run` looks it up without the lock; a serial number that
    // is missing makes `at` throw.
    std::map<std::string, UnitRunner*> runners;

    UnitOutcome Run(const DeviceEntry& device, const UnitControl& control) override {
        {
            // Held for the notes only. Kept during the run below, it would make the units go one
            // after the other, and the two chargers could not restart together.
            const std::lock_guard lock(mutex);
            threads[std::this_thread::get_id()] = device.serialText;
            rules[device.serialText] = control.hidRefind;
        }
        return runners.at(device.serialText)->Run(device, control);
    }

    std::mutex mutex;
    // Holds the latest device of each thread, so comparing it with the logged writes relies on
    // each run having a thread of its own.
    std::map<std::thread::id, std::string> threads;
    std::map<std::string, HidRefind> rules;
};

TEST_F(StationTest, TwoChargersRestartingTogetherEachGetTheirOwnBodyFromTheirOwnRun) {
    WriteLoggingHidBus loggingBus(sim_.Hid());
    const Platform platform{
        sim_.SerialPorts(), sim_.SerialPorts(), loggingBus, sim_.Monitor(), clock_,
        sim_.RecordedTone()};
    const TestImage imageA = Image("a.bin", 640, ImageForm::AesHeader);
    const TestImage imageB = Image("b.bin", 1000, ImageForm::WholeFileTripleDes);
    const auto gate = std::make_shared<sim::SimRestartGate>(2, 5s);
    sim::SimDeviceRack::ChargerOptions together = Charger();
    together.restartGate = gate;
    const auto a = rack_.PlugCharger("ZC00000000A1", together);
    const auto b = rack_.PlugCharger("ZC00000000B2", together);
    const auto runnerA = Runner(imageA, platform);
    const auto runnerB = Runner(imageB, platform);
    ImageBySerialNumber runner;
    runner.runners = {{"ZC00000000A1", runnerA.get()}, {"ZC00000000B2", runnerB.get()}};
    Station station(platform, runner, log_, {.parallel = 2, .once = true});

    EXPECT_EQ(station.Run([] { return 0; }), Station::End::Done);

    EXPECT_GE(gate->SwappedRounds(), 1) << "the chargers did not restart together";
    ASSERT_EQ(log_.ended.size(), 2u);
    for (const StationLog::Unit& unit : log_.ended) {
        EXPECT_TRUE(unit.outcome.passed)
            << unit.device.serialText << ": " << unit.outcome.message << " " << unit.outcome.detail;
        EXPECT_EQ(runner.rules.at(unit.device.serialText), HidRefind::Socket);
    }
    EXPECT_EQ(a->Body(), imageA.body);
    EXPECT_EQ(b->Body(), imageB.body);
    EXPECT_TRUE(a->Complaints().empty()) << a->Complaints().front();
    EXPECT_TRUE(b->Complaints().empty()) << b->Complaints().front();
    const auto writes = loggingBus.Writes();
    ASSERT_FALSE(writes.empty());
    for (const auto& [thread, serial] : writes) {
        EXPECT_EQ(serial, runner.threads.at(thread)) << "a run wrote to another run's device";
    }
}

}  // namespace
}  // namespace quillmar::testing
