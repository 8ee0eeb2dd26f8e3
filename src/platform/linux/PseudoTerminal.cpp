/*
 * Makes a pseudo-terminal pair and plays the device end of a serial line: another program opens
 * path_ as its port, while Receive and Send exchange bytes with it through the controller side.
 * The constructor also opens the terminal side and keeps it open in terminalHold_. The controller
 * does not block, so waiting is done with poll.
 */
#include "platform/PseudoTerminal.h"

// termios2 comes from the kernel's headers, which clash with the C library's <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quillmar {
namespace {

// Until the far end sets its own, the line passes bytes untouched and echoes nothing.
void MakeRaw(int fd) {
    termios2 line{};
    if (::ioctl(fd, TCGETS2, &line) != 0) {
        return;
    }
    line.c_iflag = 0;
    line.c_oflag = 0;
    line.c_lflag = 0;
    // Eight data bits without parity, with the receiver on; the other control flags stay as they
    // were.
    line.c_cflag = (line.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8 | CREAD;
    ::ioctl(fd, TCSETS2, &line);
}

}  // namespace

PseudoTerminal::PseudoTerminal()
    : controller_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) {
    if (controller_ < 0 || ::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0) {
        // errno is saved before Close can change it. Close must be called here because a
        // constructor that throws does not get its destructor run.
        const int number = errno;
        Close();
        throw std::system_error(number, std::generic_category(), "cannot make a pseudo-terminal");
    }
    char name[128] = {};
    if (::ptsname_r(controller_, name, sizeof name) != 0) {
        const int number = errno;
        Close();
        throw std::system_error(number, std::generic_category(), "cannot name a pseudo-terminal");
    }
    path_ = name;
    // While this descriptor is open, the far program can close and reopen the port without the
    // controller seeing a hang-up, which Linux reports as EIO on read.
    terminalHold_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminalHold_ >= 0) {
        MakeRaw(terminalHold_);
    }
}

PseudoTerminal::~PseudoTerminal() {
    Close();
}

void PseudoTerminal::Close() {
    for (int* fd : {&terminalHold_, &controller_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

// Returns at most 512 bytes per call; more stay queued for the next one. A time-out, an
// interrupted wait and a failed read all give an empty result.
std::vector<std::uint8_t> PseudoTerminal::Receive(int timeoutMs) {
    pollfd entry{controller_, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0 || (entry.revents & POLLIN) == 0) {
        return {};
    }
    std::vector<std::uint8_t> bytes(512);
    const ssize_t count = ::read(controller_, bytes.data(), bytes.size());
    bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return bytes;
}

// Blocks until all bytes are written, keepGoing turns false or a write fails for good. When the
// queue is full it waits 1 ms at a time, so a cleared keepGoing is noticed soon.
void PseudoTerminal::Send(std::span<const std::uint8_t> bytes, const std::atomic<bool>& keepGoing) {
    std::size_t sent = 0;
    while (sent < bytes.size() && keepGoing) {
        const ssize_t count = ::write(controller_, bytes.data() + sent, bytes.size() - sent);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd entry{controller_, POLLOUT, 0};
            ::poll(&entry, 1, 1);
        } else {
            return;
        }
    }
}

std::uint32_t PseudoTerminal::LineBaud() const {
    termios2 line{};
    // On Linux the controller side reports the terminal side's settings, so this is the speed the
    // far program chose, as a plain number such as 250000. A failed query gives 0.
    return ::ioctl(controller_, TCGETS2, &line) == 0 ? line.c_ospeed : 0;
}

}  // namespace quillmar
