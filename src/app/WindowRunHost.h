#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/CQuillmarDlg.h"
#include "upgrade/RunHost.h"

namespace quillmar {

// A run as the main window hosts it: the status text and progress bar of the window, its
// events pumped, and the device list refreshed (its rows rebuilt, its list box left alone
// during an Update) whenever the run looks for its device.
class WindowRunHost : public RunHost {
public:
    WindowRunHost(CQuillmarDlg& dialog, DialogView& view) : dialog_(dialog), view_(view) {}

    void Status(std::string_view text) override { view_.SetText(Control::StatusText, text); }
    void ConnectAttempt(std::string_view portText, int attempt, int attempts) override {
        view_.ConnectAttempt(portText, attempt, attempts);
    }
    void TransferStarts(std::uint32_t blocks) override {
        view_.Show(Control::Progress, true);
        view_.SetProgressRange(0, static_cast<std::uint16_t>(blocks));
        view_.SetProgressPosition(0);
        dialog_.ExchangeToControls();
    }
    void Progress(std::uint32_t block) override {
        view_.SetProgressPosition(static_cast<int>(block));
    }
    void Pump() override { view_.PumpEvents(); }
    std::vector<DeviceEntry> ListDevices() override {
        dialog_.RefreshDeviceList();
        const int count = std::min(dialog_.DeviceCount(), static_cast<int>(kDeviceTableSize));
        return {dialog_.DeviceRows().begin(), dialog_.DeviceRows().begin() + count};
    }

private:
    CQuillmarDlg& dialog_;
    DialogView& view_;
};

}  // namespace quillmar
