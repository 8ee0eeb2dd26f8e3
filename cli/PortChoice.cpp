#include "PortChoice.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>

#include "AccessHint.h"
#include "CliContext.h"
#include "platform/SerialPortName.h"

namespace quillmar::cli {
namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A listed port text or serial number that `port` spells in other letter case ("hid1").
std::string SameNameInOtherCase(const CQuillmarDlg& window, const std::string& port) {
    for (int row = 0; row < window.DeviceCount(); ++row) {
        const DeviceEntry& entry = window.DeviceRows()[static_cast<std::size_t>(row)];
        for (const std::string* name : {&entry.portText, &entry.serialText}) {
            if (!name->empty() && SameIgnoringCase(*name, port)) {
                return *name;
            }
        }
    }
    return {};
}

}  // namespace

void SelectNamedPort(CQuillmarDlg& window, DialogView& view, const std::string& port) {
    const int count = window.DeviceCount();
    const DeviceTable& rows = window.DeviceRows();
    for (int row = 0; row < count; ++row) {
        if (rows[static_cast<std::size_t>(row)].portText == port) {
            view.SelectListLine(row);
            return;
        }
    }
    // A serial number, unlike a pseudo-terminal's path, stays the same from one start to the
    // next.
    for (int row = 0; row < count; ++row) {
        const DeviceEntry& entry = rows[static_cast<std::size_t>(row)];
        if (!entry.serialText.empty() && entry.serialText == port) {
            view.SelectListLine(row);
            return;
        }
    }
    if (IsSerialPortName(port)) {
        if (!window.SelectPort(port)) {
            throw CommandFailure("no room in the device list for " + port);
        }
        return;
    }

    std::string text = port +
                       " is neither a port nor a serial number that `quillmar-cli list` shows, "
                       "nor a serial device node";
    if (const std::string meant = SameNameInOtherCase(window, port); !meant.empty()) {
        text += " (did you mean " + meant + "?)";
    }
    if (const std::string unlisted = UnopenedDevicesReport(window.GetPlatform());
        !unlisted.empty()) {
        text += "\n" + unlisted;
    }
    throw CLI::ValidationError("--port", text);
}

}  // namespace quillmar::cli
