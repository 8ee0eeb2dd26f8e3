#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "device/DeviceEntry.h"

#include "platform/Platform.h"

namespace quillmar {

// The byte channel to one device for one bootloader exchange, opened by a port text: "HID"
// followed by an interface index opens a HID interface, anything else is handed to the
// platform's serial ports (a device path on Linux). On HID the report framing is hidden: both
// protocols see a plain byte stream.
//
// Every operation answers true or false; LastError() says what went wrong, for traces and the
// command line.
class PortChannel {
public:
    explicit PortChannel(const Platform& platform);
    ~PortChannel() { Close(); }
    PortChannel(const PortChannel&) = delete;
    PortChannel& operator=(const PortChannel&) = delete;

    // True when the channel is open and ready: for a serial port the line is set up and both
    // queues are empty. `baudRate` is ignored for HID. An open channel is closed first.
    bool Open(const std::string& portText, std::uint32_t baudRate);
    // Opens the HID interface of `portText` ("HID" and an index) only when the device on it,
    // asked through the open handle, gives `serialNumber` as the device list shows serial
    // numbers. An interface whose index another device took meanwhile is closed again unused,
    // and LastError() names both serial numbers. An empty `serialNumber` opens nothing.
    bool OpenHidWithSerialNumber(const std::string& portText, const std::string& serialNumber);
    // Opens the HID interface of `row` only when it is the device of `row`: at the row's
    // socket (where the row has one) and, where the row has a serial number, with that serial
    // number through the open handle. A row that names its node is opened by that node, so
    // that another device coming or going between the listing and the open cannot move it to
    // another interface; a row without one by its index. An interface that is another device
    // is closed again unused, and LastError() says where that one is.
    bool OpenHidRow(const DeviceEntry& row);
    // Opens the serial port `portText` only when the system, asked once the port is held,
    // still lists it as the device with `serialNumber`: a port name that another device took
    // since it was listed (the first one unplugged, the next one given the freed name) is
    // closed again unused, and LastError() names both.
    bool OpenSerialWithSerialNumber(const std::string& portText, std::uint32_t baudRate,
                                    const std::string& serialNumber);
    // Safe on a closed channel and safe to repeat.
    void Close();

    // True when every byte (on HID: every report) was written.
    bool Write(const std::uint8_t* bytes, std::size_t count);
    // Runs every few milliseconds while a HID report write is still under way (the USB stack
    // may take seconds over one), so a window goes on handling its events; a write that ends
    // at once runs it never.
    void SetWritePump(std::function<void()> pump) { writePump_ = std::move(pump); }
    // Runs every few milliseconds while a serial read waits for its bytes and through the
    // channel's own pauses (after an open, between the type-check record's characters, around
    // a block), so a window stays alive while a silent device is being connected.
    void SetWaitPump(std::function<void()> pump) { waitPump_ = std::move(pump); }
    // Answers true once the exchange is to stop: every wait of the channel (a read, a pause, a
    // HID report write under way) then ends within a few tens of milliseconds, and the
    // operation fails with LastError() saying it was stopped. Nothing is sent after that.
    void SetStopCheck(std::function<bool()> stopRequested) {
        stopRequested_ = std::move(stopRequested);
    }
    bool StopRequested() const { return stopRequested_ && stopRequested_(); }
    // Pauses `ms` milliseconds on the platform's clock, running the wait pump every few of them;
    // the pause ends at its deadline however long the pump took, and at once on a stop.
    void Pause(std::uint32_t ms);
    // True when exactly `count` bytes arrived; each serial read or each HID report may take up
    // to `timeoutMs`. After a false read the buffer holds nothing the caller may use.
    bool Read(std::uint8_t* buffer, std::size_t count, std::uint32_t timeoutMs);

    bool IsOpen() const { return serial_ != nullptr || hid_ != nullptr; }
    bool IsHidMode() const { return hidMode_; }
    // The node of the HID interface open now, or last opened (/dev/hidraw3).
    const std::string& OpenedNode() const { return openedNode_; }
    const std::string& LastError() const { return lastError_; }
    // Keeps `error` as the reason the exchange failed; false, for `return channel.Fail(...)`.
    bool Fail(std::string error);

private:
    bool OpenHid(const std::string& portText);
    // Opens the HID interface whose node is `node`, from one enumeration.
    bool OpenHidNode(const std::string& node, const std::string& portText);
    // Checks the open interface against the row's serial number, through the handle.
    bool ConfirmSerialNumber(const std::string& portText, const std::string& serialNumber);
    std::string openedLocation_;  // the socket of the HID interface opened
    std::string openedNode_;      // its node
    bool OpenSerial(const std::string& portText, std::uint32_t baudRate);
    bool WriteHid(const std::uint8_t* bytes, std::size_t count);
    bool ReadHid(std::uint8_t* buffer, std::size_t count, std::uint32_t timeoutMs);
    bool ReadHidReport(std::span<std::uint8_t, HidDevice::kReportSize> data,
                       std::uint32_t timeoutMs);

    Platform platform_;
    std::unique_ptr<SerialPort> serial_;
    std::unique_ptr<HidDevice> hid_;
    bool hidMode_ = false;
    std::string lastError_;
    std::function<void()> writePump_;
    std::function<void()> waitPump_;
    std::function<bool()> stopRequested_;
};

}  // namespace quillmar
