/*
 * Hands out one Windows port opener, built on first use.
 */
#include "support/RealSerialPorts.h"

#include "platform/windows/WindowsSerialPort.h"

namespace quillmar::testing {

SerialPortOpener& RealSerialPorts() {
    static WindowsSerialPortOpener ports;
    return ports;
}

}  // namespace quillmar::testing
