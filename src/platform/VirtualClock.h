#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "platform/Clock.h"

namespace quillmar {

// A clock for tests and simulations: time moves only when someone sleeps, busy-waits or calls
// Advance, one millisecond at a time, and every step runs the registered observers. Simulated
// devices hook in there to act "while" the tool waits, so a 10 s time-out costs no real time.
//
// Any thread may use it. Threads that sleep on it side by side move the one time in turn, each
// by its own sleeps; a thread that must not see time pass under it while another one sleeps (a
// unit of a station, writing a device whose bootloader counts the gaps between reports) runs
// on a Lane of its own. A thread in WaitUntilMs moves no time: it waits, in real time, until
// others have moved the time to its deadline, or for its wakeup.
class VirtualClock : public Clock {
public:
    using Observer = std::function<void(std::uint64_t nowMs)>;

    explicit VirtualClock(std::uint64_t startMs = 0) : now_(startMs) {}

    // The calling thread's time: its lane's while it runs on one.
    std::uint64_t NowMs() const override;
    // The clock's own time, whatever lane the calling thread runs on: the time every thread
    // without a lane sees, and the furthest any lane has pulled it.
    std::uint64_t SharedNowMs() const { return now_.load(); }
    void SleepMs(std::uint32_t ms) override;
    void BusyWaitOneMs() override { SleepMs(1); }
    // On a lane, the wait passes the lane's time to the deadline at once, unless the wakeup was
    // raised before.
    bool WaitUntilMs(std::uint64_t deadlineMs, Wakeup& wakeup) override;

    // Moves time forward by `ms`, running the observers after each millisecond.
    void Advance(std::uint64_t ms);

    // Registers an observer; the returned id removes it again. Observers may add or remove
    // observers (also themselves) while they run. They run one at a time, on the thread that
    // moves the time.
    int AddObserver(Observer observer);
    void RemoveObserver(int id);

    // Waits in real time, at most `limit`, until `threads` threads wait in WaitUntilMs for a
    // time still to come: whatever they had to do at the time reached so far is done. False
    // when the limit passed first.
    bool AwaitWaiting(std::size_t threads, std::chrono::milliseconds limit);

    // While a Lane lives, the thread that made it keeps a time of its own on this clock: it
    // starts at the clock's time, moves only with this thread's own sleeps and busy waits, and
    // pulls the clock's time along (never back), running the observers and ending the waits
    // that come due. So each of several threads side by side sees exactly its own waits pass,
    // as it would alone, while the others still see time go on.
    class Lane {
    public:
        explicit Lane(VirtualClock& clock);
        ~Lane();
        Lane(const Lane&) = delete;
        Lane& operator=(const Lane&) = delete;

    private:
        friend class VirtualClock;
        VirtualClock& clock_;
        std::uint64_t now_;
        Lane* outer_;
    };

private:
    Lane* OwnLane() const;
    // Moves the time up to `targetMs` (nothing when it is there already).
    void AdvanceTo(std::uint64_t targetMs);
    // Ends the waits whose deadline the time has reached.
    void RecheckWaiters();
    std::size_t WaitingForLater() const;

    std::atomic<std::uint64_t> now_;
    // One mover of the time at a time; an observer may move it further.
    std::recursive_mutex moving_;
    mutable std::mutex mutex_;  // guards what follows
    std::condition_variable waitingChanged_;
    int nextId_ = 1;
    std::map<int, Observer> observers_;
    std::map<Wakeup*, std::uint64_t> waiters_;  // deadline of each thread in WaitUntilMs
};

}  // namespace quillmar
