#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "AccessHint.h"
#include "CliPlatform.h"
#include "Commands.h"
#include "Console.h"
#include "ConsoleView.h"
#include "ImageLoadFailure.h"
#include "InterruptSignals.h"
#include "InterruptiblePlatform.h"
#include "PortChoice.h"
#include "TerminalText.h"
#include "TracingPlatform.h"
#include "app/CQuillmarDlg.h"
#include "app/TextEncoding.h"

namespace quillmar::cli {
namespace {

// Longer than any device takes to come back, and small enough that the deadline in
// milliseconds stays exact.
constexpr double kMaxTimeoutSeconds = 86400;

struct FlashOptions {
    std::string image;
    std::string port;
    bool noWait = false;
    double timeoutSeconds = 60;
};

// The console with the run's progress on stderr: a bar redrawn in place on a terminal, and
// elsewhere (a log file, a production script's pipe) a plain line at every tenth, so the log
// shows how far a run came without carriage returns in it.
class FlashView : public ConsoleView {
public:
    FlashView() : bar_(StderrIsTerminal()) { SetEcho(false); }
    ~FlashView() override { EndBar(); }
    FlashView(const FlashView&) = delete;
    FlashView& operator=(const FlashView&) = delete;

    // The line that names the image and the device, said once when the run starts to connect:
    // the last moment to notice the wrong image or the wrong device, and only for a run that
    // got past its own checks of the image.
    void AnnounceOnConnect(std::string line) { announcement_ = std::move(line); }
    void SetText(Control control, std::string_view text) override {
        ConsoleView::SetText(control, text);
        if (control == Control::StatusText && text.starts_with("Connecting") &&
            !announcement_.empty()) {
            PrintLine(std::cerr, announcement_);
            announcement_.clear();
        }
    }
    void SetProgressRange(int lower, int upper) override {
        ConsoleView::SetProgressRange(lower, upper);
        // A serial retry starts the transfer again from its first block.
        lastTenth_ = -1;
        Draw();
    }
    void SetProgressPosition(int position) override {
        ConsoleView::SetProgressPosition(position);
        Draw();
    }
    void Show(Control control, bool visible) override {
        ConsoleView::Show(control, visible);
        if (control == Control::Progress && !visible) {
            EndBar();
        }
    }
    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override {
        EndBar();
        ConsoleView::ShowMessage(text, caption, icon);
    }
    // The run pumps events before every block: where the window would see a close, a
    // terminal's Ctrl+C ends the run.
    void PumpEvents() override { ThrowIfInterrupted(); }
    // An ESC's bootloader listens only for a moment after power-on, so the operator may have
    // to connect the battery while the attempts run: each one gets a line saying so.
    void ConnectAttempt(std::string_view portText, int attempt, int attempts) override {
        EndBar();
        lastAttempt_ = attempt;
        attempts_ = attempts;
        PrintLine(std::cerr, "connecting to " + std::string(portText) + ", attempt " +
                                 std::to_string(attempt) + "/" + std::to_string(attempts) +
                                 " (power the ESC now)");
    }
    // Whether the run made every connect attempt it had.
    bool AttemptsUsedUp() const { return attempts_ > 0 && lastAttempt_ == attempts_; }
    int Attempts() const { return attempts_; }

private:
    void Draw() {
        if (!IsVisible(Control::Progress)) {
            return;
        }
        const int span = std::max(1, ProgressUpper() - ProgressLower());
        const int done = std::clamp(ProgressPosition() + 1 - ProgressLower(), 0, span);
        const int percent = done * 100 / span;
        if (!bar_) {
            if (percent / 10 > lastTenth_) {
                lastTenth_ = percent / 10;
                std::cerr << "progress " << lastTenth_ * 10 << "%\n" << std::flush;
            }
            return;
        }
        if (percent == lastPercent_) {
            return;
        }
        lastPercent_ = percent;
        const int filled = percent * 40 / 100;
        std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(40 - filled), ' ') << "] " << percent
                  << "%" << std::flush;
        drawn_ = true;
    }
    void EndBar() {
        if (drawn_) {
            std::cerr << '\n';
            drawn_ = false;
            lastPercent_ = -1;
        }
    }

    bool bar_;
    bool drawn_ = false;
    int lastPercent_ = -1;
    int lastTenth_ = -1;
    int lastAttempt_ = 0;
    int attempts_ = 0;
    std::string announcement_;
};

// The --timeout check: a plain decimal number of seconds, finite, above 0, up to a day.
std::string CheckTimeout(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(seconds) || !(seconds > 0) ||
        seconds > kMaxTimeoutSeconds) {
        return "give a number of seconds above 0 and at most 86400 (one day)";
    }
    return {};
}

std::string SecondsText(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

// The run's own last word, without the line break some of them end with.
std::string FinalLine(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// The device as the list names it: port, type and serial number.
std::string TargetText(const DeviceEntry& device) {
    if (device.typeText == "COMx" && device.serialText.empty()) {
        return TextToUtf8(device.portText) + " (a plain serial port)";
    }
    return TextToUtf8(device.portText) + " (" + TextToUtf8(device.typeText) + ", " +
           (device.serialText.empty() ? std::string("no serial number")
                                      : "S/N " + TextToUtf8(device.serialText)) +
           ")";
}

// What a failed run's message gets under it on the command line: the system's reason when the
// port would not open (and the way out of a refused access), or after a serial run's last
// attempt what to check.
std::string FailureDetail(const CQuillmarDlg& window, const FlashView& view,
                          const DeviceEntry& device, const std::string& message) {
    if (const std::string& reason = window.LastPortError(); !reason.empty()) {
        return IsPermissionError(reason) ? reason + "\n" + PermissionHint() : reason;
    }
    if (!view.AttemptsUsedUp()) {
        return {};
    }
    const std::string attempts = std::to_string(view.Attempts());
    if (message.starts_with("Device not found.")) {
        return "the ESC answered none of the " + attempts +
               " attempts: check that it is powered (connect its battery while the attempts "
               "run), that the USB cable carries data, and that " +
               TextToUtf8(device.portText) + " is its port (`quillmar-cli list`)";
    }
    if (message.starts_with("Error communication.")) {
        return "the transfer failed in all " + attempts +
               " attempts: check the cable and its connectors, keep the ESC powered through the "
               "run, and flash again";
    }
    return {};
}

// How far a flash had come, for the words when a signal ends it.
enum class FlashStage { Preparing, Writing, WaitingForDevice };

std::string InterruptedText(FlashStage stage) {
    switch (stage) {
        case FlashStage::Preparing:
            return "Interrupted before anything was sent to the device.";
        case FlashStage::Writing:
            return "Interrupted while writing: the device may hold a partial image; a new "
                   "flash writes the whole image again.";
        case FlashStage::WaitingForDevice:
            return "Interrupted while waiting for the device to come back; the image was "
                   "written.";
    }
    return "Interrupted.";
}

void RunFlashSteps(const CliContext& context, const FlashOptions& options, FlashStage& stage) {
    Settings settings = context.LoadSettings();
    const Platform& selected = SelectPlatform(context);
    std::optional<TracingPlatform> tracing;
    if (context.trace) {
        tracing.emplace(selected);
    }
    const InterruptiblePlatform interruptible(tracing ? tracing->Get() : selected);
    const Platform& platform = interruptible.Get();

    FlashView view;
    CQuillmarDlg window(view, platform, std::move(settings));
    if (!window.RefreshDeviceList()) {
        throw CommandFailure(view.LastMessage());
    }
    if (!window.SetFirmwarePath(options.image)) {
        throw CommandFailure(ImageLoadFailure(options.image, window.LastLoad(),
                                              view.Text(Control::FileError), window.GetSettings()));
    }
    if (!options.port.empty()) {
        SelectNamedPort(window, view, options.port);
    } else if (window.DeviceCount() == 0) {
        const std::string report = UnopenedDevicesReport(platform);
        throw CommandFailure(report.empty() ? "Device not found!" : "Device not found!\n" + report);
    } else if (window.DeviceCount() > 1) {
        throw CLI::ValidationError("--port", std::to_string(window.DeviceCount()) +
                                                 " devices are listed; name one with --port");
    }
    const DeviceEntry device =
        window.DeviceRows()[static_cast<std::size_t>(view.SelectedListLine())];
    const bool hid = device.portText.starts_with("HID");
    view.AnnounceOnConnect("writing image " + view.Text(Control::VersionValue) + " (type " +
                           view.Text(Control::TypeValue) + ") to " + TargetText(device));

    ThrowIfInterrupted();
    stage = FlashStage::Writing;
    const std::uint64_t startMs = platform.clock.NowMs();
    window.OnUpdate();
    const double runSeconds = static_cast<double>(platform.clock.NowMs() - startMs) / 1000;
    std::string message = view.LastMessage();
    if (message.empty()) {
        // The image failures that the window shows in its file-information area only. A
        // serial run reads the whole-file form alone, so it may refuse for want of its key an
        // image the file box loaded.
        message = ImageLoadFailure(options.image, window.LastRunLoad(),
                                   view.Text(Control::FileError), window.GetSettings(),
                                   hid ? AcceptedForms::Both : AcceptedForms::WholeFileOnly);
    }
    bool written = window.RunResultCode() == CQuillmarDlg::kCompleted ||
                   (hid && window.GetWatchMode() != CQuillmarDlg::kWatchIdle);
    bool cameBack = !hid;
    if (written) {
        stage = FlashStage::WaitingForDevice;
    }
    ThrowIfInterrupted();
    if (written && hid && !options.noWait) {
        cameBack =
            window.AwaitCompletion(static_cast<std::uint64_t>(options.timeoutSeconds * 1000));
        if (!cameBack) {
            message =
                "The device did not come back within " + SecondsText(options.timeoutSeconds) + " s";
        }
    }
    const bool success = written && (cameBack || options.noWait);
    std::string failure = FinalLine(message);
    if (const std::string detail = FailureDetail(window, view, device, message);
        !success && !detail.empty()) {
        failure += "\n" + detail;
    }

    if (context.json) {
        const std::string seconds = message.starts_with("Upgrade completion! (")
                                        ? message.substr(21, message.find(' ', 21) - 21)
                                        : "";
        nlohmann::json document{{"result", success ? "success" : "failed"},
                                {"message", FinalLine(message)},
                                {"port", TextToUtf8(device.portText)},
                                {"serial", TextToUtf8(device.serialText)},
                                {"type", TextToUtf8(device.typeText)}};
        // The run's own figure where it gives one (HID), else the time the run took.
        document["seconds"] = seconds.empty() ? runSeconds : std::stod(seconds);
        CliContext::PrintJson(document);
        if (!success) {
            throw CommandFailure(failure);
        }
        return;
    }
    if (!success) {
        throw CommandFailure(failure);
    }
    PrintLine(std::cout, FinalLine(message), LineBreaks::Keep);
}

void RunFlash(const CliContext& context, const FlashOptions& options) {
    const InterruptSignals signals;
    FlashStage stage = FlashStage::Preparing;
    try {
        RunFlashSteps(context, options, stage);
    } catch (const Interrupted& interrupted) {
        // The run's objects are gone by now: the port is closed and the progress line ended.
        const std::string text = InterruptedText(stage);
        if (context.json) {
            CliContext::PrintJson({{"result", "interrupted"}, {"message", text}});
        }
        throw CommandInterrupted(interrupted.Signal(), text);
    }
}

}  // namespace

void AddFlashCommand(CLI::App& app, CliContext& context) {
    auto* command = app.add_subcommand("flash", "write an image into a device (Update)");
    auto options = std::make_shared<FlashOptions>();
    command->add_option("IMAGE", options->image, "image file (.bin)")->required();
    command->add_option("--port", options->port,
                        "the device's port text or serial number as `list` shows them, or a "
                        "serial device node (written as a plain serial port)");
    command->add_flag("--no-wait", options->noWait,
                      "do not wait for a HID device to come back after the run");
    command
        ->add_option("--timeout", options->timeoutSeconds,
                     "seconds to wait for a HID device to come back (default 60)")
        ->check(CLI::Validator(CheckTimeout, "SECONDS", "timeout"));
    command->callback([&context, options] { RunFlash(context, *options); });
}

}  // namespace quillmar::cli
