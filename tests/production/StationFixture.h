#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/SystemClock.h"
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
        changed_.notify_all();
    }
    void UnitProgress(const DeviceEntry& device, int percent) override {
        const std::lock_guard lock(mutex_);
        progressed.emplace_back(device.serialText, percent);
        changed_.notify_all();
    }
    bool UnitEnded(const DeviceEntry& device, const UnitOutcome& outcome) override {
        const std::lock_guard lock(mutex_);
        ended.push_back(Unit{device, outcome});
        changed_.notify_all();
        return true;
    }
    void Note(const std::string& text) override {
        const std::lock_guard lock(mutex_);
        notes.push_back(text);
        changed_.notify_all();
    }
    void Stopping(int running) override {
        const std::lock_guard lock(mutex_);
        stoppingWith.push_back(running);
    }

    // Waits (at most `limit`) until `done` holds; `done` runs under the log's lock.
    bool WaitUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, done);
    }
    int EndedWith(const std::string& serial) {
        int count = 0;
        for (const Unit& unit : ended) {
            count += unit.device.serialText == serial ? 1 : 0;
        }
        return count;
    }

    std::mutex mutex_;
    std::vector<DeviceEntry> started;
    std::vector<std::pair<std::string, int>> progressed;
    std::vector<Unit> ended;
    std::vector<std::string> notes;
    std::vector<int> stoppingWith;

private:
    std::condition_variable changed_;
};

// Simulated chargers and ESCs on the real clock (a station's units run on threads of their
// own), with an image every one of them takes: the rack's devices share one device type here.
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
    std::unique_ptr<StationUnitRunner> Runner(const TestImage& image, const Platform& platform,
                                              std::uint64_t comeBackMs = 10000) {
        return std::make_unique<StationUnitRunner>(
            platform, settings_,
            std::make_shared<const std::vector<std::uint8_t>>(ReadFile(image.path)), comeBackMs);
    }

    TempDir dir_;
    Settings settings_ = TestSettings();
    SystemClock clock_;
    SerialPortOpener& realPorts_ = testing::RealSerialPorts();
    sim::SimPlatform sim_{clock_, realPorts_};
    Platform platform_ = sim_.Get();
    sim::SimDeviceRack rack_{sim_, clock_, settings_};
    StationLog log_;
};

// A station on its own thread, told to stop (as by Ctrl+C) from the test's.
class RunningStation {
public:
    RunningStation(const Platform& platform, UnitRunner& runner, StationEvents& events,
                   StationOptions options)
        : station_(platform, runner, events, options),
          thread_([this] { end_ = station_.Run([this] { return stops_.load(); }); }) {}
    ~RunningStation() {
        if (thread_.joinable()) {
            stops_ = 2;
            thread_.join();
        }
    }
    RunningStation(const RunningStation&) = delete;
    RunningStation& operator=(const RunningStation&) = delete;

    Station::End Stop() {
        stops_ = 1;
        thread_.join();
        return end_;
    }

private:
    Station station_;
    std::atomic<int> stops_ = 0;
    Station::End end_ = Station::End::Done;
    std::thread thread_;
};

}  // namespace quillmar::testing
