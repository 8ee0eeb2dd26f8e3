#pragma once

#include <string>
#include <utility>
#include <vector>

#include "device/DeviceEntry.h"

namespace quillmar {

// The sockets of a fixture by the names the operator sees on it, in the order the fixture
// shows them: the [Slots] section of a slots file, one `name = location` per socket
// (`A1 = 1-1.1`), the locations as `quillmar-cli list` shows them. A socket the file does not
// name is a slot of its own, named by its location (or, where the system gives none, by the
// device's port).
class StationSlots {
public:
    struct Named {
        std::string name;
        std::string location;
    };

    StationSlots() = default;
    explicit StationSlots(std::vector<Named> named) : named_(std::move(named)) {}

    // Reads a slots file. Throws std::runtime_error saying what is wrong and where: a file
    // that cannot be read, no [Slots] section, a line that is not `name = location`, a name or
    // a location given twice.
    static StationSlots Read(const std::string& path);

    // The named slots, in the file's order.
    const std::vector<Named>& NamedSlots() const { return named_; }
    std::string NameOf(const DeviceEntry& device) const;

private:
    std::vector<Named> named_;
};

}  // namespace quillmar
