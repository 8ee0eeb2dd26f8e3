#include "platform/linux/HidapiBus.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <climits>
#include <cwchar>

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
    ~HidapiDevice() override { hid_close(device_); }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    bool WriteReport(std::span<const std::uint8_t, kReportSize> data) override {
        std::uint8_t report[kReportSize + 1] = {0};  // report id 0: the device numbers none
        std::copy(data.begin(), data.end(), report + 1);
        const int written = hid_write(device_, report, sizeof report);
        if (written < 0) {
            return Fail("write " + path_ + ": " + HidError(device_));
        }
        if (static_cast<std::size_t>(written) != sizeof report) {
            return Fail("write " + path_ + ": " + std::to_string(written) + " of " +
                        std::to_string(sizeof report) + " bytes written");
        }
        return true;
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

    const std::string& LastError() const override { return lastError_; }

private:
    bool Fail(std::string error) {
        lastError_ = std::move(error);
        return false;
    }

    hid_device* device_;
    std::string path_;
    std::string lastError_;
};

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
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) {
        error = "cannot open " + path + ": " + HidError(nullptr);
        return nullptr;
    }
    return std::make_unique<HidapiDevice>(device, path);
}

}  // namespace quillmar
