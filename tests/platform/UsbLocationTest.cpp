#include <gtest/gtest.h>

#include <string>

#include "platform/UsbLocation.h"

namespace quillmar {
namespace {

// The socket is the USB device a node hangs under, however deep below it the node sits; names
// of other buses that look alike (I2C clients are "<adapter>-<address>") are no socket.
TEST(UsbLocationTest, IsTheUsbDeviceAboveTheNode) {
    struct Case {
        const char* path;
        std::string location;
    };
    const Case cases[] = {
        // A charger's hidraw node behind a hub on port 1 of the root hub.
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.3/1-1.3:1.0/0003:0483:5750.0004/hidraw/"
         "hidraw3",
         "1-1.3"},
        // An ESC straight on a root port, as a path relative to the controller.
        {"usb1/1-2/1-2:1.0/tty/ttyACM0", "1-2"},
        // A converter's tty two hubs down, where the port's own device sits between.
        {"/devices/pci0000:00/0000:00:14.0/usb3/3-4/3-4.2/3-4.2.1/3-4.2.1:1.0/ttyUSB0/tty/ttyUSB0",
         "3-4.2.1"},
        {"/devices/pci0000:00/0000:00:1d.0/usb12/12-10/12-10.11/12-10.11:1.2/tty/ttyACM1",
         "12-10.11"},
        // A syspath, and the USB device's own path.
        {"/sys/devices/pci0000:00/0000:00:14.0/usb2/2-3/2-3:1.0/tty/ttyACM0", "2-3"},
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.3", "1-1.3"},
        // No USB device above the node.
        {"/devices/pnp0/00:05/tty/ttyS0", ""},
        {"/devices/virtual/tty/ptmx", ""},
        {"/devices/platform/serial8250/tty/ttyS3", ""},
        {"", ""},
        // A root hub, and the root hub's interface, are no socket; neither is an interface.
        {"/devices/pci0000:00/0000:00:14.0/usb1", ""},
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-0:1.0", ""},
        {"usb1", ""},
        {"1-1.3:1.0", ""},
        {"/devices/platform/soc/1-1.3:1.0/tty/ttyACM0", ""},
        // I2C clients carry their adapter's number and their address: a touchpad's hidraw node
        // and a UART's tty on an I2C bus.
        {"/devices/platform/soc/ff3d0000.i2c/i2c-2/2-0015/0018:04F3:3140.0001/hidraw/hidraw0", ""},
        {"/devices/platform/soc/fe804000.i2c/i2c-1/1-0048/tty/ttySC0", ""},
        // Names with a dash and digits that no USB device has.
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-/tty/ttyACM0", ""},
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-1./tty/ttyACM0", ""},
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-1..3/tty/ttyACM0", ""},
        {"/devices/pci0000:00/0000:00:14.0/usb1/-1/tty/ttyACM0", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsbLocationOfDevicePath(c.path), c.location) << c.path;
    }
}

}  // namespace
}  // namespace quillmar
