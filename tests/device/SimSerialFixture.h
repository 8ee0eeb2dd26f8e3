/*
 * Supplies a simulated serial device that answers with complements, and a fixture that puts a
 * channel on the simulated platform. Bytes received are logged and their answers queued in one
 * step, until TakeReply empties the queue; one mutex guards this state, so the simulation and the
 * test may use it from different threads.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "device/PortChannel.h"
#include "platform/VirtualClock.h"
#include "sim/SimPlatform.h"
#include "support/RealSerialPorts.h"

namespace quillmar {

// Keeps what the tool sent and the line rate it came at; answers each byte with its complement.
class ComplementHandler : public SimSerialHandler {
public:
    void OnReceived(std::span<const std::uint8_t> bytes, std::uint32_t lineBaud) override {
        std::lock_guard lock(mutex_);
        received_.insert(received_.end(), bytes.begin(), bytes.end());
        lineBaud_ = lineBaud;
        for (const std::uint8_t byte : bytes) {
            // The operator ~ works on an int, so the cast cuts the result back to one byte: 0x0F
            // gives 0xF0.
            pending_.push_back(static_cast<std::uint8_t>(~byte));
        }
    }
    std::vector<std::uint8_t> TakeReply() override {
        std::lock_guard lock(mutex_);
        std::vector<std::uint8_t> reply;
        // Swapping with an empty vector hands over the queue and clears it at once, so no byte is
        // answered twice.
        reply.swap(pending_);
        return reply;
    }

    std::vector<std::uint8_t> Received() {
        std::lock_guard lock(mutex_);
        // Returned by value, so the copy is made while the lock is still held.
        return received_;
    }
    std::uint32_t LineBaud() {
        std::lock_guard lock(mutex_);
        return lineBaud_;
    }

private:
    std::mutex mutex_;
    std::vector<std::uint8_t> received_;
    std::vector<std::uint8_t> pending_;
    std::uint32_t lineBaud_ = 0;
};

class SimSerialDeviceTest : public ::testing::Test {
protected:
    VirtualClock clock_;
    sim::SimPlatform sim_{clock_, testing::RealSerialPorts()};
    std::shared_ptr<ComplementHandler> esc_ = std::make_shared<ComplementHandler>();
    PortChannel channel_{sim_.Get()};
};

}  // namespace quillmar
