#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmar {

// One present HID interface as the enumeration reports it.
struct HidInterfaceInfo {
    std::string path;  // the platform's path of the interface (/dev/hidraw3)
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // The device's strings as UTF-16; nullopt when the device did not give them.
    std::optional<std::u16string> product;
    std::optional<std::u16string> serialNumber;
    // Where the device is plugged in: the port path of its USB device ("1-1.3": bus 1, port 1
    // of the root hub, port 3 of the hub there); it stays the same across the device's
    // restarts while the node changes. Empty where the system gives none.
    std::string location;
};

// One open HID interface exchanging 64-byte reports without report ids (report id 0 on the
// wire); closed when the object goes.
class HidDevice {
public:
    static constexpr std::size_t kReportSize = 64;

    enum class WriteProgress { Pending, Written, Failed };

    virtual ~HidDevice() = default;

    // Starts sending one output report carrying these 64 data bytes; AwaitWrite() tells how it
    // went. A report write ends when the system's USB stack has sent the report or given up on
    // it, which bounds it (hidraw: the USB transfer time-out, about 5 s) but may take seconds,
    // so the caller waits in slices and keeps its window alive in between. One write at a time,
    // and no read while it is pending: the previous write has been awaited to its end.
    virtual void StartWrite(std::span<const std::uint8_t, kReportSize> data) = 0;
    // Waits at most `waitMs` for the write that StartWrite() began; Pending while it goes on.
    virtual WriteProgress AwaitWrite(std::uint32_t waitMs) = 0;
    // Waits at most `timeoutMs` for one input report and stores its 64 data bytes. A report
    // shorter than 64 bytes is filled up with zeros.
    virtual bool ReadReport(std::span<std::uint8_t, kReportSize> data, std::uint32_t timeoutMs) = 0;
    // The serial-number string of the device this handle is open on, asked through the handle
    // itself, so that it cannot describe another device that took the interface's place since
    // it was listed; nullopt when the device does not give one.
    virtual std::optional<std::u16string> SerialNumber() const = 0;
    // What the last failed call ran into, naming the interface.
    virtual const std::string& LastError() const = 0;
};

// The HID interfaces of the system.
class HidBus {
public:
    virtual ~HidBus() = default;

    // Every present HID interface, of every vendor, in an order that stays the same as long as
    // no device arrives or leaves; the position in this list is the interface index. Throws
    // EnumerationError when the list cannot be made.
    virtual std::vector<HidInterfaceInfo> Enumerate() = 0;
    // Opens the interface at `path` (from Enumerate) for reading and writing, shared. Returns
    // nullptr and sets `error` when it cannot be opened.
    virtual std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) = 0;
};

}  // namespace quillmar
