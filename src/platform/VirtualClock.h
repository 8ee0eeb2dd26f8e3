#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/Clock.h"

namespace quillmar {

// A clock for tests and simulations: time moves only when someone sleeps or busy-waits, one
// millisecond at a time, and every step runs the registered observers. Simulated devices hook in
// there to act "while" the tool waits, so a 10 s time-out costs no real time.
class VirtualClock : public Clock {
public:
    using Observer = std::function<void(std::uint64_t nowMs)>;

    explicit VirtualClock(std::uint64_t startMs = 0) : now_(startMs) {}

    std::uint64_t NowMs() const override { return now_; }
    void SleepMs(std::uint32_t ms) override { Advance(ms); }
    void BusyWaitOneMs() override { Advance(1); }

    // Moves time forward by `ms`, running the observers after each millisecond.
    void Advance(std::uint64_t ms);

    // Registers an observer; the returned id removes it again. Observers may add or remove
    // observers (also themselves) while they run.
    int AddObserver(Observer observer);
    void RemoveObserver(int id);

private:
    std::uint64_t now_;
    int nextId_ = 1;
    std::map<int, Observer> observers_;
};

}  // namespace quillmar
