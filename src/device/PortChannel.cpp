#include "device/PortChannel.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "device/DeviceEntry.h"
#include "device/FindHidDevices.h"
#include "device/OpenHidByIndex.h"
#include "device/PortText.h"

namespace quillmar {
namespace {

// The serial driver gets this long to settle after the line settings change and after the
// queues are emptied.
constexpr std::uint32_t kSettleMs = 60;
// How long a HID report write is waited for between two pumps.
constexpr std::uint32_t kWritePumpMs = 20;

}  // namespace

PortChannel::PortChannel(const Platform& platform) : platform_(platform) {}

bool PortChannel::Open(const std::string& portText, std::uint32_t baudRate) {
    Close();
    lastError_.clear();
    hidMode_ = StartsWithNoCase(portText, "HID");
    return hidMode_ ? OpenHid(portText) : OpenSerial(portText, baudRate);
}

bool PortChannel::OpenHid(const std::string& portText) {
    const long number = PortNumber(portText);
    if (number < 0) {
        return Fail("no HID interface " + std::to_string(number));
    }
    HidOpenResult opened = OpenHidByIndex(platform_.hid, static_cast<std::size_t>(number));
    if (opened.outcome == HidOpenOutcome::Opened) {
        hid_ = std::move(opened.device);
        return true;
    }
    return Fail(opened.error);
}

bool PortChannel::OpenHidWithSerialNumber(const std::string& portText,
                                          const std::string& serialNumber) {
    Close();
    lastError_.clear();
    hidMode_ = true;
    if (!StartsWithNoCase(portText, "HID")) {
        return Fail(portText + " is not a HID interface");
    }
    if (serialNumber.empty()) {
        return Fail("no serial number to know the device on " + portText + " by");
    }
    if (!OpenHid(portText)) {
        return false;
    }
    const std::optional<std::u16string> reported = hid_->SerialNumber();
    // The list keeps a serial number up to its first "#"; the same cut here.
    const std::string found =
        reported ? HashField("##" + NarrowDeviceString(*reported), 2) : std::string();
    if (found != serialNumber) {
        Close();
        return Fail(portText + " is " +
                    (reported ? "the device with serial number " + found
                              : std::string("a device that gives no serial number")) +
                    ", not the one with serial number " + serialNumber);
    }
    return true;
}

bool PortChannel::OpenSerial(const std::string& portText, std::uint32_t baudRate) {
    std::string error;
    serial_ = platform_.serialPorts.Open(portText, baudRate, error);
    if (!serial_) {
        return Fail(error);
    }
    Pause(kSettleMs);
    serial_->Purge();  // as good as it gets: a port that cannot purge still works
    Pause(kSettleMs);
    return true;
}

void PortChannel::Close() {
    serial_.reset();
    hid_.reset();
}

bool PortChannel::Write(const std::uint8_t* bytes, std::size_t count) {
    if (hidMode_ && hid_) {
        return WriteHid(bytes, count);
    }
    if (!serial_) {
        return Fail("write on a closed channel");
    }
    if (!serial_->Write(std::span<const std::uint8_t>(bytes, count))) {
        return Fail(serial_->LastError());
    }
    return true;
}

bool PortChannel::Read(std::uint8_t* buffer, std::size_t count, std::uint32_t timeoutMs) {
    if (hidMode_ && hid_) {
        return ReadHid(buffer, count, timeoutMs);
    }
    if (!serial_) {
        return Fail("read on a closed channel");
    }
    const std::span<std::uint8_t> bytes(buffer, count);
    if (!(waitPump_ ? serial_->ReadPumping(bytes, timeoutMs, waitPump_)
                    : serial_->Read(bytes, timeoutMs))) {
        return Fail(serial_->LastError());
    }
    return true;
}

void PortChannel::Pause(std::uint32_t ms) {
    // A pause shorter than the pump's interval (the millisecond after each block) freezes
    // nothing anyone could see, and the transfer pumps before every block anyway.
    if (waitPump_) {
        for (; ms >= SerialPort::kPumpIntervalMs; ms -= SerialPort::kPumpIntervalMs) {
            platform_.clock.SleepMs(SerialPort::kPumpIntervalMs);
            waitPump_();
        }
    }
    if (ms > 0) {
        platform_.clock.SleepMs(ms);
    }
}

bool PortChannel::WriteHid(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::size_t size = HidDevice::kReportSize;
    // At least one report: a write of nothing still sends a report of zeros.
    const std::size_t reports = std::max<std::size_t>(1, (count + size - 1) / size);
    for (std::size_t report = 0; report < reports; ++report) {
        std::array<std::uint8_t, size> data{};
        const std::size_t offset = report * size;
        const std::size_t length = offset < count ? std::min(size, count - offset) : 0;
        std::copy_n(bytes + offset, length, data.begin());
        hid_->StartWrite(data);
        HidDevice::WriteProgress progress = HidDevice::WriteProgress::Pending;
        while ((progress = hid_->AwaitWrite(kWritePumpMs)) == HidDevice::WriteProgress::Pending) {
            if (writePump_) {
                writePump_();
            }
        }
        if (progress == HidDevice::WriteProgress::Failed) {
            return Fail(hid_->LastError());
        }
    }
    return true;
}

bool PortChannel::ReadHid(std::uint8_t* buffer, std::size_t count, std::uint32_t timeoutMs) {
    std::size_t delivered = 0;
    while (delivered < count) {
        std::array<std::uint8_t, HidDevice::kReportSize> data{};
        if (!hid_->ReadReport(data, timeoutMs)) {
            return Fail(hid_->LastError());
        }
        // A report is consumed whole; what the caller did not ask for is dropped.
        const std::size_t take = std::min(data.size(), count - delivered);
        std::copy_n(data.begin(), take, buffer + delivered);
        delivered += take;
    }
    return true;
}

bool PortChannel::Fail(std::string error) {
    lastError_ = std::move(error);
    return false;
}

}  // namespace quillmar
