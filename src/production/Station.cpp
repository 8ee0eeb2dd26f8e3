#include "production/Station.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "device/DeviceRows.h"
#include "device/DeviceText.h"
#include "device/DiscoveryError.h"
#include "upgrade/ImageForDevice.h"

namespace quillmar {

std::string Station::SocketOf(const DeviceEntry& device) {
    if (!device.location.empty()) {
        return (device.IsHid() ? "hid at " : "tty at ") + device.location;
    }
    // A serial port stays its device's while it is plugged in; a HID interface's index moves
    // when another device comes or goes, its node does not.
    return device.IsHid() ? "hid node " + device.node : "tty " + device.portText;
}

Station::Station(const Platform& platform, UnitRunner& runner, StationEvents& events,
                 StationOptions options, StationRecord* record)
    : platform_(platform), runner_(runner), events_(events), options_(options), record_(record) {
    options_.parallel = std::max(1, options_.parallel);
}

Station::~Station() {
    for (auto& [id, thread] : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

Station::End Station::Run(const std::function<int()>& stopRequests) {
    Clock& clock = platform_.clock;
    bool listDue = true;
    std::optional<std::uint64_t> lastListMs;
    bool recordFailed = false;
    bool stopping = false;
    for (;;) {
        // Read before anything is looked at: a change that comes later is seen at the next
        // look, which is due kLookEveryMs after this one.
        const std::uint64_t lookMs = clock.NowMs();
        if (TakeEvents()) {
            listDue = true;
        }
        if (const int ended = DrainFinished(); ended != 0) {
            recordFailed = recordFailed || ended < 0;
            listDue = true;  // what came while they ran, and what they left behind
        }
        const int stops = stopRequests();
        if (stops >= 2) {
            stopWaiting_ = true;
        }
        if (!stopping && (stops >= 1 || recordFailed)) {
            stopping = true;
            events_.Stopping(running_);
        }
        if (const bool asked = pauseAsked_; asked != paused_) {
            paused_ = asked;
            if (paused_) {
                events_.Paused(PauseCause{});
            } else {
                // A fresh start: the failures before the pause have been dealt with.
                failuresInARow_.clear();
                stationFailuresInARow_ = 0;
                events_.Resumed();
            }
        }
        if (stopping) {
            if (running_ == 0) {
                break;
            }
        } else {
            // Without the system's events, a slow look of its own now and then.
            eventsArrive_ = platform_.deviceMonitor.EventsArrive();
            if (!eventsArrive_ && (!lastListMs || lookMs - *lastListMs >= options_.listEveryMs)) {
                listDue = true;
            }
            if (listDue) {
                lastListMs = lookMs;
                listDue = !List();
            }
            if (!paused_) {
                StartDue();
            }
            if (options_.once && listedOnce_ && running_ == 0 && OnceDone()) {
                break;
            }
        }
        clock.WaitUntilMs(lookMs + kLookEveryMs, unitEnded_);
    }
    for (auto& [id, thread] : threads_) {
        thread.join();
    }
    threads_.clear();
    if (recordFailed) {
        return End::RecordFailed;
    }
    return stopping ? End::Stopped : End::Done;
}

void Station::PumpEvents() {
    const std::lock_guard lock(eventsMutex_);
    const std::vector<DeviceEvent> events = platform_.deviceMonitor.TakeChanges();
    if (events.empty()) {
        return;
    }
    const auto hand = [&events](EventQueue& queue) {
        const std::lock_guard held(queue.mutex);
        queue.events.insert(queue.events.end(), events.begin(), events.end());
    };
    hand(ownEvents_);
    for (auto& [id, queue] : queues_) {
        hand(*queue);
    }
}

bool Station::TakeEvents() {
    PumpEvents();
    std::vector<DeviceEvent> events;
    {
        const std::lock_guard lock(ownEvents_.mutex);
        events.swap(ownEvents_.events);
    }
    if (events.empty()) {
        return false;
    }
    // A node of an ended unit that went, or a new node at its socket: it was unplugged (or
    // plugged in again), even if the next listing shows a device there once more.
    for (const DeviceEvent& event : events) {
        for (auto unit = units_.begin(); unit != units_.end();) {
            const DeviceEntry& device = unit->second.device;
            const bool ownNode = !event.node.empty() && event.node == device.node;
            const bool ownSocket = !device.location.empty() && event.location == device.location &&
                                   !event.node.empty() && event.node != device.node &&
                                   event.change == DeviceChange::Arrival;
            const bool left = (ownNode && event.change == DeviceChange::Removal) || ownSocket;
            if (unit->second.state == UnitState::Running || !left) {
                ++unit;
                continue;
            }
            unit = Forget(unit);
        }
    }
    return true;
}

std::map<std::string, Station::Unit>::iterator Station::Forget(
    std::map<std::string, Unit>::iterator unit) {
    std::erase_if(noted_, [&unit](const auto& noted) { return noted.second == unit->first; });
    return units_.erase(unit);
}

bool Station::List() {
    std::vector<DeviceEntry> listed;
    try {
        listed = ListDeviceRows(platform_, false).rows;
    } catch (const DiscoveryError& error) {
        NoteOnce("listing", "",
                 std::string("cannot list the devices: ") + error.what() + " (" + error.Detail() +
                     "); looking again");
        return false;
    }
    ++listings_;
    noted_.erase("listing ");
    notStarted_.clear();
    std::map<std::string, std::vector<DeviceEntry>> present;
    listedOrder_.clear();
    for (const DeviceEntry& device : listed) {
        std::vector<DeviceEntry>& atSocket = present[SocketOf(device)];
        if (atSocket.empty()) {
            listedOrder_.push_back(SocketOf(device));
        }
        atSocket.push_back(device);
    }
    // A unit not listed outside its run was unplugged.
    for (auto unit = units_.begin(); unit != units_.end();) {
        if (unit->second.state != UnitState::Running && !present.contains(unit->first)) {
            unit = Forget(unit);
        } else {
            ++unit;
        }
    }
    doubtful_.clear();
    for (auto& [socket, devices] : present) {
        if (devices.size() > 1) {
            // Two devices at one socket: nothing tells which one a unit there is.
            doubtful_.insert(socket);
            NoteOnce("socket", socket,
                     std::to_string(devices.size()) + " devices are listed at one socket (" +
                         DeviceText(devices.front()) + ", " + DeviceText(devices.back()) +
                         "): the station cannot tell them apart and writes none of them");
            continue;
        }
        const DeviceEntry& device = devices.front();
        if (const auto found = units_.find(socket); found != units_.end()) {
            if (found->second.state != UnitState::Running) {
                found->second.device = device;  // the same unit, maybe under a node of its own
            }
            continue;
        }
        // Where sockets are not told, a restarting charger comes back under a node of its own:
        // until its run has ended it may be that one.
        if (device.IsHid() && Unplaced(device) && runningUnplacedHid_ > 0) {
            continue;
        }
        Unit unit{nextUnit_++, device, UnitState::Due};
        if (!listedOnce_ && options_.once && Takes(device)) {
            atStart_.insert(unit.id);
        }
        units_.emplace(socket, std::move(unit));
    }
    listedOnce_ = true;
    return true;
}

bool Station::Takes(const DeviceEntry& device) {
    const std::optional<std::string> why =
        options_.job ? options_.job->Refusal(device) : std::nullopt;
    if (!why) {
        return true;
    }
    const std::string socket = SocketOf(device);
    if (!noted_.contains("job " + socket)) {
        events_.LeftAlone(device, *why);
    }
    NoteOnce("job", socket, DeviceText(device) + " is left alone: not for this job (" + *why + ")");
    return false;
}

void Station::StartDue() {
    // In the order the devices are listed: serial ports first, then the HID devices.
    for (const std::string& socket : listedOrder_) {
        if (running_ >= options_.parallel) {
            return;
        }
        const auto found = units_.find(socket);
        if (found == units_.end()) {
            continue;
        }
        Unit& unit = found->second;
        if (unit.state != UnitState::Due || notStarted_.contains(unit.id) ||
            doubtful_.contains(socket) || (options_.once && !atStart_.contains(unit.id)) ||
            !Takes(unit.device)) {
            continue;
        }
        if (unit.device.IsHid()) {
            // A charger without a socket is known after its restart only by what happened on
            // the bus meanwhile: no other charger may restart beside it.
            const bool unplaced = Unplaced(unit.device);
            if (runningUnplacedHid_ > 0 || (unplaced && runningHid_ > 0)) {
                continue;
            }
        }
        Start(unit);
    }
}

void Station::Start(Unit& unit) {
    const DeviceEntry device = unit.device;
    const int id = unit.id;
    unit.state = UnitState::Running;
    ++running_;
    if (device.IsHid()) {
        ++runningHid_;
        if (Unplaced(device)) {
            ++runningUnplacedHid_;
        }
    }
    auto queue = std::make_shared<EventQueue>();
    {
        const std::lock_guard lock(eventsMutex_);
        queues_[id] = queue;
    }
    UnitControl control;
    control.hidRefind =
        device.IsHid() && !Unplaced(device) ? HidRefind::Socket : HidRefind::ListRow;
    control.progress = [this, device](int percent) { events_.UnitProgress(device, percent); };
    control.connectAttempt = [this, device](int attempt, int attempts) {
        events_.UnitConnecting(device, attempt, attempts);
    };
    control.awaitingReturn = [this, device] { events_.UnitAwaitingReturn(device); };
    control.takeEvents = [this, queue] {
        PumpEvents();
        const std::lock_guard lock(queue->mutex);
        std::vector<DeviceEvent> taken;
        taken.swap(queue->events);
        return taken;
    };
    control.stopWaiting = [this] { return stopWaiting_.load(); };
    events_.UnitStarted(device, control);
    threads_[id] = std::thread([this, id, device, control] {
        UnitOutcome outcome;
        try {
            outcome = runner_.Run(device, control);
        } catch (const std::exception& error) {
            outcome.passed = false;
            outcome.message = std::string("the run ended in an error: ") + error.what();
        }
        const std::lock_guard lock(mutex_);
        finished_.push_back(Finished{id, device, std::move(outcome)});
        unitEnded_.Raise();
    });
}

int Station::DrainFinished() {
    std::deque<Finished> done;
    {
        const std::lock_guard lock(mutex_);
        done.swap(finished_);
    }
    int ended = 0;
    bool recorded = true;
    for (Finished& finished : done) {
        if (auto thread = threads_.find(finished.id); thread != threads_.end()) {
            thread->second.join();
            threads_.erase(thread);
        }
        {
            const std::lock_guard lock(eventsMutex_);
            queues_.erase(finished.id);
        }
        --running_;
        if (finished.device.IsHid()) {
            --runningHid_;
            if (Unplaced(finished.device)) {
                --runningUnplacedHid_;
            }
        }
        const auto unit = std::find_if(units_.begin(), units_.end(), [&finished](const auto& u) {
            return u.second.id == finished.id;
        });
        if (unit != units_.end()) {
            if (!finished.outcome.started) {
                // Not the device it was when listed: not again before the next listing.
                unit->second.state = UnitState::Due;
                notStarted_.insert(finished.id);
            } else {
                unit->second.state = UnitState::Ended;
                endedUnits_.insert(finished.id);
                const DeviceEntry& endedAs = finished.outcome.endedAs;
                if (!endedAs.node.empty()) {
                    unit->second.device = endedAs;
                    // Known by its node, it is now the node it came back under.
                    if (const std::string socket = SocketOf(endedAs); socket != unit->first) {
                        Unit moved = unit->second;
                        units_.erase(unit);
                        units_[socket] = std::move(moved);
                    }
                }
            }
        }
        std::optional<StationRecord::Kept> kept;
        if (record_ != nullptr && finished.outcome.started) {
            kept = record_->Keep(finished.device, finished.outcome);
            if (kept->failure) {
                events_.Note(*kept->failure +
                             "; the station stops once the runs in progress have ended");
                if (recordFailure_.empty()) {
                    recordFailure_ = *kept->failure;
                }
                recorded = false;
            }
        }
        events_.UnitEnded(finished.device, finished.outcome, kept ? &kept->unit : nullptr);
        if (finished.outcome.started) {
            CountFailures(finished.device, finished.outcome);
        }
        ++ended;
    }
    return recorded ? ended : -1;
}

void Station::CountFailures(const DeviceEntry& device, const UnitOutcome& outcome) {
    if (outcome.refused) {
        return;  // a device the image is not for, not a failure of the socket or the line
    }
    int& onSocket = failuresInARow_[SocketOf(device)];
    if (outcome.passed) {
        onSocket = 0;
        stationFailuresInARow_ = 0;
        return;
    }
    ++onSocket;
    ++stationFailuresInARow_;
    const int limit = options_.stopAfterFailures;
    if (limit <= 0 || paused_ || (onSocket < limit && stationFailuresInARow_ < limit)) {
        return;
    }
    // Said as a socket's when that socket failed them: a worn contact rather than the image.
    const bool socket = onSocket >= limit;
    const PauseCause cause{.kind = PauseCause::Kind::Failures,
                           .failures = socket ? onSocket : stationFailuresInARow_,
                           .onSocket = socket,
                           .device = device};
    paused_ = true;
    pauseAsked_ = true;
    events_.Paused(cause);
}

void Station::NoteOnce(const std::string& cause, const std::string& socket,
                       const std::string& text) {
    const std::string key = cause + " " + socket;
    if (noted_.emplace(key, socket).second) {
        events_.Note(text);
    }
}

bool Station::OnceDone() const {
    return std::all_of(atStart_.begin(), atStart_.end(), [this](int id) {
        if (endedUnits_.contains(id)) {
            return true;
        }
        // Unplugged before its turn, or left alone at a socket in doubt.
        const auto unit = std::find_if(units_.begin(), units_.end(),
                                       [id](const auto& u) { return u.second.id == id; });
        return unit == units_.end() || doubtful_.contains(unit->first);
    });
}

}  // namespace quillmar
