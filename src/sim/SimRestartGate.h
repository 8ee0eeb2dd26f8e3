#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "sim/SimTimeline.h"

namespace quillmar::sim {

// Makes several simulated HID devices restart at the same moment, as chargers powered from one
// supply or flashed side by side do: each device that restarts leaves the bus and waits here
// until every device of the gate has left, and then all of them come back, each at the place
// (interface index) another one had and at its own socket, so that every interface index now
// names a different device. A device that waits longer than the limit (the others never
// restarted) comes back alone at its own place. Rounds repeat: the gate is ready for the next
// restart once all have come back. Nobody blocks here: the waits are moments on the timeline.
class SimRestartGate {
public:
    SimRestartGate(std::size_t devices, std::chrono::milliseconds limit)
        : devices_(devices), limit_(limit) {}
    SimRestartGate(const SimRestartGate&) = delete;
    SimRestartGate& operator=(const SimRestartGate&) = delete;

    // Called by a device that has just left the bus from `index`, at `nowMs` of `timeline`'s
    // clock, once its time off the bus is over. `comeBack` puts it on the bus at the index it is
    // given; it may run later, from the timeline. The bus is expected to change only through
    // the gate's devices meanwhile.
    void Arrive(std::size_t index, std::function<void(std::size_t index)> comeBack,
                SimTimeline& timeline, std::uint64_t nowMs);

    // Rounds in which every device of the gate came back at another's place.
    int SwappedRounds() const;

private:
    struct Waiting {
        std::size_t index;
        std::function<void(std::size_t)> comeBack;
        int ticket;
    };

    std::size_t devices_;
    std::chrono::milliseconds limit_;
    mutable std::mutex mutex_;
    std::vector<Waiting> waiting_;
    int nextTicket_ = 0;
    int swappedRounds_ = 0;
};

}  // namespace quillmar::sim
