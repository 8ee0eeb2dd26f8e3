#include "sim/SimHidBootloader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "upgrade/Crc32Mpeg2.h"
#include "upgrade/HidWireFormat.h"
#include "upgrade/ReplyByte.h"

namespace quillmar::sim {
namespace {

// A pause this long between two reports means the tool gave up on a transfer and starts anew.
constexpr std::uint64_t kTransferGapMs = 150;

// Little-endian: the bytes 78 56 34 12 read as 0x12345678. The casts come before the shifts
// because a plain byte would be promoted to a signed int. The caller makes sure that four bytes
// are there.
std::uint32_t WordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void PutWord(HidReport& report, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        report[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A length one past the text compares its terminating zero too: "$START$" with length 8 needs a
// zero in byte 7.
bool StartsWith(std::span<const std::uint8_t> data, const char* text, std::size_t length) {
    return std::memcmp(data.data(), text, length) == 0;
}

}  // namespace

SimHidBootloader::SimHidBootloader(Clock& clock, Config config)
    : clock_(clock), config_(std::move(config)) {}

int SimHidBootloader::AttachTo(SimHidBus& bus, std::size_t index, SimHidIdentity identity) {
    bus_ = &bus;
    id_ = bus.Attach(index, identity, shared_from_this());
    identity.location = bus.LocationOf(id_);
    const std::lock_guard lock(identityMutex_);
    identity_ = std::move(identity);
    return id_;
}

std::optional<std::size_t> SimHidBootloader::CurrentIndex() const {
    return bus_ != nullptr ? bus_->IndexOf(id_) : std::nullopt;
}

std::string SimHidBootloader::Location() const {
    const std::lock_guard lock(identityMutex_);
    return identity_.location;
}

void SimHidBootloader::OnOutputReport(std::span<const std::uint8_t, HidDevice::kReportSize> data) {
    const std::uint64_t now = clock_.NowMs();
    if (state_ != State::Idle && now - lastReportMs_ >= kTransferGapMs) {
        state_ = State::Idle;
    }
    lastReportMs_ = now;
    switch (state_) {
        case State::AwaitAnswer:
            if (!StartsWith(data, "$START$", 8)) {
                OnAnswer(data);
                return;
            }
            break;
        case State::Data:
            OnBlock(data);
            return;
        case State::Idle:
            break;
    }
    if (data[0] == ':') {
        OnTypeCheck(data);
    } else if (StartsWith(data, "$START$", 8)) {
        OnStart(data);
    } else {
        Complain("unexpected report starting with byte " + ByteText(data[0]));
    }
}

void SimHidBootloader::OnTypeCheck(std::span<const std::uint8_t> data) {
    ++typeChecks_;
    const HidTypeCheckRecord expected = MakeHidTypeCheckRecord(config_.deviceType);
    const bool zeroPadded = std::all_of(data.begin() + expected.size(), data.end(),
                                        [](std::uint8_t byte) { return byte == 0; });
    if (!std::equal(expected.begin(), expected.end(), data.begin()) || !zeroPadded) {
        Complain("type-check record is not the one for device type " +
                 std::to_string(config_.deviceType));
        ReplyByte(kNak);
        return;
    }
    // Comes after the record check, so a wrong record does not use up a configured fault.
    if (Strike(config_.faults.typeCheck, config_.faults.typeCheckTimes)) {
        switch (config_.faults.typeCheck) {
            case HidBootloaderFaults::Reply::Nak:
                ReplyByte(kNak);
                return;
            case HidBootloaderFaults::Reply::Garbage:
                ReplyByte('?');
                return;
            default:
                return;  // silence
        }
    }
    // The restart is tied to this reply being fetched, so a refused or silenced check leaves the
    // device where it is.
    ReplyByte(kAck, true);
}

void SimHidBootloader::OnStart(std::span<const std::uint8_t> data) {
    ++startPackets_;
    const std::uint32_t length = WordAt(data, 8);
    const std::uint32_t mode = WordAt(data, 16);
    // The word at offset 24 is not looked at. The length has to fit an image without its header,
    // and the mode is either 1, for a masked body, or the device's own type.
    const bool fieldsGood =
        WordAt(data, 12) == kHidBlockSize && WordAt(data, 20) == 1000 &&
        WordAt(data, 28) == config_.protocolWord &&
        length <= FirmwareImage::kCapacity - FirmwareImage::kHeaderSize &&
        (mode == 1 || mode == config_.deviceType) &&
        std::all_of(data.begin() + 36, data.end(), [](std::uint8_t byte) { return byte == 0; });
    challenge_ = WordAt(data, 32);
    // Recorded before the verdict, so the challenges of refused packets are listed too.
    challenges_.push_back(challenge_);
    if (!fieldsGood) {
        Complain("start packet fields wrong");
        ReplyByte(kNak);
        return;
    }
    bool badCheck = false;
    if (Strike(config_.faults.start, config_.faults.startTimes)) {
        switch (config_.faults.start) {
            case HidBootloaderFaults::Reply::Nak:
                ReplyByte(kNak);
                return;
            case HidBootloaderFaults::Reply::Silence:
                return;
            default:
                // The remaining fault lets the handshake go on with a check word that does not
                // fit.
                badCheck = true;
                break;
        }
    }
    bodyLength_ = length;
    transferMode_ = mode;
    // Words of the device's own choosing; W4 makes the CRC over R, W1..W4 come out zero.
    const std::uint32_t seed = challenge_ * 2654435761u + static_cast<std::uint32_t>(startPackets_);
    // The packet counter in the seed gives a repeated challenge different words.
    const std::array<std::uint32_t, 4> covered{challenge_, seed ^ 0xA5A5A5A5u, seed * 69069u + 1,
                                               ~seed};
    HidReport reply{};
    reply[0] = kAck;
    PutWord(reply, 4, covered[1]);
    PutWord(reply, 8, covered[2]);
    PutWord(reply, 12, covered[3]);
    // A single flipped bit is enough to make the CRC over all five words nonzero.
    PutWord(reply, 16, Crc32Mpeg2(covered) ^ (badCheck ? 0x00010000u : 0u));
    // The tool can work this out from the words exchanged: W2 = 0x0F and challenge 0x05 give 0x0A.
    expectedAnswer_ = covered[2] ^ challenge_;
    state_ = State::AwaitAnswer;
    Reply(reply);
}

void SimHidBootloader::OnAnswer(std::span<const std::uint8_t> data) {
    ++answers_;
    state_ = State::Idle;
    const bool zeroPadded =
        std::all_of(data.begin() + 4, data.end(), [](std::uint8_t byte) { return byte == 0; });
    if (WordAt(data, 0) != expectedAnswer_ || !zeroPadded) {
        Complain("answer packet wrong");
        ReplyByte(kNak);
        return;
    }
    if (config_.faults.answerNaks != 0) {
        if (config_.faults.answerNaks > 0) {
            --config_.faults.answerNaks;
        }
        ReplyByte(kNak);
        return;
    }
    maskWord_ = expectedAnswer_ + bodyLength_;
    nextBlock_ = 0;
    receiving_.clear();
    wireReceiving_.clear();
    complete_ = false;
    if (bodyLength_ == 0) {
        body_.clear();
        wire_.clear();
        complete_ = true;
        ++completedTransfers_;
        // Nothing to take: into its new firmware at once, unless it is one that never leaves.
        intoFirmware_ = true;
        ReplyByte(kAck, !config_.faults.neverLeaves);
        return;
    }
    state_ = State::Data;
    ReplyByte(kAck);
}

void SimHidBootloader::OnBlock(std::span<const std::uint8_t> data) {
    const std::size_t index = nextBlock_;
    if (index == config_.faults.blockIndex &&
        Strike(config_.faults.block, config_.faults.blockTimes)) {
        if (config_.faults.block == HidBootloaderFaults::Reply::Nak) {
            ReplyByte(kNak);
        }
        return;  // silence: the block is dropped and the tool hears nothing
    }
    const std::size_t take = std::min<std::size_t>(kHidBlockSize, bodyLength_ - receiving_.size());
    wireReceiving_.insert(wireReceiving_.end(), data.begin(), data.end());
    for (std::size_t j = 0; j < take; ++j) {
        std::uint8_t byte = data[j];
        if (transferMode_ == 1) {
            byte = static_cast<std::uint8_t>(byte ^
                                             static_cast<std::uint8_t>(maskWord_ >> (8 * (j % 4))) ^
                                             config_.wireMask[j % 16]);
        }
        receiving_.push_back(byte);
    }
    ++nextBlock_;
    if (receiving_.size() == bodyLength_) {
        body_ = receiving_;
        wire_ = wireReceiving_;
        complete_ = true;
        ++completedTransfers_;
        state_ = State::Idle;
        if (config_.faults.goneAfterBody) {
            config_.faults.comeBack = HidBootloaderFaults::ComeBack::Never;
        }
        // Into the new firmware, unless it is one that never leaves.
        intoFirmware_ = true;
        ReplyByte(kAck, !config_.faults.neverLeaves);
        return;
    }
    ReplyByte(kAck);
}

void SimHidBootloader::Reply(HidReport report, bool restartAfter) {
    // There is one slot: a new reply replaces one that was not fetched. Made at 500 ms with a
    // delay of 20, it can be read from 520.
    pending_ = Pending{report, clock_.NowMs() + config_.faults.replyDelayMs, restartAfter};
}

void SimHidBootloader::ReplyByte(std::uint8_t byte, bool restartAfter) {
    HidReport report{};
    report[0] = byte;
    Reply(report, restartAfter);
}

std::optional<HidReport> SimHidBootloader::TakeInputReport() {
    if (!pending_ || clock_.NowMs() < pending_->readyAtMs) {
        return std::nullopt;
    }
    const Pending taken = *pending_;
    pending_.reset();
    lastReportMs_ = clock_.NowMs();  // the tool's next report follows this reply, not the last one
    if (taken.restartAfter) {
        Restart();
    }
    return taken.report;
}

// Tells whether a fault applies now and uses up one of its times: 2 strikes twice, 0 is spent and
// a negative number never runs out.
bool SimHidBootloader::Strike(HidBootloaderFaults::Reply fault, int& times) {
    if (fault == HidBootloaderFaults::Reply::Normal || times == 0) {
        return false;
    }
    if (times > 0) {
        --times;
    }
    return true;
}

void SimHidBootloader::Complain(std::string text) {
    complaints_.push_back(std::move(text));
}

void SimHidBootloader::Restart() {
    if (bus_ == nullptr) {
        return;
    }
    ++restarts_;
    state_ = State::Idle;
    SimHidBus& bus = *bus_;
    SimTimeline& timeline = bus.Timeline();
    const std::uint32_t listedMs = intoFirmware_ && config_.faults.listedAfterBodyMs != 0
                                       ? config_.faults.listedAfterBodyMs
                                       : config_.restart.listedAfterMs;
    intoFirmware_ = false;
    const std::uint64_t leaveMs = clock_.NowMs() + listedMs;
    const std::uint64_t backMs = leaveMs + config_.restart.offBusMs;
    const HidBootloaderFaults::ComeBack comeBack = config_.faults.comeBack;
    auto self = shared_from_this();
    // Where it was is read as it leaves: other devices may come and go before that.
    auto leftFrom = std::make_shared<std::size_t>(0);
    timeline.At(leaveMs, [self, leftFrom, &bus] {
        *leftFrom = bus.IndexOf(self->id_).value_or(0);
        bus.Detach(self->id_);
    });
    if (comeBack == HidBootloaderFaults::ComeBack::Never) {
        return;
    }
    timeline.At(backMs, [self, leftFrom, comeBack, backMs, &bus, &timeline] {
        if (self->unplugged_) {
            return;
        }
        const std::size_t index = *leftFrom;
        SimHidIdentity identity;
        {
            const std::lock_guard lock(self->identityMutex_);
            identity = self->identity_;
        }
        switch (comeBack) {
            case HidBootloaderFaults::ComeBack::Never:
                return;
            case HidBootloaderFaults::ComeBack::OtherIndex:
                // Another maker's interface takes the old place, so the device lands one
                // further on.
                bus.Attach(index, SimHidIdentity{.vendorId = 0x046D,
                                                 .productId = 0xC31C,
                                                 .product = u"USB Keyboard",
                                                 .serialNumber = std::nullopt});
                self->ComeBackAt(index + 1, identity);
                return;
            case HidBootloaderFaults::ComeBack::OtherSerial:
                identity.serialNumber = identity.serialNumber.value_or(u"") + u"B";
                break;  // and another one again at the next restart
            case HidBootloaderFaults::ComeBack::OtherSocket:
                identity.location = bus.NewSocket();
                self->config_.faults.comeBack = HidBootloaderFaults::ComeBack::SameIndex;
                break;
            case HidBootloaderFaults::ComeBack::SameIndex:
                if (self->restartGate_) {
                    self->restartGate_->Arrive(
                        index, [self, identity](std::size_t at) { self->ComeBackAt(at, identity); },
                        timeline, backMs);
                    return;
                }
                break;
        }
        self->ComeBackAt(index, identity);
    });
}

void SimHidBootloader::Unplug() {
    unplugged_ = true;
    if (bus_ != nullptr) {
        bus_->Detach(id_);
    }
}

void SimHidBootloader::ComeBackAt(std::size_t index, SimHidIdentity identity) {
    if (unplugged_) {
        return;  // a restart gate's late return
    }
    {
        const std::lock_guard lock(identityMutex_);
        identity_ = identity;
    }
    id_ = bus_->Attach(index, std::move(identity), shared_from_this());
}

}  // namespace quillmar::sim
