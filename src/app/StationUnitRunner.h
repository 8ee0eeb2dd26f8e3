#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "production/UnitRunner.h"
#include "settings/Settings.h"

namespace quillmar {

// One unit of a production station, written the way `flash` writes a device: an engine of its
// own (the main window's logic on a view in memory) selects the device, runs Update with the
// protocols' texts and retries, and waits for a HID device to come back as `flash` does. Each
// engine has the machine's devices to itself for listing and opening, but no share of the
// device monitor (it looks for itself) and no voice (the station sounds the results).
class StationUnitRunner : public UnitRunner {
public:
    // `file`: the image file's bytes, read and checked once by the station; every unit sends
    // exactly these. `imagePath` names it in the run's status texts.
    StationUnitRunner(const Platform& platform, Settings settings,
                      std::shared_ptr<const std::vector<std::uint8_t>> file, std::string imagePath,
                      std::uint64_t comeBackTimeoutMs);
    ~StationUnitRunner() override;

    UnitOutcome Run(const DeviceEntry& device, const UnitControl& control) override;

private:
    class Quiet;

    const Platform& platform_;
    Settings settings_;
    std::shared_ptr<const std::vector<std::uint8_t>> file_;
    std::string imagePath_;
    std::uint64_t comeBackTimeoutMs_;
    std::unique_ptr<Quiet> quiet_;
};

}  // namespace quillmar
