#pragma once

#include <optional>
#include <string>

#include "platform/Platform.h"

namespace quillmar {

// The serial number the device list shows for the serial port `portText` now (empty for a
// port without one), or nullopt when no such port is listed. Lists the ports without opening
// any. Throws EnumerationError when the ports cannot be listed.
std::optional<std::string> SerialNumberOfPort(const Platform& platform,
                                              const std::string& portText);

}  // namespace quillmar
