/*
 * Checks which devices on a simulated HID bus FindHidDevices turns into list entries, and what
 * those entries hold. Tests attach devices first and then search; a device's place in the attach
 * order is its index, whether or not it gets listed. NarrowDeviceString, which reduces 16-bit
 * device strings to bytes, is tested on its own.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "device/FindHidDevices.h"
#include "platform/VirtualClock.h"
#include "sim/SimHidBus.h"

namespace quillmar {
namespace {

class FindHidDevicesTest : public ::testing::Test {
protected:
    // Starts with an empty list because FindHidDevices adds to what it is given, so the size is
    // the number of devices found.
    std::vector<SSerInfo> Find() {
        std::vector<SSerInfo> list;
        FindHidDevices(bus_, list);
        return list;
    }

    // Must be declared before bus_, whose initialiser uses it.
    VirtualClock clock_;
    sim::SimHidBus bus_{clock_};
};

struct IdCase {
    std::uint16_t vendorId;
    std::uint16_t productId;
    bool listed;

    // Prints the ids in hex without leading zeros: 0x0483 and 0x5750 appear as 483:5750.
    friend void PrintTo(const IdCase& c, std::ostream* os) {
        *os << std::hex << c.vendorId << ':' << c.productId;
    }
};

class HidIdTest : public FindHidDevicesTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(HidIdTest, RecognisesTheMakersIdsAlone) {
    bus_.Attach(
        sim::SimHidIdentity{.vendorId = GetParam().vendorId, .productId = GetParam().productId});
    EXPECT_EQ(Find().size(), GetParam().listed ? 1u : 0u);
}

// Product ids 0x5750 and 0x575F are both listed, while their neighbours 0x574F and 0x5760 are not.
// The case with vendor 0x0484 shows that a matching product id isn't enough.
INSTANTIATE_TEST_SUITE_P(
    Ids, HidIdTest,
    ::testing::Values(IdCase{0x0483, 0x5750, true}, IdCase{0x0483, 0x5757, true},
                      IdCase{0x0483, 0x575F, true}, IdCase{0x0483, 0x574F, false},
                      IdCase{0x0483, 0x5760, false}, IdCase{0x0484, 0x5750, false},
                      IdCase{0x046D, 0xC31C, false}));

TEST_F(FindHidDevicesTest, ChargerBehindAKeyboardThatCannotBeOpenedKeepsItsIndex) {
    // Takes index 0. A search that numbered only the devices it could open would call the charger
    // HID0.
    bus_.Attach(sim::SimHidIdentity{.vendorId = 0x046D, .productId = 0xC31C, .openable = false});
    bus_.Attach(
        sim::SimHidIdentity{.product = u"Tarvo Zentaris Charger", .serialNumber = u"ZC2411000123"});

    const std::vector<SSerInfo> list = Find();

    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].friendlyName, "Tarvo USB(HID1)");
    // Two empty fields come before the serial number, so HashField finds it as field 2, just as in
    // a serial port's path.
    EXPECT_EQ(list[0].interfacePath, "##ZC2411000123");
    EXPECT_EQ(list[0].busDescription, "Tarvo Zentaris Charger");
    EXPECT_EQ(list[0].hidIndex, 1);
    EXPECT_TRUE(list[0].isMakerDevice);
    EXPECT_EQ(list[0].portName, "");
    EXPECT_EQ(list[0].description, "");
}

TEST_F(FindHidDevicesTest, TwoChargersInIndexOrder) {
    bus_.Attach(sim::SimHidIdentity{.serialNumber = u"A1"});
    // The foreign device between the chargers uses up index 1, so the names are HID0 and HID2.
    bus_.Attach(sim::SimHidIdentity{.vendorId = 0x046D});
    bus_.Attach(sim::SimHidIdentity{.serialNumber = u"B2"});

    const std::vector<SSerInfo> list = Find();

    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].friendlyName, "Tarvo USB(HID0)");
    EXPECT_EQ(list[0].interfacePath, "##A1");
    EXPECT_EQ(list[1].friendlyName, "Tarvo USB(HID2)");
    EXPECT_EQ(list[1].interfacePath, "##B2");
}

TEST_F(FindHidDevicesTest, UnreadableStringsLeaveTheDeviceOutButEmptyOnesDoNot) {
    // nullopt stands for a string that can't be read, u"" for one that is read and empty. The
    // first two devices are dropped but still occupy indexes 0 and 1, which leaves the third with
    // index 2 and a bare "##" as its path.
    bus_.Attach(sim::SimHidIdentity{.serialNumber = std::nullopt});
    bus_.Attach(sim::SimHidIdentity{.product = std::nullopt});
    bus_.Attach(sim::SimHidIdentity{.serialNumber = u""});

    const std::vector<SSerInfo> list = Find();

    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].hidIndex, 2);
    EXPECT_EQ(list[0].interfacePath, "##");
}

TEST_F(FindHidDevicesTest, ListOfInterfacesThatCannotBeMadeAddsNothing) {
    // With a device attached, an unchanged list can only come from the failed enumeration, not
    // from an empty bus.
    bus_.Attach(sim::SimHidIdentity{});
    bus_.FailEnumeration(true);

    std::vector<SSerInfo> list(1);  // what the serial ports put there stays
    EXPECT_NO_THROW(FindHidDevices(bus_, list));
    EXPECT_EQ(list.size(), 1u);
}

TEST(NarrowDeviceStringTest, KeepsTheLowByteOfEachUnitUpToTheFirstZero) {
    EXPECT_EQ(NarrowDeviceString(u"Tarvo"), "Tarvo");
    // U+00E9 keeps E9, and U+0141 loses its high byte and becomes 41, the letter A.
    EXPECT_EQ(NarrowDeviceString(u"\u00e9\u0141x"), "\xe9\x41x");
    // The explicit length is needed to get the zero into the string; the plain constructor would
    // stop in front of it. The last check shows the limit: 200 units are cut to 127 bytes.
    EXPECT_EQ(NarrowDeviceString(std::u16string(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(NarrowDeviceString(std::u16string(200, u'x')).size(), 127u);
}

}  // namespace
}  // namespace quillmar
