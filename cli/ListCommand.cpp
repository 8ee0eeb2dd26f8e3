#include <memory>

#include "CliPlatform.h"
#include "Commands.h"
#include "ConsoleView.h"
#include "TerminalText.h"
#include "app/CQuillmarDlg.h"
#include "app/TextEncoding.h"
#include "device/UnopenedDevices.h"

namespace quillmar::cli {
namespace {

void RunList(const CliContext& context, bool includeAll) {
    ConsoleView view(context.Err());
    view.SetEcho(false);
    view.SetChecked(Control::IncludeComPorts, includeAll);
    const Platform& platform = SelectPlatform(context);
    CQuillmarDlg window(view, platform, context.LoadSettings());
    if (!window.RefreshDeviceList()) {
        throw CommandFailure(view.LastMessage());
    }
    // A charger the user may not open is left out of the list, and an ESC's port may refuse
    // the user: say so rather than let the one look unplugged and the other look ready.
    const std::vector<UnopenedDevice> unopened = FindUnopenedDevices(platform);
    if (const std::string report = UnopenedDevicesReport(unopened); !report.empty()) {
        PrintLine(context.Err(), report, LineBreaks::Keep);
    }

    nlohmann::json devices = nlohmann::json::array();
    for (int row = 0; row < window.DeviceCount(); ++row) {
        const DeviceEntry& entry = window.DeviceRows()[static_cast<std::size_t>(row)];
        devices.push_back({{"type", TextToUtf8(entry.typeText)},
                           {"serial", TextToUtf8(entry.serialText)},
                           {"port", TextToUtf8(entry.portText)},
                           {"location", TextToUtf8(entry.location)},
                           {"line", TextToUtf8(view.Lines()[static_cast<std::size_t>(row)])}});
    }
    if (context.json) {
        nlohmann::json unopenedDevices = nlohmann::json::array();
        for (const UnopenedDevice& device : unopened) {
            unopenedDevices.push_back(
                {{"port", device.port}, {"reason", device.error}, {"listed", device.listed}});
        }
        context.PrintJson({{"devices", devices}, {"unopened", unopenedDevices}});
        return;
    }
    // The list box as the window shows it: "Device not found!" when it is empty.
    if (devices.empty()) {
        PrintLine(context.Out(), view.Lines().front());
        return;
    }
    // The socket last, as a slots file names it: what an operator copies to name the slots.
    for (const auto& device : devices) {
        const std::string location = device["location"].get<std::string>();
        PrintLine(context.Out(), device["port"].get<std::string>() + "  " +
                                     device["line"].get<std::string>() +
                                     (location.empty() ? "" : "  at " + location));
    }
}

}  // namespace

void AddListCommand(CLI::App& app, CliContext& context) {
    auto* command = app.add_subcommand("list", "the device list: type, serial number, port");
    auto includeAll = std::make_shared<bool>(false);
    command->add_flag("--all", *includeAll, "include every serial port (Include COMx Port)");
    command->callback([&context, includeAll] { RunList(context, *includeAll); });
}

}  // namespace quillmar::cli
