#include "platform/windows/WindowsHidBus.h"

#include <windows.h>
// SetupAPI and hid.dll need the Windows types above them; MinGW's hid.dll header declares its
// functions without C linkage.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "platform/EnumerationError.h"
#include "platform/windows/DeviceInterfacePath.h"
#include "platform/windows/OverlappedTransfer.h"
#include "platform/windows/UsbDeviceLocation.h"
#include "platform/windows/WindowsHandles.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A report on the wire: the report id (always 0) and the 64 data bytes.
constexpr std::size_t kWireReportSize = HidDevice::kReportSize + 1;
// The device's strings are read into buffers of this many bytes: 127 UTF-16 units and a zero.
constexpr ULONG kStringBufferBytes = 256;

EnumerationError Failure(EnumerationError::Step step, const char* call) {
    // Read before anything else: building the text makes further system calls, which may overwrite
    // the thread's last error.
    const DWORD code = ::GetLastError();
    return EnumerationError(step, code, std::string(call) + ": " + SystemErrorText(code));
}

// Works for any hid.dll query with the same parameters (handle, buffer, size in bytes). Nullopt
// means that the query failed; an empty text means that it succeeded with nothing before the first
// zero.
template <typename Query>
std::optional<std::u16string> DeviceString(HANDLE device, Query query) {
    std::array<wchar_t, kStringBufferBytes / sizeof(wchar_t)> units{};
    if (!query(device, units.data(), kStringBufferBytes)) {
        return std::nullopt;
    }
    // Guarantees an end even if the query fills the whole buffer: of 128 units at most 127 are
    // text.
    units.back() = L'\0';
    std::u16string text;
    for (const wchar_t unit : units) {
        if (unit == L'\0') {
            break;
        }
        text.push_back(static_cast<char16_t>(unit));
    }
    return text;
}

// Ids and strings of one interface, read through a handle that asks for no access at all, which
// the system grants also for keyboards and mice it keeps to itself.
void Describe(HidInterfaceInfo& info) {
    const UniqueHandle device(::CreateFileW(Widen(info.path).c_str(), 0,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    // Not an error for the caller: the ids and strings keep their initial values and the interface
    // is listed all the same.
    if (!device.Valid()) {
        return;
    }
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!::HidD_GetAttributes(device.Get(), &attributes)) {
        return;
    }
    info.vendorId = attributes.VendorID;
    info.productId = attributes.ProductID;
    info.product = DeviceString(device.Get(), ::HidD_GetProductString);
    info.serialNumber = DeviceString(device.Get(), ::HidD_GetSerialNumberString);
}

// Empty when the system does not give the interface's path; such an interface cannot be
// opened, but still holds its place in the order. The path is written as the device monitor
// names the interface's arrival and removal, and `device` is the interface's device.
std::string InterfacePath(HDEVINFO list, SP_DEVICE_INTERFACE_DATA& interfaceData,
                          SP_DEVINFO_DATA& device) {
    DWORD size = 0;
    ::SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, nullptr, 0, &size, nullptr);
    if (size == 0) {
        return {};
    }
    std::vector<SP_DEVICE_INTERFACE_DETAIL_DATA_W> block(
        size / sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) + 1);
    block[0].cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!::SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, block.data(), size, nullptr,
                                            &device)) {
        return {};
    }
    return DeviceInterfacePathText(block[0].DevicePath);
}

// One opened device. The system reads and writes the object's own buffers while a transfer runs,
// so neither may be reused before that transfer has ended.
class WindowsHidDevice : public HidDevice {
public:
    WindowsHidDevice(UniqueHandle device, std::string path)
        : device_(std::move(device)), path_(std::move(path)) {}

    // To be asked once after construction, before the device is handed out, since a constructor
    // cannot return the failure. If both transfers failed to set up, the read's error is the one
    // reported.
    bool Ready(std::string& error) const {
        if (!read_.Ready() || !write_.Ready()) {
            error = "cannot open " + path_ + ": " +
                    SystemErrorText(read_.Ready() ? write_.Error() : read_.Error());
            return false;
        }
        return true;
    }

    // Returns without waiting for a pending write; the outcome comes from AwaitWrite. The data is
    // copied, so the caller's span may go at once, but outgoing_ holds a single report: a write
    // must have ended before the next one starts.
    void StartWrite(std::span<const std::uint8_t, kReportSize> data) override {
        outgoing_[0] = 0;  // report id 0: the device numbers none
        std::copy(data.begin(), data.end(), outgoing_.begin() + 1);
        // Fixed once per write, so that repeated AwaitWrite calls share one limit instead of each
        // starting a new one.
        writeDeadline_ =
            SteadyClock::now() + std::chrono::milliseconds(WindowsHidBus::kWriteLimitMs);
        const OverlappedTransfer::State state =
            write_.StartWrite(device_.Get(), outgoing_.data(), kWireReportSize);
        progress_ = Progress(state);
    }

    // Waits for waitMs at most and may be called again while it answers Pending. Once the write
    // has ended, further calls repeat its result without touching the transfer.
    WriteProgress AwaitWrite(std::uint32_t waitMs) override {
        if (progress_ != WriteProgress::Pending) {
            return progress_;
        }
        // Rounded up, so that a remaining 0.4 ms counts as 1 and the write is not given up before
        // its deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(writeDeadline_ - SteadyClock::now())
                .count();
        if (left <= 0) {
            // The write may complete just before the cancel takes hold; it then counts as an
            // ordinary completion, byte count check included.
            const OverlappedTransfer::State state = write_.Cancel();
            progress_ = state == OverlappedTransfer::State::Done
                            ? Progress(state)
                            : Failed("write " + path_ + ": not taken within " +
                                     std::to_string(WindowsHidBus::kWriteLimitMs) + " ms");
            return progress_;
        }
        // The shorter of the two waits wins: with waitMs 1000 and 300 ms left it waits 300. A
        // write still pending after that is cancelled by the next call, not by this one.
        progress_ = Progress(write_.Wait(static_cast<DWORD>(std::min<long long>(waitMs, left))));
        return progress_;
    }

    // On false the caller's buffer is left untouched and lastError_ tells why.
    bool ReadReport(std::span<std::uint8_t, kReportSize> data, std::uint32_t timeoutMs) override {
        incoming_.fill(0);
        OverlappedTransfer::State state =
            read_.StartRead(device_.Get(), incoming_.data(), kWireReportSize);
        if (state == OverlappedTransfer::State::Pending) {
            state = read_.Wait(timeoutMs);
        }
        if (state == OverlappedTransfer::State::Pending) {
            // A report that arrives between the end of the wait and the cancel is still delivered;
            // any other outcome counts as a time-out.
            state = read_.Cancel();
            if (state != OverlappedTransfer::State::Done) {
                lastError_ =
                    "read " + path_ + ": no report within " + std::to_string(timeoutMs) + " ms";
                return false;
            }
        }
        if (state == OverlappedTransfer::State::Failed) {
            lastError_ = "read " + path_ + ": " + SystemErrorText(read_.Error());
            return false;
        }
        // The report id comes first; a short report is filled up with zeros.
        const std::size_t received = std::min<std::size_t>(read_.Transferred(), kWireReportSize);
        std::fill(data.begin(), data.end(), std::uint8_t{0});
        // A transfer of 9 bytes gives 8 data bytes and leaves 56 zeros; one of 0 or 1 bytes gives
        // all zeros and still counts as a report.
        if (received > 1) {
            std::copy_n(incoming_.begin() + 1, received - 1, data.begin());
        }
        return true;
    }

    // Asked through this handle: the device that holds it, whatever took the interface's
    // place in the list since.
    std::optional<std::u16string> SerialNumber() const override {
        return DeviceString(device_.Get(), ::HidD_GetSerialNumberString);
    }

    const std::string& LastError() const override { return lastError_; }

private:
    // Done alone is not success: a transfer of any count other than the full wire report becomes a
    // failure. Failing states also set lastError_.
    WriteProgress Progress(OverlappedTransfer::State state) {
        switch (state) {
            case OverlappedTransfer::State::Pending:
                return WriteProgress::Pending;
            case OverlappedTransfer::State::Failed:
                return Failed("write " + path_ + ": " + SystemErrorText(write_.Error()));
            case OverlappedTransfer::State::Done:
                break;
        }
        if (write_.Transferred() != kWireReportSize) {
            return Failed("write " + path_ + ": " + std::to_string(write_.Transferred()) + " of " +
                          std::to_string(kWireReportSize) + " bytes written");
        }
        return WriteProgress::Written;
    }

    WriteProgress Failed(std::string error) {
        lastError_ = std::move(error);
        return WriteProgress::Failed;
    }

    UniqueHandle device_;
    std::string path_;
    // Not cleared by a later success, so it is meaningful only right after a call that failed.
    std::string lastError_;
    std::array<std::uint8_t, kWireReportSize> outgoing_{};
    std::array<std::uint8_t, kWireReportSize> incoming_{};
    // Declared after the handle and the buffers: they end their transfers before those go.
    OverlappedTransfer write_;
    OverlappedTransfer read_;
    SteadyClock::time_point writeDeadline_{};
    // Starts as Written so that AwaitWrite, called before any write, answers at once instead of
    // waiting on an idle transfer.
    WriteProgress progress_ = WriteProgress::Written;
};

}  // namespace

std::vector<HidInterfaceInfo> WindowsHidBus::Enumerate() {
    using Step = EnumerationError::Step;
    GUID hidClass{};
    ::HidD_GetHidGuid(&hidClass);
    const DeviceInfoList list(
        ::SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!list.Valid()) {
        throw Failure(Step::InterfaceList, "SetupDiGetClassDevs");
    }
    std::vector<HidInterfaceInfo> interfaces;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!::SetupDiEnumDeviceInterfaces(list.Get(), nullptr, &hidClass, index, &interfaceData)) {
            if (::GetLastError() == ERROR_NO_MORE_ITEMS) {
                break;
            }
            throw Failure(Step::InterfaceEnumeration, "SetupDiEnumDeviceInterfaces");
        }
        HidInterfaceInfo info;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        info.path = InterfacePath(list.Get(), interfaceData, device);
        if (!info.path.empty()) {
            Describe(info);
            info.location = UsbLocationOfDevice(device.DevInst);
        }
        interfaces.push_back(std::move(info));
    }
    return interfaces;
}

// Null on failure, with the reason in error.
std::unique_ptr<HidDevice> WindowsHidBus::Open(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "cannot open a HID interface whose path the system does not give";
        return nullptr;
    }
    // Asks for read and write access, unlike Describe, so an interface listed with its ids may
    // still be refused here. The overlapped flag is what lets the transfers be waited for with a
    // limit and cancelled.
    UniqueHandle device(::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr));
    if (!device.Valid()) {
        error = "cannot open " + path + ": " + SystemErrorText(::GetLastError());
        return nullptr;
    }
    auto opened = std::make_unique<WindowsHidDevice>(std::move(device), path);
    if (!opened->Ready(error)) {
        return nullptr;
    }
    return opened;
}

}  // namespace quillmar
