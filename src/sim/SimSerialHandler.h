#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quillmar {

// The device side of a simulated serial device: what its firmware does with the bytes the
// tool writes. A device on a pseudo-terminal is served by a thread of its own, which makes every
// call (one at a time); an in-memory device is called on the tool's thread.
class SimSerialHandler {
public:
    virtual ~SimSerialHandler() = default;

    // Bytes the tool wrote, with the baud rate the tool's side of the line is set to.
    virtual void OnReceived(std::span<const std::uint8_t> bytes, std::uint32_t lineBaud) = 0;
    // Bytes the device sends now; empty when it has nothing (yet). Polled about once per
    // millisecond while the device is served.
    virtual std::vector<std::uint8_t> TakeReply() = 0;
};

// A device that sends back every byte it receives.
class EchoSerialHandler : public SimSerialHandler {
public:
    void OnReceived(std::span<const std::uint8_t> bytes, std::uint32_t) override {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> TakeReply() override {
        std::vector<std::uint8_t> reply;
        reply.swap(pending_);
        return reply;
    }

private:
    std::vector<std::uint8_t> pending_;
};

}  // namespace quillmar
