#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "production/UnitRunner.h"
#include "settings/Settings.h"

namespace quillmar {

// One unit of a production station, written the way `flash` writes a device: the device the
// station chose is found in a fresh listing, written by the run of its protocol (HidRun,
// SerialRun) with that protocol's texts and retries, and a HID device is waited for until it
// comes back, as `flash` waits.
class StationUnitRunner : public UnitRunner {
public:
    // `file`: the image file's bytes, read and checked once by the station; every unit sends
    // exactly these.
    StationUnitRunner(const Platform& platform, Settings settings,
                      std::shared_ptr<const std::vector<std::uint8_t>> file,
                      std::uint64_t comeBackTimeoutMs);

    UnitOutcome Run(const DeviceEntry& device, const UnitControl& control) override;

private:
    const Platform& platform_;
    Settings settings_;
    std::shared_ptr<const std::vector<std::uint8_t>> file_;
    std::uint64_t comeBackTimeoutMs_;
};

}  // namespace quillmar
