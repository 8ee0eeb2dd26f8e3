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

#include "production/RecordSink.h"
#include "record/CancelSignal.h"
#include "record/DatabaseAddress.h"
#include "record/DatabaseSession.h"
#include "record/UnitSpool.h"

namespace quillmar {

// The record in a database the line's stations share, with nothing lost while it is away.
//
// Every unit gets an id of its own and goes first to the spool, on disk before Keep returns,
// and Keep never waits for more: a thread of the sink's own sends the spool's units to the
// database, oldest first, and takes them out of the spool only once the transaction that added
// them is committed, trying again every kRetryEvery while the database does not answer. No
// lock that Keep takes is held while that thread talks to the server. A unit sent twice (the commit
// went through but its answer was lost, or the station was killed before the spool was rewritten)
// is refused by the table's key on the unit id: it is in the database exactly once.
class DatabaseRecordSink : public RecordSink {
public:
    static constexpr std::chrono::seconds kRetryEvery{2};
    static constexpr std::size_t kUnitsPerTransaction = 500;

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
    int Waiting() const override;
    std::string Where() const override;

    // What the operator should know, each said once: the database does not answer, answers
    // again, refuses a unit; spool lines that are not units.
    std::vector<std::string> TakeNotes() override;
    // Gives the units still waiting up to `limit` to reach the database, unless it is away,
    // then stops sending. The units left stay in the spool.
    void Close(std::chrono::milliseconds limit) override;

    const std::string& SpoolPath() const { return spool_.Path(); }
    const DatabaseAddress& Address() const { return address_; }

private:
    void Send();
    // Connects and checks the table, outside the lock; false when that failed.
    bool Reconnect(std::unique_lock<std::mutex>& lock);
    void Say(const std::string& text);
    std::string Failure(const std::string& reason) const;

    DatabaseAddress address_;
    std::string spoolPath_;
    CancelSignal cancel_;                       // raised when the station ends
    std::unique_ptr<DatabaseSession> session_;  // the sending thread's alone once it runs

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    UnitSpool spool_;
    bool away_ = false;
    std::string lastProblem_;  // the last failure said, so that a repeated one is said once
    std::uint64_t kept_ = 0;   // units put in the spool, those found at the start included
    std::uint64_t sent_ = 0;   // of them, units the database has
    std::chrono::steady_clock::time_point retryAt_{};
    bool closing_ = false;
    bool stopped_ = false;
    std::vector<std::string> notes_;
    std::thread sender_;
};

}  // namespace quillmar
