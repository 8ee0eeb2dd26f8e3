// A whole HID update run against a device whose replies are the fuzzer's input: every report
// the tool writes is answered with the next 64 input bytes, until they run out and the device
// falls silent. The run must end (on the virtual clock) with a message, never crash or hang.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <vector>

#include "app/CQuillmarDlg.h"
#include "app/MemoryView.h"
#include "image/ImagePacker.h"
#include "platform/VirtualClock.h"
#include "platform/linux/LinuxSerialPort.h"
#include "sim/SimPlatform.h"

namespace {

using namespace quillmar;

class ScriptedReplies : public SimHidHandler {
public:
    explicit ScriptedReplies(std::span<const std::uint8_t> script) : script_(script) {}

    void OnOutputReport(std::span<const std::uint8_t, HidDevice::kReportSize>) override {
        if (offset_ >= script_.size()) {
            return;
        }
        HidReport report{};
        const std::size_t take = std::min(report.size(), script_.size() - offset_);
        std::copy_n(script_.begin() + static_cast<std::ptrdiff_t>(offset_), take, report.begin());
        offset_ += take;
        pending_.push_back(report);
    }
    std::optional<HidReport> TakeInputReport() override {
        if (pending_.empty()) {
            return std::nullopt;
        }
        HidReport report = pending_.front();
        pending_.erase(pending_.begin());
        return report;
    }

private:
    std::span<const std::uint8_t> script_;
    std::size_t offset_ = 0;
    std::vector<HidReport> pending_;
};

class QuietView : public MemoryView {
public:
    void ShowMessage(std::string_view, std::string_view, MessageIcon) override {}
    void SetWindowIcon(WindowIcon) override {}
    void PumpEvents() override {}
};

Settings FuzzSettings() {
    Settings settings;
    settings.keys.aes = AesKey::FromHex("00112233445566778899AABBCCDDEEFF");
    settings.keys.tripleDes = TripleDesKey::FromText("FuzzingKeyText!");
    settings.wireMask =
        std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    settings.hidProtocolWord = 0x12345678;
    return settings;
}

const std::string& ImagePath() {
    static const std::string path = [] {
        ImageHeaderFields fields;
        fields.version = "V1.23";
        fields.deviceType = 0x21;
        const std::vector<std::uint8_t> body(200, 0x5A);
        const std::string file = (std::filesystem::temp_directory_path() /
                                  ("quillmar-fuzz-" + std::to_string(::getpid()) + ".bin"))
                                     .string();
        const std::vector<std::uint8_t> image =
            PackImage(fields, body, ImageForm::AesHeader, FuzzSettings().keys);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        return file;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VirtualClock clock;
    LinuxSerialPortOpener realPorts;
    sim::SimPlatform sim(clock, realPorts);
    sim.Hid().Attach(sim::SimHidIdentity{},
                     std::make_shared<ScriptedReplies>(std::span<const std::uint8_t>(data, size)));
    QuietView view;
    CQuillmarDlg dialog(view, sim.Get(), FuzzSettings());
    dialog.RefreshDeviceList();
    dialog.SetFirmwarePath(ImagePath());
    dialog.OnUpdate();
    return 0;
}
