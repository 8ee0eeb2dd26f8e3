#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortEnumerator.h"
#include "sim/SimDeviceMonitor.h"
#include "sim/SimSerialHandler.h"

namespace quillmar::sim {

// What a simulated serial device reports about itself.
struct SimSerialIdentity {
    bool usb = true;  // false: a port without a USB device behind it (no product, no serial)
    std::string vendorId = "0483";
    std::string productId = "5740";
    std::string product = "Tarvo ESC Zentaris 60A";  // the USB product string
    std::string serialNumber = "ZE0000000001";
    bool openable = true;  // false: listed, but every open fails (a port the user may not use)
    // The socket of a USB device; left empty, the device gets one of its own ("2-1", ...).
    std::string location;
};

// How a simulated serial device reaches the tool.
enum class SimSerialLink {
    PseudoTerminal,  // through the machine's real serial code (Linux)
    InMemory,        // directly, on the tool's own thread (any system)
};

// Simulated serial devices, listed by their own enumerator and opened by port text.
//
// A device on a pseudo-terminal is opened by the tool through the real serial code (the
// opener passed in), on the terminal's path, and is served by a thread of its own that hands
// the handler what the tool wrote and writes back what the handler replies. A device in memory
// has a port text of its own ("/sim/tty<id>", on Windows "COM<100 + id>") and is served on the
// tool's thread: its reads wait on the given clock, so a virtual clock runs the protocol's
// time-outs in no real time.
// Devices may be attached, detached, listed and opened from several threads at once.
class SimSerialPorts : public SerialPortEnumerator, public SerialPortOpener {
public:
    SimSerialPorts(SerialPortOpener& realPorts, Clock& clock, SimDeviceMonitor* monitor = nullptr);
    ~SimSerialPorts() override;
    SimSerialPorts(const SimSerialPorts&) = delete;
    SimSerialPorts& operator=(const SimSerialPorts&) = delete;

    // Returns the device's id. Throws std::system_error when no pseudo-terminal can be made.
    int AttachPty(SimSerialIdentity identity, std::shared_ptr<SimSerialHandler> handler =
                                                  std::make_shared<EchoSerialHandler>());
    int AttachInMemory(SimSerialIdentity identity, std::shared_ptr<SimSerialHandler> handler =
                                                       std::make_shared<EchoSerialHandler>());
    int Attach(SimSerialLink link, SimSerialIdentity identity,
               std::shared_ptr<SimSerialHandler> handler = std::make_shared<EchoSerialHandler>());
    // Removes the device: its port vanishes from the list and an open port fails from now on.
    void Detach(int id);
    // What the device list and PortChannel::Open use for the device; empty for an unknown id.
    std::string PortText(int id) const;

    // Makes the next enumerations fail as a whole, or work again.
    void FailEnumeration(bool fail) { failEnumeration_ = fail; }
    // Whether the enumeration tells the sockets: false is a system that gives no locations.
    void GiveLocations(bool give) { giveLocations_ = give; }

    std::vector<SerialPortInfo> Enumerate() override;
    std::unique_ptr<SerialPort> Open(const std::string& portText, std::uint32_t baudRate,
                                     std::string& error) override;
    bool Probe(const std::string& portText, std::string& error) override;

    struct Device;

private:
    std::shared_ptr<Device> Find(const std::string& portText) const;
    int Add(std::shared_ptr<Device> device);

    SerialPortOpener& realPorts_;
    Clock& clock_;
    SimDeviceMonitor* monitor_;
    mutable std::mutex mutex_;  // guards the list and the id counter
    int nextId_ = 1;
    int nextSocket_ = 1;
    std::atomic<bool> giveLocations_ = true;
    std::atomic<bool> failEnumeration_ = false;
    std::vector<std::shared_ptr<Device>> devices_;
};

}  // namespace quillmar::sim
