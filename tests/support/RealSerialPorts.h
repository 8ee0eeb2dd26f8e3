#pragma once

#include "platform/SerialPort.h"

namespace quillmar::testing {

// The machine's own serial code, which the simulated platform hands the ports it does not
// serve itself (pseudo-terminals on Linux).
SerialPortOpener& RealSerialPorts();

}  // namespace quillmar::testing
