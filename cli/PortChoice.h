#pragma once

#include <string>

#include <vector>

#include "device/DeviceEntry.h"
#include "platform/Platform.h"

namespace quillmar::cli {

// The device that `flash --port` names among the listed `rows`: a listed port text, else a
// listed serial number, else the name of a serial port that is not listed (a plain serial port:
// a device node on Linux, COM and a number on Windows). Anything else is a usage error naming
// `quillmar-cli list`, so that a mistyped name never reaches a device through the wrong protocol;
// the error also names the maker devices the list left out.
DeviceEntry ChooseNamedPort(const std::vector<DeviceEntry>& rows, const Platform& platform,
                            const std::string& port);

}  // namespace quillmar::cli
