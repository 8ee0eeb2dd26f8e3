#pragma once

#include "platform/Platform.h"

namespace quillmar {

// A machine without serial ports, HID interfaces or sound, on the system clock: for the uses
// of the engine that never touch a device (checking an image, reading the catalogue).
const Platform& DevicelessPlatform();

}  // namespace quillmar
