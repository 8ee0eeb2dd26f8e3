#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "sim/SimSerialHandler.h"
#include "upgrade/ProtocolSettings.h"

namespace quillmar::sim {

// What a simulated serial bootloader gets wrong on purpose. A fault with a count strikes that
// many times and then the device behaves; a count of -1 strikes every time.
struct SerialBootloaderFaults {
    enum class Reply { Normal, Nak, Silence, Garbage };

    Reply typeCheck = Reply::Normal;
    int typeCheckTimes = 0;
    Reply wake = Reply::Normal;  // Silence or Garbage (a byte that is not ACK)
    int wakeTimes = 0;
    // The device answers a wake sequence only at this line speed; 0 at any.
    std::uint32_t wakeBaud = 128000;
    int lengthNaks = 0;
    Reply block = Reply::Normal;  // Nak or Silence on data block `blockIndex` (16 bytes each;
    std::size_t blockIndex = 0;   // the short last block comes after the full ones)
    int blockTimes = 0;
    std::uint32_t replyDelayMs = 0;  // every reply is held back this long
};

// The device side of the serial bootloader exchange: it checks the type-check record, the wake
// sequence, the length block and every data block with its checksum, unmasks the body and keeps
// it. Served on a thread of its own for a device on a pseudo-terminal, so every accessor locks.
class SimSerialBootloader : public SimSerialHandler {
public:
    struct Config {
        std::uint8_t deviceType = 0;
        WireMask wireMask{};
        SerialBootloaderFaults faults;
    };

    SimSerialBootloader(Clock& clock, Config config);

    void OnReceived(std::span<const std::uint8_t> bytes, std::uint32_t lineBaud) override;
    std::vector<std::uint8_t> TakeReply() override;

    void SetFaults(const SerialBootloaderFaults& faults);
    // The body of the last transfer that ran to its end.
    std::vector<std::uint8_t> Body() const;
    bool Complete() const;
    // Transfers that ran to their end, the last one's body in Body().
    int CompletedTransfers() const;
    int TypeChecks() const;
    int Wakes() const;
    int BlocksAccepted() const;
    std::vector<std::uint32_t> TypeCheckBauds() const;
    std::vector<std::uint32_t> WakeBauds() const;
    std::vector<std::string> Complaints() const;

private:
    enum class State { Idle, Record, Length, Data };

    void OnByte(std::uint8_t byte, std::uint32_t lineBaud);
    void OnRecord(std::uint32_t lineBaud);
    void OnWake(std::uint32_t lineBaud);
    void OnLength();
    void OnBlock();
    void Reply(std::uint8_t byte);
    bool Strike(SerialBootloaderFaults::Reply fault, int& times);
    void Complain(std::string text);

    mutable std::mutex mutex_;
    Clock& clock_;
    Config config_;

    State state_ = State::Idle;
    std::uint64_t lastByteMs_ = 0;
    std::vector<std::uint8_t> collected_;
    std::vector<std::uint8_t> recent_;  // the last bytes seen outside a record, for the wake
    struct Pending {
        std::uint8_t byte;
        std::uint64_t readyAtMs;
    };
    std::vector<Pending> replies_;

    std::uint32_t bodyLength_ = 0;
    std::vector<std::uint8_t> receiving_;
    std::size_t nextBlock_ = 0;
    std::vector<std::uint8_t> body_;
    bool complete_ = false;
    int completedTransfers_ = 0;

    int typeChecks_ = 0;
    int wakes_ = 0;
    int blocksAccepted_ = 0;
    std::vector<std::uint32_t> typeCheckBauds_;
    std::vector<std::uint32_t> wakeBauds_;
    std::vector<std::string> complaints_;
};

}  // namespace quillmar::sim
