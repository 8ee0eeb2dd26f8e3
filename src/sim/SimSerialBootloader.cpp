/*
 * Plays the device side of a serial bootloader as a state machine fed one byte at a time. From
 * Idle it answers a type-check record or, after the wake sequence, goes on to the length block and
 * then the data blocks, returning to Idle when the whole body is in. Replies are queued with the
 * time they become due and collected through TakeReply. The public methods below take the mutex,
 * and the steps they call rely on it being held.
 */
#include "sim/SimSerialBootloader.h"

#include <algorithm>

#include "upgrade/ReplyByte.h"
#include "upgrade/SerialWireFormat.h"

namespace quillmar::sim {
namespace {

// A pause this long inside a transfer means the tool gave up on it and starts anew.
constexpr std::uint64_t kTransferGapMs = 300;

}  // namespace

SimSerialBootloader::SimSerialBootloader(Clock& clock, Config config)
    : clock_(clock), config_(std::move(config)) {}

void SimSerialBootloader::OnReceived(std::span<const std::uint8_t> bytes, std::uint32_t lineBaud) {
    std::lock_guard lock(mutex_);
    for (const std::uint8_t byte : bytes) {
        OnByte(byte, lineBaud);
    }
}

void SimSerialBootloader::OnByte(std::uint8_t byte, std::uint32_t lineBaud) {
    const std::uint64_t now = clock_.NowMs();
    // Checked before the byte is used, so the byte that ends a long pause is itself read as the
    // first of a new exchange. After a byte at 1000 ms, one at 1299 continues the transfer and one
    // at 1300 starts anew.
    if ((state_ == State::Length || state_ == State::Data) && now - lastByteMs_ >= kTransferGapMs) {
        state_ = State::Idle;
    }
    lastByteMs_ = now;
    switch (state_) {
        case State::Idle:
            if (byte == ':') {
                state_ = State::Record;
                collected_.assign(1, byte);
                return;
            }
            // Keeps the last two bytes, so the wake sequence is found behind stray ones: after
            // 'x', 'u', 0x07 the 'x' has dropped out and the pair matches.
            recent_.push_back(byte);
            if (recent_.size() > 2) {
                recent_.erase(recent_.begin());
            }
            if (byte == 0x07 && recent_.size() == 2 && recent_[0] == 'u') {
                recent_.clear();
                OnWake(lineBaud);
            }
            return;
        case State::Record:
            collected_.push_back(byte);
            if (collected_.size() == SerialTypeCheckCharacters{}.size()) {
                OnRecord(lineBaud);
            }
            return;
        case State::Length:
            collected_.push_back(byte);
            // Four length bytes and their checksum.
            if (collected_.size() == 5) {
                OnLength();
            }
            return;
        case State::Data: {
            collected_.push_back(byte);
            // The last block may be shorter: with 10 bytes left and a larger block size, the 11th
            // byte, the checksum, completes it.
            const std::size_t blockSize =
                std::min<std::size_t>(kSerialBlockSize, bodyLength_ - receiving_.size());
            if (collected_.size() == blockSize + 1) {
                OnBlock();
            }
            return;
        }
    }
}

void SimSerialBootloader::OnRecord(std::uint32_t lineBaud) {
    // Counted before the comparison, so refused records are included.
    ++typeChecks_;
    typeCheckBauds_.push_back(lineBaud);
    state_ = State::Idle;
    recent_.clear();
    const SerialTypeCheckCharacters expected =
        MakeSerialTypeCheckCharacters(SerialTypeCheckBytes(config_.deviceType));
    if (!std::equal(expected.begin(), expected.end(), collected_.begin())) {
        Complain("type-check record is not the one for device type " +
                 std::to_string(config_.deviceType));
        Reply(kNak);
        return;
    }
    // Reached only by a matching record, so a wrong one does not use up a strike.
    if (Strike(config_.faults.typeCheck, config_.faults.typeCheckTimes)) {
        switch (config_.faults.typeCheck) {
            case SerialBootloaderFaults::Reply::Nak:
                Reply(kNak);
                return;
            case SerialBootloaderFaults::Reply::Garbage:
                Reply('?');
                return;
            // Silence: the record is counted but gets no reply.
            default:
                return;
        }
    }
    Reply(kAck);
}

void SimSerialBootloader::OnWake(std::uint32_t lineBaud) {
    ++wakes_;
    wakeBauds_.push_back(lineBaud);
    // A wakeBaud of 0 accepts every speed. A mismatch is still counted in the wakes, but uses no
    // strike and leaves the device in Idle.
    if (config_.faults.wakeBaud != 0 && lineBaud != config_.faults.wakeBaud) {
        return;  // at this speed the device does not understand the sequence
    }
    if (Strike(config_.faults.wake, config_.faults.wakeTimes)) {
        if (config_.faults.wake != SerialBootloaderFaults::Reply::Silence) {
            Reply('?');
        }
        return;
    }
    state_ = State::Length;
    collected_.clear();
    Reply(kAck);
}

void SimSerialBootloader::OnLength() {
    const std::span<const std::uint8_t> length(collected_.data(), 4);
    if (BlockChecksum(length) != collected_[4]) {
        // The state stays Length, so the tool can send the length block again without a new wake.
        Complain("length block checksum wrong");
        collected_.clear();
        Reply(kNak);
        return;
    }
    collected_.clear();
    // A positive count runs down to 0; a negative one refuses every length block.
    if (config_.faults.lengthNaks != 0) {
        if (config_.faults.lengthNaks > 0) {
            --config_.faults.lengthNaks;
        }
        Reply(kNak);
        return;
    }
    bodyLength_ = static_cast<std::uint32_t>(length[0]) << 24 |
                  static_cast<std::uint32_t>(length[1]) << 16 |
                  static_cast<std::uint32_t>(length[2]) << 8 | length[3];
    // Only the working buffer is emptied: body_ keeps the previous transfer until the new one is
    // complete, while complete_ turns false at once.
    receiving_.clear();
    nextBlock_ = 0;
    complete_ = false;
    // An empty body has no block to wait for, so the transfer is finished here.
    if (bodyLength_ == 0) {
        body_.clear();
        complete_ = true;
        ++completedTransfers_;
        state_ = State::Idle;
    } else {
        state_ = State::Data;
    }
    Reply(kAck);
}

void SimSerialBootloader::OnBlock() {
    const std::size_t size = collected_.size() - 1;
    const std::span<const std::uint8_t> block(collected_.data(), size);
    const bool checksumGood = BlockChecksum(block) == collected_[size];
    if (!checksumGood) {
        Complain("block " + std::to_string(nextBlock_) + " checksum wrong");
        collected_.clear();
        Reply(kNak);
        return;
    }
    // nextBlock_ does not advance on a strike, so a repeat of the block meets the fault again
    // until its count is used up. Anything but Nak is met with silence.
    if (nextBlock_ == config_.faults.blockIndex &&
        Strike(config_.faults.block, config_.faults.blockTimes)) {
        collected_.clear();
        if (config_.faults.block == SerialBootloaderFaults::Reply::Nak) {
            Reply(kNak);
        }
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        // The checksum covers the masked bytes, so unmasking comes after it. The mask restarts
        // with each block: byte 17 of any block uses wireMask[1].
        receiving_.push_back(static_cast<std::uint8_t>(block[i] ^ config_.wireMask[i % 16]));
    }
    collected_.clear();
    ++nextBlock_;
    ++blocksAccepted_;
    if (receiving_.size() == bodyLength_) {
        body_ = receiving_;
        complete_ = true;
        ++completedTransfers_;
        state_ = State::Idle;
    }
    Reply(kAck);
}

void SimSerialBootloader::Reply(std::uint8_t byte) {
    replies_.push_back(Pending{byte, clock_.NowMs() + config_.faults.replyDelayMs});
}

std::vector<std::uint8_t> SimSerialBootloader::TakeReply() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> ready;
    const std::uint64_t now = clock_.NowMs();
    // Stops at the first reply that is not due, so replies leave in the order they were queued
    // even if the delay was shortened in between.
    while (!replies_.empty() && replies_.front().readyAtMs <= now) {
        ready.push_back(replies_.front().byte);
        replies_.erase(replies_.begin());
    }
    if (!ready.empty()) {
        // Without this a long reply delay would count as a pause: a block ending at 1000 ms whose
        // reply is taken at 1400 may be followed by a byte at 1410, a gap of 10 ms and not 410.
        lastByteMs_ = now;  // the tool's next block follows this reply
    }
    return ready;
}

// `times` refers to the counter inside the configured faults, so a strike is used up for later
// calls too; a negative count stays as it is.
bool SimSerialBootloader::Strike(SerialBootloaderFaults::Reply fault, int& times) {
    if (fault == SerialBootloaderFaults::Reply::Normal || times == 0) {
        return false;
    }
    if (times > 0) {
        --times;
    }
    return true;
}

void SimSerialBootloader::Complain(std::string text) {
    complaints_.push_back(std::move(text));
}

void SimSerialBootloader::SetFaults(const SerialBootloaderFaults& faults) {
    // Replaces the remaining counts as well, so strikes start over from the new values.
    std::lock_guard lock(mutex_);
    config_.faults = faults;
}

std::vector<std::uint8_t> SimSerialBootloader::Body() const {
    // Returns a copy made under the lock, so the caller may read it while another transfer runs.
    std::lock_guard lock(mutex_);
    return body_;
}

bool SimSerialBootloader::Complete() const {
    std::lock_guard lock(mutex_);
    return complete_;
}

int SimSerialBootloader::CompletedTransfers() const {
    std::lock_guard lock(mutex_);
    return completedTransfers_;
}

int SimSerialBootloader::TypeChecks() const {
    std::lock_guard lock(mutex_);
    return typeChecks_;
}

int SimSerialBootloader::Wakes() const {
    std::lock_guard lock(mutex_);
    return wakes_;
}

int SimSerialBootloader::BlocksAccepted() const {
    std::lock_guard lock(mutex_);
    return blocksAccepted_;
}

std::vector<std::uint32_t> SimSerialBootloader::TypeCheckBauds() const {
    std::lock_guard lock(mutex_);
    return typeCheckBauds_;
}

std::vector<std::uint32_t> SimSerialBootloader::WakeBauds() const {
    std::lock_guard lock(mutex_);
    return wakeBauds_;
}

std::vector<std::string> SimSerialBootloader::Complaints() const {
    std::lock_guard lock(mutex_);
    return complaints_;
}

}  // namespace quillmar::sim
