#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "platform/Platform.h"

namespace quillmar::cli {

// The platform with every serial write and read and every HID report written to `out` in hex,
// with a millisecond time stamp, for --trace.
class TracingPlatform {
public:
    TracingPlatform(const Platform& inner, std::ostream& out);
    TracingPlatform(const TracingPlatform&) = delete;
    TracingPlatform& operator=(const TracingPlatform&) = delete;
    ~TracingPlatform();

    const Platform& Get() const { return traced_; }

private:
    class SerialPorts;
    class HidBus;

    std::unique_ptr<SerialPorts> serialPorts_;
    std::unique_ptr<HidBus> hid_;
    Platform traced_;
};

}  // namespace quillmar::cli
