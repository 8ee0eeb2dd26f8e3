// The USB HID half of the Update run.

#include "upgrade/HidRun.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "device/PortChannel.h"
#include "upgrade/HidWireFormat.h"
#include "upgrade/ProtocolSettings.h"
#include "upgrade/ReplyByte.h"
#include "upgrade/RunTexts.h"

namespace quillmar {
namespace {

constexpr std::uint32_t kReplyTimeoutMs = 2000;
constexpr std::uint32_t kAnswerTimeoutMs = 10000;
constexpr std::uint32_t kReconnectSettleMs = 1000;
// With the pause below, 50 polls make 10 seconds of waiting, on top of the settling second and the
// time the listings take.
constexpr int kReconnectPolls = 50;
constexpr std::uint32_t kReconnectPollPauseMs = 200;
constexpr std::uint32_t kRetryPauseMs = 200;
constexpr int kStartFailureLimit = 5;
constexpr int kAttempts = 2;

std::string Unexpected(std::uint8_t byte, const char* expected) {
    return "received " + ByteText(byte) + ", expected " + expected;
}

// One run's exchange with the device, over the states Connect, Type check, Start, Check,
// Answer, Reconnect wait and Data.
class HidExchange {
public:
    HidExchange(const Platform& platform, RunHost& host, const FirmwareImage& image,
                const RunTarget& target, std::uint32_t protocolWord, const WireMask* mask,
                ChallengeSource& challenges, RunOutcome& outcome)
        : host_(host),
          clock_(platform.clock),
          channel_(platform),
          image_(image),
          target_(target),
          protocolWord_(protocolWord),
          mask_(mask),
          challenges_(challenges),
          outcome_(outcome) {
        // A report write may take seconds before the USB stack gives up on it; the window
        // goes on handling its events meanwhile.
        channel_.SetWritePump([&host] { host.Pump(); });
        channel_.SetStopCheck([&host] { return host.StopRequested(); });
    }

    RunFailure Attempt(int attempt);
    void Close() { channel_.Close(); }
    // The node the run last had its device open on.
    const std::string& Node() const { return memory_.ownNode; }
    // Where and why the last failure happened, without the attempt.
    const std::string& Why() const { return why_; }

private:
    // Whether the start packet goes out on the channel as it is, or only after the device has been
    // closed, listed again and reopened.
    enum class Next { Start, Reconnect };

    RunFailure Connect(int attempt);
    bool ReconnectWait();
    std::optional<RunFailure> StartToData();
    RunFailure Data(std::uint32_t maskWord);
    bool ReadReply(std::array<std::uint8_t, kHidBlockSize>& reply, std::uint32_t timeoutMs) {
        return channel_.Read(reply.data(), reply.size(), timeoutMs);
    }
    // Sends `bytes` and reads the reply. A write that failed counts as no reply, as the step
    // has it, with the write's own reason kept in the channel's error rather than the read's.
    bool Exchange(const std::uint8_t* bytes, std::size_t count,
                  std::array<std::uint8_t, kHidBlockSize>& reply, std::uint32_t timeoutMs) {
        return channel_.Write(bytes, count) && ReadReply(reply, timeoutMs);
    }
    void Reach(RunPhase phase) { outcome_.phase = std::max(outcome_.phase, phase); }
    // Where the system gives no socket, and the device no serial number, it is known by what
    // the run saw of the bus when it let it go.
    bool Unplaced() const {
        return target_.device.serialText.empty() && target_.device.location.empty();
    }
    const RunBusMemory* Memory() const { return Unplaced() ? &memory_ : nullptr; }
    void RememberBus();
    // The failure, with why it happened; a stop overrides whatever the stop made fail.
    RunFailure Fail(RunFailure failure, std::string why) {
        if (host_.StopRequested()) {
            why_ = "stopped on request";
            return RunFailure::Stopped;
        }
        why_ = std::move(why);
        return failure;
    }

    RunHost& host_;
    Clock& clock_;
    PortChannel channel_;
    const FirmwareImage& image_;
    const RunTarget& target_;
    std::uint32_t protocolWord_;
    const WireMask* mask_;
    ChallengeSource& challenges_;
    RunOutcome& outcome_;
    RunBusMemory memory_;
    std::string why_;
    // Counts missing and refused start replies and refused answers, and is never reset. Once the
    // first attempt has brought it to 5, the first such failure in the second makes it 6 and ends
    // that attempt at once.
    int startFailures_ = 0;  // F: shared by both attempts
};

RunFailure HidExchange::Attempt(int attempt) {
    if (const RunFailure failure = Connect(attempt); failure != RunFailure::None) {
        return failure;
    }
    Reach(RunPhase::TypeCheck);
    const HidTypeCheckRecord record = MakeHidTypeCheckRecord(image_.DeviceTypeByte());
    std::array<std::uint8_t, kHidBlockSize> reply{};
    Next next = Next::Start;
    if (Exchange(record.data(), record.size(), reply, kReplyTimeoutMs)) {
        if (reply[0] == kAck) {
            next = Next::Reconnect;
        } else if (reply[0] == kNak) {
            return Fail(RunFailure::TypeRefused, "the device refused the type-check record (type " +
                                                     ByteText(image_.DeviceTypeByte()) + ")");
        }
    } else if (host_.StopRequested()) {
        return Fail(RunFailure::Stopped, "");
    }
    for (;;) {
        Reach(RunPhase::Start);
        if (next == Next::Reconnect && !ReconnectWait()) {
            return Fail(RunFailure::NotBack, "after restarting: " + why_);
        }
        if (const std::optional<RunFailure> ended = StartToData()) {
            return *ended;
        }
        next = Next::Reconnect;
    }
}

RunFailure HidExchange::Connect(int attempt) {
    Reach(RunPhase::Connecting);
    host_.Status(attempt == 0 ? "Connecting..." : "Connecting again...");
    if (host_.StopRequested()) {
        return Fail(RunFailure::Stopped, "");
    }
    if (attempt > 0) {
        // The device may have restarted meanwhile, at another index by the serial-number
        // rule: it is opened from a fresh listing, under the same checks as after a restart.
        const std::vector<DeviceEntry> rows = host_.ListDevices();
        std::string problem;
        if (!OpenTargetAmong(channel_, target_, rows, problem, Memory())) {
            return Fail(RunFailure::OpenFailed, "open " + target_.Describe() + ": " + problem);
        }
        memory_.ownNode = channel_.OpenedNode();
        return RunFailure::None;
    }
    if (!OpenTarget(channel_, target_, 9600)) {
        return Fail(RunFailure::OpenFailed, channel_.LastError());
    }
    memory_.ownNode = channel_.OpenedNode();
    if (Unplaced()) {
        RememberBus();
    }
    return RunFailure::None;
}

void HidExchange::RememberBus() {
    memory_.otherNodes.clear();
    for (const DeviceEntry& row : host_.ListDevices()) {
        if (row.IsHid() && row.node != memory_.ownNode) {
            memory_.otherNodes.insert(row.node);
        }
    }
}

bool HidExchange::ReconnectWait() {
    if (Unplaced()) {
        RememberBus();
    }
    channel_.Close();
    channel_.Pause(kReconnectSettleMs);
    why_ = "the device was not listed again";
    for (int poll = 0; poll < kReconnectPolls && !host_.StopRequested(); ++poll) {
        host_.Pump();
        const std::vector<DeviceEntry> rows = host_.ListDevices();
        std::string problem;
        if (OpenTargetAmong(channel_, target_, rows, problem, Memory())) {
            memory_.ownNode = channel_.OpenedNode();
            return true;
        }
        why_ = problem;
        channel_.Pause(kReconnectPollPauseMs);
    }
    why_ = "not back within " + std::to_string(kReconnectPolls) + " polls: " + why_;
    return false;
}

// Start, Check and Answer, then Data. Returns how the attempt ended (RunFailure::None when
// every block went through), or nothing when the exchange goes back to the reconnect wait.
std::optional<RunFailure> HidExchange::StartToData() {
    constexpr std::nullopt_t kAgain = std::nullopt;
    const std::uint32_t challenge = challenges_.Next(clock_.NowMs());
    const HidStartPacket start = MakeHidStartPacket({.bodyLength = image_.BodyLength(),
                                                     .transferMode = HidTransferMode(image_),
                                                     .version = HidVersionNumber(image_),
                                                     .protocolWord = protocolWord_,
                                                     .challenge = challenge});
    std::array<std::uint8_t, kHidBlockSize> reply{};
    if (!Exchange(start.data(), start.size(), reply, kReplyTimeoutMs)) {
        if (host_.StopRequested()) {
            return Fail(RunFailure::Stopped, "");
        }
        if (++startFailures_ >= kStartFailureLimit) {
            return Fail(RunFailure::NoStartReply, "start packet: " + channel_.LastError());
        }
        return kAgain;
    }
    if (reply[0] != kAck) {
        if (++startFailures_ >= kStartFailureLimit) {
            return Fail(RunFailure::StartRefused, "start packet: " + Unexpected(reply[0], "0x26"));
        }
        return kAgain;
    }
    const HidStartReply words = ParseHidStartReply(reply);
    if (HidStartReplyCheck(challenge, words) != 0) {
        return Fail(RunFailure::StartCheckFailed, "start reply: its check word does not match");
    }
    const std::uint32_t answer = HidAnswerWord(challenge, words);
    const HidAnswerPacket packet = MakeHidAnswerPacket(answer);
    const std::uint32_t maskWord = HidMaskWord(answer, image_.BodyLength());
    if (!Exchange(packet.data(), packet.size(), reply, kAnswerTimeoutMs)) {
        return Fail(RunFailure::NoAnswerReply, "answer packet: " + channel_.LastError());
    }
    if (reply[0] == kNak) {
        // A device that refuses every answer would keep the run cycling: each refusal counts
        // as a failed start, and the limit reached here names the answer.
        if (++startFailures_ >= kStartFailureLimit) {
            return Fail(RunFailure::AnswersRefused,
                        "answer packet refused " + std::to_string(kStartFailureLimit) + " times");
        }
        return kAgain;
    }
    if (reply[0] != kAck) {
        return Fail(RunFailure::AnswerReplyUnknown,
                    "answer packet: " + Unexpected(reply[0], "0x26 or 0x35"));
    }
    return Data(maskWord);
}

RunFailure HidExchange::Data(std::uint32_t maskWord) {
    Reach(RunPhase::Data);
    const auto blocks = static_cast<std::uint32_t>(HidBlockCount(image_.BodyLength()));
    host_.Status("Upgrading ...");
    host_.TransferStarts(blocks);
    const bool masked = image_.PassThroughByte() == 0;
    static const WireMask kUnused{};
    for (std::uint32_t index = 0; index < blocks; ++index) {
        host_.Pump();
        if (host_.StopRequested()) {
            return Fail(RunFailure::Stopped, "");
        }
        host_.Progress(index);
        const HidDataBlock block =
            MakeHidDataBlock(image_, index, masked, maskWord, masked ? *mask_ : kUnused);
        outcome_.partialImage = true;  // from here on the device may hold part of this image
        std::array<std::uint8_t, kHidBlockSize> reply{};
        const std::string where = "block " + std::to_string(index) + ": ";
        if (!Exchange(block.data(), block.size(), reply, kReplyTimeoutMs)) {
            return Fail(RunFailure::NoBlockReply, where + channel_.LastError());
        }
        if (reply[0] != kAck) {
            return Fail(RunFailure::BlockRefused, where + Unexpected(reply[0], "0x26"));
        }
        outcome_.blocksSent = std::max(outcome_.blocksSent, index + 1);
        clock_.BusyWaitOneMs();
    }
    return RunFailure::None;
}

}  // namespace

// The challenge source is held by reference, so its sequence carries on across runs that share it.
HidRun::HidRun(const Platform& platform, RunHost& host, const Settings& settings,
               ChallengeSource& challenges)
    : platform_(platform), host_(host), settings_(settings), challenges_(challenges) {}

RunOutcome HidRun::Run(const FirmwareImage& image, const RunTarget& target, std::uint64_t startMs) {
    Clock& clock = platform_.clock;
    if (startMs == 0) {
        startMs = clock.NowMs();
    }
    RunOutcome outcome;
    outcome.blocks = static_cast<std::uint32_t>(HidBlockCount(image.BodyLength()));
    auto finish = [&]() -> RunOutcome {
        outcome.elapsedMs = clock.NowMs() - startMs;
        return outcome;
    };

    std::uint32_t protocolWord = 0;
    const WireMask* mask = nullptr;
    try {
        protocolWord = RequireHidProtocolWord(settings_);
        if (image.PassThroughByte() == 0) {
            mask = &RequireWireMask(settings_);
        }
    } catch (const ProtocolSettingsMissing& missing) {
        outcome.failure = RunFailure::SettingsMissing;
        outcome.message = missing.what();
        return finish();
    }

    HidExchange exchange(platform_, host_, image, target, protocolWord, mask, challenges_, outcome);
    RunFailure failure = RunFailure::None;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        outcome.attempts = attempt + 1;
        failure = exchange.Attempt(attempt);
        exchange.Close();
        if (failure == RunFailure::None || failure == RunFailure::Stopped) {
            break;
        }
        if (attempt + 1 < kAttempts) {
            clock.SleepMs(kRetryPauseMs);
        }
    }
    outcome.failure = failure;
    outcome.code = FailureCode(failure, RunProtocol::Hid);
    outcome.node = exchange.Node();
    if (failure == RunFailure::None) {
        outcome.phase = RunPhase::Restart;
        outcome.partialImage = false;
        outcome.message = CompletionText(clock.NowMs() - startMs);
        return finish();
    }
    outcome.detail = "attempt " + std::to_string(outcome.attempts) + "/" +
                     std::to_string(kAttempts) + ", " + target.Describe() + ": " + exchange.Why();
    if (failure != RunFailure::Stopped) {
        outcome.message = FailureMessage(failure, RunProtocol::Hid);
    }
    return finish();
}

}  // namespace quillmar
