/*
 * Plays pass and fail sounds on a worker thread fed by a queue. Callers add a sound and wake the
 * worker, which takes out one at a time; the mutex guards the queue and the ending flag.
 */
#include "production/ResultTones.h"

#include <algorithm>

namespace quillmar {

// The thread is declared as the last member, so the queue, mutex and condition exist before it
// starts.
ResultTones::ResultTones(Tone& tone) : tone_(tone), player_([this] { Play(); }) {}

ResultTones::~ResultTones() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    player_.join();
}

void ResultTones::Passed() {
    Queue(Sound::Pass);
}

void ResultTones::Failed() {
    Queue(Sound::Fail);
}

void ResultTones::Silence() {
    const std::lock_guard lock(mutex_);
    waiting_.clear();
}

void ResultTones::Queue(Sound sound) {
    {
        const std::lock_guard lock(mutex_);
        // At most one pass and one fail can wait; a sound being played has already left the queue.
        if (std::find(waiting_.begin(), waiting_.end(), sound) != waiting_.end()) {
            return;
        }
        waiting_.push_back(sound);
    }
    changed_.notify_all();
}

void ResultTones::Play() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        // Ending counts only once the queue is empty.
        if (waiting_.empty()) {
            return;
        }
        const Sound sound = waiting_.front();
        waiting_.pop_front();
        // Played without the lock, so that callers never wait for a tone to end.
        lock.unlock();
        if (sound == Sound::Pass) {
            // The tool's success beep, the one of a completed serial number.
            tone_.Play(2500, 1000);
        } else {
            // The failure alarm of the window's status display.
            tone_.Play(532, 32);
            tone_.Play(987, 128);
        }
        lock.lock();
    }
}

}  // namespace quillmar
