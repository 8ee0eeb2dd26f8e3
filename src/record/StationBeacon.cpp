#include "record/StationBeacon.h"

#include <utility>

namespace quillmar {

StationBeacon::StationBeacon(std::string uri, StationRow row)
    : address_(std::move(uri)), row_(std::move(row)) {
    thread_ = std::thread([this] { Run(); });
}

StationBeacon::~StationBeacon() {
    Close(std::chrono::milliseconds(0));
}

void StationBeacon::Set(StationMode mode) {
    const std::lock_guard lock(mutex_);
    if (row_.state != mode) {
        row_.state = mode;
        ++changes_;
        changed_.notify_all();
    }
}

void StationBeacon::Close(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return written_ == changes_; });
        stopping_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void StationBeacon::Run() {
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<DatabaseSession> session;
    auto beatAt = Clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const bool change = written_ != changes_;
        if (!change && Clock::now() < beatAt) {
            changed_.wait_until(lock, beatAt);
            continue;
        }
        const StationRow row = row_;
        const std::uint64_t changes = changes_;
        lock.unlock();
        bool ok = false;
        if (!session) {
            std::string reason;
            bool lost = false;
            if (DatabaseSession::Connect(address_, session, reason) !=
                    DatabaseSession::Reach::Connected ||
                StationTable::Prepare(*session, lost)) {
                session.reset();
            }
        }
        if (session) {
            ok = StationTable::Write(*session, row, !change).ok;
            if (!ok) {
                session.reset();
            }
        }
        lock.lock();
        if (ok) {
            written_ = changes;
            beatAt = Clock::now() + kBeatEvery;
            changed_.notify_all();
        } else {
            // A change not written is written with the next attempt.
            beatAt = Clock::now() + kRetryEvery;
            if (change) {
                changed_.wait_until(lock, beatAt, [this] { return stopping_; });
            }
        }
    }
}

}  // namespace quillmar
