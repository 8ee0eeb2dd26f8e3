#include "platform/linux/HidapiBus.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cwchar>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/UdevHandles.h"
#include "platform/linux/UdevUsbLocation.h"

namespace quillmar {
namespace {

std::optional<std::u16string> ToUtf16(const wchar_t* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    std::u16string units;
    for (; *text != L'\0'; ++text) {
        const auto code = static_cast<char32_t>(*text);
        if (code > 0xFFFF) {
            const char32_t offset = code - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    return units;
}

std::string ToNarrow(const wchar_t* text) {
    std::string narrow;
    for (; text != nullptr && *text != L'\0'; ++text) {
        narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return narrow;
}

std::string HidError(hid_device* device) {
    const std::string text = ToNarrow(hid_error(device));
    return text.empty() ? "unknown error" : text;
}

// What the device object and its writer thread share. A writer stuck in a write that never
// ends (a stalled device) is not waited for: it keeps this alive, and closes the device when
// its write ends at last.
struct HidWriterState {
    HidWriterState(hid_device* opened, std::string devicePath)
        : device(opened), path(std::move(devicePath)) {}
    ~HidWriterState() { hid_close(device); }
    HidWriterState(const HidWriterState&) = delete;
    HidWriterState& operator=(const HidWriterState&) = delete;

    hid_device* device;
    std::string path;
    std::mutex mutex;
    std::condition_variable changed;
    std::array<std::uint8_t, HidDevice::kReportSize + 1> report{};
    bool queued = false;
    bool writing = false;  // a write() is under way in the writer thread
    bool stopping = false;
    HidDevice::WriteProgress progress = HidDevice::WriteProgress::Written;
    std::string writeError;
};

class HidapiDevice : public HidDevice {
public:
    HidapiDevice(hid_device* device, std::string path)
        : state_(std::make_shared<HidWriterState>(device, std::move(path))) {}
    ~HidapiDevice() override {
        if (!writer_.joinable()) {
            return;
        }
        bool busy = false;
        {
            const std::lock_guard lock(state_->mutex);
            state_->stopping = true;
            busy = state_->writing || state_->queued;
        }
        state_->changed.notify_all();
        if (busy) {
            // The owner is going (a stop, the program ending): it must not hang on a report
            // the device does not take.
            writer_.detach();
        } else {
            writer_.join();
        }
    }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    void StartWrite(std::span<const std::uint8_t, kReportSize> data) override {
        if (!writer_.joinable()) {
            writer_ = std::thread([state = state_] { WriteReports(*state); });
        }
        {
            const std::lock_guard lock(state_->mutex);
            state_->report.fill(0);  // report id 0: the device numbers none
            std::copy(data.begin(), data.end(), state_->report.begin() + 1);
            state_->progress = WriteProgress::Pending;
            state_->queued = true;
        }
        state_->changed.notify_all();
    }

    WriteProgress AwaitWrite(std::uint32_t waitMs) override {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, std::chrono::milliseconds(waitMs),
                                 [this] { return state_->progress != WriteProgress::Pending; });
        if (state_->progress == WriteProgress::Failed) {
            lastError_ = state_->writeError;
        }
        return state_->progress;
    }

    bool ReadReport(std::span<std::uint8_t, kReportSize> data, std::uint32_t timeoutMs) override {
        std::uint8_t report[kReportSize + 1] = {0};
        const int wait = static_cast<int>(std::min<std::uint32_t>(timeoutMs, INT_MAX));
        const int received = hid_read_timeout(state_->device, report, kReportSize, wait);
        if (received < 0) {
            return Fail("read " + state_->path + ": " + HidError(state_->device));
        }
        if (received == 0) {
            return Fail("read " + state_->path + ": no report within " + std::to_string(timeoutMs) +
                        " ms");
        }
        std::fill(data.begin(), data.end(), std::uint8_t{0});
        std::copy_n(report, std::min<std::size_t>(kReportSize, static_cast<std::size_t>(received)),
                    data.begin());
        return true;
    }

    std::optional<std::u16string> SerialNumber() const override {
        // hidraw answers from the USB device behind this descriptor, so a device that took
        // the same node since the interface was listed cannot answer in its place.
        std::array<wchar_t, 128> text{};
        if (hid_get_serial_number_string(state_->device, text.data(), text.size()) != 0) {
            return std::nullopt;
        }
        text.back() = L'\0';
        return ToUtf16(text.data());
    }

    const std::string& LastError() const override { return lastError_; }

private:
    // hidraw's write() returns only when the USB transfer has ended, which the kernel bounds by
    // its USB time-out (about 5 s): it runs here, so the caller's thread can go on pumping.
    static void WriteReports(HidWriterState& state) {
        std::unique_lock lock(state.mutex);
        for (;;) {
            state.changed.wait(lock, [&state] { return state.queued || state.stopping; });
            if (!state.queued || state.stopping) {
                return;
            }
            state.queued = false;
            state.writing = true;
            std::array<std::uint8_t, kReportSize + 1> report = state.report;
            lock.unlock();
            const int written = hid_write(state.device, report.data(), report.size());
            std::string error;
            if (written < 0) {
                error = "write " + state.path + ": " + HidError(state.device);
            } else if (static_cast<std::size_t>(written) != report.size()) {
                error = "write " + state.path + ": " + std::to_string(written) + " of " +
                        std::to_string(report.size()) + " bytes written";
            }
            lock.lock();
            state.writing = false;
            state.writeError = std::move(error);
            state.progress =
                state.writeError.empty() ? WriteProgress::Written : WriteProgress::Failed;
            state.changed.notify_all();
        }
    }

    bool Fail(std::string error) {
        lastError_ = std::move(error);
        return false;
    }

    std::shared_ptr<HidWriterState> state_;
    std::string lastError_;
    std::thread writer_;  // started by the first write; a device only listed needs none
};

// hidapi keeps the error of its enumerations and opens in one global string, which it frees
// and replaces on every such call: calls from several threads (a station writing devices side
// by side) take turns.
std::mutex& GlobalCalls() {
    static std::mutex calls;
    return calls;
}

}  // namespace

HidapiBus::HidapiBus() {
    hid_init();
}

HidapiBus::~HidapiBus() {
    hid_exit();
}

std::vector<HidInterfaceInfo> HidapiBus::Enumerate() {
    // hidapi answers an enumeration it could not make like an empty one; both give no devices.
    std::vector<HidInterfaceInfo> interfaces;
    // The sockets come from udev's device tree, which hidapi does not pass on. Without udev
    // (hidapi's own enumeration then finds nothing either) the interfaces have none.
    const UdevContext udevContext(udev_new());
    const std::lock_guard lock(GlobalCalls());
    hid_device_info* first = hid_enumerate(0, 0);
    for (const hid_device_info* info = first; info != nullptr; info = info->next) {
        HidInterfaceInfo entry;
        entry.path = info->path != nullptr ? info->path : "";
        entry.vendorId = info->vendor_id;
        entry.productId = info->product_id;
        entry.product = ToUtf16(info->product_string);
        entry.serialNumber = ToUtf16(info->serial_number);
        if (udevContext) {
            entry.location = UdevUsbLocationOfHidrawNode(udevContext.get(), entry.path);
        }
        interfaces.push_back(std::move(entry));
    }
    hid_free_enumeration(first);
    return interfaces;
}

std::unique_ptr<HidDevice> HidapiBus::Open(const std::string& path, std::string& error) {
    const std::lock_guard lock(GlobalCalls());
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) {
        error = "cannot open " + path + ": " + HidError(nullptr);
        return nullptr;
    }
    return std::make_unique<HidapiDevice>(device, path);
}

}  // namespace quillmar
