#include "record/CancelSignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace quillmar {

CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make an event descriptor");
    }
}

CancelSignal::~CancelSignal() {
    ::close(fd_);
}

void CancelSignal::Raise() {
    const std::uint64_t one = 1;
    // Only a counter at its maximum refuses a write, and then it is raised already.
    [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
}

bool CancelSignal::Raised() const {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

}  // namespace quillmar
