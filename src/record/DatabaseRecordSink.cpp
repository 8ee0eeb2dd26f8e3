#include "record/DatabaseRecordSink.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "production/RecordValues.h"
#include "record/UnitId.h"
#include "record/UnitTable.h"

namespace quillmar {
namespace {

std::string Units(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " unit" : " units");
}

std::string Duration(double seconds) {
    const auto whole = static_cast<long long>(std::ceil(seconds));
    if (whole < 60) {
        return std::to_string(std::max(1LL, whole)) + " s";
    }
    const long long minutes = (whole + 59) / 60;
    if (minutes < 60) {
        return std::to_string(minutes) + " min";
    }
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

std::string UnitName(const SpooledUnit& unit) {
    return unit.id + " (S/N " + (unit.record.serial.empty() ? "none" : unit.record.serial) + ")";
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
    if (spool_.Refused() > 0) {
        notes_.push_back(SetAsideNote());
    }
    if (const std::uint64_t count = spool_.Unreadable(); count > 0) {
        notes_.push_back(
            "record: " + std::to_string(count) +
            (count == 1 ? " spool line that is no unit is" : " spool lines that are no unit are") +
            " kept in " + spool_.UnreadablePath() + " (correct " + (count == 1 ? "it" : "them") +
            " there, then quillmar-cli record resend " + spool_.Path() + ")");
    }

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
    const std::uint64_t waiting = spool_.Waiting();
    if (reach == DatabaseSession::Reach::Away) {
        away_ = true;
        lastProblem_ = reason;
        retryAt_ = std::chrono::steady_clock::now() + kRetryEvery;
        notes_.push_back("record: the " + address_.Server() + " does not answer (" + reason +
                         "); each unit waits in the spool " + spool_.Path() + " until it does");
    } else if (waiting > 0) {
        notes_.push_back("record: " + Units(waiting) + " of an earlier run " +
                         (waiting == 1 ? "waits" : "wait") + " in the spool " + spool_.Path() +
                         "; sending them to the database while the station works");
    }
    backlogToSay_ = waiting > kMostBatch;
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
    const std::lock_guard lock(mutex_);
    if (auto failed = spool_.Add(spooled)) {
        return failed;
    }
    changed_.notify_all();
    return std::nullopt;
}

void DatabaseRecordSink::KeepStationRow(StationRow row) {
    const std::lock_guard lock(mutex_);
    stationRow_ = std::move(row);
    ++stationChanges_;
    changed_.notify_all();
}

void DatabaseRecordSink::SetStationState(StationMode mode) {
    const std::lock_guard lock(mutex_);
    if (stationRow_ && stationRow_->state != mode) {
        stationRow_->state = mode;
        ++stationChanges_;
        changed_.notify_all();
    }
}

bool DatabaseRecordSink::StationRowWaits() const {
    return stationRow_ && stationWritten_ != stationChanges_;
}

std::chrono::steady_clock::time_point DatabaseRecordSink::StationRowDue() const {
    if (!stationRow_) {
        return std::chrono::steady_clock::time_point::max();
    }
    const auto due = StationRowWaits() ? stationRetryAt_ : beatAt_;
    return session_ ? due : std::max(due, retryAt_);
}

void DatabaseRecordSink::WriteStationRow(std::unique_lock<std::mutex>& lock) {
    const StationRow row = *stationRow_;
    const std::uint64_t changes = stationChanges_;
    const bool beat = stationWritten_ == changes;
    const bool prepare = !stationTableReady_;
    lock.unlock();
    bool lost = false;
    std::optional<std::string> refused;
    if (prepare) {
        refused = StationTable::Prepare(*session_, lost);
    }
    DatabaseSession::Reply reply;
    if (!refused) {
        reply = StationTable::Write(*session_, row, beat);
        lost = reply.lost;
    }
    lock.lock();
    if (!refused && reply.ok) {
        stationTableReady_ = true;
        stationWritten_ = changes;
        beatAt_ = std::chrono::steady_clock::now() + kBeatEvery;
        stationRetryAt_ = {};
        stationProblem_.clear();
        changed_.notify_all();
        return;
    }
    if (stopped_) {
        return;
    }
    const std::string reason = refused ? *refused : reply.error;
    if (lost) {
        session_.reset();
        Trouble("record: the " + address_.Server() + " went away (" + reason +
                    "); the units wait in the spool " + spool_.Path() + ", trying again every " +
                    std::to_string(kRetryEvery.count()) + " s",
                reason);
        return;
    }
    // A row the server does not take holds up no unit: it is tried again at the next beat, and
    // the line's boards meanwhile know the station by its units alone.
    stationRetryAt_ = std::chrono::steady_clock::now() + kBeatEvery;
    if (reason != stationProblem_) {
        stationProblem_ = reason;
        Say("record: the station's row in " + std::string(StationTable::kName) +
            " cannot be written (" + reason + "); trying again every " +
            std::to_string(kBeatEvery.count()) + " s, while the units go on");
    }
}

void DatabaseRecordSink::SayAnswersAgain() {
    if (!away_) {
        return;
    }
    const std::uint64_t waiting = spool_.Waiting();
    Say("record: the " + address_.Server() + " answers again" +
        (waiting > 0 ? "; sending the " + Units(waiting) + " waiting" : std::string()));
    away_ = false;
    lastProblem_.clear();
}

int DatabaseRecordSink::Waiting() const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(spool_.Waiting() + spool_.Refused());
}

std::string DatabaseRecordSink::Where() const {
    return "the " + address_.Server() + " (through the spool " + spool_.Path() + ")";
}

std::vector<std::string> DatabaseRecordSink::TakeNotes() {
    const std::lock_guard lock(mutex_);
    return std::exchange(notes_, {});
}

std::string DatabaseRecordSink::SetAsideNote() const {
    const std::uint64_t count = spool_.Refused();
    return "record: " + Units(count) + " set aside " + (count == 1 ? "waits" : "wait") + " in " +
           spool_.RefusedPath() + " (correct " + (count == 1 ? "it" : "them") +
           " there, then quillmar-cli record resend " + spool_.Path() + ")";
}

void DatabaseRecordSink::Say(const std::string& text) {
    // Callers on the sending thread already hold the mutex; taking it here would deadlock.
    notes_.push_back(text);
}

void DatabaseRecordSink::Close(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(mutex_);
        if (stopped_) {
            return;
        }
        // The last units go before the station ends while the server takes them, up to
        // `limit`: a backlog larger than a round trip carries stays for the next start, and so
        // do units the server has stopped taking, rather than holding the operator.
        const auto now = std::chrono::steady_clock::now();
        const auto until = now + limit;
        auto progressAt = now;
        std::uint64_t waiting = spool_.Waiting();
        if (waiting <= std::max(kFirstBatch, batchUnits_)) {
            while (waiting > 0 && !away_ && std::chrono::steady_clock::now() < until &&
                   std::chrono::steady_clock::now() - progressAt < kStalled) {
                changed_.wait_for(lock, std::chrono::milliseconds(100));
                if (spool_.Waiting() < waiting) {
                    waiting = spool_.Waiting();
                    progressAt = std::chrono::steady_clock::now();
                }
            }
        }
        // And the station's last state, which the server gets while it answers.
        while (StationRowWaits() && stationProblem_.empty() && !away_ &&
               std::chrono::steady_clock::now() < until &&
               std::chrono::steady_clock::now() - progressAt < kStalled) {
            changed_.wait_for(lock, std::chrono::milliseconds(100));
        }
        stopped_ = true;
        changed_.notify_all();
    }
    // An exchange in progress ends now, not when the server answers.
    cancel_.Raise();
    if (sender_.joinable()) {
        sender_.join();
    }
    const std::lock_guard lock(mutex_);
    if (const std::uint64_t waiting = spool_.Waiting(); waiting > 0) {
        Say("record: " + std::to_string(waiting) + (waiting == 1 ? " unit stays" : " units stay") +
            " in the spool; the next station started with it sends them");
    }
    if (spool_.Refused() > 0) {
        Say(SetAsideNote());
    }
}

void DatabaseRecordSink::Trouble(const std::string& text, const std::string& problem) {
    if (problem != lastProblem_ || !away_) {
        Say(text);
        lastProblem_ = problem;
    }
    away_ = true;
    retryAt_ = std::chrono::steady_clock::now() + kRetryEvery;
    changed_.notify_all();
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
        stationTableReady_ = false;
        return true;
    }
    if (!stopped_) {
        Trouble("record: the " + address_.Server() +
                    (reach == DatabaseSession::Reach::Away ? " does not answer ("
                                                           : " refuses the units (") +
                    reason + "); they wait in the spool " + spool_.Path() +
                    ", trying again every " + std::to_string(kRetryEvery.count()) + " s",
                reason);
    }
    return false;
}

void DatabaseRecordSink::DoneUpTo(std::size_t index) {
    for (; done_ < index; ++done_) {
        spool_.Done(batch_[done_]);
    }
}

bool DatabaseRecordSink::MarkSpool() {
    if (auto failed = spool_.Mark()) {
        Trouble("record: " + *failed + "; the units sent are sent again to no effect", *failed);
        return false;
    }
    return true;
}

bool DatabaseRecordSink::SetAside(std::size_t index, const std::string& reason,
                                  bool byTheDatabase) {
    const SpoolEntry& entry = batch_[index];
    if (auto failed = spool_.SetAside(entry, reason)) {
        Trouble("record: " + *failed + "; the spool keeps its line " + std::to_string(entry.line) +
                    " and the units after it until it can",
                *failed);
        return false;
    }
    const std::string resend =
        " (correct it there, then quillmar-cli record resend " + spool_.Path() + ")";
    if (!entry.unit) {
        Say("record: the spool " + spool_.Path() + ": line " + std::to_string(entry.line) +
            " is not a unit (" + reason + "); it is kept as it was in " + spool_.UnreadablePath() +
            resend);
    } else if (byTheDatabase) {
        Say("record: the " + address_.Server() + " refused the unit " + UnitName(*entry.unit) +
            " (" + reason + "); it is set aside in " + spool_.RefusedPath() + resend);
    } else {
        Say("record: the unit " + UnitName(*entry.unit) + " in the spool cannot go to the " +
            "database: " + reason + "; it is set aside in " + spool_.RefusedPath() + resend);
    }
    DoneUpTo(index + 1);
    return MarkSpool();
}

DatabaseRecordSink::Sent DatabaseRecordSink::SendUnits(std::unique_lock<std::mutex>& lock,
                                                       std::size_t from, std::size_t to) {
    std::vector<SpooledUnit> units;
    units.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        units.push_back(*batch_[i].unit);
    }
    lock.unlock();
    const DatabaseSession::Reply reply = UnitTable::Insert(*session_, units);
    lock.lock();
    if (reply.ok) {
        return Sent::Ok;
    }
    if (stopped_) {
        return Sent::Stopped;  // cut short by the station's end: the units stay in the spool
    }
    if (!reply.RefusedAValue()) {
        session_.reset();
        Trouble("record: the " + address_.Server() +
                    (reply.lost ? " went away (" : " refuses the units (") + reply.error +
                    "); they wait in the spool " + spool_.Path() + ", trying again every " +
                    std::to_string(kRetryEvery.count()) + " s",
                reply.error);
        return Sent::Failed;
    }
    // One of them, or more, has a value the database will not take: halves until it is found,
    // so that the others go in.
    if (to - from == 1) {
        return SetAside(from, reply.error, true) ? Sent::Ok : Sent::Failed;
    }
    const std::size_t middle = from + (to - from) / 2;
    const Sent first = SendUnits(lock, from, middle);
    return first != Sent::Ok ? first : SendUnits(lock, middle, to);
}

void DatabaseRecordSink::SayBacklog(std::size_t sent) {
    if (!backlogToSay_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!backlogSince_) {
        backlogSince_ = now;
        backlogSent_ = 0;
        return;  // the first round trip carries the connection's start; the rate counts after
    }
    backlogSent_ += sent;
    const double seconds = std::chrono::duration<double>(now - *backlogSince_).count();
    if (seconds < 2 || backlogSent_ == 0) {
        return;
    }
    backlogToSay_ = false;
    const double rate = static_cast<double>(backlogSent_) / seconds;
    // Two figures are all a rate measured over a few seconds tells.
    const double scale = std::pow(10.0, std::max(0.0, std::floor(std::log10(rate)) - 1));
    Say("record: the units waiting go to the database at about " +
        std::to_string(static_cast<long long>(std::round(rate / scale) * scale)) +
        " a second: about " + Duration(static_cast<double>(spool_.Waiting()) / rate) + " for the " +
        Units(spool_.Waiting()) + " left");
}

void DatabaseRecordSink::Send() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        // The station's row goes between two round trips of units.
        if (const auto due = StationRowDue(); std::chrono::steady_clock::now() >= due) {
            if (!session_) {
                if (Reconnect(lock)) {
                    SayAnswersAgain();
                }
                continue;
            }
            WriteStationRow(lock);
            continue;
        }
        if (done_ == batch_.size()) {
            batch_.clear();
            done_ = 0;
            const std::uint64_t upTo = spool_.End();
            if (spool_.ReadAll()) {
                if (const auto due = StationRowDue();
                    due == std::chrono::steady_clock::time_point::max()) {
                    changed_.wait(lock);
                } else {
                    changed_.wait_until(lock, due);
                }
                continue;
            }
            lock.unlock();
            std::vector<SpoolEntry> read;
            const std::optional<std::string> failed =
                spool_.ReadNext(upTo, batchUnits_, kBatchBytes, read);
            lock.lock();
            batch_ = std::move(read);
            if (failed) {
                Trouble("record: " + *failed + "; trying again every " +
                            std::to_string(kRetryEvery.count()) + " s",
                        *failed);
            }
            if (batch_.empty()) {
                MarkSpool();  // marks alone were read: the file may start again
                changed_.notify_all();
                if (failed) {
                    changed_.wait_until(lock, retryAt_);
                }
                continue;
            }
        }
        // What cannot go to the database goes aside first, in its place among the units.
        const SpoolEntry& next = batch_[done_];
        if (!next.unit) {
            if (!SetAside(done_, next.problem, false)) {
                changed_.wait_until(lock, retryAt_);
            }
            changed_.notify_all();
            continue;
        }
        if (const auto problem = UnitValueProblem(next.unit->record)) {
            if (!SetAside(done_, *problem, false)) {
                changed_.wait_until(lock, retryAt_);
            }
            changed_.notify_all();
            continue;
        }
        if (!session_) {
            if (std::chrono::steady_clock::now() < retryAt_) {
                changed_.wait_until(lock, retryAt_);
                continue;
            }
            if (Reconnect(lock)) {
                SayAnswersAgain();
            }
            continue;
        }
        // The units that follow, up to the next line that cannot go, in one round trip.
        std::size_t end = done_ + 1;
        while (end < batch_.size() && batch_[end].unit &&
               !UnitValueProblem(batch_[end].unit->record)) {
            ++end;
        }
        const auto started = std::chrono::steady_clock::now();
        const Sent sent = SendUnits(lock, done_, end);
        if (sent == Sent::Failed) {
            changed_.wait_until(lock, retryAt_);
        }
        if (sent != Sent::Ok) {
            continue;
        }
        const std::size_t count = end - done_;
        DoneUpTo(end);
        MarkSpool();
        if (away_) {
            Say("record: the " + address_.Server() + " takes the units again");
            away_ = false;
            lastProblem_.clear();
        }
        // As many units as fit in about kBatchTime the next time.
        const auto took = std::chrono::steady_clock::now() - started;
        if (count >= batchUnits_ && took < kBatchTime / 2) {
            batchUnits_ = std::min(kMostBatch, batchUnits_ * 2);
        } else if (took > kBatchTime * 2) {
            batchUnits_ = std::max(kLeastBatch, batchUnits_ / 2);
        }
        SayBacklog(count);
        changed_.notify_all();
    }
}

}  // namespace quillmar
