/*
 * Turns a deadline into a wait; one already passed gives 0, not a wrapped unsigned difference.
 */
#include "platform/Clock.h"

#include "platform/Wakeup.h"

namespace quillmar {

bool Clock::WaitUntilMs(std::uint64_t deadlineMs, Wakeup& wakeup) {
    const std::uint64_t now = NowMs();
    return wakeup.WaitFor(std::chrono::milliseconds(deadlineMs > now ? deadlineMs - now : 0));
}

}  // namespace quillmar
