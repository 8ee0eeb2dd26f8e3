#include "device/PortChannel.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "device/DeviceEntry.h"
#include "device/FindHidDevices.h"
#include "device/OpenHidByIndex.h"
#include "device/PortText.h"
#include "device/SerialPortIdentity.h"
#include "platform/EnumerationError.h"

namespace quillmar {
namespace {

// The serial driver gets this long to settle after the line settings change and after the
// queues are emptied.
constexpr std::uint32_t kSettleMs = 60;
// How long a HID report write is waited for between two pumps.
constexpr std::uint32_t kWritePumpMs = 20;
// A HID read that may be stopped waits in slices of this length.
constexpr std::uint32_t kStopSliceMs = 50;
constexpr const char* kStopped = "stopped on request";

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
        openedLocation_ = opened.info.location;
        openedNode_ = opened.info.path;
        return true;
    }
    return Fail(opened.error);
}

bool PortChannel::OpenHidNode(const std::string& node, const std::string& portText) {
    std::vector<HidInterfaceInfo> interfaces;
    try {
        interfaces = platform_.hid.Enumerate();
    } catch (const EnumerationError& error) {
        return Fail(std::string("cannot list the HID interfaces: ") + error.what());
    }
    const auto found =
        std::find_if(interfaces.begin(), interfaces.end(),
                     [&node](const HidInterfaceInfo& info) { return info.path == node; });
    if (found == interfaces.end()) {
        return Fail(portText + " (" + node + ") is no longer listed");
    }
    std::string error;
    hid_ = platform_.hid.Open(found->path, error);
    if (!hid_) {
        return Fail(error);
    }
    openedLocation_ = found->location;
    openedNode_ = found->path;
    return true;
}

bool PortChannel::ConfirmSerialNumber(const std::string& portText,
                                      const std::string& serialNumber) {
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

bool PortChannel::OpenHidRow(const DeviceEntry& row) {
    bool opened = false;
    if (row.node.empty()) {
        opened = row.serialText.empty() ? Open(row.portText, 9600)
                                        : OpenHidWithSerialNumber(row.portText, row.serialText);
    } else {
        Close();
        lastError_.clear();
        hidMode_ = true;
        opened = OpenHidNode(row.node, row.portText) &&
                 (row.serialText.empty() || ConfirmSerialNumber(row.portText, row.serialText));
    }
    if (!opened) {
        return false;
    }
    if (!row.location.empty() && openedLocation_ != row.location) {
        const std::string there = openedLocation_;
        Close();
        return Fail(row.portText + " is a device at socket " +
                    (there.empty() ? std::string("(none given)") : there) + ", not at " +
                    row.location);
    }
    return true;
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
    return OpenHid(portText) && ConfirmSerialNumber(portText, serialNumber);
}

bool PortChannel::OpenSerialWithSerialNumber(const std::string& portText, std::uint32_t baudRate,
                                             const std::string& serialNumber) {
    if (!Open(portText, baudRate)) {
        return false;
    }
    std::optional<std::string> listed;
    try {
        listed = SerialNumberOfPort(platform_, portText);
    } catch (const EnumerationError& error) {
        Close();
        return Fail("cannot tell which device " + portText + " is: " + error.what());
    }
    if (listed != serialNumber) {
        Close();
        return Fail(portText + " is " +
                    (listed ? "the device with serial number " + *listed
                            : std::string("no longer listed")) +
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
    if (StopRequested()) {
        return Fail(kStopped);
    }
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
    if (StopRequested()) {
        return Fail(kStopped);
    }
    const std::span<std::uint8_t> bytes(buffer, count);
    bool read = false;
    if (waitPump_ || stopRequested_) {
        read = serial_->ReadPumping(bytes, timeoutMs, [this] {
            if (waitPump_) {
                waitPump_();
            }
            return !StopRequested();
        });
    } else {
        read = serial_->Read(bytes, timeoutMs);
    }
    return read || Fail(StopRequested() ? std::string(kStopped) : serial_->LastError());
}

void PortChannel::Pause(std::uint32_t ms) {
    // A pause shorter than the pump's interval (the millisecond after each block) freezes
    // nothing anyone could see, and the transfer pumps before every block anyway.
    if ((!waitPump_ && !stopRequested_) || ms < SerialPort::kPumpIntervalMs) {
        platform_.clock.SleepMs(ms);
        return;
    }
    // Measured against the deadline: whatever the pump does in between, the pause the device
    // sees stays the protocol's.
    Clock& clock = platform_.clock;
    const std::uint64_t deadline = clock.NowMs() + ms;
    for (std::uint64_t now = clock.NowMs(); now < deadline && !StopRequested();
         now = clock.NowMs()) {
        // The pump first: a pause shorter than two slices still lets the window's events run.
        if (waitPump_) {
            waitPump_();
            now = clock.NowMs();
            if (now >= deadline) {
                break;
            }
        }
        clock.SleepMs(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(deadline - now, SerialPort::kPumpIntervalMs)));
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
            if (StopRequested()) {
                // The write may never end (a stalled device): it is left to the device's
                // close, which does not wait for it.
                return Fail(kStopped);
            }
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
        if (!ReadHidReport(data, timeoutMs)) {
            return false;
        }
        // A report is consumed whole; what the caller did not ask for is dropped.
        const std::size_t take = std::min(data.size(), count - delivered);
        std::copy_n(data.begin(), take, buffer + delivered);
        delivered += take;
    }
    return true;
}

bool PortChannel::ReadHidReport(std::span<std::uint8_t, HidDevice::kReportSize> data,
                                std::uint32_t timeoutMs) {
    if (!stopRequested_) {
        return hid_->ReadReport(data, timeoutMs) || Fail(hid_->LastError());
    }
    // In slices, so that a stop ends a wait of up to ten seconds at once; a report that came
    // waits in the system's queue for the next slice.
    Clock& clock = platform_.clock;
    const std::uint64_t deadline = clock.NowMs() + timeoutMs;
    for (;;) {
        if (StopRequested()) {
            return Fail(kStopped);
        }
        const std::uint64_t now = clock.NowMs();
        const auto slice = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(now < deadline ? deadline - now : 0, kStopSliceMs));
        if (hid_->ReadReport(data, slice)) {
            return true;
        }
        // A read that gave up long before its slice did not time out: the device has gone.
        const std::uint64_t after = clock.NowMs();
        if (after - now < slice / 2) {
            return Fail(hid_->LastError());
        }
        if (after >= deadline) {
            // Named by the whole wait, not by its last slice.
            return Fail("read " + openedNode_ + ": no report within " + std::to_string(timeoutMs) +
                        " ms");
        }
    }
}

bool PortChannel::Fail(std::string error) {
    lastError_ = std::move(error);
    return false;
}

}  // namespace quillmar
