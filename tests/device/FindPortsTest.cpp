/*
 * Checks FindPorts, which fills a list with the serial ports followed by the HID devices. Most of
 * the setup is the fixture's: sim_ provides a simulated platform, and WithListedPorts replaces its
 * serial ports where a test needs exact names or a failure. Find then runs the search on a list
 * that already holds an old entry. The rule that recognises a maker's device by its product string
 * is tested separately.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "device/DiscoveryError.h"
#include "device/FindPorts.h"
#include "platform/EnumerationError.h"
#include "platform/VirtualClock.h"
#include "sim/SimPlatform.h"
#include "support/RealSerialPorts.h"

namespace quillmar {
namespace {

// Serial ports with exactly the names a test gives them.
class ListedPorts : public SerialPortEnumerator {
public:
    std::vector<SerialPortInfo> Enumerate() override {
        // A failure set by the test wins over any ports, so Enumerate either throws or gives the
        // full list.
        if (failure) {
            throw *failure;
        }
        return ports;
    }

    std::vector<SerialPortInfo> ports;
    std::optional<EnumerationError> failure;
};

class FindPortsTest : public ::testing::Test {
protected:
    // Exchanges only the serial port enumerator; the HID bus, clock and other parts remain those
    // of sim_. The initialisers go by position, so listed_ has to stay second.
    Platform WithListedPorts() {
        Platform simulated = sim_.Get();
        return Platform{simulated.serialPorts,   listed_,         simulated.hid,
                        simulated.deviceMonitor, simulated.clock, simulated.tone};
    }

    std::vector<SSerInfo> Find(const Platform& platform, bool includeAll) {
        // The old entry has to be gone afterwards. If FindPorts kept it, the sizes expected in the
        // tests would be one too high. FindHidDevices differs here: it leaves existing entries
        // alone.
        std::vector<SSerInfo> list(1);
        list[0].interfacePath = "left over";
        FindPorts(platform, list, includeAll);
        return list;
    }

    // Declared before sim_, which is constructed with it.
    VirtualClock clock_;
    sim::SimPlatform sim_{clock_, testing::RealSerialPorts()};
    ListedPorts listed_;
};

// A product string and whether it marks a device of the maker.
struct MakerCase {
    const char* busDescription;
    bool maker;

    friend void PrintTo(const MakerCase& c, std::ostream* os) {
        *os << '"' << c.busDescription << '"';
    }
};

class MakerTest : public ::testing::TestWithParam<MakerCase> {};

TEST_P(MakerTest, ProductStringMustBeginWithTheMakersTextInItsCase) {
    EXPECT_EQ(IsMakerBusDescription(GetParam().busDescription), GetParam().maker);
}

// A plain prefix test: no word boundary is needed, so "TarvoX" counts, but a leading space or
// another case does not. "USB Device" is a second accepted beginning, and "Tarv" is too short to
// match.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, MakerTest,
    ::testing::Values(MakerCase{"Tarvo", true}, MakerCase{"Tarvo ESC Zentaris 60A", true},
                      MakerCase{"TarvoX", true}, MakerCase{"USB Device", true},
                      MakerCase{"USB Device 12", true}, MakerCase{"tarvo esc", false},
                      MakerCase{"TARVO", false}, MakerCase{" Tarvo", false},
                      MakerCase{"The Tarvo ESC", false}, MakerCase{"USB device", false},
                      MakerCase{"Tarv", false}, MakerCase{"", false}));

// The first three members are what the enumerator reports, the last two what the finished entry
// must hold.
struct NamesCase {
    const char* portName;
    const char* friendlyName;
    const char* description;
    const char* expectedFriendlyName;
    const char* expectedDescription;

    friend void PrintTo(const NamesCase& c, std::ostream* os) {
        *os << '"' << c.portName << "\" \"" << c.friendlyName << "\" \"" << c.description << '"';
    }
};

class CompletedNamesTest : public FindPortsTest, public ::testing::WithParamInterface<NamesCase> {};

TEST_P(CompletedNamesTest, EmptyNamesAreMadeFromTheOthers) {
    const NamesCase param = GetParam();
    SerialPortInfo port;
    port.portName = param.portName;
    port.friendlyName = param.friendlyName;
    port.description = param.description;
    listed_.ports = {port};

    // The simulated HID bus has no device attached, so the single entry expected below is the
    // listed port.
    const std::vector<SSerInfo> list = Find(WithListedPorts(), false);

    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].friendlyName, param.expectedFriendlyName);
    EXPECT_EQ(list[0].description, param.expectedDescription);
}

// An empty description takes the friendly name without its closing "(COM7)" part. The whole name
// is used if nothing stands before the parenthesis or if text follows it. With only COM4 known,
// both names become COM4. A description that is present isn't replaced.
INSTANTIATE_TEST_SUITE_P(Names, CompletedNamesTest,
                         ::testing::Values(NamesCase{"", "USB Serial Device (COM7)", "",
                                                     "USB Serial Device (COM7)",
                                                     "USB Serial Device"},
                                           NamesCase{"", "(COM7)", "", "(COM7)", "(COM7)"},
                                           NamesCase{"", "Port (COM7) spare", "",
                                                     "Port (COM7) spare", "Port (COM7) spare"},
                                           NamesCase{"COM4", "", "", "COM4", "COM4"},
                                           NamesCase{"", "Modem (COM2)", "Kept as it was",
                                                     "Modem (COM2)", "Kept as it was"}));

TEST_F(FindPortsTest, SerialPortsComeFirstThenTheHidDevices) {
    // Attached before the serial ports yet expected last, so the order depends on the kind of
    // device and not on when it was attached.
    sim_.Hid().Attach(sim::SimHidIdentity{.serialNumber = u"ZC1"});
    const int esc =
        sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{.serialNumber = "ZE1"});
    sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{.usb = false});

    const std::vector<SSerInfo> list = Find(sim_.Get(), false);

    ASSERT_EQ(list.size(), 3u);
    // The path has four fields: serial number ZE1 is field 2 and the port text field 3.
    EXPECT_EQ(list[0].interfacePath,
              "usb#vid_0483&pid_5740#ZE1#" + sim_.SerialPorts().PortText(esc));
    EXPECT_TRUE(list[0].isMakerDevice);
    EXPECT_FALSE(list[1].isMakerDevice);
    EXPECT_EQ(list[2].interfacePath, "##ZC1");
}

// With include-all a port that does not open is left out, unless it is a maker's device: that
// one is listed as it is without include-all, and the reason shows when it is opened.
TEST_F(FindPortsTest, PortHeldByAnotherProgramIsLeftOutWithIncludeAllUnlessAMakersDevice) {
    const int esc = sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{});
    const int plain = sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{.usb = false});
    const int other = sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{.usb = false});
    std::string error;
    // The returned handles keep both ports open until the test ends. Dropping one before Find
    // would free its port and change the result.
    const auto heldEsc = sim_.SerialPorts().Open(sim_.SerialPorts().PortText(esc), 9600, error);
    const auto heldPlain = sim_.SerialPorts().Open(sim_.SerialPorts().PortText(plain), 9600, error);
    ASSERT_TRUE(heldEsc && heldPlain);

    // Without include-all, held ports are listed like the free one, so all three appear.
    EXPECT_EQ(Find(sim_.Get(), false).size(), 3u);
    const std::vector<SSerInfo> all = Find(sim_.Get(), true);
    // The held plain port is dropped and the held maker's device stays, so include-all gives the
    // shorter list here.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].openPath, sim_.SerialPorts().PortText(esc));
    EXPECT_TRUE(all[0].isMakerDevice);
    EXPECT_EQ(all[1].openPath, sim_.SerialPorts().PortText(other));
}

TEST_F(FindPortsTest, NoSerialPortsStillFindsTheHidDevices) {
    sim_.Hid().Attach(sim::SimHidIdentity{});

    const std::vector<SSerInfo> list = Find(sim_.Get(), true);

    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].hidIndex, 0);
}

// The step at which the enumeration fails and the full message expected for it.
struct FailureCase {
    EnumerationError::Step step;
    const char* text;

    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.text; }
};

class EnumerationFailureTest : public FindPortsTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EnumerationFailureTest, RaisesTheTextOfTheStepThatFailed) {
    // The number and the system's text are the same in each case, so only the step can change the
    // message.
    listed_.failure = EnumerationError(GetParam().step, 0x1f, "udev: Input/output error");
    try {
        Find(WithListedPorts(), false);
        // Reached only if Find returns normally. An exception of another type isn't caught below
        // and fails the test too.
        FAIL() << "no error raised";
    } catch (const DiscoveryError& error) {
        EXPECT_STREQ(error.what(), GetParam().text);
        EXPECT_EQ(error.Detail(), "udev: Input/output error");
    }
}

// The step selects the function named in the message, and the code 0x1f is written as hex without
// a prefix. The udev text is not part of the message; it is available through Detail().
INSTANTIATE_TEST_SUITE_P(
    Steps, EnumerationFailureTest,
    ::testing::Values(FailureCase{EnumerationError::Step::InterfaceList,
                                  "SetupDiGetClassDevs failed. (err=1f)"},
                      FailureCase{EnumerationError::Step::InterfaceEnumeration,
                                  "SetupDiEnumDeviceInterfaces failed. (err=1f)"},
                      FailureCase{EnumerationError::Step::InterfaceDetail,
                                  "SetupDiGetDeviceInterfaceDetail failed. (err=1f)"}));

}  // namespace
}  // namespace quillmar
