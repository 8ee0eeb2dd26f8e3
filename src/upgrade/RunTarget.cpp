#include "upgrade/RunTarget.h"

namespace quillmar {
namespace {

bool OpenHidRow(PortChannel& channel, const DeviceEntry& row) {
    const bool opened = channel.OpenHidRow(row);
    if (!opened) {
        channel.Close();
    }
    return opened;
}

}  // namespace

std::string RunTarget::Describe() const {
    std::string text = device.portText;
    if (!device.serialText.empty()) {
        text += " (S/N " + device.serialText + ")";
    }
    if (!device.location.empty()) {
        text += " at " + device.location;
    }
    return text;
}

bool OpenTarget(PortChannel& channel, const RunTarget& target, std::uint32_t baudRate) {
    if (!target.IsHid()) {
        const bool opened = target.device.serialText.empty()
                                ? channel.Open(target.device.portText, baudRate)
                                : channel.OpenSerialWithSerialNumber(
                                      target.device.portText, baudRate, target.device.serialText);
        if (!opened) {
            channel.Close();
            return false;
        }
        return true;
    }
    return OpenHidRow(channel, target.device);
}

bool OpenTargetAmong(PortChannel& channel, const RunTarget& target,
                     std::span<const DeviceEntry> rows, std::string& problem,
                     const RunBusMemory* memory) {
    const DeviceEntry& own = target.device;
    const bool unplaced = own.serialText.empty() && own.location.empty();
    RunDeviceRows found;
    if (unplaced && memory != nullptr && !memory->ownNode.empty()) {
        // Its index may have moved as others came and went; its node tells it.
        for (const DeviceEntry& row : rows) {
            const bool kind = row.IsHid() && row.typeText == own.typeText &&
                              row.serialText.empty() && row.location.empty();
            const bool itsNode =
                row.node == memory->ownNode || !memory->otherNodes.contains(row.node);
            if (kind && itsNode) {
                found.rows.push_back(row);
            }
        }
        if (found.rows.size() > 1) {
            problem = std::to_string(found.rows.size()) +
                      " devices without a serial number came or stayed where this run's device "
                      "was, so none of them can be told to be this run's";
            return false;
        }
    } else {
        found = FindRunDevice(target.rule, own, rows);
    }
    if (!found.refusal.empty()) {
        problem = found.refusal;
        return false;
    }
    if (found.rows.empty()) {
        problem = target.rule == HidRefind::SerialNumber
                      ? "no device with serial number " + own.serialText + " is listed"
                      : own.portText + " is not listed as it was";
        return false;
    }
    if (unplaced && (memory == nullptr || memory->ownNode.empty())) {
        // A device without a serial number or socket is known by its index alone, and a
        // restart moves the indexes of the others: while another such device is listed, the
        // row at the target's index may be that one.
        for (const DeviceEntry& row : rows) {
            if (row.serialText.empty() && row.location.empty() && row.IsHid() && row != own) {
                problem = "neither this device nor " + row.portText +
                          " gives a serial number, so the device on " + own.portText +
                          " cannot be told to be this run's";
                return false;
            }
        }
    }
    for (const DeviceEntry& row : found.rows) {
        if (OpenHidRow(channel, row)) {
            problem.clear();
            return true;
        }
        problem = channel.LastError();
    }
    return false;
}

}  // namespace quillmar
