#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/DeviceEntry.h"
#include "platform/Clock.h"
#include "production/StationSlots.h"
#include "production/UnitRecord.h"
#include "production/UnitTally.h"

namespace quillmar::cli {

// What a station's boards show, kept as the station goes: a slot per socket of the fixture (the
// named ones of the slots file always, in its order, empty or not; then every other socket a
// unit ran on), with what it does now or how it ended and its own counts; the tally; the image;
// the last units and the failures still on their slots. Safe from several threads: units report
// from theirs. Every change counts up the version, which a board that waits for changes waits on.
class StationBoard {
public:
    enum class SlotState {
        Empty,
        NotForJob,  // a maker device the station leaves alone: its image is not for it
        Connecting,
        Writing,
        AwaitingReturn,
        Passed,
        Failed,
        Refused  // the device refused the image at its type check: nothing written
    };

    struct Slot {
        std::string name;      // as the fixture names it, or its location
        std::string location;  // the socket; empty where the system gives none
        std::string port;      // of the unit on it now, or of the last one
        std::string serial;    // empty when the device gives none
        std::string type;
        SlotState state = SlotState::Connecting;
        int attempt = 0;  // Connecting a serial device: the attempt under way, of `attempts`
        int attempts = 0;
        int percent = 0;
        std::uint64_t startMs = 0;
        std::uint64_t endMs = 0;  // when it passed, failed or refused the image
        std::string message;      // Failed, Refused: the run's message on one line
        std::string detail;
        bool partialImage = false;
        // Of the units written on this slot: a slot whose yield drops is a worn contact. Units
        // and runs that refused the image at their type check count apart.
        UnitTally::Count units;
        int passedRuns = 0;
        int failedRuns = 0;
        int refusedRuns = 0;
        std::optional<double> firstPassYield;

        // Whether a unit is on the slot or was last: its time and state are then shown.
        bool HasUnit() const { return state != SlotState::Empty && state != SlotState::NotForJob; }
        // Whether its unit has ended: passed, failed or refused the image.
        bool Ended() const {
            return state == SlotState::Passed || state == SlotState::Failed ||
                   state == SlotState::Refused;
        }
    };

    struct Image {
        std::string name;
        std::string version;
        std::string type;
        std::string form;
        std::string sha256;
    };

    // Units kept for the boards: the last units, and failures still on their slots.
    static constexpr std::size_t kLastUnits = 10;
    static constexpr std::size_t kShownFailures = 5;
    // How many hex digits of the image's SHA-256 the boards and the banner show.
    static constexpr std::size_t kShortDigest = 12;
    // How long the station must have run before it shows units per hour.
    static constexpr std::uint64_t kRateAfterMs = 5 * 60 * 1000;

    // `station`: the station's name on the line, which the boards show.
    StationBoard(Clock& clock, std::string station, Image image, StationSlots slots = {});

    void Started(const DeviceEntry& device);
    void Connecting(const DeviceEntry& device, int attempt, int attempts);
    void Progress(const DeviceEntry& device, int percent);
    void AwaitingReturn(const DeviceEntry& device);
    // A maker device the station leaves alone, as its image is not for it.
    void NotForJob(const DeviceEntry& device);
    void Ended(const UnitRecord& unit);
    // A note of the station's (a device left alone and why); the last few are kept.
    void Note(const std::string& text);
    void Stopping();
    // The station paused (`why`; `failures` when failed units paused it, which the boards say
    // as an alarm), or goes on again.
    void Paused(const std::string& why, bool failures);
    void Resumed();
    // Units in the record's spool that the record's store has not taken yet.
    void RecordWaiting(int units);
    void Finished();

    // Everything a board draws, taken at once.
    struct View {
        std::string station;
        Image image;
        std::vector<Slot> slots;  // the fixture's in its order, then the others by name
        int passed = 0;           // runs
        int failed = 0;
        int refused = 0;
        int inProgress = 0;
        UnitTally::Count units;
        std::optional<double> firstPassYield;
        // Units that ended in the last hour, once a unit has ended and a few minutes have
        // passed: a projection from the first seconds would say nothing true.
        std::optional<double> unitsPerHour;
        std::uint64_t elapsedMs = 0;
        std::uint64_t nowMs = 0;
        std::deque<UnitRecord> lastUnits;  // newest last
        std::vector<UnitRecord> failures;  // failures still on their slots, newest last
        std::deque<std::string> notes;
        int recordWaiting = 0;
        bool stopping = false;
        bool finished = false;
        std::string paused;  // why the station is paused; empty while it goes on
        bool pausedByFailures = false;
        std::uint64_t version = 0;
    };
    View Take() const;

    // Waits until the version is past `seen` or `timeoutMs` passed; the version then.
    std::uint64_t WaitForChange(std::uint64_t seen, std::uint64_t timeoutMs) const;

private:
    Slot& SlotOf(const DeviceEntry& device);
    void Changed();

    Clock& clock_;
    const std::string station_;
    const Image image_;
    const std::uint64_t startMs_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    StationSlots fixture_;
    std::map<std::string, Slot> slots_;  // by name
    std::map<std::string, UnitTally> slotTallies_;
    UnitTally tally_{false};
    std::deque<UnitRecord> lastUnits_;
    std::deque<std::uint64_t> endedMs_;  // when units ended, within the last hour
    std::vector<UnitRecord> failures_;
    std::deque<std::string> notes_;
    int recordWaiting_ = 0;
    bool stopping_ = false;
    bool finished_ = false;
    std::string paused_;
    bool pausedByFailures_ = false;
    std::uint64_t version_ = 0;
};

// The words of a slot's state as the boards show them: "power the ESC now (attempt 2/7)",
// "writing 40 %", "waiting for the restart", "PASS", "FAIL".
std::string SlotStateText(const StationBoard::Slot& slot);
// What the operator should do at the slot, if anything: "power the ESC now", "unplug".
std::string SlotAction(const StationBoard::Slot& slot);
// The view as JSON, for GET /state and the browser's board.
nlohmann::json BoardJson(const StationBoard::View& view);

}  // namespace quillmar::cli
