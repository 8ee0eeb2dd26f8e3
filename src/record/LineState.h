#pragma once

#include <optional>
#include <string>
#include <vector>

#include "production/UnitRecord.h"
#include "production/UnitTally.h"
#include "record/DatabaseSession.h"
#include "record/DatabaseTally.h"

namespace quillmar {

// What the shared record holds of the line at one moment, read in one transaction: each
// station as it says of itself and as its units count, its slots, the line's last failures and
// its tally (by quarter hour).
struct LineState {
    struct Slot {
        std::string name;
        UnitTally::Count units;  // by the latest run of each unit, on the slot it ran on
        int passedFirstTime = 0;
    };

    struct Station {
        std::string name;
        // From the stations' table; `known` false for a station that has units in the range
        // and no row there (it recorded before stations kept one).
        bool known = false;
        std::string host;
        std::string toolVersion;
        std::string image;
        std::string imageVersion;
        std::string imageSha256;
        std::string startedAt;
        std::string state;            // StateText()
        double secondsSinceSeen = 0;  // by the server's clock, when the state was read
        // By the latest run of each unit at this station; units whose every run refused the
        // image at its type check apart.
        UnitTally::Count units;
        int passedFirstTime = 0;
        int passedRuns = 0;
        int failedRuns = 0;
        int refusedRuns = 0;
        int unitsLastHour = 0;  // units whose latest run ended in the last hour
        std::optional<UnitRecord> lastFailure;
        std::vector<Slot> slots;  // by name
    };

    static constexpr int kLastFailures = 10;

    std::vector<Station> stations;         // by name
    std::vector<UnitRecord> lastFailures;  // newest first
    UnitTally tally{false};
    bool hasUnits = false;  // whether the units' table exists
};

// Reads the line's state of the units that `filter` takes (the stations too: a station seen
// before `since` and without units since is left out). A failure text when it cannot be read,
// with the reply's `lost` in `lost`.
std::optional<std::string> ReadLineState(DatabaseSession& session, const TallyFilter& filter,
                                         LineState& state, bool& lost);

}  // namespace quillmar
