/*
 * Runs a loop on the caller's thread that lists the devices, picks the ones due and gives each a
 * thread of its own to be written on. Unit threads hand their outcomes back through finished_
 * under mutex_ and raise unitEnded_; the doubt flags and stopWaiting_ are atomics that go the
 * other way, and the remaining bookkeeping belongs to the loop's thread. Each look drains the
 * ended units first, then lists and looks for twins, then starts what is due, so places are freed
 * and the book is current before a new unit begins.
 */
#include "production/Station.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "device/DiscoveryError.h"
#include "production/SettledDeviceRows.h"

namespace quillmar {
namespace {

bool IsHid(const DeviceEntry& device) {
    return device.portText.starts_with("HID");
}

std::string DeviceText(const DeviceEntry& device) {
    return device.portText + " (" + device.typeText + ", " +
           (device.serialText.empty() ? std::string("no serial number")
                                      : "S/N " + device.serialText) +
           ")";
}

}  // namespace

Station::Station(const Platform& platform, UnitRunner& runner, StationEvents& events,
                 StationOptions options)
    : platform_(platform), runner_(runner), events_(events), options_(options) {
    // At least one place, or StartDue would find running_ >= parallel at every look and start
    // nothing.
    options_.parallel = std::max(1, options_.parallel);
}

// Matters when Run is left by an exception: destroying a joinable std::thread ends the program,
// and the unit threads still use this object's members.
Station::~Station() {
    for (auto& [identity, thread] : threads_) {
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
        // Nonzero covers both a count of ended units and the -1 of a failed record; either way
        // something ended, so a new listing is due.
        if (const int ended = DrainFinished(); ended != 0) {
            recordFailed = recordFailed || ended < 0;
            listDue = true;  // what came while they ran, and what they left behind
        }
        const int stops = stopRequests();
        if (stops >= 2) {
            stopWaiting_ = true;
        }
        // Entered once, so Stopping is told once; running_ is already current because the ended
        // units were drained above.
        if (!stopping && (stops >= 1 || recordFailed)) {
            stopping = true;
            events_.Stopping(running_);
        }
        // While stopping, nothing is listed or started; the loop goes on only to drain units until
        // none is running.
        if (stopping) {
            if (running_ == 0) {
                break;
            }
        } else {
            if (!platform_.deviceMonitor.TakeChanges().empty()) {
                listDue = true;
            }
            // lastListMs is empty until the first attempt, which is why it is tested before the
            // subtraction.
            if (!lastListMs || lookMs - *lastListMs >= options_.listEveryMs) {
                listDue = true;
            }
            if (listDue) {
                lastListMs = lookMs;
                // A failed listing stays due and is tried again at the next look, without waiting
                // for listEveryMs. Twins are looked for only in a fresh listing.
                listDue = !List();
                if (!listDue) {
                    LookForTwins();
                }
            }
            // Runs at every look, also after a failed listing, and then works from the last
            // listing that succeeded.
            StartDue();
            // listedOnce_ is needed here: before the first good listing the start sets are empty,
            // OnceDone would hold for them, and the station would end without writing anything.
            if (options_.once && listedOnce_ && running_ == 0 && OnceDone()) {
                break;
            }
        }
        clock.WaitUntilMs(lookMs + kLookEveryMs, unitEnded_);
    }
    for (auto& [identity, thread] : threads_) {
        thread.join();
    }
    threads_.clear();
    // Tested before stopping, since a failed record also sets stopping and would otherwise be
    // reported as Stopped.
    if (recordFailed) {
        return End::RecordFailed;
    }
    return stopping ? End::Stopped : End::Done;
}

bool Station::List() {
    // Filled apart from listed_, so that a listing that throws leaves the previous one in place.
    std::vector<DeviceEntry> listed;
    try {
        listed = ListSettledDeviceRows(platform_);
    } catch (const DiscoveryError& error) {
        NoteOnce("listing", std::string("cannot list the devices: ") + error.what() + " (" +
                                error.Detail() + "); looking again");
        return false;
    }
    // The key ends in a blank because NoteOnce joins cause and identity with one, and the identity
    // is empty here. Erasing it lets a later failure be said again.
    noted_.erase("listing ");
    listed_ = std::move(listed);
    // The book forgets ended units that are no longer listed, so a device plugged in again becomes
    // due.
    book_.Listed(listed_);
    // Runs that did not begin get another chance, now that their devices have been listed afresh.
    notStarted_.clear();
    std::set<std::string> present;
    for (const DeviceEntry& device : listed_) {
        present.insert(StationBook::IdentityOf(device));
    }
    // Only notes tied to an identity go when that identity is no longer listed; those without one
    // are erased by name in this method.
    std::erase_if(noted_, [&present](const auto& cause) {
        return !cause.second.empty() && !present.contains(cause.second);
    });
    if (std::count_if(listed_.begin(), listed_.end(), &StationBook::IsHidWithoutSerialNumber) < 2) {
        noted_.erase("unnamed ");
    }
    // The first listing that succeeds fixes what --once has to write; later arrivals are not
    // added.
    if (!listedOnce_) {
        listedOnce_ = true;
        if (options_.once) {
            for (const DeviceEntry& device : listed_) {
                if (!Takes(device)) {
                    continue;
                }
                // Devices of one kind share one identity, so a set would hold them as a single
                // entry; they are counted instead.
                if (StationBook::IsHidWithoutSerialNumber(device)) {
                    ++unnamedAtStart_[device.typeText];
                } else {
                    atStart_.insert(StationBook::IdentityOf(device));
                }
            }
        }
    }
    return true;
}

void Station::LookForTwins() {
    // The pointers lead into listed_, which must not be replaced while this method runs.
    std::map<std::string, std::vector<const DeviceEntry*>> carriers;
    for (const DeviceEntry& device : listed_) {
        if (!device.serialText.empty()) {
            carriers[StationBook::IdentityOf(device)].push_back(&device);
        }
    }
    for (const auto& [identity, devices] : carriers) {
        // Without a port, no unit of this identity is running or ended, so none of the carriers is
        // the written one; StartDue deals with that case.
        const std::optional<std::string> unitPort = book_.PortOf(identity);
        if (!unitPort || devices.size() < 2) {
            continue;
        }
        // Remembered beyond this listing, so that the loop below can settle the matter once only
        // one carrier is left.
        twinned_.insert(identity);
        // Only running units have a flag. It is never set back, so the doubt lasts until the unit
        // ends, even if the twin is unplugged before that.
        if (const auto doubt = doubts_.find(identity); doubt != doubts_.end()) {
            *doubt->second = true;
        }
        for (const DeviceEntry* twin : devices) {
            if (twin->portText != *unitPort) {
                NoteOnce("twin " + twin->portText, identity,
                         twin->serialText + " on " + twin->portText +
                             " has the serial number of the unit on " + *unitPort +
                             ": not written until one of them is unplugged");
            }
        }
    }
    for (auto twin = twinned_.begin(); twin != twinned_.end();) {
        const auto listed = carriers.find(*twin);
        if (listed == carriers.end()) {
            twin = twinned_.erase(twin);  // both gone
            continue;
        }
        // Still two carriers, or a running unit that may be off the list for its restart: the
        // decision waits for a later listing.
        if (listed->second.size() > 1 || book_.IsRunning(*listed->second.front())) {
            ++twin;
            continue;
        }
        // One is left, and its unit has ended. A serial port stays its device's while it is
        // plugged in, so a device on another port is the one that came later. A HID index
        // moves when a device before it goes, so which one is left cannot be told.
        const DeviceEntry& left = *listed->second.front();
        if (IsHid(left)) {
            NoteOnce("twin left", *twin,
                     left.serialText + " on " + left.portText +
                         ": the station cannot tell whether it is the unit written before or "
                         "the one plugged in after it, and leaves it alone; unplug it and plug "
                         "it in again to write it");
        } else if (left.portText != book_.PortOf(*twin)) {
            // Example: the unit was written on port A, its twin sat on port B, and A was
            // unplugged. The device left is on B, not A, so the ended entry is dropped and
            // StartDue can write it in this same look.
            book_.Forget(*twin);
        }
        twin = twinned_.erase(twin);
    }
}

bool Station::Takes(const DeviceEntry& device) {
    // HID devices pass whatever the image form; the option concerns serial devices alone.
    if (IsHid(device) || options_.serialDevicesTakeImage) {
        return true;
    }
    const std::string identity = StationBook::IdentityOf(device);
    NoteOnce("form", identity,
             DeviceText(device) +
                 " is left alone: serial devices take images in the whole-file form only");
    return false;
}

void Station::StartDue() {
    // Counted over the whole listing before anything starts, so the first of two equal devices is
    // already known to have a twin.
    std::map<std::string, int> carriers;
    std::vector<std::string> unnamedPorts;  // HID devices without a serial number
    for (const DeviceEntry& device : listed_) {
        if (StationBook::IsHidWithoutSerialNumber(device)) {
            unnamedPorts.push_back(device.portText);
        } else {
            ++carriers[StationBook::IdentityOf(device)];
        }
    }
    for (const DeviceEntry& device : listed_) {
        // Start raises running_, so the limit is tested again before each device; those not
        // reached stay due for a later look.
        if (running_ >= options_.parallel) {
            return;
        }
        const std::string identity = StationBook::IdentityOf(device);
        // Takes comes last because it may tell the operator something: a device that is not due
        // anyway causes no note.
        if (!book_.IsDue(device) || notStarted_.contains(identity) ||
            (options_.once && !DueOnce(device)) || !Takes(device)) {
            continue;
        }
        if (StationBook::IsHidWithoutSerialNumber(device) && unnamedPorts.size() > 1) {
            // Its return after the restart would look like any of the others: a charger that
            // never came back would pass on another one's return.
            std::string ports;
            for (const std::string& port : unnamedPorts) {
                ports += (ports.empty() ? "" : ", ") + port;
            }
            NoteOnce("unnamed",
                     std::to_string(unnamedPorts.size()) +
                         " devices without a serial number are attached (" + ports +
                         "): the station cannot tell them apart after their restart and writes "
                         "none of them until only one is plugged in");
            continue;
        }
        // A lone HID device without a serial number was not counted above, so the lookup gives 0
        // and it passes.
        if (const int count = carriers[identity]; count > 1) {
            NoteOnce("twins", identity,
                     std::to_string(count) + " devices carry " + identity +
                         ": the station cannot tell them apart and writes none of them until "
                         "only one is plugged in");
            continue;
        }
        if (!IsHid(device)) {
            Start(device, HidRefind::ListRow);
            continue;
        }
        // With one place no other unit can be restarting beside this one, so the list row is
        // enough to find the device again.
        if (options_.parallel == 1) {
            Start(device, HidRefind::ListRow);
            continue;
        }
        // Side by side, each restarting charger moves the others' interface indexes: a run
        // knows its device by serial number, and one without a serial number runs alone.
        const bool listRowRunning =
            std::any_of(runningHid_.begin(), runningHid_.end(),
                        [](const auto& run) { return run.second == HidRefind::ListRow; });
        // A run that goes by list row cannot bear another HID run beside it. A device without a
        // serial number therefore waits until no HID unit runs, and one with a serial number waits
        // while a list-row run is on. Serial units do not count here, and a device passed over
        // stays due.
        if (device.serialText.empty()) {
            if (runningHid_.empty()) {
                Start(device, HidRefind::ListRow);
            }
        } else if (!listRowRunning) {
            Start(device, HidRefind::SerialNumber);
        }
    }
}

void Station::Start(const DeviceEntry& device, HidRefind rule) {
    const std::string identity = StationBook::IdentityOf(device);
    // The book, running_ and runningHid_ are set before the thread exists, so the next device in
    // StartDue is judged with this unit already counted.
    book_.Started(device);
    ++running_;
    if (IsHid(device)) {
        runningHid_[identity] = rule;
    }
    // Shared between doubts_ and the control's callback: DrainFinished may drop its entry while
    // copies of the control still read the flag.
    auto doubt = std::make_shared<std::atomic<bool>>(false);
    doubts_[identity] = doubt;
    UnitControl control;
    control.hidRefind = rule;
    // The callbacks hold copies of the device, since List replaces listed_ while the unit is still
    // running.
    control.progress = [this, device](int percent) { events_.UnitProgress(device, percent); };
    control.connectAttempt = [this, device](int attempt, int attempts) {
        events_.UnitConnecting(device, attempt, attempts);
    };
    control.awaitingReturn = [this, device] { events_.UnitAwaitingReturn(device); };
    control.inDoubt = [doubt] { return doubt->load(); };
    control.stopWaiting = [this] { return stopWaiting_.load(); };
    // Told before the thread is created, so it comes ahead of any progress of this unit.
    events_.UnitStarted(device, control);
    // Assigning over a joinable thread would end the program. The book rules this out: an identity
    // is not due again until DrainFinished has joined and erased its thread.
    threads_[identity] = std::thread([this, device, control] {
        UnitOutcome outcome;
        // An exception leaving a thread's function would end the program. Here it becomes a failed
        // outcome, which still reaches finished_ and lets running_ fall again.
        try {
            outcome = runner_.Run(device, control);
        } catch (const std::exception& error) {
            outcome.passed = false;
            outcome.message = std::string("the run ended in an error: ") + error.what();
        }
        const std::lock_guard lock(mutex_);
        finished_.push_back(Finished{device, std::move(outcome)});
        // Raised after the outcome is queued, so the loop finds it there when it wakes.
        unitEnded_.Raise();
    });
}

int Station::DrainFinished() {
    std::deque<Finished> done;
    {
        // Held for the swap alone: other units can queue their outcomes while these are joined and
        // recorded.
        const std::lock_guard lock(mutex_);
        done.swap(finished_);
    }
    int ended = 0;
    bool recorded = true;
    for (Finished& unit : done) {
        const std::string identity = StationBook::IdentityOf(unit.device);
        if (auto thread = threads_.find(identity); thread != threads_.end()) {
            // The wait is short, because the thread queued its outcome as one of its last steps.
            thread->second.join();
            threads_.erase(thread);
        }
        --running_;
        runningHid_.erase(identity);
        doubts_.erase(identity);
        book_.Ended(unit.device, unit.outcome.started);
        if (!unit.outcome.started) {
            // Not the device it was when listed: not again before the next listing.
            notStarted_.insert(identity);
        } else if (StationBook::IsHidWithoutSerialNumber(unit.device)) {
            // Counted apart from the book, which forgets an ended unit once it is unplugged, while
            // --once needs the total.
            ++unnamedEnded_[unit.device.typeText];
        }
        // UnitEnded stands before && recorded, so each unit is handed on even when an earlier one
        // could not be recorded.
        recorded = events_.UnitEnded(unit.device, unit.outcome) && recorded;
        ++ended;
    }
    return recorded ? ended : -1;
}

void Station::NoteOnce(const std::string& cause, const std::string& text) {
    NoteOnce(cause, std::string(), text);
}

void Station::NoteOnce(const std::string& cause, const std::string& identity,
                       const std::string& text) {
    const std::string key = cause + " " + identity;
    // emplace inserts only a new key, so a text is told once until List erases the key; the stored
    // identity is what List checks against the devices present.
    if (noted_.emplace(key, identity).second) {
        events_.Note(text);
    }
}

bool Station::DueOnce(const DeviceEntry& device) const {
    if (!StationBook::IsHidWithoutSerialNumber(device)) {
        return atStart_.contains(StationBook::IdentityOf(device));
    }
    const auto atStart = unnamedAtStart_.find(device.typeText);
    const auto ended = unnamedEnded_.find(device.typeText);
    // With 2 of a kind at the start, a device is allowed while 0 or 1 have ended; after the
    // second, 2 < 2 fails and a third is left alone.
    return atStart != unnamedAtStart_.end() &&
           (ended == unnamedEnded_.end() || ended->second < atStart->second);
}

bool Station::OnceDone() const {
    const auto listed = [this](const std::string& identity) {
        return std::count_if(listed_.begin(), listed_.end(),
                             [&identity](const DeviceEntry& device) {
                                 return StationBook::IdentityOf(device) == identity;
                             });
    };
    const bool namedDone =
        std::all_of(atStart_.begin(), atStart_.end(), [&](const std::string& identity) {
            // A device unplugged before its turn counts as done, or the station would wait for it
            // without end.
            return book_.HasEnded(identity) || listed(identity) == 0;
        });
    // Of a kind without serial numbers, as many units as devices at the start; fewer when some
    // were unplugged before their turn, which shows as no unwritten one of the kind listed.
    const bool unnamedDone =
        std::all_of(unnamedAtStart_.begin(), unnamedAtStart_.end(), [&](const auto& kind) {
            const auto ended = unnamedEnded_.find(kind.first);
            if (ended != unnamedEnded_.end() && ended->second >= kind.second) {
                return true;
            }
            const std::string identity = StationBook::IdentityOfKind(kind.first);
            // One listed device that is the ended one gives 1 - 1 = 0, so nothing is left to
            // write; one not yet written gives 1 - 0 = 1 and the station goes on.
            return listed(identity) - (book_.HasEnded(identity) ? 1 : 0) <= 0;
        });
    return namedDone && unnamedDone;
}

}  // namespace quillmar
