#include "platform/SocketWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quillmar {

CancelSignal::CancelSignal() : watched_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (watched_ < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make an event descriptor");
    }
    raiser_ = watched_;
}

CancelSignal::~CancelSignal() {
    ::close(static_cast<int>(watched_));
}

void CancelSignal::Raise() {
    const std::uint64_t one = 1;
    // Only a counter at its maximum refuses a write, and then it is raised already.
    [[maybe_unused]] const auto written = ::write(static_cast<int>(raiser_), &one, sizeof one);
}

bool CancelSignal::Raised() const {
    pollfd entry{static_cast<int>(watched_), POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

SocketWait WaitForSocket(int socket, int events, std::chrono::milliseconds timeout,
                         const CancelSignal* cancel) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const short wanted = static_cast<short>(((events & kSocketReadable) != 0 ? POLLIN : 0) |
                                            ((events & kSocketWritable) != 0 ? POLLOUT : 0));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entries[2] = {
            {socket, wanted, 0},
            {cancel != nullptr ? static_cast<int>(cancel->Handle()) : -1, POLLIN, 0}};
        const int ready = ::poll(entries, 2, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0 && entries[1].revents != 0) {
            return SocketWait::Cancelled;
        }
        if (ready > 0) {
            return SocketWait::Ready;
        }
        if (ready == 0) {
            return SocketWait::TimedOut;
        }
        if (errno != EINTR) {
            return SocketWait::Failed;
        }
    }
}

}  // namespace quillmar
