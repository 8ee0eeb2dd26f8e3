#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/VirtualClock.h"
#include "production/Station.h"
#include "production/StationUnitRunner.h"
#include "sim/SimDeviceRack.h"
#include "sim/SimPlatform.h"
#include "support/RealSerialPorts.h"
#include "upgrade/UpgradeFixture.h"

namespace quillmar::testing {

// What a station told, kept for the test and waited on from the test's thread.
class StationLog : public StationEvents {
public:
    struct Unit {
        DeviceEntry device;
        UnitOutcome outcome;
    };

    void UnitStarted(const DeviceEntry& device, const UnitControl&) override {
        const std::lock_guard lock(mutex_);
        started.push_back(device);
        mostAtOnce = std::max(mostAtOnce, static_cast<int>(started.size() - ended.size()));
        changed_.notify_all();
    }
    void UnitProgress(const DeviceEntry& device, int percent) override {
        {
            const std::lock_guard lock(mutex_);
            progressed.emplace_back(device.serialText, percent);
            changed_.notify_all();
        }
        if (onProgress) {
            onProgress(device, percent);
        }
    }
    void UnitEnded(const DeviceEntry& device, const UnitOutcome& outcome,
                   const UnitRecord*) override {
        const std::lock_guard lock(mutex_);
        ended.push_back(Unit{device, outcome});
        changed_.notify_all();
    }
    void LeftAlone(const DeviceEntry& device, const std::string&) override {
        const std::lock_guard lock(mutex_);
        leftAlone.push_back(device);
    }
    void Note(const std::string& text) override {
        const std::lock_guard lock(mutex_);
        notes.push_back(text);
        changed_.notify_all();
    }
    void Paused(const PauseCause& cause) override {
        const std::lock_guard lock(mutex_);
        pauses.push_back(cause);
        changed_.notify_all();
    }
    void Resumed() override {
        const std::lock_guard lock(mutex_);
        ++resumes;
        changed_.notify_all();
    }
    void Stopping(int running) override {
        const std::lock_guard lock(mutex_);
        stoppingWith.push_back(running);
        changed_.notify_all();
    }

    // Runs `change` under the log's lock and wakes every WaitUntil.
    void Update(const std::function<void()>& change) {
        const std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }
    // Waits (at most `limit`) until `done` holds; `done` runs under the log's lock.
    bool WaitUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, done);
    }
    // Units of the device that ended, leaving out runs that never began.
    int EndedWith(const std::string& serial) {
        int count = 0;
        for (const Unit& unit : ended) {
            count += unit.device.serialText == serial && unit.outcome.started ? 1 : 0;
        }
        return count;
    }

    std::mutex mutex_;
    std::vector<DeviceEntry> started;
    std::vector<std::pair<std::string, int>> progressed;
    std::vector<Unit> ended;
    std::vector<std::string> notes;
    std::vector<DeviceEntry> leftAlone;
    std::vector<PauseCause> pauses;
    int resumes = 0;
    std::vector<int> stoppingWith;
    // The most units in progress at once, as the station started and ended them.
    int mostAtOnce = 0;
    // Called on the unit's thread after each progress is noted, outside the log's lock: what
    // happens to a device, or to the station, while a unit is being written. Set before the
    // station starts.
    std::function<void(const DeviceEntry& device, int percent)> onProgress;

private:
    std::condition_variable changed_;
};

// A unit's run on a lane of its own of the virtual clock: units side by side each see their
// own waits pass and no other's, as each would on the real clock, and none costs real time.
class OwnTimeRunner : public UnitRunner {
public:
    OwnTimeRunner(VirtualClock& clock, std::unique_ptr<UnitRunner> inner)
        : clock_(clock), inner_(std::move(inner)) {}

    UnitOutcome Run(const DeviceEntry& device, const UnitControl& control) override {
        const VirtualClock::Lane lane(clock_);
        return inner_->Run(device, control);
    }

private:
    VirtualClock& clock_;
    std::unique_ptr<UnitRunner> inner_;
};

// Simulated chargers and ESCs on a virtual clock, with an image every one of them takes: the
// rack's devices share one device type here. The station waits on the clock, which moves as
// its units wait (each on a lane of its own) and as the test lets time pass: a station left
// alone does nothing until a unit ends or the test lets it look again.
class StationBench {
public:
    static constexpr std::uint8_t kDeviceType = 0x21;

    StationBench() = default;

    sim::SimDeviceRack::ChargerOptions Charger() const {
        sim::SimDeviceRack::ChargerOptions options;
        options.deviceType = kDeviceType;
        return options;
    }
    sim::SimDeviceRack::EscOptions Esc() const {
        sim::SimDeviceRack::EscOptions options;
        options.deviceType = kDeviceType;
        return options;
    }
    TestImage Image(const std::string& name, std::size_t length, ImageForm form) {
        return MakeImageFile(dir_, name, length, kDeviceType, 0, form);
    }
    std::unique_ptr<UnitRunner> Runner(const TestImage& image, const Platform& platform,
                                       std::uint64_t comeBackMs = 10000) {
        return std::make_unique<OwnTimeRunner>(
            clock_, std::make_unique<StationUnitRunner>(
                        platform, settings_,
                        std::make_shared<const std::vector<std::uint8_t>>(ReadFile(image.path)),
                        comeBackMs));
    }

    // Waits until a running station has done what the time reached so far asks of it and
    // waits again. A device plugged in after this is seen at the station's next look, never
    // while the rack is still plugging it in (a bootloader learns its place on the bus only
    // once it is on it).
    void AwaitStationWaiting() {
        ASSERT_TRUE(clock_.AwaitWaiting(1, std::chrono::seconds(20)))
            << "the station did not wait again";
    }
    // Lets time pass for a running station up to its next look at the device list, `looks`
    // times over, each time until the station waits again: what it does by itself as time goes
    // by (devices plugged in or out meanwhile are seen). Units keep running meanwhile.
    void LookAgain(int looks = 1) {
        for (int look = 0; look < looks; ++look) {
            clock_.Advance(StationOptions{}.listEveryMs);
            AwaitStationWaiting();
        }
    }

    TempDir dir_;
    Settings settings_ = TestSettings();
    VirtualClock clock_;
    SerialPortOpener& realPorts_ = testing::RealSerialPorts();
    sim::SimPlatform sim_{clock_, realPorts_};
    Platform platform_ = sim_.Get();
    sim::SimDeviceRack rack_{sim_, clock_, settings_};
    StationLog log_;
};

// A station on its own thread, told to stop (as by Ctrl+C) from the test's. Its clock moves
// as far as the station's next look whenever it is told something, as the real one would.
class RunningStation {
public:
    RunningStation(VirtualClock& clock, const Platform& platform, UnitRunner& runner,
                   StationEvents& events, StationOptions options)
        : clock_(clock), station_(platform, runner, events, options), thread_([this] {
              const Station::End end = station_.Run([this] { return stops_.load(); });
              const std::lock_guard lock(mutex_);
              end_ = end;
              ended_.notify_all();
          }) {}
    ~RunningStation() {
        if (thread_.joinable()) {
            RequestStop(2);
            thread_.join();
        }
    }
    RunningStation(const RunningStation&) = delete;
    RunningStation& operator=(const RunningStation&) = delete;

    // Ctrl+C once (twice: `count` 2); the station notices at its next look.
    void RequestStop(int count = 1) {
        stops_ = count;
        clock_.Advance(Station::kLookEveryMs);
    }
    // Pause and Resume, as the operator's key does; taken at the station's next look.
    void Pause(bool pause) {
        if (pause) {
            station_.Pause();
        } else {
            station_.Resume();
        }
        clock_.Advance(Station::kLookEveryMs);
    }
    Station::End Stop() {
        RequestStop();
        thread_.join();
        return *end_;
    }
    // For --once: how the station ended by itself, waiting for it in real time at most
    // `limit`; nullopt when it did not (it is stopped then).
    std::optional<Station::End> Ended(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        {
            std::unique_lock lock(mutex_);
            if (!ended_.wait_for(lock, limit, [this] { return end_.has_value(); })) {
                lock.unlock();
                RequestStop(2);
                thread_.join();
                return std::nullopt;
            }
        }
        thread_.join();
        return end_;
    }

private:
    VirtualClock& clock_;
    Station station_;
    std::atomic<int> stops_ = 0;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<Station::End> end_;
    std::thread thread_;
};

}  // namespace quillmar::testing
