/*
 * Hands out one Linux port opener, built on first use.
 */
#include "support/RealSerialPorts.h"

#include "platform/linux/LinuxSerialPort.h"

namespace quillmar::testing {

SerialPortOpener& RealSerialPorts() {
    static LinuxSerialPortOpener ports;
    return ports;
}

}  // namespace quillmar::testing
