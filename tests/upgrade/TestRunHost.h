#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceRows.h"
#include "platform/Platform.h"
#include "upgrade/RunHost.h"
#include "upgrade/RunTarget.h"

namespace quillmar::testing {

// A run's host without a window: it keeps what the run said, lists the maker's devices as the
// window's rows do, and lets a test act inside the run's pumps, before a block, or ask the run
// to stop.
class TestRunHost : public RunHost {
public:
    explicit TestRunHost(const Platform& platform) : platform_(platform) {}

    void Status(std::string_view text) override { statuses.emplace_back(text); }
    void ConnectAttempt(std::string_view portText, int attempt, int attempts) override {
        connectAttempts.push_back(std::string(portText) + " " + std::to_string(attempt) + "/" +
                                  std::to_string(attempts));
    }
    void TransferStarts(std::uint32_t blocks) override { transfers.push_back(blocks); }
    void Progress(std::uint32_t block) override {
        if (beforeBlock) {
            beforeBlock(block);
        }
    }
    void Pump() override {
        ++pumps;
        if (onPump) {
            onPump();
        }
    }
    bool StopRequested() override {
        // A run that asks over and over while its clock stands still is waiting for nothing:
        // on the virtual clock it would never end. It is stopped, and `spun` tells the test.
        const std::uint64_t now = platform_.clock.NowMs();
        if (now != lastAskedMs_) {
            lastAskedMs_ = now;
            asksSinceClockMoved_ = 0;
        } else if (++asksSinceClockMoved_ > kSpinLimit) {
            spun = true;
        }
        stopAsked = stopAsked || spun || (stopWhen && stopWhen());
        return stopAsked;
    }
    std::vector<DeviceEntry> ListDevices() override {
        return ListDeviceRows(platform_, false).rows;
    }

    std::vector<std::string> statuses;
    std::vector<std::string> connectAttempts;  // "<port> <attempt>/<attempts>"
    std::vector<std::uint32_t> transfers;      // the block count of each transfer begun
    int pumps = 0;
    bool stopAsked = false;
    bool spun = false;
    std::function<void()> onPump;
    std::function<void(std::uint32_t block)> beforeBlock;
    std::function<bool()> stopWhen;  // once true, the stop stays asked for

private:
    static constexpr int kSpinLimit = 100000;

    Platform platform_;
    std::uint64_t lastAskedMs_ = 0;
    int asksSinceClockMoved_ = 0;
};

// The run target of the listed device whose port text is `portText`, as a run started on it
// resolves it; nullopt when it is not listed.
inline std::optional<RunTarget> ListedTarget(const Platform& platform, const std::string& portText,
                                             HidRefind rule = HidRefind::ListRow) {
    const std::vector<DeviceEntry> rows = ListDeviceRows(platform, false).rows;
    const auto found = std::find_if(
        rows.begin(), rows.end(), [&](const DeviceEntry& row) { return row.portText == portText; });
    if (found == rows.end()) {
        return std::nullopt;
    }
    return RunTarget{*found, rule};
}

}  // namespace quillmar::testing
