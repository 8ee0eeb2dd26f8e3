#include "record/DatabaseRecordSink.h"

#include <exception>
#include <utility>

#include "record/UnitId.h"
#include "record/UnitTable.h"

namespace quillmar {
namespace {

std::string Units(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " unit" : " units");
}

}  // namespace

DatabaseRecordSink::DatabaseRecordSink(std::string uri, std::string spoolPath)
    : address_(std::move(uri)), spoolPath_(std::move(spoolPath)) {}

DatabaseRecordSink::~DatabaseRecordSink() {
    Close(std::chrono::milliseconds(0));
}

std::string DatabaseRecordSink::Failure(const std::string& reason) const {
    if (!address_.Invalid().empty()) {
        return "cannot record in a database: the connection string cannot be read (" + reason + ")";
    }
    return "cannot record in the " + address_.Server() + ": " + reason;
}

std::optional<std::string> DatabaseRecordSink::Open() {
    if (auto failed = spool_.Open(spoolPath_)) {
        return failed;
    }
    for (std::string& skipped : spool_.TakeSkipped()) {
        notes_.push_back(std::move(skipped));
    }
    kept_ = spool_.Size();

    std::string reason;
    DatabaseSession::Reach reach = DatabaseSession::Connect(address_, session_, reason, &cancel_);
    if (reach == DatabaseSession::Reach::Connected) {
        bool lost = false;
        if (auto refused = UnitTable::Prepare(*session_, lost)) {
            if (!lost) {
                return Failure(*refused);
            }
            reason = *refused;
            session_.reset();
            reach = DatabaseSession::Reach::Away;
        }
    }
    if (reach == DatabaseSession::Reach::Refused) {
        return Failure(reason);
    }
    if (reach == DatabaseSession::Reach::Away) {
        away_ = true;
        lastProblem_ = reason;
        retryAt_ = std::chrono::steady_clock::now() + kRetryEvery;
        notes_.push_back("record: the " + address_.Server() + " does not answer (" + reason +
                         "); each unit waits in the spool " + spool_.Path() + " until it does");
    } else if (kept_ > 0) {
        notes_.push_back("record: " + Units(kept_) + " of an earlier run wait in the spool " +
                         spool_.Path() + "; sending them to the database");
    }
    sender_ = std::thread([this] { Send(); });
    return std::nullopt;
}

std::optional<std::string> DatabaseRecordSink::Keep(const UnitRecord& unit) {
    SpooledUnit spooled;
    try {
        spooled = SpooledUnit{NewUnitId(), unit};
    } catch (const std::exception& error) {
        return error.what();
    }
    std::unique_lock lock(mutex_);
    if (auto failed = spool_.Add(spooled)) {
        return failed;
    }
    ++kept_;
    changed_.notify_all();
    return std::nullopt;
}

int DatabaseRecordSink::Waiting() const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(spool_.Size());
}

std::string DatabaseRecordSink::Where() const {
    return "the " + address_.Server() + " (through the spool " + spool_.Path() + ")";
}

std::vector<std::string> DatabaseRecordSink::TakeNotes() {
    const std::lock_guard lock(mutex_);
    return std::exchange(notes_, {});
}

void DatabaseRecordSink::Say(const std::string& text) {
    notes_.push_back(text);
}

void DatabaseRecordSink::Close(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(mutex_);
        closing_ = true;
        changed_.notify_all();
        // The last units of a station that is answered go before it ends; a backlog stays for
        // the next start rather than holding the operator.
        if (spool_.Size() <= kUnitsPerTransaction) {
            changed_.wait_for(lock, limit, [this] { return spool_.Size() == 0 || away_; });
        }
        stopped_ = true;
        changed_.notify_all();
    }
    // An exchange in progress ends now, not when the server answers.
    cancel_.Raise();
    if (sender_.joinable()) {
        sender_.join();
    }
}

bool DatabaseRecordSink::Reconnect(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::string reason;
    std::unique_ptr<DatabaseSession> session;
    DatabaseSession::Reach reach = DatabaseSession::Connect(address_, session, reason, &cancel_);
    if (reach == DatabaseSession::Reach::Connected) {
        bool lost = false;
        if (auto refused = UnitTable::Prepare(*session, lost)) {
            reason = *refused;
            reach = DatabaseSession::Reach::Refused;
        }
    }
    lock.lock();
    if (reach == DatabaseSession::Reach::Connected) {
        session_ = std::move(session);
        return true;
    }
    if (reason != lastProblem_ || !away_) {
        Say("record: the " + address_.Server() +
            (reach == DatabaseSession::Reach::Away ? " does not answer ("
                                                   : " refuses the units (") +
            reason + "); they wait in the spool " + spool_.Path() + ", trying again every " +
            std::to_string(kRetryEvery.count()) + " s");
        lastProblem_ = reason;
    }
    away_ = true;
    return false;
}

void DatabaseRecordSink::Send() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        if (spool_.Size() == 0) {
            changed_.wait(lock);
            continue;
        }
        if (!session_) {
            if (std::chrono::steady_clock::now() < retryAt_) {
                changed_.wait_until(lock, retryAt_);
                continue;
            }
            if (!Reconnect(lock)) {
                retryAt_ = std::chrono::steady_clock::now() + kRetryEvery;
                changed_.notify_all();
                continue;
            }
            if (away_) {
                Say("record: the " + address_.Server() + " answers again; sending the " +
                    Units(spool_.Size()) + " waiting");
                away_ = false;
                lastProblem_.clear();
            }
        }
        const std::vector<SpooledUnit> batch = spool_.Oldest(kUnitsPerTransaction);
        lock.unlock();
        const DatabaseSession::Reply reply = UnitTable::Insert(*session_, batch);
        lock.lock();
        if (!reply.ok && stopped_) {
            break;  // cut short by the station's end: the units stay in the spool
        }
        if (reply.ok) {
            if (auto failed = spool_.DropOldest(batch.size())) {
                Say("record: " + *failed +
                    "; the units sent stay in the file and are sent "
                    "again to no effect");
            }
            sent_ += batch.size();
            changed_.notify_all();
            continue;
        }
        session_.reset();
        if (!away_ || reply.error != lastProblem_) {
            Say("record: the " + address_.Server() +
                (reply.lost ? " went away (" : " refused a unit (") + reply.error +
                "); the units wait in the spool " + spool_.Path() + ", trying again every " +
                std::to_string(kRetryEvery.count()) + " s");
            lastProblem_ = reply.error;
        }
        away_ = true;
        retryAt_ = std::chrono::steady_clock::now() + kRetryEvery;
        changed_.notify_all();
    }
}

}  // namespace quillmar
