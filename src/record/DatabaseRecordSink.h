#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/SocketWait.h"
#include "production/RecordSink.h"
#include "production/StationPresence.h"
#include "record/DatabaseAddress.h"
#include "record/DatabaseSession.h"
#include "record/StationTable.h"
#include "record/UnitSpool.h"

namespace quillmar {

// The record in a database the line's stations share, with nothing lost while it is away.
//
// Every unit gets an id of its own and goes first to the spool, on disk before Keep returns,
// and Keep never waits for more: a thread of the sink's own reads the spool's units in order
// and sends them to the database, many in each round trip, and marks them in the spool only
// once the database has committed them, trying again every kRetryEvery while it does not
// answer. No lock that Keep takes is held while that thread talks to the server.
//
// A unit sent twice (the commit went through but its answer was lost, or the station was killed
// before the mark was written) is refused by the table's key on the unit id: it is in the
// database exactly once. A unit the database refuses for one of its values (or whose values it
// would refuse: checked before it is sent) is set aside in the spool's side file, said, and the
// units after it go on; a line that is no unit goes to the other side file, kept as it was.
// Both count as waiting until `quillmar-cli record resend` puts them back.
//
// The same thread, on the same connection, keeps the station's row in the stations' table when
// it is given one (KeepStationRow): written at once, at each change of state and every
// kBeatEvery (a sign of life, which a board of the line takes without reading the record
// again), between two round trips when units flow. A change never waits for the database;
// while it is away the row waits, and its latest state is written once it answers.
class DatabaseRecordSink : public RecordSink {
public:
    static constexpr std::chrono::seconds kRetryEvery{2};
    // Units in a round trip: as many as go in about kBatchTime, within these bounds, so that a
    // slow link still answers a stop between two round trips and a fast one goes at full speed.
    static constexpr std::size_t kFirstBatch = 256;
    static constexpr std::size_t kLeastBatch = 16;
    static constexpr std::size_t kMostBatch = 8192;
    static constexpr std::size_t kBatchBytes = std::size_t{8} << 20;
    static constexpr std::chrono::milliseconds kBatchTime{500};
    // How long the station's end waits for a server that takes no unit.
    static constexpr std::chrono::seconds kStalled{2};
    static constexpr std::chrono::seconds kBeatEvery{5};

    DatabaseRecordSink(std::string uri, std::string spoolPath);
    ~DatabaseRecordSink() override;
    DatabaseRecordSink(const DatabaseRecordSink&) = delete;
    DatabaseRecordSink& operator=(const DatabaseRecordSink&) = delete;

    // Opens the spool and connects. A failure text when the station must not start: the spool
    // cannot be used, or a server answers and refuses the connection (password, database,
    // user) or the table (it cannot be made, or the role may not add rows to it). A server
    // that does not answer is no failure: the units wait in the spool, which a note says.
    std::optional<std::string> Open();

    std::optional<std::string> Keep(const UnitRecord& unit) override;

    // The station's row, from now on (its state as given); SetStationState changes its state,
    // which the row says as soon as the sending thread gets to it. A row the server does not
    // take (a table the role may not write) is said once and tried again at each beat; the
    // units go on.
    void KeepStationRow(StationRow row);
    void SetStationState(StationMode mode);
    // Units in the spool, and those set aside.
    int Waiting() const override;
    std::string Where() const override;

    // What the operator should know, each said once: the database does not answer, answers
    // again, refuses a unit; spool lines that are not units; how long a backlog takes.
    std::vector<std::string> TakeNotes() override;
    // Gives the units still on their way up to `limit` to reach the database, while it takes
    // them (kStalled without one ends the wait) and when they are no more than a round trip
    // carries, then stops sending at once. The units left stay in the spool.
    void Close(std::chrono::milliseconds limit) override;

    const std::string& SpoolPath() const { return spool_.Path(); }
    const DatabaseAddress& Address() const { return address_; }

private:
    enum class Sent { Ok, Failed, Stopped };

    void Send();
    // When the station's row next wants the sending thread: max() when it does not.
    std::chrono::steady_clock::time_point StationRowDue() const;
    bool StationRowWaits() const;
    // Writes the station's row, outside the lock.
    void WriteStationRow(std::unique_lock<std::mutex>& lock);
    // The server took the connection again after it was away.
    void SayAnswersAgain();
    // Connects and checks the table, outside the lock; false when that failed.
    bool Reconnect(std::unique_lock<std::mutex>& lock);
    // Sends the units batch_[from, to), outside the lock; one the database refuses goes aside.
    Sent SendUnits(std::unique_lock<std::mutex>& lock, std::size_t from, std::size_t to);
    // Sets batch_[index] aside with `reason`, which is said, then marks it done with all before.
    bool SetAside(std::size_t index, const std::string& reason, bool byTheDatabase);
    // batch_ up to `index` (not included) is done.
    void DoneUpTo(std::size_t index);
    bool MarkSpool();
    void Trouble(const std::string& text, const std::string& problem);
    void SayBacklog(std::size_t sent);
    void Say(const std::string& text);
    std::string SetAsideNote() const;
    std::string Failure(const std::string& reason) const;

    DatabaseAddress address_;
    std::string spoolPath_;
    CancelSignal cancel_;                       // raised when the station ends
    std::unique_ptr<DatabaseSession> session_;  // the sending thread's alone once it runs

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    UnitSpool spool_;
    // The sending thread's: the entries read and not yet done, done_ of them done so far.
    std::vector<SpoolEntry> batch_;
    std::size_t done_ = 0;
    std::size_t batchUnits_ = kFirstBatch;
    bool away_ = false;
    std::string lastProblem_;  // the last trouble said, so that a repeated one is said once
    std::chrono::steady_clock::time_point retryAt_{};
    // A backlog at the start: how long it takes is said once it is known.
    bool backlogToSay_ = false;
    std::optional<std::chrono::steady_clock::time_point> backlogSince_;
    std::uint64_t backlogSent_ = 0;
    bool stopped_ = false;
    std::vector<std::string> notes_;
    // The station's row, and how many changes of it were given and written.
    std::optional<StationRow> stationRow_;
    std::uint64_t stationChanges_ = 0;
    std::uint64_t stationWritten_ = 0;
    bool stationTableReady_ = false;  // on the session in use
    std::chrono::steady_clock::time_point beatAt_{};
    // A change the server refused is tried again from then; what it said, said once.
    std::chrono::steady_clock::time_point stationRetryAt_{};
    std::string stationProblem_;
    std::thread sender_;
};

}  // namespace quillmar
