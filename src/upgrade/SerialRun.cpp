// The serial half of the Update run.

#include "upgrade/SerialRun.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "device/PortChannel.h"
#include "upgrade/ProtocolSettings.h"
#include "upgrade/ReplyByte.h"
#include "upgrade/SerialFraming.h"
#include "upgrade/SerialWireFormat.h"

namespace quillmar {
namespace {

constexpr std::uint32_t kSlowBaud = 9600;
constexpr std::uint32_t kFastBaud = 128000;
constexpr std::uint32_t kTypeReplyTimeoutMs = 2000;
constexpr std::uint32_t kWakeReplyTimeoutMs = 1000;
constexpr std::uint32_t kAfterTypeAckMs = 150;
constexpr std::uint32_t kAfterTypeOtherMs = 2000;
constexpr std::uint32_t kAfterWakeAckMs = 50;
constexpr std::uint32_t kRetryPauseMs = 500;
// Retries count from 0, so 6 is the index of the seventh and last attempt.
constexpr int kLastRetry = SerialRun::kAttempts - 1;

// Silence, a wrong wake answer and a refused block lead to another attempt. A refused type, a
// failed open and a stop end the run, as does success.
bool Retried(RunFailure failure) {
    return failure != RunFailure::None && failure != RunFailure::TypeRefused &&
           failure != RunFailure::OpenFailed && failure != RunFailure::Stopped;
}

// One attempt of the serial exchange, from the type-check record on, on an open channel.
class SerialExchange {
public:
    SerialExchange(RunHost& host, PortChannel& channel, const FirmwareImage& image,
                   const WireMask& mask, const RunTarget& target, RunOutcome& outcome)
        : host_(host),
          channel_(channel),
          image_(image),
          mask_(mask),
          target_(target),
          outcome_(outcome) {}

    // Opens the target's port at `baud`, closing it first.
    bool Open(std::uint32_t baud) {
        channel_.Close();
        if (OpenTarget(channel_, target_, baud)) {
            return true;
        }
        // Copied here because a later call on the channel may replace its last error.
        why_ = channel_.LastError();
        return false;
    }
    RunFailure Attempt();
    // Where and why the last failure happened.
    const std::string& Why() const { return why_; }

private:
    bool ReadByte(std::uint8_t& byte, std::uint32_t timeoutMs) {
        return channel_.Read(&byte, 1, timeoutMs);
    }
    // False at the first write that failed, with its reason kept in the channel's error.
    template <std::size_t N>
    bool SendWake(const std::array<WakeStep, N>& steps) {
        for (const WakeStep& step : steps) {
            if (!channel_.Write(&step.byte, 1)) {
                return false;
            }
            if (step.pauseAfterMs > 0) {
                channel_.Pause(static_cast<std::uint32_t>(step.pauseAfterMs));
            }
        }
        return true;
    }
    RunFailure Transfer();
    void Reach(RunPhase phase) { outcome_.phase = std::max(outcome_.phase, phase); }
    RunFailure Fail(RunFailure failure, std::string why) {
        if (channel_.StopRequested()) {
            why_ = "stopped on request";
            return RunFailure::Stopped;
        }
        why_ = std::move(why);
        return failure;
    }

    RunHost& host_;
    PortChannel& channel_;
    const FirmwareImage& image_;
    const WireMask& mask_;
    const RunTarget& target_;
    RunOutcome& outcome_;
    std::string why_;
};

RunFailure SerialExchange::Attempt() {
    Reach(RunPhase::TypeCheck);
    std::uint8_t reply = 0;
    // A record that could not be written gets no reply, as one the device did not answer.
    if (TypeCheckRecord(channel_, SerialTypeCheckBytes(image_.DeviceTypeByte())) &&
        ReadByte(reply, kTypeReplyTimeoutMs)) {
        if (reply == kNak) {
            return Fail(RunFailure::TypeRefused, "the device refused the type-check record (type " +
                                                     ByteText(image_.DeviceTypeByte()) + ")");
        }
        channel_.Pause(reply == kAck ? kAfterTypeAckMs : kAfterTypeOtherMs);
    }
    if (channel_.StopRequested()) {
        return Fail(RunFailure::Stopped, "");
    }

    Reach(RunPhase::Start);
    const bool plain = target_.IsPlainSerialPort();
    if (!Open(plain ? kSlowBaud : kFastBaud)) {
        return Fail(RunFailure::OpenFailed, why_);
    }
    if (!SendWake(kWakeSequence) || !ReadByte(reply, kWakeReplyTimeoutMs)) {
        std::string silence = "wake sequence: " + channel_.LastError();
        if (!plain) {
            return Fail(RunFailure::DeviceNotFound, silence);
        }
        if (!Open(kFastBaud)) {
            return Fail(RunFailure::OpenFailed, why_);
        }
        if (!SendWake(kShortWakeSequence) || !ReadByte(reply, kWakeReplyTimeoutMs)) {
            return Fail(RunFailure::DeviceNotFound,
                        "wake sequence at 9600 and 128000 baud: " + channel_.LastError());
        }
    }
    if (reply != kAck) {
        return Fail(RunFailure::WakeRefused,
                    "wake sequence: received " + ByteText(reply) + ", expected 0x26");
    }
    channel_.Pause(kAfterWakeAckMs);
    return Transfer();
}

// Sends the length, the full blocks and then the remainder, each waiting for its acknowledgement.
// The first refusal ends the attempt, and a retry begins again with the length and block 0, not
// where this one stopped.
RunFailure SerialExchange::Transfer() {
    const std::uint32_t length = image_.BodyLength();
    const std::array<std::uint8_t, 4> lengthBlock = MakeLengthBlock(length);
    if (!AckedBlock(channel_, lengthBlock.data(), lengthBlock.size())) {
        return Fail(RunFailure::LengthRefused, "length block: " + channel_.LastError());
    }
    Reach(RunPhase::Data);
    // Full blocks only: a body of 100 bytes gives 6 here and leaves 4 bytes for the step after the
    // loop.
    const auto blocks = static_cast<std::uint32_t>(length / kSerialBlockSize);
    host_.Status("Upgrading ...");
    host_.TransferStarts(blocks);

    const std::span<const std::uint8_t> body = image_.Body();
    for (std::uint32_t j = 0; j < blocks; ++j) {
        // Pumping comes before the stop check so that a stop clicked meanwhile is seen before the
        // next block goes out.
        host_.Pump();
        if (channel_.StopRequested()) {
            return Fail(RunFailure::Stopped, "");
        }
        host_.Progress(j);
        const std::vector<std::uint8_t> block = MaskSerialBlock(
            body.subspan(std::size_t{j} * kSerialBlockSize, kSerialBlockSize), mask_);
        outcome_.partialImage = true;  // from here on the device may hold part of this image
        if (!AckedBlock(channel_, block.data(), block.size())) {
            return Fail(RunFailure::SerialBlockRefused,
                        "block " + std::to_string(j) + ": " + channel_.LastError());
        }
        // Keeps the furthest point of all attempts: if the first one had 40 blocks acknowledged
        // and the second only 3, the count stays 40.
        outcome_.blocksSent = std::max(outcome_.blocksSent, j + 1);
    }
    // The last 1 to 15 bytes go out as a short block without padding. A length that is a multiple
    // of 16 skips this.
    if (const std::size_t rest = length % kSerialBlockSize; rest > 0) {
        host_.Pump();
        if (channel_.StopRequested()) {
            return Fail(RunFailure::Stopped, "");
        }
        const std::vector<std::uint8_t> block =
            MaskSerialBlock(body.subspan(std::size_t{blocks} * kSerialBlockSize, rest), mask_);
        outcome_.partialImage = true;
        if (!AckedBlock(channel_, block.data(), block.size())) {
            return Fail(RunFailure::LastBlockRefused,
                        "block " + std::to_string(blocks) + ": " + channel_.LastError());
        }
        outcome_.blocksSent = std::max(outcome_.blocksSent, blocks + 1);
    }
    return RunFailure::None;
}

}  // namespace

// The three arguments are kept by reference and must outlive this object.
SerialRun::SerialRun(const Platform& platform, RunHost& host, const Settings& settings)
    : platform_(platform), host_(host), settings_(settings) {}

RunOutcome SerialRun::Run(const FirmwareImage& image, const RunTarget& target,
                          std::uint64_t startMs) {
    Clock& clock = platform_.clock;
    if (startMs == 0) {
        startMs = clock.NowMs();
    }
    RunOutcome outcome;
    const std::uint32_t length = image.BodyLength();
    outcome.blocks = static_cast<std::uint32_t>((length + kSerialBlockSize - 1) / kSerialBlockSize);

    const WireMask* mask = nullptr;
    try {
        mask = &RequireWireMask(settings_);
    } catch (const ProtocolSettingsMissing& missing) {
        outcome.failure = RunFailure::SettingsMissing;
        outcome.message = missing.what();
        outcome.elapsedMs = clock.NowMs() - startMs;
        return outcome;
    }

    PortChannel channel(platform_);
    // A device that stays silent keeps the run connecting for half a minute: the window goes
    // on repainting and taking clicks through every wait of it.
    channel.SetWaitPump([this] { host_.Pump(); });
    channel.SetStopCheck([this] { return host_.StopRequested(); });
    SerialExchange exchange(host_, channel, image, *mask, target, outcome);
    // The status line has the window's two words; the count of each attempt goes to hosts
    // that show it (the command line, the station), so a silent device reads as "still trying"
    // there rather than as a hang.
    auto announceAttempt = [&](int attempt) {
        outcome.attempts = attempt;
        if (attempt == 1) {
            host_.Status("Connecting...");
        }
        host_.ConnectAttempt(target.device.portText, attempt, kAttempts);
    };
    outcome.phase = RunPhase::Connecting;
    announceAttempt(1);
    RunFailure failure = RunFailure::OpenFailed;
    if (host_.StopRequested()) {
        failure = RunFailure::Stopped;
    } else if (exchange.Open(kSlowBaud)) {
        for (int retry = 0;; ++retry) {
            failure = exchange.Attempt();
            channel.Close();
            if (!Retried(failure) || retry >= kLastRetry) {
                break;
            }
            host_.Status("Connecting again...");
            channel.Pause(kRetryPauseMs);
            if (host_.StopRequested()) {
                failure = RunFailure::Stopped;
                break;
            }
            outcome.attempts = retry + 2;  // a reopen that fails is that attempt's failure
            if (!exchange.Open(kSlowBaud)) {
                failure = host_.StopRequested() ? RunFailure::Stopped : RunFailure::OpenFailed;
                break;
            }
            announceAttempt(retry + 2);
        }
    } else if (host_.StopRequested()) {
        failure = RunFailure::Stopped;
    }
    channel.Close();

    outcome.failure = failure;
    outcome.message = FailureMessage(failure, RunProtocol::Serial);
    if (failure == RunFailure::None) {
        outcome.phase = RunPhase::Completion;
        outcome.partialImage = false;
    } else {
        outcome.detail =
            "attempt " + std::to_string(outcome.attempts) + "/" + std::to_string(kAttempts) + ": " +
            (failure == RunFailure::Stopped ? std::string("stopped on request") : exchange.Why());
    }
    outcome.elapsedMs = clock.NowMs() - startMs;
    return outcome;
}

}  // namespace quillmar
