#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/DeviceEntry.h"
#include "platform/Platform.h"
#include "platform/Wakeup.h"
#include "production/StationBook.h"
#include "production/UnitRunner.h"

namespace quillmar {

struct StationOptions {
    // Units at once. Serial devices run side by side, each on its own port; HID devices side by
    // side only when each run knows its device by serial number.
    int parallel = 1;
    // End once every device listed at the start has been written (or unplugged). HID devices
    // without a serial number are counted by kind: as many of a kind as were listed at the start
    // are written, whatever index each is at by then.
    bool once = false;
    // Whether serial devices take the image: they read the whole-file form only.
    bool serialDevicesTakeImage = true;
    // How often the devices are listed without a device-change event.
    std::uint32_t listEveryMs = 500;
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
    // Records the unit before any other unit starts; false when it could not be recorded,
    // which ends the station once the units in progress have ended.
    virtual bool UnitEnded(const DeviceEntry& device, const UnitOutcome& outcome) = 0;
    // Something the operator should know (a device left alone and why, a listing that
    // failed), each said once while its cause lasts.
    virtual void Note(const std::string& text) = 0;
    // The station was told to stop and waits for `running` units to end.
    virtual void Stopping(int running) = 0;
};

// The production station: watches the device list (device-change events, and a look of its
// own every listEveryMs) and writes every maker device that appears and takes the image, each
// once until it is unplugged, with up to `parallel` units at once, each on a thread of its own.
// A HID device without a serial number is written only while no other one is listed: after its
// restart nothing would tell it from the other.
//
// Every time it reads and every wait is the platform's clock.
class Station {
public:
    // How often the station's thread looks at the device monitor, its units' ends and the
    // operator's stop when nothing wakes it: the latency of an arrival and of a Ctrl+C, well
    // below a person's notice. A unit's end wakes it at once.
    static constexpr std::uint32_t kLookEveryMs = 20;

    Station(const Platform& platform, UnitRunner& runner, StationEvents& events,
            StationOptions options);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    enum class End {
        Done,          // --once: every device listed at the start was written
        Stopped,       // told to stop; the units in progress ended first
        RecordFailed,  // a unit could not be recorded; the units in progress ended first
    };
    // Runs until it ends. `stopRequests` is polled on the station's thread: from 1 on, no
    // unit starts and the station ends when the running ones have ended; from 2 on, units
    // that have written their device stop waiting for it to come back.
    End Run(const std::function<int()>& stopRequests);

private:
    struct Finished {
        DeviceEntry device;
        UnitOutcome outcome;
    };

    // Lists the devices; false when they could not be listed (said once).
    bool List();
    void StartDue();
    void Start(const DeviceEntry& device, HidRefind rule);
    // Hands the ended units on; how many ended, or -1 when one could not be recorded.
    int DrainFinished();
    // A device that arrives with the serial number of a unit still attached (running, or
    // written and not unplugged) is said and left alone; once one of them is unplugged, the
    // one left is written when it can be told to be the one that came later.
    void LookForTwins();
    // Whether the device takes the image (says once why not).
    bool Takes(const DeviceEntry& device);
    // Says `text` once until the cause passes: until the device of `identity` is no longer
    // listed, or for a cause of no device, until a listing succeeds.
    void NoteOnce(const std::string& cause, const std::string& text);
    void NoteOnce(const std::string& cause, const std::string& identity, const std::string& text);
    // Whether --once may write the device: it was listed at the start (of a kind without
    // serial numbers: fewer units of its kind ended than were listed at the start).
    bool DueOnce(const DeviceEntry& device) const;
    bool OnceDone() const;

    const Platform& platform_;
    UnitRunner& runner_;
    StationEvents& events_;
    StationOptions options_;
    StationBook book_;

    std::vector<DeviceEntry> listed_;
    bool listedOnce_ = false;
    std::set<std::string> atStart_;  // identities listed at the start, for --once
    // HID devices without a serial number, by kind: listed at the start, and units of them
    // ended since (written or failed), for --once.
    std::map<std::string, int> unnamedAtStart_;
    std::map<std::string, int> unnamedEnded_;
    std::map<std::string, std::string> noted_;  // causes said -> the identity they concern
    std::set<std::string> notStarted_;          // runs that did not begin, until the next listing

    std::map<std::string, HidRefind> runningHid_;  // identity -> how the run knows its device
    // Identities of running units: whether another device with the same one has been listed.
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> doubts_;
    std::set<std::string> twinned_;  // identities of units with a twin listed beside them
    int running_ = 0;
    std::atomic<bool> stopWaiting_ = false;

    std::mutex mutex_;
    Wakeup unitEnded_;
    std::deque<Finished> finished_;
    std::map<std::string, std::thread> threads_;  // by identity
};

}  // namespace quillmar
