#include "sim/SimSerialPorts.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/AccessHint.h"
#include "platform/EnumerationError.h"
#include "platform/PseudoTerminal.h"

namespace quillmar::sim {

// A device has a terminal or uses the open flag, never both: a set terminal is what Open and Probe
// test to pick the path. Both flags are atomic because the server thread, open ports and detaching
// threads touch them without the list's mutex.
struct SimSerialPorts::Device {
    int id = 0;
    SimSerialIdentity identity;
    std::shared_ptr<SimSerialHandler> handler;
    std::string path;
    std::atomic<bool> attached{true};

    // A device on a pseudo-terminal.
    std::unique_ptr<PseudoTerminal> terminal;
    std::thread server;

    // A device in memory.
    std::atomic<bool> open = false;

    // The order matters: the flag ends the loop in Serve, the join waits until the loop has left
    // the terminal, and only then is the terminal destroyed. For a device in memory only the flag
    // has an effect.
    void Stop() {
        attached = false;
        if (server.joinable()) {
            server.join();
        }
        terminal.reset();
    }
};

namespace {

// The device side of a pseudo-terminal: what the tool writes goes to the handler, what the
// handler replies goes back, polled every millisecond.
void Serve(SimSerialPorts::Device& device) {
    PseudoTerminal& terminal = *device.terminal;
    while (device.attached) {
        const std::vector<std::uint8_t> received = terminal.Receive(1);
        if (!received.empty()) {
            device.handler->OnReceived(received, terminal.LineBaud());
        }
        // Asked even when nothing was received, because a handler may hold a reply back until
        // later.
        const std::vector<std::uint8_t> reply = device.handler->TakeReply();
        if (!reply.empty()) {
            terminal.Send(reply, device.attached);
        }
    }
}

// The tool's end of an in-memory device. No thread runs behind it: a write calls the handler at
// once, and a read polls the handler and sleeps on the clock between polls.
class SimMemorySerialPort : public SerialPort {
public:
    // The opener has marked the device open; the port gives it back when it goes.
    SimMemorySerialPort(std::shared_ptr<SimSerialPorts::Device> device, Clock& clock,
                        std::uint32_t baud)
        : device_(std::move(device)), clock_(clock), baud_(baud) {}
    ~SimMemorySerialPort() override { device_->open = false; }

    bool Purge() override {
        if (!device_->attached) {
            return Fail("purge " + device_->path + ": the device has gone");
        }
        // Drops what the handler has ready and then what earlier reads left over. A reply the
        // handler is still holding back is not caught and arrives later.
        device_->handler->TakeReply();
        received_.clear();
        return true;
    }

    bool Read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs) override {
        return ReadPumping(buffer, timeoutMs, {});
    }
    bool ReadPumping(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                     const std::function<bool()>& pump) override {
        // Time is counted in 1 ms sleeps, not read from the clock. The handler is asked before the
        // time-out is tested, so a time-out of 0 still makes one try, and one of 3 makes four
        // tries with three sleeps.
        for (std::uint32_t waited = 0;; ++waited) {
            // The pump is skipped at 0, so a reply that is already there returns without running
            // it.
            if (pump && waited > 0 && waited % kPumpIntervalMs == 0 && !pump()) {
                received_.clear();
                return Fail("read " + device_->path + ": stopped while waiting for a reply");
            }
            // Tested on every turn, so a detach from another thread ends a wait that is under way.
            if (!device_->attached) {
                return Fail("read " + device_->path + ": the device has gone");
            }
            const std::vector<std::uint8_t> reply = device_->handler->TakeReply();
            received_.insert(received_.end(), reply.begin(), reply.end());
            // A read gets the whole buffer or nothing. Surplus bytes stay for the next read: with
            // 3 bytes received and a buffer of 1, 2 remain.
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
        // The handler runs inside this call, so its reply may be ready before Write returns. It is
        // told the speed the port was opened with.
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

// A port in memory is named as the system names its own ports, with numbers the machine's
// ports are unlikely to have: /sim/tty1 on Linux, COM101 on Windows.
std::string InMemoryPortText(int id) {
#ifdef _WIN32
    return "COM" + std::to_string(100 + id);
#else
    return "/sim/tty" + std::to_string(id);
#endif
}

}  // namespace

SimSerialPorts::SimSerialPorts(SerialPortOpener& realPorts, Clock& clock, SimDeviceMonitor* monitor)
    : realPorts_(realPorts), clock_(clock), monitor_(monitor) {}

SimSerialPorts::~SimSerialPorts() {
    std::vector<std::shared_ptr<Device>> devices;
    {
        // The list is emptied under the lock but the devices are stopped outside it, since joining
        // a server thread may have to wait for its handler.
        const std::lock_guard lock(mutex_);
        devices.swap(devices_);
    }
    for (const auto& device : devices) {
        device->Stop();
    }
}

int SimSerialPorts::AttachPty(SimSerialIdentity identity,
                              std::shared_ptr<SimSerialHandler> handler) {
    auto device = std::make_shared<Device>();
    device->identity = std::move(identity);
    device->handler = std::move(handler);
    device->terminal = std::make_unique<PseudoTerminal>();
    device->path = device->terminal->Path();
    // The thread gets a plain reference, not a share of the ownership. That holds because the
    // Device stays at its heap address when the pointer is moved, and Stop joins the thread before
    // the Device goes.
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

int SimSerialPorts::Attach(SimSerialLink link, SimSerialIdentity identity,
                           std::shared_ptr<SimSerialHandler> handler) {
    return link == SimSerialLink::PseudoTerminal
               ? AttachPty(std::move(identity), std::move(handler))
               : AttachInMemory(std::move(identity), std::move(handler));
}

int SimSerialPorts::Add(std::shared_ptr<Device> device) {
    {
        const std::lock_guard lock(mutex_);
        device->id = nextId_++;
        if (device->path.empty()) {
            device->path = InMemoryPortText(device->id);
        }
        if (device->identity.usb && device->identity.location.empty()) {
            device->identity.location = "2-" + std::to_string(nextSocket_++);
        }
        devices_.push_back(device);
    }
    if (monitor_ != nullptr) {
        monitor_->Post(DeviceEvent{DeviceChange::Arrival, device->path,
                                   giveLocations_ ? device->identity.location : std::string()});
    }
    return device->id;
}

void SimSerialPorts::Detach(int id) {
    std::shared_ptr<Device> gone;
    {
        const std::lock_guard lock(mutex_);
        const auto found = std::find_if(devices_.begin(), devices_.end(),
                                        [id](const auto& device) { return device->id == id; });
        if (found == devices_.end()) {
            return;
        }
        gone = *found;
        devices_.erase(found);
    }
    gone->Stop();
    if (monitor_ != nullptr) {
        monitor_->Post(DeviceEvent{DeviceChange::Removal, gone->path,
                                   giveLocations_ ? gone->identity.location : std::string()});
    }
}

std::string SimSerialPorts::PortText(int id) const {
    const std::lock_guard lock(mutex_);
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
    const std::lock_guard lock(mutex_);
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
        if (giveLocations_) {
            port.location = identity.location;
        }
        ports.push_back(std::move(port));
    }
    return ports;
}

// Returns a share in the device, so the caller can go on using it after the lock is released even
// if another thread detaches it.
std::shared_ptr<SimSerialPorts::Device> SimSerialPorts::Find(const std::string& portText) const {
    const std::lock_guard lock(mutex_);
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
    // Tested before the link is chosen, so a pseudo-terminal that the system would open is refused
    // as well.
    if (!device->identity.openable) {
        error = "cannot open " + portText + ": " + AccessRefusedText();
        return nullptr;
    }
    if (device->terminal) {
        return realPorts_.Open(portText, baudRate, error);
    }
    // Testing and claiming are one atomic step, so two threads can't both get the port. The port's
    // destructor gives the claim back.
    if (device->open.exchange(true)) {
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
        error = "cannot open " + portText + ": " + AccessRefusedText();
        return false;
    }
    if (device->terminal) {
        return realPorts_.Probe(portText, error);
    }
    // Only looks at the flag and claims nothing, so an Open that follows may still find the port
    // busy.
    if (device->open) {
        error = "cannot open " + portText + ": Device or resource busy";
        return false;
    }
    return true;
}

}  // namespace quillmar::sim
