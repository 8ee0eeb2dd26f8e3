#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "settings/Settings.h"
#include "sim/SimHidBootloader.h"
#include "sim/SimPlatform.h"
#include "sim/SimRestartGate.h"
#include "sim/SimSerialBootloader.h"

namespace quillmar::sim {

// Chargers (HID) and ESCs (serial) running their bootloaders, plugged into a simulated
// platform one by one and unplugged again at any moment, from any thread: a production bench
// with as many devices as a test wants. Each device keeps the body it received, for the test to
// compare. The bootloaders take the protocol constants of `settings`, which must hold them.
class SimDeviceRack {
public:
    static constexpr std::uint8_t kChargerDeviceType = 1;
    static constexpr std::uint8_t kEscDeviceType = 2;

    SimDeviceRack(SimPlatform& platform, Clock& clock, const Settings& settings);
    SimDeviceRack(const SimDeviceRack&) = delete;
    SimDeviceRack& operator=(const SimDeviceRack&) = delete;

    struct ChargerOptions {
        HidBootloaderFaults faults;
        std::uint8_t deviceType = kChargerDeviceType;
        // Chargers sharing a gate restart together and come back at each other's places.
        std::shared_ptr<SimRestartGate> restartGate;
        std::string product = "Tarvo Zentaris Charger";
        // The socket it is plugged into; empty: one no device has had.
        std::string location;
    };
    // Plugs a charger in behind the interfaces present.
    std::shared_ptr<SimHidBootloader> PlugCharger(const std::string& serialNumber,
                                                  ChargerOptions options);
    std::shared_ptr<SimHidBootloader> PlugCharger(const std::string& serialNumber) {
        return PlugCharger(serialNumber, ChargerOptions{});
    }

    struct EscOptions {
        SerialBootloaderFaults faults = QuickWake();
        std::uint8_t deviceType = kEscDeviceType;
        // On a pseudo-terminal, reached through the machine's real serial code; else in memory.
        bool onPseudoTerminal = false;
        std::string product = "Tarvo ESC Zentaris 60A";
    };
    std::shared_ptr<SimSerialBootloader> PlugEsc(const std::string& serialNumber,
                                                 EscOptions options);
    std::shared_ptr<SimSerialBootloader> PlugEsc(const std::string& serialNumber) {
        return PlugEsc(serialNumber, EscOptions{});
    }

    // Takes the device off its bus (a restarting charger is taken off where it is now, and one
    // off the bus for its restart stays away).
    void Unplug(const std::shared_ptr<SimHidBootloader>& charger);
    void Unplug(const std::shared_ptr<SimSerialBootloader>& esc);
    // The port text an ESC is listed with; empty once it is unplugged.
    std::string PortOf(const std::shared_ptr<SimSerialBootloader>& esc) const;

    // An ESC that wakes at any line speed: the recognised device's first wake is answered.
    static SerialBootloaderFaults QuickWake() {
        SerialBootloaderFaults faults;
        faults.wakeBaud = 0;
        return faults;
    }

private:
    SimPlatform& platform_;
    Clock& clock_;
    WireMask wireMask_;
    std::uint32_t protocolWord_;
    mutable std::mutex mutex_;
    std::map<const SimSerialBootloader*, int> escIds_;
};

}  // namespace quillmar::sim
