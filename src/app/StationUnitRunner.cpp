/*
 * Updates one device through a CQuillmarDlg that has no screen. Each Run builds a new view and
 * window, refreshes the device list, finds the chosen device in it, selects its line and calls
 * OnUpdate, then reads the result back from both. The path, the pinned image and the selection
 * have to be in place before OnUpdate. A serial unit is decided when OnUpdate returns, while a HID
 * unit must also be seen again by the window's completion watch.
 */
#include "app/StationUnitRunner.h"

#include <algorithm>
#include <sstream>

#include "app/CQuillmarDlg.h"
#include "app/MemoryView.h"

namespace quillmar {
namespace {

// The wait for a returning device is cut into slices so that stopWaiting is asked again between
// them.
constexpr std::uint64_t kWaitSliceMs = 500;

// The engine's window: controls in memory, the last box remembered, the progress handed on.
class UnitView : public MemoryView {
public:
    explicit UnitView(const std::function<void(int)>& progress) : progress_(progress) {}

    void SetText(Control control, std::string_view text) override {
        MemoryView::SetText(control, text);
        // A HID run says each attempt in the status text alone.
        if (control == Control::StatusText &&
            (text == "Connecting..." || text == "Connecting again...")) {
            // Only these exact texts count, so the "Open file: " line set by PrepareRunImage adds
            // nothing.
            ++hidAttempts_;
        }
    }
    void ConnectAttempt(std::string_view, int attempt, int) override { serialAttempt_ = attempt; }
    void SetProgressRange(int lower, int upper) override {
        MemoryView::SetProgressRange(lower, upper);
        // No percentage equals -1, so a new range is reported even when its percentage matches the
        // last one.
        lastPercent_ = -1;
        Report();
    }
    void SetProgressPosition(int position) override {
        MemoryView::SetProgressPosition(position);
        Report();
    }
    void ShowMessage(std::string_view text, std::string_view, MessageIcon) override {
        // No operator is there to close a box, so the call returns at once; a later text replaces
        // an earlier one.
        lastMessage_ = std::string(text);
    }
    void SetWindowIcon(WindowIcon) override {}
    void PumpEvents() override {}

    const std::string& LastMessage() const { return lastMessage_; }
    // Serial attempts are numbered from 1, so a value above 0 is the number of the last attempt;
    // otherwise the counted status texts answer.
    int Attempts() const { return serialAttempt_ > 0 ? serialAttempt_ : hidAttempts_; }

private:
    // The current position counts as done, hence the + 1: in a range of 0 to 200, position 99
    // gives 100 * 100 / 200 = 50. Position 200 would give 201 and is clamped to 200, or 100
    // percent. A span of at least 1 avoids dividing by zero while the range is still 0 to 0.
    void Report() {
        const int span = std::max(1, ProgressUpper() - ProgressLower());
        const int done = std::clamp(ProgressPosition() + 1 - ProgressLower(), 0, span);
        const int percent = done * 100 / span;
        // Many positions share one percentage, and the callback hears of it once.
        if (percent != lastPercent_ && progress_) {
            lastPercent_ = percent;
            progress_(percent);
        }
    }

    // Held by reference, so the function passed in must outlive the view.
    const std::function<void(int)>& progress_;
    std::string lastMessage_;
    int hidAttempts_ = 0;
    int serialAttempt_ = 0;
    int lastPercent_ = -1;
};

// The run's last word without the line break some of them end with.
std::string FinalLine(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::string SecondsText(std::uint64_t ms) {
    std::ostringstream text;
    // The stream's default format drops trailing zeros: 1500 gives "1.5" and 20000 gives "20".
    text << static_cast<double>(ms) / 1000;
    return text.str();
}

// The row of the listed device that the station chose, in this engine's own list.
int RowOf(const CQuillmarDlg& window, const DeviceEntry& device, HidRefind rule) {
    const int rows = std::min(window.DeviceCount(), static_cast<int>(kDeviceTableSize));
    int found = -1;
    for (int i = 0; i < rows; ++i) {
        const DeviceEntry& row = window.DeviceRows()[static_cast<std::size_t>(i)];
        // A HID device under the SerialNumber rule is matched by IsRunDevice; in the other cases
        // the whole row must be equal.
        const bool same = rule == HidRefind::SerialNumber && device.portText.starts_with("HID")
                              ? IsRunDevice(rule, device, row)
                              : row == device;
        if (same) {
            if (found >= 0) {
                return -1;  // two of them: neither can be told to be the chosen one
            }
            found = i;
        }
    }
    return found;
}

}  // namespace

// Reports no device changes and plays nothing. Without change events, the window's completion
// watch relies on its own look at the HID devices.
class StationUnitRunner::Quiet : public DeviceMonitor, public Tone {
public:
    int Fd() const override { return -1; }
    std::vector<DeviceChange> TakeChanges() override { return {}; }
    void Play(std::uint32_t, std::uint32_t) override {}
};

StationUnitRunner::StationUnitRunner(const Platform& platform, Settings settings,
                                     std::shared_ptr<const std::vector<std::uint8_t>> file,
                                     std::string imagePath, std::uint64_t comeBackTimeoutMs)
    : platform_(platform),
      settings_(std::move(settings)),
      file_(std::move(file)),
      imagePath_(std::move(imagePath)),
      comeBackTimeoutMs_(comeBackTimeoutMs),
      quiet_(std::make_unique<Quiet>()) {}

// Defined here because destroying quiet_ needs the complete Quiet type.
StationUnitRunner::~StationUnitRunner() = default;

UnitOutcome StationUnitRunner::Run(const DeviceEntry& device, const UnitControl& control) {
    // The devices and the clock are the real ones; Quiet serves as both monitor and tone, so the
    // window's alarms take no time.
    const Platform platform{platform_.serialPorts, platform_.serialPortEnumerator,
                            platform_.hid,         *quiet_,
                            platform_.clock,       *quiet_};
    Clock& clock = platform_.clock;
    const std::uint64_t startMs = clock.NowMs();
    // Declared before the window that uses it, and so destroyed after it.
    UnitView view(control.progress);
    CQuillmarDlg window(view, platform, settings_);
    window.SetHidRefind(control.hidRefind);
    window.PinRunImage(file_);
    view.SetText(Control::FileName, imagePath_);

    UnitOutcome outcome;
    if (!window.RefreshDeviceList()) {
        outcome.started = false;
        return outcome;
    }
    const int row = RowOf(window, device, control.hidRefind);
    if (row < 0) {
        outcome.started = false;
        return outcome;
    }
    // OnUpdate works on the selected line and returns at once when there is none.
    view.SelectListLine(row);

    const bool hid = device.portText.starts_with("HID");
    window.OnUpdate();
    std::string message = view.LastMessage();
    if (message.empty()) {
        // The image failures the window shows only in its file-information area.
        message = view.Text(Control::FileError);
    }
    // A HID run whose watch is still active counts as written; whether the device came back is
    // settled below.
    const bool written = window.RunResultCode() == CQuillmarDlg::kCompleted ||
                         (hid && window.GetWatchMode() != CQuillmarDlg::kWatchIdle);
    bool cameBack = !hid;
    if (written && hid) {
        const std::uint64_t deadline = clock.NowMs() + comeBackTimeoutMs_;
        while (!cameBack && !(control.stopWaiting && control.stopWaiting())) {
            const std::uint64_t now = clock.NowMs();
            if (now >= deadline) {
                break;
            }
            // With the watch already idle, this returns at once and tells whether the run
            // completed.
            cameBack = window.AwaitCompletion(std::min(kWaitSliceMs, deadline - now));
            // An idle watch cannot bring a new result, and without this exit the loop would spin
            // without sleeping until the deadline.
            if (window.GetWatchMode() == CQuillmarDlg::kWatchIdle) {
                break;
            }
        }
        if (!cameBack) {
            message = control.stopWaiting && control.stopWaiting()
                          ? "Interrupted while waiting for the device to come back; the image "
                            "was written."
                          : "The device did not come back within " +
                                SecondsText(comeBackTimeoutMs_) + " s";
        }
    }
    // For a serial unit cameBack is true from the start, so the write alone decides.
    outcome.passed = written && cameBack;
    outcome.message = FinalLine(message);
    outcome.detail = outcome.passed ? std::string() : window.LastPortError();
    outcome.attempts = view.Attempts();
    outcome.seconds = static_cast<double>(clock.NowMs() - startMs) / 1000;
    return outcome;
}

}  // namespace quillmar
