// A whole HID update run against a device whose replies are the fuzzer's input: every report
// the tool writes is answered with the next 64 input bytes, until they run out and the device
// falls silent. The run must end (on the virtual clock) with an outcome that holds together,
// never crash or hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "device/DeviceRows.h"
#include "image/ImageLoader.h"
#include "image/ImagePacker.h"
#include "platform/VirtualClock.h"
#include "platform/linux/LinuxSerialPort.h"
#include "sim/SimPlatform.h"
#include "upgrade/HidRun.h"

namespace {

using namespace quillmar;

class ScriptedReplies : public SimHidHandler {
public:
    explicit ScriptedReplies(std::span<const std::uint8_t> script) : script_(script) {}

    void OnOutputReport(std::span<const std::uint8_t, HidDevice::kReportSize>) override {
        if (offset_ >= script_.size()) {
            return;
        }
        HidReport report{};
        const std::size_t take = std::min(report.size(), script_.size() - offset_);
        std::copy_n(script_.begin() + static_cast<std::ptrdiff_t>(offset_), take, report.begin());
        offset_ += take;
        pending_.push_back(report);
    }
    std::optional<HidReport> TakeInputReport() override {
        if (pending_.empty()) {
            return std::nullopt;
        }
        HidReport report = pending_.front();
        pending_.erase(pending_.begin());
        return report;
    }

private:
    std::span<const std::uint8_t> script_;
    std::size_t offset_ = 0;
    std::vector<HidReport> pending_;
};

// Nobody watches: the run's texts go nowhere and nothing is pumped.
class QuietHost : public RunHost {
public:
    explicit QuietHost(const Platform& platform) : platform_(platform) {}

    void Status(std::string_view) override {}
    void TransferStarts(std::uint32_t) override {}
    void Progress(std::uint32_t) override {}
    void Pump() override {}
    std::vector<DeviceEntry> ListDevices() override { return ListHidRows(platform_); }

private:
    Platform platform_;
};

Settings FuzzSettings() {
    Settings settings;
    settings.keys.aes = AesKey::FromHex("00112233445566778899AABBCCDDEEFF");
    settings.keys.tripleDes = TripleDesKey::FromText("FuzzingKeyText!");
    settings.wireMask =
        std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    settings.hidProtocolWord = 0x12345678;
    return settings;
}

const FirmwareImage& Image() {
    static const FirmwareImage image = [] {
        ImageHeaderFields fields;
        fields.version = "V1.23";
        fields.deviceType = 0x21;
        const std::vector<std::uint8_t> body(200, 0x5A);
        FirmwareImage decoded;
        if (DecodeImage(PackImage(fields, body, ImageForm::AesHeader, FuzzSettings().keys),
                        FuzzSettings().keys, decoded)
                .outcome != LoadOutcome::Good) {
            std::abort();
        }
        return decoded;
    }();
    return image;
}

// What every ending of a run must hold to, whatever the device replied.
bool HoldsTogether(const RunOutcome& outcome) {
    if (outcome.Stopped() || outcome.blocksSent > outcome.blocks || outcome.attempts < 1) {
        return false;
    }
    if (outcome.Written()) {
        return outcome.blocksSent == outcome.blocks && !outcome.partialImage;
    }
    // A failure says what and why, and a device part-written reached the body.
    return !outcome.message.empty() && !outcome.detail.empty() &&
           (!outcome.partialImage || outcome.phase >= RunPhase::Data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VirtualClock clock;
    LinuxSerialPortOpener realPorts;
    sim::SimPlatform sim(clock, realPorts);
    sim.Hid().Attach(sim::SimHidIdentity{},
                     std::make_shared<ScriptedReplies>(std::span<const std::uint8_t>(data, size)));
    const Platform platform = sim.Get();
    QuietHost host(platform);
    const std::vector<DeviceEntry> rows = ListHidRows(platform);
    if (rows.empty()) {
        std::abort();
    }
    ChallengeSource challenges;
    const RunOutcome outcome = HidRun(platform, host, FuzzSettings(), challenges)
                                   .Run(Image(), RunTarget{rows.front(), HidRefind::ListRow});
    if (!HoldsTogether(outcome)) {
        std::abort();
    }
    return 0;
}
