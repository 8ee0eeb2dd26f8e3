#include "platform/windows/UsbLocationPath.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillmar {
namespace {

struct PathCase {
    std::string_view path;
    std::string_view location;
};

TEST(UsbLocationPathTest, KeepsTheControllerAndTheChainOfHubPorts) {
    constexpr PathCase kCases[] = {
        // On a port of the root hub, and behind one and two hubs.
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", "PCIROOT(0)#PCI(1400)#USBROOT(0)-2"},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3)", "PCIROOT(0)#PCI(1400)#USBROOT(0)-1.3"},
        {"PCIROOT(0)#PCI(1C04)#PCI(0000)#USBROOT(0)#USB(4)#USB(1)#USB(2)",
         "PCIROOT(0)#PCI(1C04)#PCI(0000)#USBROOT(0)-4.1.2"},
        // Port numbers of more than one digit, on a hub with many ports.
        {"PCIROOT(0)#PCI(0801)#PCI(0003)#USBROOT(0)#USB(12)#USB(10)",
         "PCIROOT(0)#PCI(0801)#PCI(0003)#USBROOT(0)-12.10"},
        // The same port chain on another controller is another socket.
        {"PCIROOT(0)#PCI(1401)#USBROOT(0)#USB(1)#USB(3)", "PCIROOT(0)#PCI(1401)#USBROOT(0)-1.3"},
        {"PCIROOT(1)#PCI(0000)#USBROOT(0)#USB(1)", "PCIROOT(1)#PCI(0000)#USBROOT(0)-1"},
        // An interface of a composite device is at its device's socket.
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3)#USBMI(0)",
         "PCIROOT(0)#PCI(1400)#USBROOT(0)-1.3"},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(5)#USBMI(2)", "PCIROOT(0)#PCI(1400)#USBROOT(0)-5"},
        // No USB device behind a root hub.
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)", ""},
        {"ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS03)", ""},
        {"PCIROOT(0)#PCI(1F03)", ""},
        {"", ""},
        // Malformed: no root hub, a broken or empty element, a port that is no number, a
        // second root hub, USB elements above the root hub, something below the chain.
        {"USB(1)#USB(3)", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1", ""},
        {"PCIROOT(0)##USBROOT(0)#USB(1)", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#", ""},
        {"#PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB()", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(0)", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(03)", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1000)", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(x)", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB((1))", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(A)#USB(1)", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USBROOT(1)#USB(1)", ""},
        {"PCIROOT(0)#USB(2)#USBROOT(0)#USB(1)", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#PCI(0000)", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USBMI(0)#USB(2)", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USBMI(x)", ""},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1) ", ""},
        {"PCI ROOT(0)#USBROOT(0)#USB(1)", ""},
    };
    for (const PathCase& c : kCases) {
        EXPECT_EQ(UsbLocationFromLocationPath(c.path), c.location) << c.path;
    }
}

struct InfoCase {
    std::string_view info;
    std::string_view hubPath;
    std::string_view location;
};

TEST(UsbLocationPathTest, APortOnAHubIsTheHubsPathThroughThatPort) {
    constexpr InfoCase kCases[] = {
        {"Port_#0003.Hub_#0001", "PCIROOT(0)#PCI(1400)#USBROOT(0)",
         "PCIROOT(0)#PCI(1400)#USBROOT(0)-3"},
        {"Port_#0002.Hub_#0004", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)",
         "PCIROOT(0)#PCI(1400)#USBROOT(0)-1.2"},
        {"Port_#0012.Hub_#0007", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(1)",
         "PCIROOT(0)#PCI(1400)#USBROOT(0)-4.1.12"},
        // The hub is known by its path alone: its number changes as hubs come and go.
        {"Port_#0003.Hub_#0009", "PCIROOT(0)#PCI(1400)#USBROOT(0)",
         "PCIROOT(0)#PCI(1400)#USBROOT(0)-3"},
        // Either part missing or malformed.
        {"Port_#0003.Hub_#0001", "", ""},
        {"", "PCIROOT(0)#PCI(1400)#USBROOT(0)", ""},
        {"Port_#0000.Hub_#0001", "PCIROOT(0)#PCI(1400)#USBROOT(0)", ""},
        {"Port_#0003", "PCIROOT(0)#PCI(1400)#USBROOT(0)", ""},
        {"Port_#.Hub_#0001", "PCIROOT(0)#PCI(1400)#USBROOT(0)", ""},
        {"Port_#0003.Hub_#", "PCIROOT(0)#PCI(1400)#USBROOT(0)", ""},
        {"Port_#00x3.Hub_#0001", "PCIROOT(0)#PCI(1400)#USBROOT(0)", ""},
        {"Port_#0003.Hub_#0001 ", "PCIROOT(0)#PCI(1400)#USBROOT(0)", ""},
        {"Port_#1000.Hub_#0001", "PCIROOT(0)#PCI(1400)#USBROOT(0)", ""},
        {"0000.0014.0000.001.003.000.000.000.000", "PCIROOT(0)#PCI(1400)#USBROOT(0)", ""},
        {"Tarvo Charger", "PCIROOT(0)#PCI(1400)#USBROOT(0)", ""},
        // A hub path that is no hub behind a root hub.
        {"Port_#0003.Hub_#0001", "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)", ""},
        {"Port_#0003.Hub_#0001", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USBMI(0)", ""},
    };
    for (const InfoCase& c : kCases) {
        EXPECT_EQ(UsbLocationFromLocationInfo(c.info, c.hubPath), c.location)
            << c.info << " on " << c.hubPath;
    }
}

// Both ways of reading a socket give one text for one socket: a device listed by one and
// listed again by the other after its restart is still at its socket.
TEST(UsbLocationPathTest, TheHubsPortAndTheDevicesOwnPathAgree) {
    constexpr std::string_view kPaths[] = {
        "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)",
        "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(7)",
        "PCIROOT(0)#PCI(1C04)#PCI(0000)#USBROOT(0)#USB(4)#USB(1)#USB(12)",
    };
    for (const std::string_view path : kPaths) {
        const std::size_t last = path.rfind('#');
        const std::string port(path.substr(last + 5, path.size() - last - 6));
        const std::string info = "Port_#" + std::string(4 - port.size(), '0') + port + ".Hub_#0002";
        EXPECT_EQ(UsbLocationFromLocationInfo(info, path.substr(0, last)),
                  UsbLocationFromLocationPath(path))
            << path;
    }
}

}  // namespace
}  // namespace quillmar
