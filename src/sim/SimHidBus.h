#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Hid.h"
#include "sim/SimDeviceMonitor.h"
#include "sim/SimHidHandler.h"
#include "sim/SimTimeline.h"

namespace quillmar::sim {

// What a simulated HID interface says about itself.
struct SimHidIdentity {
    std::uint16_t vendorId = 0x0483;
    std::uint16_t productId = 0x5750;
    std::optional<std::u16string> product = u"Tarvo Zentaris Charger";
    std::optional<std::u16string> serialNumber = u"ZC0000000001";
    bool openable = true;  // false: listed, but every open fails (a device the user may not use)
    // The socket: the USB port path the device is plugged into. Left empty, the bus gives the
    // device a socket of its own ("1-1", "1-2", ...).
    std::string location;
};

// How the simulated USB stack treats report writes: each of the next `times` writes (-1: every
// write) takes `delayMs` and then goes through or, with `fails`, fails without reaching the
// device, as a USB transfer that ran into the kernel's time-out.
struct SimHidWriteFault {
    std::uint32_t delayMs = 0;
    bool fails = false;
    int times = 0;
};

// Simulated HID interfaces in a list whose positions are the interface indexes. Devices are
// attached at a chosen position (the ones behind move up) and detached again; each change is
// posted to the monitor. Reads wait on the given clock, a millisecond at a time, polling the
// device's handler.
//
// The list may be changed and read from several threads at once (a station writes several
// devices while a test plugs others in); each device's handler is called by the one thread
// that has it open.
class SimHidBus : public HidBus {
public:
    explicit SimHidBus(Clock& clock, SimDeviceMonitor* monitor = nullptr);
    ~SimHidBus() override;
    SimHidBus(const SimHidBus&) = delete;
    SimHidBus& operator=(const SimHidBus&) = delete;

    // Attaches a device at `index` (past the end: at the end) and returns its id; a device
    // without a socket gets a new one. Each attach is a new node (sim:hidraw<id>). An open
    // interface of a detached device fails every read and write.
    int Attach(std::size_t index, SimHidIdentity identity,
               std::shared_ptr<SimHidHandler> handler = std::make_shared<EchoHidHandler>());
    int Attach(SimHidIdentity identity,
               std::shared_ptr<SimHidHandler> handler = std::make_shared<EchoHidHandler>());
    void Detach(int id);
    // The current index of a device; nullopt once it is detached.
    std::optional<std::size_t> IndexOf(int id);
    // The socket of a device, attached or not; empty for an unknown id.
    std::string LocationOf(int id) const;
    // A socket no device has had yet.
    std::string NewSocket();
    // Whether the enumeration tells the sockets: false is a system that gives no locations.
    void GiveLocations(bool give) { giveLocations_ = give; }

    // Enumerations and opens so far, of every interface: what discovery costs.
    std::uint64_t Enumerations() const { return enumerations_; }
    std::uint64_t Opens() const { return opens_; }

    // What the simulated devices do on their own later (a restart), on this bus's clock.
    SimTimeline& Timeline() { return timeline_; }

    // Makes the next enumerations fail as a whole, or work again.
    void FailEnumeration(bool fail) { failEnumeration_ = fail; }
    // Slows down (and maybe fails) report writes on every interface, open or opened later.
    void SlowWrites(SimHidWriteFault fault);

    std::vector<HidInterfaceInfo> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override;

    struct Slot;
    struct WriteFaults;

private:
    void Post(DeviceChange change, const Slot& slot);

    Clock& clock_;
    SimDeviceMonitor* monitor_;
    mutable std::mutex mutex_;  // guards the list and the id counter
    int nextId_ = 1;
    std::atomic<bool> failEnumeration_ = false;
    std::atomic<bool> giveLocations_ = true;
    int nextSocket_ = 1;
    std::atomic<std::uint64_t> enumerations_ = 0;
    std::atomic<std::uint64_t> opens_ = 0;
    std::map<int, std::string> sockets_;  // by id, of every device ever attached
    std::shared_ptr<WriteFaults> writeFaults_;
    std::vector<std::shared_ptr<Slot>> slots_;
    // Last: it goes first, so that no action of it runs on a bus half gone.
    SimTimeline timeline_;
};

}  // namespace quillmar::sim
