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
    UnitHost(const Platform& platform, const UnitControl& control)
        : platform_(platform), control_(control) {}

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
    std::vector<DeviceEntry> ListDevices() override { return ListMakerRowsOrNone(platform_); }

private:
    const Platform& platform_;
    const UnitControl& control_;
    std::uint32_t blocks_ = 0;
    int lastPercent_ = -1;
};

// The listed device that the station chose, found again in a fresh listing; nullopt when it
// is not listed as it was, or two rows could be it. A charger's index moves as others come and
// go: it is found at its socket, or where the system gives none, on its node.
std::optional<DeviceEntry> FindChosen(const std::vector<DeviceEntry>& rows,
                                      const DeviceEntry& device, HidRefind rule) {
    std::optional<DeviceEntry> found;
    for (const DeviceEntry& row : rows) {
        bool same = row == device;
        if (device.IsHid()) {
            if (rule != HidRefind::ListRow) {
                same = IsRunDevice(rule, device, row);
            } else if (device.location.empty() && !device.node.empty()) {
                same = row.node == device.node && row.typeText == device.typeText &&
                       row.serialText == device.serialText;
            }
        }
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
        outcome.run.failure =
            load.outcome == LoadOutcome::TooBig ? RunFailure::ImageTooBig : RunFailure::ImageFormat;
        outcome.message =
            FailureMessage(outcome.run.failure, hid ? RunProtocol::Hid : RunProtocol::Serial);
        outcome.seconds = static_cast<double>(clock.NowMs() - startMs) / 1000;
        return outcome;
    }

    UnitHost host(platform_, control);
    ChallengeSource challenges;
    outcome.run = hid ? HidRun(platform_, host, settings_, challenges).Run(image, target, startMs)
                      : SerialRun(platform_, host, settings_).Run(image, target, startMs);
    outcome.message = MessageLine(outcome.run.message);
    outcome.detail = outcome.run.detail;
    outcome.attempts = outcome.run.attempts;
    outcome.passed = outcome.run.Written() && !hid;
    outcome.refused = outcome.run.Refused();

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
