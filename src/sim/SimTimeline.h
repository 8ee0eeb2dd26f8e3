#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

namespace quillmar::sim {

// Things simulated devices do on their own at a time to come: a charger that leaves the bus a
// moment after its last reply and comes back a second later. On a VirtualClock each action
// runs as the time passes its moment, on the thread that moves the time; on any other clock a
// thread of the timeline's own runs it when the machine's time gets there. RunDue() runs what
// is due at once, so whoever looks at the devices never sees a moment that has passed undone.
class SimTimeline {
public:
    explicit SimTimeline(Clock& clock);
    ~SimTimeline();
    SimTimeline(const SimTimeline&) = delete;
    SimTimeline& operator=(const SimTimeline&) = delete;

    // Runs `action` once the clock reads `dueMs` or later; actions due at the same moment run
    // in the order they were given.
    void At(std::uint64_t dueMs, std::function<void()> action);
    // Runs every action whose moment has come; nothing when called from inside an action.
    void RunDue();

private:
    std::uint64_t Now() const;
    void ServeOnMachineTime();

    Clock& clock_;
    int observer_ = 0;
    std::mutex running_;  // one runner of actions at a time
    std::mutex mutex_;    // guards what follows
    std::condition_variable changed_;
    std::multimap<std::uint64_t, std::function<void()>> actions_;
    bool ending_ = false;
    std::thread server_;
};

}  // namespace quillmar::sim
