#include <gtest/gtest.h>

#include "device/UnopenedDevices.h"
#include "device/UnopenedHidDevices.h"
#include "platform/AccessHint.h"
#include "platform/VirtualClock.h"
#include "sim/SimHidBus.h"

namespace quillmar {
namespace {

// Only the maker's interfaces count: a keyboard the user may not open is nobody's concern.
TEST(UnopenedHidDevicesTest, NamesTheMakersInterfacesThatRefuseToOpenWithTheReason) {
    VirtualClock clock;
    sim::SimHidBus bus(clock);
    bus.Attach(sim::SimHidIdentity{.vendorId = 0x046D, .productId = 0xC31C, .openable = false});
    // Fields left out keep their defaults, so these two carry the maker's ids that the keyboard
    // above replaces.
    bus.Attach(sim::SimHidIdentity{.serialNumber = u"ZC1", .openable = true});
    const int locked = bus.Attach(sim::SimHidIdentity{.serialNumber = u"ZC2", .openable = false});

    const std::vector<UnopenedHidDevice> unopened = FindUnopenedHidDevices(bus);

    ASSERT_EQ(unopened.size(), 1u);
    // Attach returns an id, not a place in the list, so IndexOf translates it before the
    // enumeration is indexed.
    EXPECT_EQ(unopened[0].path, bus.Enumerate()[*bus.IndexOf(locked)].path);
    EXPECT_NE(unopened[0].error.find(unopened[0].path), std::string::npos) << unopened[0].error;
    EXPECT_NE(unopened[0].error.find(AccessRefusedText()), std::string::npos) << unopened[0].error;
}

// A charger whose serial-number string cannot be read is left out of the list; it is said, once
// among the others, rather than left to look unplugged.
TEST(UnopenedHidDevicesTest, AChargerLeftOutForAStringItCannotGiveIsSaidWithWhich) {
    VirtualClock clock;
    sim::SimHidBus bus(clock);
    const int mute = bus.Attach(sim::SimHidIdentity{.serialNumber = std::nullopt});
    bus.Attach(sim::SimHidIdentity{.serialNumber = u"ZC2", .openable = false});

    const std::vector<UnopenedHidDevice> found = FindUnopenedHidDevices(bus);

    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(found[0].unreadable);
    EXPECT_EQ(found[0].path, bus.Enumerate()[*bus.IndexOf(mute)].path);
    EXPECT_NE(found[0].error.find("its serial-number string cannot be read"), std::string::npos)
        << found[0].error;
    EXPECT_FALSE(found[1].unreadable);

    const std::string report =
        UnopenedDevicesReport({{found[1].path, found[1].error, false, false},
                               {found[0].path, found[0].error, false, true}});
    EXPECT_NE(report.find("1 maker device could not be opened:"), std::string::npos) << report;
    EXPECT_NE(report.find("1 maker device is left out of the list:\n  " + found[0].error),
              std::string::npos)
        << report;
}

TEST(UnopenedHidDevicesTest, AListThatCannotBeMadeLeavesNothingToReport) {
    VirtualClock clock;
    sim::SimHidBus bus(clock);
    // This device would be reported if the list could be made, so an empty result shows the effect
    // of the failed enumeration.
    bus.Attach(sim::SimHidIdentity{.openable = false});
    bus.FailEnumeration(true);
    EXPECT_TRUE(FindUnopenedHidDevices(bus).empty());
}

}  // namespace
}  // namespace quillmar
