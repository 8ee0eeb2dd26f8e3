#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/DeviceEntry.h"
#include "platform/Platform.h"
#include "platform/Wakeup.h"
#include "production/StationJob.h"
#include "production/StationRecord.h"
#include "production/UnitRunner.h"

namespace quillmar {

struct StationOptions {
    // Units at once, chargers and ESCs alike. Chargers restart after their last block, and on
    // a system that gives no sockets their return can only be told by what happened on the bus
    // meanwhile, so there they run one at a time.
    int parallel = 1;
    // End once every unit attached at the start has been written (or unplugged).
    bool once = false;
    // Which devices the image is for; every other maker device is left alone. None: every
    // maker device.
    std::optional<StationJob> job;
    // How often the devices are listed without a device-change event, where the system sends
    // none: a slow look instead of the events. With events, devices are listed only when
    // something changed.
    std::uint32_t listEveryMs = 2000;
    // Pause after this many failed units in a row on one socket or on the station; 0: never.
    int stopAfterFailures = 0;
};

// Why a station paused.
struct PauseCause {
    enum class Kind {
        Asked,     // the operator asked for it
        Failures,  // failed units in a row
    };
    Kind kind = Kind::Asked;
    int failures = 0;       // Failures: how many in a row
    bool onSocket = false;  // Failures: on one socket, rather than on the whole station
    DeviceEntry device;     // Failures: the last unit that failed
};

// What a station tells as it goes. Called on the station's own thread, except UnitProgress.
class StationEvents {
public:
    virtual ~StationEvents() = default;

    virtual void UnitStarted(const DeviceEntry& device, const UnitControl& control) = 0;
    // On the unit's thread.
    virtual void UnitProgress(const DeviceEntry& device, int percent) = 0;
    // On the unit's thread: a serial run begins connect attempt `attempt` of `attempts`; the
    // ESC may have to be powered now.
    virtual void UnitConnecting(const DeviceEntry& /*device*/, int /*attempt*/, int /*attempts*/) {}
    // On the unit's thread: the device was written and the unit waits for it to come back.
    virtual void UnitAwaitingReturn(const DeviceEntry& /*device*/) {}
    // A unit ended. `record` is what the station's record kept of it, already kept; null when
    // the run never began or the station keeps no record.
    virtual void UnitEnded(const DeviceEntry& device, const UnitOutcome& outcome,
                           const UnitRecord* record) = 0;
    // A maker device the station leaves alone, as it is not for this job (`why`); once for
    // each unit, before the note that says so.
    virtual void LeftAlone(const DeviceEntry& /*device*/, const std::string& /*why*/) {}
    // Something the operator should know (a device left alone and why, a listing that
    // failed), each said once while its cause lasts.
    virtual void Note(const std::string& text) = 0;
    // The station was told to stop and waits for `running` units to end.
    virtual void Stopping(int running) = 0;
    // No unit starts from now until Resumed; the runs in progress go on to their end.
    virtual void Paused(const PauseCause& /*cause*/) {}
    virtual void Resumed() {}
};

// The production station: follows the system's device events and writes every maker device
// that arrives and that the image is for, with up to `parallel` units at once, each on a thread of
// its own. A unit is a device at a socket (its USB location; where the system gives none, its
// node), from its arrival to its unplug: its restart belongs to its run, and it is written again
// only after its socket was seen empty outside a run and a device arrived there. A device whose
// socket cannot be told apart from another's is never written.
//
// A unit's record is kept by `record` before the station starts another unit, and before the
// unit's end is told; a unit that cannot be kept ends the station once the units in progress
// have ended.
//
// Every time it reads and every wait is the platform's clock.
class Station {
public:
    // How often the station's thread looks at the device events, its units' ends and the
    // operator's stop when nothing wakes it: the latency of an arrival and of a Ctrl+C, well
    // below a person's notice. A unit's end wakes it at once.
    static constexpr std::uint32_t kLookEveryMs = 20;

    Station(const Platform& platform, UnitRunner& runner, StationEvents& events,
            StationOptions options, StationRecord* record = nullptr);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    enum class End {
        Done,          // --once: every unit attached at the start was written
        Stopped,       // told to stop; the units in progress ended first
        RecordFailed,  // a unit could not be recorded; the units in progress ended first
    };
    // Runs until it ends. `stopRequests` is polled on the station's thread: from 1 on, no
    // unit starts and the station ends when the running ones have ended; from 2 on, units
    // that have written their device stop waiting for it to come back.
    End Run(const std::function<int()>& stopRequests);

    // Why a unit could not be kept, when the station ended for it.
    const std::string& RecordFailure() const { return recordFailure_; }

    // Pauses the station after the runs in progress (devices that arrive meanwhile wait), or
    // lets it go on; from any thread, taken at the station's next look.
    void Pause() { pauseAsked_ = true; }
    void Resume() { pauseAsked_ = false; }
    bool Paused() const { return pauseAsked_; }

    // Listings of the devices so far: what discovery costs while the station is idle.
    std::uint64_t Listings() const { return listings_; }

    // The key of a device's socket: its USB location, or where the system gives none, its
    // node (a serial port: its port, which stays its device's while it is plugged in).
    static std::string SocketOf(const DeviceEntry& device);

private:
    enum class UnitState { Due, Running, Ended };
    struct Unit {
        int id = 0;
        DeviceEntry device;  // as last seen
        UnitState state = UnitState::Due;
    };
    struct Finished {
        int id = 0;
        DeviceEntry device;
        UnitOutcome outcome;
    };
    // Events handed on to a running unit, for its wait for its restart.
    struct EventQueue {
        std::mutex mutex;
        std::vector<DeviceEvent> events;
    };

    // Takes the system's events, hands them to the running units and marks the sockets seen
    // empty; true when something changed that a listing should look at.
    bool TakeEvents();
    // The unit at `unit` was unplugged: it and what was said of it go.
    std::map<std::string, Unit>::iterator Forget(std::map<std::string, Unit>::iterator unit);
    // Reads the system's monitor and hands what it had to every queue, the station's own and
    // each running unit's. Whoever needs the events reads the monitor first, so that what it
    // is handed is everything that happened until now, never something late.
    void PumpEvents();
    // Lists the devices; false when they could not be listed (said once).
    bool List();
    void StartDue();
    void Start(Unit& unit);
    // Hands the ended units on; how many ended, or -1 when one could not be recorded.
    int DrainFinished();
    // Whether the image is for the device (says once why not).
    bool Takes(const DeviceEntry& device);
    bool Unplaced(const DeviceEntry& device) const { return device.location.empty(); }
    // Says `text` once until the cause passes: until the socket `socket` is empty, or for a
    // cause of no socket, until a listing succeeds.
    void NoteOnce(const std::string& cause, const std::string& socket, const std::string& text);
    bool OnceDone() const;

    const Platform& platform_;
    UnitRunner& runner_;
    StationEvents& events_;
    StationOptions options_;
    StationRecord* record_;
    std::string recordFailure_;
    bool eventsArrive_ = false;

    int nextUnit_ = 1;
    std::map<std::string, Unit> units_;     // by socket
    std::vector<std::string> listedOrder_;  // sockets in the order of the last listing
    std::set<std::string> doubtful_;        // sockets with more than one device at once
    bool listedOnce_ = false;
    std::set<int> atStart_;  // units at the start, for --once
    std::set<int> endedUnits_;
    std::map<std::string, std::string> noted_;  // causes said -> the socket they concern
    std::set<int> notStarted_;                  // runs that did not begin, until the next listing
    std::uint64_t listings_ = 0;

    // Counts the failed units in a row, pausing the station when there are too many.
    void CountFailures(const DeviceEntry& device, const UnitOutcome& outcome);

    std::atomic<bool> pauseAsked_ = false;
    bool paused_ = false;                        // as the station's thread last took it
    std::map<std::string, int> failuresInARow_;  // by socket
    int stationFailuresInARow_ = 0;

    int running_ = 0;
    int runningHid_ = 0;
    int runningUnplacedHid_ = 0;
    std::atomic<bool> stopWaiting_ = false;
    std::mutex eventsMutex_;  // guards the queues, as units read the monitor too
    EventQueue ownEvents_;
    std::map<int, std::shared_ptr<EventQueue>> queues_;  // by unit, while it runs

    std::mutex mutex_;
    Wakeup unitEnded_;
    std::deque<Finished> finished_;
    std::map<int, std::thread> threads_;  // by unit
};

}  // namespace quillmar
