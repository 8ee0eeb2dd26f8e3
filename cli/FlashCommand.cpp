#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "CliPlatform.h"
#include "Commands.h"
#include "ImageLoadFailure.h"
#include "InterruptSignals.h"
#include "PortChoice.h"
#include "ProgressTenths.h"
#include "QueuedOutput.h"
#include "RunSummary.h"
#include "TerminalText.h"
#include "app/TextEncoding.h"
#include "device/DeviceRows.h"
#include "device/DeviceText.h"
#include "device/DiscoveryError.h"
#include "device/UnopenedDevices.h"
#include "image/ImageLoader.h"
#include "platform/AccessHint.h"
#include "platform/SerialPortName.h"
#include "upgrade/HidRun.h"
#include "upgrade/ImageForDevice.h"
#include "upgrade/ProtocolSettings.h"
#include "upgrade/RestartWatch.h"
#include "upgrade/RunTexts.h"
#include "upgrade/SerialRun.h"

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

// The run on the console: its progress on stderr, a bar redrawn in place on a terminal and
// elsewhere (a log file, a production script's pipe) a plain line at every tenth, so the log
// shows how far a run came without carriage returns in it; Ctrl+C as the stop request. The
// run never waits for the screen: its lines are written by a thread of their own.
class FlashHost : public RunHost {
public:
    FlashHost(const Platform& platform, const CliContext& context)
        : platform_(platform),
          context_(context),
          bar_(context.host.errIsTerminal),
          err_(context.Err()) {}
    ~FlashHost() override { EndBar(); }
    FlashHost(const FlashHost&) = delete;
    FlashHost& operator=(const FlashHost&) = delete;

    void Status(std::string_view) override {}
    // An ESC's bootloader listens only for a moment after power-on, so the operator may have
    // to connect the battery while the attempts run: each one gets a line saying so.
    void ConnectAttempt(std::string_view portText, int attempt, int attempts) override {
        EndBar();
        std::ostringstream line;
        PrintLine(line, "connecting to " + std::string(portText) + ", attempt " +
                            std::to_string(attempt) + "/" + std::to_string(attempts) +
                            " (power the ESC now)");
        err_.Write(line.str());
    }
    void TransferStarts(std::uint32_t blocks) override {
        // A serial retry starts the transfer again from its first block.
        blocks_ = blocks;
        tenths_ = ProgressTenths();
        lastPercent_ = -1;
        Draw(0);
    }
    void Progress(std::uint32_t block) override { Draw(block); }
    void Pump() override {}
    bool StopRequested() override { return context_.StopSignal() != 0; }
    std::vector<DeviceEntry> ListDevices() override { return ListMakerRowsOrNone(platform_); }

    // Ends the bar's line; once the run is over, everything it said is on the screen then.
    void EndBar() {
        if (drawn_) {
            err_.Write("\n");
            drawn_ = false;
            lastPercent_ = -1;
        }
    }
    void Flush() {
        EndBar();
        err_.Flush();
    }

private:
    void Draw(std::uint32_t block) {
        const int percent = TransferPercent(block, blocks_);
        if (!bar_) {
            if (const std::optional<int> tenth = tenths_.Reached(percent)) {
                err_.Write("progress " + std::to_string(*tenth) + "%\n");
            }
            return;
        }
        if (percent == lastPercent_) {
            return;
        }
        lastPercent_ = percent;
        const int filled = percent * 40 / 100;
        err_.Write("\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                   std::string(static_cast<std::size_t>(40 - filled), ' ') + "] " +
                   std::to_string(percent) + "%");
        drawn_ = true;
    }

    const Platform& platform_;
    const CliContext& context_;
    bool bar_;
    bool drawn_ = false;
    std::uint32_t blocks_ = 0;
    int lastPercent_ = -1;
    ProgressTenths tenths_;
    QueuedOutput err_;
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

// The device as the list names it: port, type and serial number.
std::string TargetText(const DeviceEntry& device) {
    return TextToUtf8(DeviceText(device));
}

// What the run says when it did not complete: its message, the system's reason with where it
// happened (and the way out of a refused access), and what the run did to the device.
std::string FailureText(const std::string& message, const RunOutcome& outcome,
                        const RunTarget& target) {
    std::string text = MessageLine(message);
    if (!outcome.detail.empty()) {
        text += "\n" + outcome.detail;
        if (IsPermissionError(outcome.detail)) {
            text += "\n" + PermissionHint();
        }
    }
    if (const std::string did = WhatTheRunDid(outcome, target); !did.empty()) {
        text += "\n" + did;
    }
    return text;
}

void PrintJson(const CliContext& context, const std::string& result, const std::string& message,
               const RunTarget& target, const RunOutcome& outcome) {
    context.PrintJson({{"result", result},
                       {"message", MessageLine(message)},
                       {"port", TextToUtf8(target.device.portText)},
                       {"serial", TextToUtf8(target.device.serialText)},
                       {"type", TextToUtf8(target.device.typeText)},
                       {"seconds", static_cast<double>(outcome.elapsedMs) / 1000},
                       {"phase", std::string(PhaseName(outcome.phase))},
                       {"blocksSent", outcome.blocksSent},
                       {"blocks", outcome.blocks},
                       {"partialImage", outcome.partialImage},
                       {"detail", TextToUtf8(outcome.detail)}});
}

void RunFlash(const CliContext& context, const FlashOptions& options) {
    const InterruptSignals signals;
    const Settings settings = context.LoadSettings();
    const RunPlatform runPlatform(context);
    const Platform& platform = runPlatform.Get();

    std::vector<DeviceEntry> rows;
    try {
        rows = ListDeviceRows(platform, false).rows;
    } catch (const DiscoveryError& error) {
        throw CommandFailure(std::string(error.what()) + "\n" + error.Detail());
    }
    FirmwareImage image;
    LoadResult load = LoadImageFile(options.image, settings.keys, image);
    if (load.outcome != LoadOutcome::Good) {
        throw CommandFailure(ImageLoadFailure(options.image, load, settings));
    }
    // ESCs take whole-file images only: an image in the header form can go to a charger alone.
    auto takesImage = [&load](const DeviceEntry& row) { return TakesForm(row, load.form); };
    const std::string imageName = std::filesystem::path(options.image).filename().string();
    // Without the whole-file key the loader could not try that form: the missing key is named.
    const std::string missingKey = settings.MissingImageKeysMessage(AcceptedForms::WholeFileOnly);
    auto refusal = [&imageName, &missingKey](const DeviceEntry& row) {
        return "ESC " + TextToUtf8(row.serialText.empty() ? row.portText : row.serialText) +
               " takes only whole-file images; " + TextToUtf8(imageName) +
               " is in the AES header form" + (missingKey.empty() ? "" : "\n" + missingKey);
    };
    DeviceEntry device;
    if (!options.port.empty()) {
        device = ChooseNamedPort(rows, platform, options.port);
        if (!takesImage(device)) {
            throw CommandFailure(refusal(device));
        }
    } else if (rows.empty()) {
        const std::string report = UnopenedDevicesReport(platform);
        throw CommandFailure(report.empty() ? "Device not found!" : "Device not found!\n" + report);
    } else {
        // The automatic pick looks only at the devices that can take this image.
        std::vector<DeviceEntry> candidates;
        std::copy_if(rows.begin(), rows.end(), std::back_inserter(candidates), takesImage);
        if (candidates.empty()) {
            std::string text = refusal(rows.front());
            if (rows.size() > 1) {
                text = "none of the " + std::to_string(rows.size()) +
                       " listed devices takes this image: " + text;
            }
            // A maker's device that does not open is most likely the one meant: its reason
            // first, then why the listed ones do not take the image.
            if (const std::string report = UnopenedDevicesReport(platform); !report.empty()) {
                text = report + "\n" + text;
            }
            throw CommandFailure(text);
        }
        if (candidates.size() > 1) {
            throw CLI::ValidationError("--port", std::to_string(candidates.size()) +
                                                     " devices are listed; name one with --port");
        }
        device = candidates.front();
        if (rows.size() > 1) {
            PrintLine(context.Err(), "taking " + TargetText(device) +
                                         ", the only listed device that takes an image in the "
                                         "AES header form");
        }
    }
    // The run's device, resolved once: it writes this one or none.
    const RunTarget target{device, HidRefind::ListRow};
    const bool hid = target.IsHid();
    // A missing protocol constant is said before the line that announces the write.
    RequireRunSettings(settings, hid, image.PassThroughByte());
    if (const int signal = context.StopSignal(); signal != 0) {
        throw CommandInterrupted(signal, "Interrupted before anything was sent to the device.");
    }
    // The last moment to notice the wrong image or the wrong device.
    PrintLine(context.Err(), "writing image " + AnsiToUtf8(image.VersionText()) + " (type " +
                                 AnsiToUtf8(image.TypeText()) + ") to " + TargetText(device));

    FlashHost host(platform, context);
    ChallengeSource challenges;
    RunOutcome outcome = hid ? HidRun(platform, host, settings, challenges).Run(image, target)
                             : SerialRun(platform, host, settings).Run(image, target);
    host.Flush();

    if (!options.noWait) {
        const RestartBounds bounds{.comeBackMs =
                                       static_cast<std::uint64_t>(options.timeoutSeconds * 1000)};
        AwaitRestartOf(platform, outcome, target, bounds,
                       {.takeEvents = [&platform] { return platform.deviceMonitor.TakeChanges(); },
                        .stopRequested = [&context] { return context.StopSignal() != 0; }});
    }
    const std::string message = outcome.message;
    const bool success = outcome.Written();
    std::string interrupted;
    if (outcome.Stopped()) {
        interrupted = InterruptedText(outcome);
    }

    if (!interrupted.empty()) {
        if (context.json) {
            PrintJson(context, "interrupted", interrupted, target, outcome);
        }
        throw CommandInterrupted(context.StopSignal(), interrupted);
    }
    if (context.json) {
        PrintJson(context, success ? "success" : "failed", message, target, outcome);
    }
    if (!success) {
        throw CommandFailure(FailureText(message, outcome, target));
    }
    if (!context.json) {
        PrintLine(context.Out(), MessageLine(message), LineBreaks::Keep);
    }
}

}  // namespace

void AddFlashCommand(CLI::App& app, CliContext& context) {
    auto* command = app.add_subcommand("flash", "write an image into a device (Update)");
    auto options = std::make_shared<FlashOptions>();
    command->add_option("IMAGE", options->image, "image file (.bin)")->required();
    command->add_option("-p,--port", options->port,
                        std::string("the device's port text or serial number as `list` shows "
                                    "them, or ") +
                            SerialPortNameExample() + " (written as a plain serial port)");
    command->add_flag("--no-wait", options->noWait,
                      "do not wait for a HID device to come back after the run");
    command
        ->add_option("--timeout", options->timeoutSeconds,
                     "seconds to wait for a HID device to come back (default 60)")
        ->check(CLI::Validator(CheckTimeout, "SECONDS", "timeout"));
    command->callback([&context, options] { RunFlash(context, *options); });
}

}  // namespace quillmar::cli
