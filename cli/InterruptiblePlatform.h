#pragma once

#include <memory>

#include "platform/Platform.h"

namespace quillmar::cli {

// The platform with a stop for SIGINT and SIGTERM before and after every pause, serial
// transfer and HID report: the run ends there by exception, and the objects that hold the
// port close it on the way out. Long pauses are taken in short steps, so a stop comes within
// a fraction of a second; a read waits at most its own time-out.
class InterruptiblePlatform {
public:
    explicit InterruptiblePlatform(const Platform& inner);
    InterruptiblePlatform(const InterruptiblePlatform&) = delete;
    InterruptiblePlatform& operator=(const InterruptiblePlatform&) = delete;
    ~InterruptiblePlatform();

    const Platform& Get() const { return interruptible_; }

private:
    class StoppingClock;
    class SerialPorts;
    class HidBus;

    std::unique_ptr<StoppingClock> clock_;
    std::unique_ptr<SerialPorts> serialPorts_;
    std::unique_ptr<HidBus> hid_;
    Platform interruptible_;
};

}  // namespace quillmar::cli
