#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "platform/Hid.h"

namespace quillmar {

using HidReport = std::array<std::uint8_t, HidDevice::kReportSize>;

// The device side of a simulated HID interface: what a device's firmware does with the
// reports the tool writes. Called on the tool's thread.
class SimHidHandler {
public:
    virtual ~SimHidHandler() = default;

    // The tool wrote one output report (its 64 data bytes).
    virtual void OnOutputReport(std::span<const std::uint8_t, HidDevice::kReportSize> data) = 0;
    // The next input report the device has ready, if any. Polled by the tool's reads, once per
    // millisecond of (virtual) time, so a handler can hold a reply back until its time has come.
    virtual std::optional<HidReport> TakeInputReport() = 0;
};

// A device that answers every output report with the same report.
class EchoHidHandler : public SimHidHandler {
public:
    void OnOutputReport(std::span<const std::uint8_t, HidDevice::kReportSize> data) override {
        HidReport report{};
        std::copy(data.begin(), data.end(), report.begin());
        pending_.push_back(report);
    }
    std::optional<HidReport> TakeInputReport() override {
        if (pending_.empty()) {
            return std::nullopt;
        }
        HidReport report = pending_.front();
        pending_.pop_front();
        return report;
    }

private:
    std::deque<HidReport> pending_;
};

}  // namespace quillmar
