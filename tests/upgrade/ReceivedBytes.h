#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Clock.h"
#include "sim/SimSerialHandler.h"

namespace quillmar::testing {

// Sits in front of a simulated serial device (in memory, so on the tool's own thread) and keeps
// every byte the tool wrote to it with the clock reading it arrived at: what went to which port,
// and the gaps the device saw between characters. After Silence() the device behind it still
// takes what it is sent, but nothing it answers comes back: an ESC whose power went.
class ReceivedBytes : public SimSerialHandler {
public:
    struct Byte {
        std::uint64_t atMs;
        std::uint8_t value;
        std::uint32_t lineBaud;
    };

    ReceivedBytes(Clock& clock, std::shared_ptr<SimSerialHandler> device)
        : clock_(clock), device_(std::move(device)) {}

    void OnReceived(std::span<const std::uint8_t> bytes, std::uint32_t lineBaud) override {
        for (const std::uint8_t byte : bytes) {
            log_.push_back(Byte{clock_.NowMs(), byte, lineBaud});
        }
        device_->OnReceived(bytes, lineBaud);
    }
    std::vector<std::uint8_t> TakeReply() override {
        std::vector<std::uint8_t> reply = device_->TakeReply();
        if (silent_) {
            reply.clear();
        }
        return reply;
    }

    void Silence() { silent_ = true; }
    const std::vector<Byte>& Log() const { return log_; }
    bool Untouched() const { return log_.empty(); }

private:
    Clock& clock_;
    std::shared_ptr<SimSerialHandler> device_;
    std::vector<Byte> log_;
    bool silent_ = false;
};

}  // namespace quillmar::testing
