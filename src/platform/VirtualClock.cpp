#include "platform/VirtualClock.h"

#include <utility>
#include <vector>

namespace quillmar {

void VirtualClock::Advance(std::uint64_t ms) {
    for (std::uint64_t step = 0; step < ms; ++step) {
        ++now_;
        // A snapshot of the ids, so that observers can change the set while they run.
        std::vector<int> ids;
        ids.reserve(observers_.size());
        for (const auto& [id, observer] : observers_) {
            ids.push_back(id);
        }
        for (int id : ids) {
            const auto found = observers_.find(id);
            if (found != observers_.end()) {
                Observer observer = found->second;  // may remove itself while running
                observer(now_);
            }
        }
    }
}

int VirtualClock::AddObserver(Observer observer) {
    const int id = nextId_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void VirtualClock::RemoveObserver(int id) {
    observers_.erase(id);
}

}  // namespace quillmar
