#include "production/StationUnitRunner.h"

#include <algorithm>

#include "device/DeviceRows.h"
#include "device/DiscoveryError.h"
#include "image/ImageLoader.h"
#include "upgrade/HidRun.h"
#include "upgrade/ImageForDevice.h"
#include "upgrade/RestartWatch.h"
#include "upgrade/RunTexts.h"
#include "upgrade/SerialRun.h"

namespace quillmar {
namespace {

// A unit's run: no window, its progress handed on, nothing to pump and never stopped (a unit
// being written is not cut short).
class UnitHost : public RunHost {
public:
    UnitHost(const Platform& platform, const UnitControl& control, const DeviceEntry& device)
        : platform_(platform), control_(control), device_(device) {}

    void Status(std::string_view) override {}
    void ConnectAttempt(std::string_view, int attempt, int attempts) override {
        if (control_.connectAttempt) {
            control_.connectAttempt(attempt, attempts);
        }
    }
    void TransferStarts(std::uint32_t blocks) override {
        blocks_ = blocks;
        lastPercent_ = -1;
        Progress(0);
    }
    void Progress(std::uint32_t block) override {
        const int percent = TransferPercent(block, blocks_);
        if (percent != lastPercent_ && control_.progress) {
            lastPercent_ = percent;
            control_.progress(percent);
        }
    }
    void Pump() override {}
    // Once another device with this unit's serial number has been seen, no charger with that
    // serial number is taken for this unit's own again: it may be the other one.
    std::vector<DeviceEntry> ListDevices() override {
        std::vector<DeviceEntry> rows = ListMakerRowsOrNone(platform_);
        if (InDoubt(control_, device_)) {
            std::erase_if(rows, [this](const DeviceEntry& row) {
                return row.IsHid() && row.serialText == device_.serialText;
            });
        }
        return rows;
    }

    static bool InDoubt(const UnitControl& control, const DeviceEntry& device) {
        return !device.serialText.empty() && control.inDoubt && control.inDoubt();
    }

private:
    const Platform& platform_;
    const UnitControl& control_;
    const DeviceEntry& device_;
    std::uint32_t blocks_ = 0;
    int lastPercent_ = -1;
};

// The listed device that the station chose, found again in a fresh listing; nullopt when it
// is not listed as it was, or two rows could be it.
std::optional<DeviceEntry> FindChosen(const std::vector<DeviceEntry>& rows,
                                      const DeviceEntry& device, HidRefind rule) {
    std::optional<DeviceEntry> found;
    for (const DeviceEntry& row : rows) {
        const bool same = rule == HidRefind::SerialNumber && device.IsHid()
                              ? IsRunDevice(rule, device, row)
                              : row == device;
        if (same) {
            if (found) {
                return std::nullopt;  // two of them: neither can be told to be the chosen one
            }
            found = row;
        }
    }
    return found;
}

}  // namespace

StationUnitRunner::StationUnitRunner(const Platform& platform, Settings settings,
                                     std::shared_ptr<const std::vector<std::uint8_t>> file,
                                     std::uint64_t comeBackTimeoutMs)
    : platform_(platform),
      settings_(std::move(settings)),
      file_(std::move(file)),
      comeBackTimeoutMs_(comeBackTimeoutMs) {}

UnitOutcome StationUnitRunner::Run(const DeviceEntry& device, const UnitControl& control) {
    Clock& clock = platform_.clock;
    const std::uint64_t startMs = clock.NowMs();
    UnitOutcome outcome;
    std::vector<DeviceEntry> rows;
    try {
        rows = ListDeviceRows(platform_, false).rows;
    } catch (const DiscoveryError&) {
        outcome.started = false;
        return outcome;
    }
    const std::optional<DeviceEntry> chosen = FindChosen(rows, device, control.hidRefind);
    if (!chosen) {
        outcome.started = false;
        return outcome;
    }
    const RunTarget target{*chosen, control.hidRefind};
    const bool hid = target.IsHid();

    FirmwareImage image;
    const LoadResult load = DecodeImage(*file_, settings_.keys, image, FormsFor(*chosen));
    if (load.outcome != LoadOutcome::Good) {
        outcome.message =
            load.outcome == LoadOutcome::TooBig ? "The file is big!" : "File format error!";
        outcome.run.failure = RunFailure::ImageFormat;
        outcome.seconds = static_cast<double>(clock.NowMs() - startMs) / 1000;
        return outcome;
    }

    UnitHost host(platform_, control, *chosen);
    ChallengeSource challenges;
    outcome.run = hid ? HidRun(platform_, host, settings_, challenges).Run(image, target, startMs)
                      : SerialRun(platform_, host, settings_).Run(image, target, startMs);
    outcome.message = MessageLine(outcome.run.message);
    outcome.detail = outcome.run.detail;
    outcome.attempts = outcome.run.attempts;
    outcome.passed = outcome.run.Written() && !hid;

    if (outcome.run.Written() && hid) {
        if (control.awaitingReturn) {
            control.awaitingReturn();
        }
        const RestartResult restart = AwaitRestartOf(
            platform_, outcome.run, target, RestartBounds{.comeBackMs = comeBackTimeoutMs_},
            {.takeEvents = control.takeEvents, .stopRequested = control.stopWaiting});
        // Where the system gives no socket, the station knows the unit from now on by the node
        // it came back under.
        if (restart.ending == RestartEnding::Back) {
            outcome.endedAs = restart.back;
        }
        if (outcome.run.Written() && UnitHost::InDoubt(control, *chosen)) {
            outcome.run.failure = RunFailure::RestartInDoubt;
            outcome.run.message = RestartMessage(RestartEnding::InDoubt, comeBackTimeoutMs_);
            outcome.run.detail = "another device with serial number " + chosen->serialText +
                                 " was attached beside it while this unit ran";
        }
        outcome.cut = outcome.run.Stopped();
        outcome.passed = outcome.run.Written();
        if (!outcome.passed) {
            outcome.message = outcome.run.message;
            outcome.detail = outcome.cut ? std::string() : outcome.run.detail;
        }
    }
    outcome.seconds = static_cast<double>(clock.NowMs() - startMs) / 1000;
    return outcome;
}

}  // namespace quillmar
