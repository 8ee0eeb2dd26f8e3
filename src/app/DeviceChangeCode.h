#pragma once

#include <cstdint>

#include "platform/DeviceMonitor.h"

namespace quillmar {

// The event codes of a device-change notification, as the window's handler receives them.
constexpr std::uint32_t kDeviceNodesChanged = 0x0007;
constexpr std::uint32_t kDeviceArrival = 0x8000;
constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;

constexpr std::uint32_t DeviceChangeCode(DeviceChange change) {
    switch (change) {
        case DeviceChange::Arrival:
            return kDeviceArrival;
        case DeviceChange::Removal:
            return kDeviceRemoveComplete;
        case DeviceChange::NodesChanged:
            break;
    }
    return kDeviceNodesChanged;
}

}  // namespace quillmar
