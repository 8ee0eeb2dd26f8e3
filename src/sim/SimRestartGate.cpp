#include "sim/SimRestartGate.h"

#include <algorithm>

namespace quillmar::sim {

void SimRestartGate::Arrive(std::size_t index, std::function<void(std::size_t)> comeBack) {
    std::unique_lock lock(mutex_);
    const int round = round_;
    // The place it had before any device of this round left: every one that left from a
    // place at or before it moved it down by one.
    std::sort(waiting_.begin(), waiting_.end(),
              [](const Waiting& a, const Waiting& b) { return a.index < b.index; });
    for (const Waiting& waiting : waiting_) {
        if (waiting.index <= index) {
            ++index;
        }
    }
    waiting_.push_back(Waiting{index, std::move(comeBack)});
    if (waiting_.size() < devices_) {
        const bool everyone =
            changed_.wait_for(lock, limit_, [this, round] { return round_ != round; });
        if (everyone) {
            return;
        }
        // Alone after all: back where it was, and out of the round.
        const auto mine =
            std::find_if(waiting_.begin(), waiting_.end(),
                         [index](const Waiting& waiting) { return waiting.index == index; });
        std::function<void(std::size_t)> back = std::move(mine->comeBack);
        waiting_.erase(mine);
        back(index);
        return;
    }
    // Every device has left: each takes the next one's place, the lowest place filled first so
    // that the places are the ones they were.
    std::sort(waiting_.begin(), waiting_.end(),
              [](const Waiting& a, const Waiting& b) { return a.index < b.index; });
    const std::size_t count = waiting_.size();
    for (std::size_t place = 0; place < count; ++place) {
        waiting_[(place + 1) % count].comeBack(waiting_[place].index);
    }
    waiting_.clear();
    ++round_;
    ++swappedRounds_;
    changed_.notify_all();
}

int SimRestartGate::SwappedRounds() const {
    const std::lock_guard lock(mutex_);
    return swappedRounds_;
}

}  // namespace quillmar::sim
