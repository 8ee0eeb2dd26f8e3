#include "sim/SimSerialPorts.h"

// termios2 comes from the kernel's headers, which clash with the C library's <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/EnumerationError.h"

namespace quillmar::sim {

struct SimSerialPorts::Device {
    int id = 0;
    SimSerialIdentity identity;
    std::shared_ptr<SimSerialHandler> handler;
    std::string path;
    std::atomic<bool> attached{true};

    // A device on a pseudo-terminal.
    int master = -1;
    int slaveHold = -1;  // keeps the terminal alive (and its settings) between the tool's opens
    std::thread server;

    // A device in memory.
    bool open = false;

    void Stop() {
        attached = false;
        if (server.joinable()) {
            server.join();
        }
        for (int* fd : {&slaveHold, &master}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }
};

namespace {

std::uint32_t LineBaud(int fd) {
    termios2 line{};
    return ::ioctl(fd, TCGETS2, &line) == 0 ? line.c_ospeed : 0;
}

// Until the tool sets its own, the line passes bytes untouched and echoes nothing.
void MakeRaw(int fd) {
    termios2 line{};
    if (::ioctl(fd, TCGETS2, &line) != 0) {
        return;
    }
    line.c_iflag = 0;
    line.c_oflag = 0;
    line.c_lflag = 0;
    line.c_cflag = (line.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8 | CREAD;
    ::ioctl(fd, TCSETS2, &line);
}

void WriteAll(int fd, const std::vector<std::uint8_t>& bytes, const std::atomic<bool>& attached) {
    std::size_t sent = 0;
    while (sent < bytes.size() && attached) {
        const ssize_t count = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd entry{fd, POLLOUT, 0};
            ::poll(&entry, 1, 1);
        } else {
            return;
        }
    }
}

// The device side of a pseudo-terminal: what the tool writes goes to the handler, what the
// handler replies goes back, polled every millisecond.
void Serve(SimSerialPorts::Device& device) {
    std::uint8_t buffer[512];
    while (device.attached) {
        pollfd entry{device.master, POLLIN, 0};
        if (::poll(&entry, 1, 1) > 0 && (entry.revents & POLLIN) != 0) {
            const ssize_t count = ::read(device.master, buffer, sizeof buffer);
            if (count > 0) {
                device.handler->OnReceived(
                    std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(count)),
                    LineBaud(device.master));
            }
        }
        const std::vector<std::uint8_t> reply = device.handler->TakeReply();
        if (!reply.empty()) {
            WriteAll(device.master, reply, device.attached);
        }
    }
}

class SimMemorySerialPort : public SerialPort {
public:
    SimMemorySerialPort(std::shared_ptr<SimSerialPorts::Device> device, Clock& clock,
                        std::uint32_t baud)
        : device_(std::move(device)), clock_(clock), baud_(baud) {
        device_->open = true;
    }
    ~SimMemorySerialPort() override { device_->open = false; }

    bool Purge() override {
        if (!device_->attached) {
            return Fail("purge " + device_->path + ": the device has gone");
        }
        device_->handler->TakeReply();
        received_.clear();
        return true;
    }

    bool Read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs) override {
        return ReadPumping(buffer, timeoutMs, {});
    }
    bool ReadPumping(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                     const std::function<void()>& pump) override {
        for (std::uint32_t waited = 0;; ++waited) {
            if (pump && waited > 0 && waited % kPumpIntervalMs == 0) {
                pump();
            }
            if (!device_->attached) {
                return Fail("read " + device_->path + ": the device has gone");
            }
            const std::vector<std::uint8_t> reply = device_->handler->TakeReply();
            received_.insert(received_.end(), reply.begin(), reply.end());
            if (received_.size() >= buffer.size()) {
                std::copy_n(received_.begin(), buffer.size(), buffer.begin());
                received_.erase(received_.begin(),
                                received_.begin() + static_cast<std::ptrdiff_t>(buffer.size()));
                return true;
            }
            if (waited >= timeoutMs) {
                received_.clear();  // the abandoned read took these
                return Fail("read " + device_->path + ": no reply within " +
                            std::to_string(timeoutMs) + " ms");
            }
            clock_.SleepMs(1);
        }
    }

    bool Write(std::span<const std::uint8_t> bytes) override {
        if (!device_->attached) {
            return Fail("write " + device_->path + ": the device has gone");
        }
        device_->handler->OnReceived(bytes, baud_);
        return true;
    }

    const std::string& LastError() const override { return lastError_; }

private:
    bool Fail(std::string error) {
        lastError_ = std::move(error);
        return false;
    }

    std::shared_ptr<SimSerialPorts::Device> device_;
    Clock& clock_;
    std::uint32_t baud_;
    std::deque<std::uint8_t> received_;
    std::string lastError_;
};

}  // namespace

SimSerialPorts::SimSerialPorts(SerialPortOpener& realPorts, Clock& clock, SimDeviceMonitor* monitor)
    : realPorts_(realPorts), clock_(clock), monitor_(monitor) {}

SimSerialPorts::~SimSerialPorts() {
    for (const auto& device : devices_) {
        device->Stop();
    }
}

int SimSerialPorts::AttachPty(SimSerialIdentity identity,
                              std::shared_ptr<SimSerialHandler> handler) {
    auto device = std::make_shared<Device>();
    device->identity = std::move(identity);
    device->handler = std::move(handler);
    device->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (device->master < 0 || ::grantpt(device->master) != 0 || ::unlockpt(device->master) != 0) {
        const int number = errno;
        device->Stop();
        throw std::system_error(number, std::generic_category(), "cannot make a pseudo-terminal");
    }
    char name[128] = {};
    if (::ptsname_r(device->master, name, sizeof name) != 0) {
        const int number = errno;
        device->Stop();
        throw std::system_error(number, std::generic_category(), "cannot name a pseudo-terminal");
    }
    device->path = name;
    device->slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device->slaveHold >= 0) {
        MakeRaw(device->slaveHold);
    }
    Device& served = *device;
    device->server = std::thread([&served] { Serve(served); });
    return Add(std::move(device));
}

int SimSerialPorts::AttachInMemory(SimSerialIdentity identity,
                                   std::shared_ptr<SimSerialHandler> handler) {
    auto device = std::make_shared<Device>();
    device->identity = std::move(identity);
    device->handler = std::move(handler);
    return Add(std::move(device));
}

int SimSerialPorts::Add(std::shared_ptr<Device> device) {
    device->id = nextId_++;
    if (device->path.empty()) {
        device->path = "/sim/tty" + std::to_string(device->id);
    }
    devices_.push_back(device);
    if (monitor_ != nullptr) {
        monitor_->Post(DeviceChange::Arrival);
    }
    return device->id;
}

void SimSerialPorts::Detach(int id) {
    const auto found = std::find_if(devices_.begin(), devices_.end(),
                                    [id](const auto& device) { return device->id == id; });
    if (found == devices_.end()) {
        return;
    }
    (*found)->Stop();
    devices_.erase(found);
    if (monitor_ != nullptr) {
        monitor_->Post(DeviceChange::Removal);
    }
}

std::string SimSerialPorts::PortText(int id) const {
    for (const auto& device : devices_) {
        if (device->id == id) {
            return device->path;
        }
    }
    return {};
}

std::vector<SerialPortInfo> SimSerialPorts::Enumerate() {
    if (failEnumeration_) {
        throw EnumerationError(EnumerationError::Step::InterfaceEnumeration, EIO,
                               "simulated serial-port enumeration failure");
    }
    std::vector<SerialPortInfo> ports;
    for (const auto& device : devices_) {
        const SimSerialIdentity& identity = device->identity;
        SerialPortInfo port;
        port.openPath = device->path;
        port.interfacePath = device->path;
        port.description = "Serial port";
        if (identity.usb) {
            port.interfacePath = "usb#vid_" + identity.vendorId + "&pid_" + identity.productId +
                                 "#" + identity.serialNumber + "#" + device->path;
            port.busDescription = identity.product;
            port.description = identity.product.empty() ? "USB serial port" : identity.product;
        }
        port.friendlyName = port.description + " (" + device->path + ")";
        ports.push_back(std::move(port));
    }
    return ports;
}

std::shared_ptr<SimSerialPorts::Device> SimSerialPorts::Find(const std::string& portText) const {
    for (const auto& device : devices_) {
        if (device->path == portText) {
            return device;
        }
    }
    return nullptr;
}

std::unique_ptr<SerialPort> SimSerialPorts::Open(const std::string& portText,
                                                 std::uint32_t baudRate, std::string& error) {
    const std::shared_ptr<Device> device = Find(portText);
    if (!device) {
        error = "cannot open " + portText + ": no such simulated port";
        return nullptr;
    }
    if (!device->identity.openable) {
        error = "cannot open " + portText + ": Permission denied";
        return nullptr;
    }
    if (device->master >= 0) {
        return realPorts_.Open(portText, baudRate, error);
    }
    if (device->open) {
        error = "cannot open " + portText + ": Device or resource busy";
        return nullptr;
    }
    return std::make_unique<SimMemorySerialPort>(device, clock_, baudRate);
}

bool SimSerialPorts::Probe(const std::string& portText, std::string& error) {
    const std::shared_ptr<Device> device = Find(portText);
    if (!device) {
        error = "cannot open " + portText + ": no such simulated port";
        return false;
    }
    if (!device->identity.openable) {
        error = "cannot open " + portText + ": Permission denied";
        return false;
    }
    if (device->master >= 0) {
        return realPorts_.Probe(portText, error);
    }
    if (device->open) {
        error = "cannot open " + portText + ": Device or resource busy";
        return false;
    }
    return true;
}

}  // namespace quillmar::sim
