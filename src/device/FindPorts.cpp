#include "device/FindPorts.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "device/DiscoveryError.h"
#include "device/FindHidDevices.h"
#include "platform/EnumerationError.h"

namespace quillmar {
namespace {

std::string EnumerationFailureText(const EnumerationError& error) {
    // The first message serves InterfaceList and is the default. Each format takes exactly one
    // %lx, the system code, and a new one must do the same.
    const char* format = "SetupDiGetClassDevs failed. (err=%lx)";
    switch (error.GetStep()) {
        case EnumerationError::Step::InterfaceList:
            break;
        case EnumerationError::Step::InterfaceEnumeration:
            format = "SetupDiEnumDeviceInterfaces failed. (err=%lx)";
            break;
        case EnumerationError::Step::InterfaceDetail:
            format = "SetupDiGetDeviceInterfaceDetail failed. (err=%lx)";
            break;
    }
    char text[96];
    std::snprintf(text, sizeof text, format, error.SystemCode());
    return text;
}

SSerInfo RecordOf(SerialPortInfo port) {
    SSerInfo record;
    record.interfacePath = std::move(port.interfacePath);
    record.portName = std::move(port.portName);
    record.friendlyName = std::move(port.friendlyName);
    record.isMakerDevice = IsMakerBusDescription(port.busDescription);
    record.description = std::move(port.description);
    record.busDescription = std::move(port.busDescription);
    record.location = std::move(port.location);
    record.node = port.openPath;
    record.openPath = std::move(port.openPath);
    return record;
}

// A description left empty is made from the friendly name without its "(port)" ending.
void CompleteNames(SSerInfo& record) {
    // The friendly name is settled first because an empty description is copied from it.
    if (record.friendlyName.empty()) {
        record.friendlyName = record.portName;
    }
    if (!record.description.empty()) {
        return;
    }
    record.description = record.friendlyName;
    const std::size_t open = record.description.find(" (");
    const std::size_t close = record.description.find(')');
    // Cuts only when the first ")" ends the text: "USB Serial (ttyUSB0)" becomes "USB Serial". The
    // test for open > 0 keeps a name beginning with " (" from being cut to nothing.
    if (open != std::string::npos && open > 0 && close == record.description.size() - 1) {
        record.description.resize(open);
    }
}

}  // namespace

bool IsMakerBusDescription(std::string_view busDescription) {
    return std::any_of(kMakerProductPrefixes.begin(), kMakerProductPrefixes.end(),
                       [&](std::string_view prefix) { return busDescription.starts_with(prefix); });
}

bool FindPorts(const Platform& platform, std::vector<SSerInfo>& list, bool includeAll) {
    list.clear();
    std::vector<SerialPortInfo> ports;
    try {
        ports = platform.serialPortEnumerator.Enumerate();
    } catch (const EnumerationError& error) {
        throw DiscoveryError(EnumerationFailureText(error), error.what());
    }

    for (SerialPortInfo& port : ports) {
        SSerInfo record = RecordOf(std::move(port));
        if (includeAll && !record.isMakerDevice) {
            // A port that another program holds, or that has gone, is not offered. A maker's
            // device stays, as it does without includeAll: it is there, and the reason it
            // does not open is told where it is opened.
            std::string error;
            if (!platform.serialPorts.Probe(record.openPath, error)) {
                continue;
            }
        }
        CompleteNames(record);
        list.push_back(std::move(record));
    }

    return FindHidDevices(platform.hid, list);
}

}  // namespace quillmar
