// What the station benchmarks share: the protocol constants, an image of a given length for
// a device type, and a log of the units as they end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "image/ImagePacker.h"
#include "production/Station.h"
#include "settings/Settings.h"
#include "sim/SimDeviceRack.h"

namespace quillmar::bench {

constexpr std::size_t kLargeBody = FirmwareImage::kCapacity - FirmwareImage::kHeaderSize;
constexpr std::size_t kSmallBody = 4096;
constexpr std::uint8_t kEscType = sim::SimDeviceRack::kEscDeviceType;
constexpr std::uint8_t kChargerType = sim::SimDeviceRack::kChargerDeviceType;

inline Settings BenchSettings() {
    Settings settings;
    settings.keys.tripleDes = TripleDesKey::FromText("bench-key-text!");
    settings.keys.aes = AesKey::FromHex("000102030405060708090A0B0C0D0E0F");
    settings.wireMask = WireMask{0x3A, 0x91, 0xC4, 0x27, 0x5E, 0x0B, 0xD8, 0x16,
                                 0x6F, 0xA2, 0x49, 0x3C, 0x85, 0xE1, 0x7D, 0x20};
    settings.hidProtocolWord = 0x0BE4C4ED;
    return settings;
}

inline std::shared_ptr<const std::vector<std::uint8_t>> ImageFile(const Settings& settings,
                                                                  std::size_t length,
                                                                  std::uint8_t deviceType) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> body(length);
    for (auto& byte : body) {
        byte = static_cast<std::uint8_t>(random());
    }
    ImageHeaderFields fields;
    fields.signature =
        deviceType == kEscType ? FirmwareImage::kEscSignature : FirmwareImage::kChargerSignature;
    fields.version = "V1.00";
    fields.deviceType = deviceType;
    return std::make_shared<const std::vector<std::uint8_t>>(
        PackImage(fields, body, ImageForm::WholeFileTripleDes, settings.keys));
}

// Counts the units and lets a waiting thread know when one ends.
class CountingEvents : public StationEvents {
public:
    void UnitStarted(const DeviceEntry&, const UnitControl&) override {}
    void UnitProgress(const DeviceEntry&, int) override {}
    void UnitEnded(const DeviceEntry&, const UnitOutcome& outcome, const UnitRecord*) override {
        const std::lock_guard lock(mutex_);
        ++(outcome.passed ? passed_ : failed_);
        begun_ += outcome.started ? 1 : 0;
        lastMessage_ = outcome.message;
        changed_.notify_all();
    }
    void Note(const std::string&) override {}
    void Stopping(int) override {}

    bool WaitForUnits(int units) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(5),
                                 [&] { return passed_ + failed_ >= units; });
    }
    // Waits for `units` units whose run began: a run that found its device listed otherwise
    // than the station saw it does not begin, and the unit is started again later.
    bool WaitForBegunUnits(int units) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(5), [&] { return begun_ >= units; });
    }
    int Passed() {
        const std::lock_guard lock(mutex_);
        return passed_;
    }
    int Begun() {
        const std::lock_guard lock(mutex_);
        return begun_;
    }
    int Ended() {
        const std::lock_guard lock(mutex_);
        return passed_ + failed_;
    }
    std::string LastMessage() {
        const std::lock_guard lock(mutex_);
        return lastMessage_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int passed_ = 0;
    int failed_ = 0;
    int begun_ = 0;
    std::string lastMessage_;
};

}  // namespace quillmar::bench
