#include "platform/linux/LinuxSerialPort.h"

// termios2 comes from the kernel's headers, which clash with the C library's <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "platform/linux/FileDescriptor.h"

namespace quillmar {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string SystemError(int number) {
    return std::strerror(number);
}

tcflag_t StandardRateCode(std::uint32_t baud) {
    struct Rate {
        std::uint32_t baud;
        tcflag_t code;
    };
    static constexpr Rate rates[] = {
        {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const Rate& rate : rates) {
        if (rate.baud == baud) {
            return rate.code;
        }
    }
    return BOTHER;
}

// 8 data bits, no parity, one stop bit, no translation of any byte in either direction and no
// software flow control (0x11 and 0x13 are data); flow control by the modem lines, the
// modem-line handling on close and the receiver settings stay as the driver had them.
void SetRawLine(termios2& line, std::uint32_t baud) {
    line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                           ICRNL | IUCLC | IXON | IXOFF | IXANY | INPCK | IMAXBEL);
    line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    line.c_lflag &=
        ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | XCASE);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CBAUD |
                                           (CBAUD << IBSHIFT));
    const tcflag_t code = StandardRateCode(baud);
    line.c_cflag |= CS8 | CREAD | code | (code << IBSHIFT);
    line.c_ispeed = baud;
    line.c_ospeed = baud;
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
}

// Opens the device and takes the exclusive hold: an advisory lock that every opener of this
// tool honours (root included), and TIOCEXCL against other programs.
int OpenExclusive(const std::string& path, std::string& error) {
    if (path.empty() || path.front() != '/') {
        error = "not a serial port: \"" + path + "\"";
        return -1;
    }
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        error = "cannot open " + path + ": " + SystemError(errno);
        return -1;
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int number = errno == EWOULDBLOCK ? EBUSY : errno;
        error = "cannot open " + path + ": " + SystemError(number);
        return -1;
    }
    if (::ioctl(fd.Get(), TIOCEXCL) != 0) {
        error = "cannot open " + path + ": " + SystemError(errno);
        return -1;
    }
    return fd.Release();
}

class LinuxSerialPort : public SerialPort {
public:
    LinuxSerialPort(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~LinuxSerialPort() override {
        // The exclusive flag lives with the terminal, which may outlast this descriptor.
        ::ioctl(fd_.Get(), TIOCNXCL);
    }

    bool Purge() override {
        if (::ioctl(fd_.Get(), TCFLSH, TCIOFLUSH) != 0) {
            return Fail("purge " + path_ + ": " + SystemError(errno));
        }
        return true;
    }

    bool Read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs) override {
        return ReadWithin(buffer, timeoutMs, nullptr);
    }
    bool ReadPumping(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                     const std::function<bool()>& pump) override {
        return ReadWithin(buffer, timeoutMs, pump ? &pump : nullptr);
    }

    bool Write(std::span<const std::uint8_t> bytes) override {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kWriteLimitMs);
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t count = ::write(fd_.Get(), bytes.data() + sent, bytes.size() - sent);
            if (count > 0) {
                sent += static_cast<std::size_t>(count);
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno != EAGAIN) {
                return Fail("write " + path_ + ": " + SystemError(errno));
            }
            const int remaining = RemainingMs(deadline);
            if (remaining <= 0 || !Wait(POLLOUT, remaining)) {
                return Fail("write " + path_ + ": not taken within " +
                            std::to_string(kWriteLimitMs) + " ms");
            }
        }
        // Done when the driver has sent everything, not when it has queued it.
        for (;;) {
            int queued = 0;
            if (::ioctl(fd_.Get(), TIOCOUTQ, &queued) != 0 || queued <= 0) {
                return true;
            }
            if (RemainingMs(deadline) <= 0) {
                return Fail("write " + path_ + ": " + std::to_string(queued) +
                            " bytes still unsent after " + std::to_string(kWriteLimitMs) + " ms");
            }
            // Short steps: a block is followed by a 1 ms pause, and a whole millisecond here
            // would double it whenever the far side is a moment late in reading.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    const std::string& LastError() const override { return lastError_; }

private:
    // Reads until the buffer is full or `timeoutMs` has passed; with a pump, the wait is cut
    // into slices with the pump run between them.
    bool ReadWithin(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                    const std::function<bool()>* pump) {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        std::size_t received = 0;
        while (received < buffer.size()) {
            const ssize_t count =
                ::read(fd_.Get(), buffer.data() + received, buffer.size() - received);
            if (count > 0) {
                received += static_cast<std::size_t>(count);
                continue;
            }
            if (count == 0) {
                return Fail("read " + path_ + ": the line hung up");
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN) {
                return Fail("read " + path_ + ": " + SystemError(errno));
            }
            const int remaining = RemainingMs(deadline);
            if (remaining <= 0) {
                return Fail("read " + path_ + ": no reply within " + std::to_string(timeoutMs) +
                            " ms (" + std::to_string(received) + " of " +
                            std::to_string(buffer.size()) + " bytes)");
            }
            if (pump == nullptr) {
                if (!Wait(POLLIN, remaining)) {
                    return false;
                }
                continue;
            }
            if (!Wait(POLLIN, std::min(remaining, static_cast<int>(kPumpIntervalMs)))) {
                return false;
            }
            if (!(*pump)()) {
                return Fail("read " + path_ + ": stopped while waiting for a reply");
            }
        }
        return true;
    }

    // Rounded up: a wait must not give up before its deadline.
    static int RemainingMs(SteadyClock::time_point deadline) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
    }

    // Waits for the descriptor to become ready; a time-out is not a failure here, the caller's
    // deadline decides. Fails when the line has gone.
    bool Wait(short events, int timeoutMs) {
        pollfd entry{fd_.Get(), events, 0};
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready < 0 && errno != EINTR) {
            return Fail("wait on " + path_ + ": " + SystemError(errno));
        }
        if (ready > 0 && (entry.revents & (POLLERR | POLLNVAL)) != 0) {
            return Fail("wait on " + path_ + ": the device reports an error");
        }
        if (ready > 0 && (entry.revents & POLLHUP) != 0 && (entry.revents & events) == 0) {
            return Fail("wait on " + path_ + ": the line hung up");
        }
        return true;
    }

    bool Fail(std::string error) {
        lastError_ = std::move(error);
        return false;
    }

    FileDescriptor fd_;
    std::string path_;
    std::string lastError_;
};

}  // namespace

std::unique_ptr<SerialPort> LinuxSerialPortOpener::Open(const std::string& portText,
                                                        std::uint32_t baudRate,
                                                        std::string& error) {
    FileDescriptor fd(OpenExclusive(portText, error));
    if (fd.Get() < 0) {
        return nullptr;
    }
    termios2 line{};
    if (::ioctl(fd.Get(), TCGETS2, &line) != 0) {
        error = "cannot read the line settings of " + portText + ": " + SystemError(errno);
        ::ioctl(fd.Get(), TIOCNXCL);
        return nullptr;
    }
    SetRawLine(line, baudRate);
    if (::ioctl(fd.Get(), TCSETS2, &line) != 0) {
        error = "cannot set " + std::to_string(baudRate) + " baud 8N1 on " + portText + ": " +
                SystemError(errno);
        ::ioctl(fd.Get(), TIOCNXCL);
        return nullptr;
    }
    return std::make_unique<LinuxSerialPort>(fd.Release(), portText);
}

bool LinuxSerialPortOpener::Probe(const std::string& portText, std::string& error) {
    FileDescriptor fd(OpenExclusive(portText, error));
    if (fd.Get() < 0) {
        return false;
    }
    ::ioctl(fd.Get(), TIOCNXCL);
    return true;
}

}  // namespace quillmar
