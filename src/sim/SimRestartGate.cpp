#include "sim/SimRestartGate.h"

#include <algorithm>

namespace quillmar::sim {

void SimRestartGate::Arrive(std::size_t index, std::function<void(std::size_t)> comeBack,
                            SimTimeline& timeline, std::uint64_t nowMs) {
    std::vector<Waiting> everyone;
    {
        const std::lock_guard lock(mutex_);
        // The place it had before any device of this round left: every one that left from a
        // place at or before it moved it down by one.
        std::sort(waiting_.begin(), waiting_.end(),
                  [](const Waiting& a, const Waiting& b) { return a.index < b.index; });
        for (const Waiting& waiting : waiting_) {
            if (waiting.index <= index) {
                ++index;
            }
        }
        const int ticket = nextTicket_++;
        waiting_.push_back(Waiting{index, std::move(comeBack), ticket});
        if (waiting_.size() < devices_) {
            // Alone after all, if the others do not come within the limit: back where it was.
            timeline.At(nowMs + static_cast<std::uint64_t>(limit_.count()), [this, ticket] {
                std::function<void(std::size_t)> back;
                std::size_t at = 0;
                {
                    const std::lock_guard held(mutex_);
                    const auto mine = std::find_if(
                        waiting_.begin(), waiting_.end(),
                        [ticket](const Waiting& waiting) { return waiting.ticket == ticket; });
                    if (mine == waiting_.end()) {
                        return;  // came back with the others
                    }
                    back = std::move(mine->comeBack);
                    at = mine->index;
                    waiting_.erase(mine);
                }
                back(at);
            });
            return;
        }
        everyone.swap(waiting_);
        ++swappedRounds_;
    }
    // Every device has left: each takes the next one's place, the lowest place filled first so
    // that the places are the ones they were.
    std::sort(everyone.begin(), everyone.end(),
              [](const Waiting& a, const Waiting& b) { return a.index < b.index; });
    const std::size_t count = everyone.size();
    for (std::size_t place = 0; place < count; ++place) {
        everyone[(place + 1) % count].comeBack(everyone[place].index);
    }
}

int SimRestartGate::SwappedRounds() const {
    const std::lock_guard lock(mutex_);
    return swappedRounds_;
}

}  // namespace quillmar::sim
