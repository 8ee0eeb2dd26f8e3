/*
 * Checks that the search for HID devices that refuse to open reports the maker's alone, each with
 * its path and the reason, and reports nothing when the bus cannot be listed. Each test fills a
 * simulated bus and runs the search once.
 */
#include <gtest/gtest.h>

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
