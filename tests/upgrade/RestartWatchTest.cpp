// What the wait for a written charger's restart decides from what it is shown happen on the bus.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "upgrade/RestartWatch.h"

namespace quillmar {
namespace {

const std::string kType = "Tarvo Zentaris Charger";

DeviceEntry Charger(const std::string& serial, const std::string& port, const std::string& socket,
                    const std::string& node) {
    return DeviceEntry{kType, serial, port, socket, node};
}

using Listing = std::vector<DeviceEntry>;
using Step = std::variant<Listing, DeviceEvent>;

struct WatchCase {
    const char* name;
    DeviceEntry target;
    std::string knownNode;    // the node the run had open; empty when it does not say
    std::vector<Step> steps;  // the first is the listing at the last block
    std::uint64_t atMs;       // when the watch is asked, from the last block
    std::optional<RestartEnding> ending;
};

void PrintTo(const WatchCase& c, std::ostream* out) {
    *out << c.name;
}

class RestartWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(RestartWatchTest, EndsOnlyOnWhatWasSeen) {
    const WatchCase& c = GetParam();
    RestartWatch watch(RunTarget{c.target, HidRefind::ListRow}, 1000, RestartBounds{}, c.knownNode);
    for (const Step& step : c.steps) {
        if (const auto* listing = std::get_if<Listing>(&step)) {
            watch.Saw(*listing);
        } else {
            watch.Saw(std::get<DeviceEvent>(step));
        }
    }
    const std::optional<RestartResult> ended = watch.Ending(1000 + c.atMs);
    ASSERT_EQ(ended.has_value(), c.ending.has_value())
        << (ended ? RestartMessage(ended->ending, 60000) + " " + ended->detail : "still waiting");
    if (ended) {
        EXPECT_EQ(ended->ending, *c.ending) << ended->detail;
    }
}

const DeviceEntry kAtSocket = Charger("ZC1", "HID1", "1-1.3", "/dev/hidraw3");
const DeviceEntry kBackAtSocket = Charger("ZC1", "HID1", "1-1.3", "/dev/hidraw5");
const DeviceEntry kNeighbour = Charger("ZC2", "HID2", "1-1.4", "/dev/hidraw4");
const DeviceEntry kUnplaced = Charger("", "HID1", "", "/dev/hidraw3");
const DeviceEntry kUnplacedOther = Charger("", "HID2", "", "/dev/hidraw4");

INSTANTIATE_TEST_SUITE_P(
    Restarts, RestartWatchTest,
    ::testing::Values(
        // Still listed as it was a moment after its last block: not back, whatever the list.
        WatchCase{"still_listed",
                  kAtSocket,
                  "",
                  {Listing{kAtSocket}, Listing{kAtSocket}},
                  500,
                  std::nullopt},
        WatchCase{"never_left",
                  kAtSocket,
                  "",
                  {Listing{kAtSocket}, Listing{kAtSocket}},
                  10000,
                  RestartEnding::NeverLeft},
        WatchCase{"gone_and_back_at_its_socket",
                  kAtSocket,
                  "",
                  {Listing{kAtSocket}, Listing{}, Listing{kBackAtSocket}},
                  1200,
                  RestartEnding::Back},
        // Linux gives the freed node to the next device: its removal tells it left.
        WatchCase{"back_under_the_same_node_after_its_removal",
                  kAtSocket,
                  "",
                  {Listing{kAtSocket}, DeviceEvent{DeviceChange::Removal, "/dev/hidraw3", "1-1.3"},
                   Listing{kAtSocket}},
                  1200,
                  RestartEnding::Back},
        // Its own node arriving is how it came before the last block: no restart.
        WatchCase{"its_own_node_arriving_is_no_restart",
                  kAtSocket,
                  "/dev/hidraw3",
                  {Listing{kAtSocket}, DeviceEvent{DeviceChange::Arrival, "/dev/hidraw3", "1-1.3"},
                   Listing{kAtSocket}},
                  1200,
                  std::nullopt},
        WatchCase{"a_new_node_at_its_socket_between_two_looks",
                  kAtSocket,
                  "",
                  {Listing{kAtSocket}, Listing{kBackAtSocket}},
                  1200,
                  RestartEnding::Back},
        WatchCase{
            "back_at_another_socket_is_not_back",
            kAtSocket,
            "",
            {Listing{kAtSocket}, Listing{}, Listing{Charger("ZC1", "HID1", "1-2", "/dev/hidraw6")}},
            60000,
            RestartEnding::NotBack},
        WatchCase{"back_with_another_serial_number_is_not_back",
                  kAtSocket,
                  "",
                  {Listing{kAtSocket}, Listing{},
                   Listing{Charger("ZC9", "HID1", "1-1.3", "/dev/hidraw6")}},
                  60000,
                  RestartEnding::NotBack},
        WatchCase{"the_neighbour_restarting_is_not_its_restart",
                  kAtSocket,
                  "",
                  {Listing{kAtSocket, kNeighbour},
                   DeviceEvent{DeviceChange::Removal, "/dev/hidraw4", "1-1.4"}, Listing{kAtSocket}},
                  10000,
                  RestartEnding::NeverLeft},
        // The run had another node open than the listing's row: the listing is not taken for it.
        WatchCase{"found_on_the_node_the_run_had_open",
                  kUnplaced,
                  "/dev/hidraw4",
                  {Listing{kUnplaced, kUnplacedOther}, Listing{kUnplaced}},
                  1200,
                  std::nullopt},
        // Without sockets: the one new node like it, the others all still there.
        WatchCase{"without_sockets_the_one_new_node",
                  kUnplaced,
                  "/dev/hidraw3",
                  {Listing{kUnplaced, kUnplacedOther}, Listing{kUnplacedOther},
                   Listing{kUnplacedOther, Charger("", "HID1", "", "/dev/hidraw7")}},
                  1200,
                  RestartEnding::Back},
        WatchCase{"without_sockets_another_one_leaving_meanwhile_is_doubt",
                  kUnplaced,
                  "/dev/hidraw3",
                  {Listing{kUnplaced, kUnplacedOther}, Listing{},
                   Listing{Charger("", "HID1", "", "/dev/hidraw7")}},
                  1200,
                  RestartEnding::InDoubt}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quillmar
