#include "platform/linux/HidapiBus.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <thread>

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

class HidapiDevice : public HidDevice {
public:
    HidapiDevice(hid_device* device, std::string path) : device_(device), path_(std::move(path)) {}
    ~HidapiDevice() override {
        if (writer_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            changed_.notify_all();
            writer_.join();  // a write under way ends within the kernel's USB time-out
        }
        hid_close(device_);
    }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    void StartWrite(std::span<const std::uint8_t, kReportSize> data) override {
        if (!writer_.joinable()) {
            writer_ = std::thread([this] { WriteReports(); });
        }
        {
            const std::lock_guard lock(mutex_);
            report_.fill(0);  // report id 0: the device numbers none
            std::copy(data.begin(), data.end(), report_.begin() + 1);
            progress_ = WriteProgress::Pending;
            queued_ = true;
        }
        changed_.notify_all();
    }

    WriteProgress AwaitWrite(std::uint32_t waitMs) override {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                          [this] { return progress_ != WriteProgress::Pending; });
        if (progress_ == WriteProgress::Failed) {
            lastError_ = writeError_;
        }
        return progress_;
    }

    bool ReadReport(std::span<std::uint8_t, kReportSize> data, std::uint32_t timeoutMs) override {
        std::uint8_t report[kReportSize + 1] = {0};
        const int wait = static_cast<int>(std::min<std::uint32_t>(timeoutMs, INT_MAX));
        const int received = hid_read_timeout(device_, report, kReportSize, wait);
        if (received < 0) {
            return Fail("read " + path_ + ": " + HidError(device_));
        }
        if (received == 0) {
            return Fail("read " + path_ + ": no report within " + std::to_string(timeoutMs) +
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
        if (hid_get_serial_number_string(device_, text.data(), text.size()) != 0) {
            return std::nullopt;
        }
        text.back() = L'\0';
        return ToUtf16(text.data());
    }

    const std::string& LastError() const override { return lastError_; }

private:
    // hidraw's write() returns only when the USB transfer has ended, which the kernel bounds by
    // its USB time-out (about 5 s): it runs here, so the caller's thread can go on pumping.
    void WriteReports() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return queued_ || stopping_; });
            if (!queued_) {
                return;
            }
            queued_ = false;
            std::array<std::uint8_t, kReportSize + 1> report = report_;
            lock.unlock();
            const int written = hid_write(device_, report.data(), report.size());
            std::string error;
            if (written < 0) {
                error = "write " + path_ + ": " + HidError(device_);
            } else if (static_cast<std::size_t>(written) != report.size()) {
                error = "write " + path_ + ": " + std::to_string(written) + " of " +
                        std::to_string(report.size()) + " bytes written";
            }
            lock.lock();
            writeError_ = std::move(error);
            progress_ = writeError_.empty() ? WriteProgress::Written : WriteProgress::Failed;
            changed_.notify_all();
        }
    }

    bool Fail(std::string error) {
        lastError_ = std::move(error);
        return false;
    }

    hid_device* device_;
    std::string path_;
    std::string lastError_;

    std::thread writer_;  // started by the first write; a device only listed needs none
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<std::uint8_t, kReportSize + 1> report_{};
    bool queued_ = false;
    bool stopping_ = false;
    WriteProgress progress_ = WriteProgress::Written;
    std::string writeError_;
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
    const std::lock_guard lock(GlobalCalls());
    hid_device_info* first = hid_enumerate(0, 0);
    for (const hid_device_info* info = first; info != nullptr; info = info->next) {
        HidInterfaceInfo entry;
        entry.path = info->path != nullptr ? info->path : "";
        entry.vendorId = info->vendor_id;
        entry.productId = info->product_id;
        entry.product = ToUtf16(info->product_string);
        entry.serialNumber = ToUtf16(info->serial_number);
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
