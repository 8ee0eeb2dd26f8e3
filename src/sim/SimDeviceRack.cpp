#include "sim/SimDeviceRack.h"

#include <limits>
#include <stdexcept>

namespace quillmar::sim {
namespace {

// Copies each char into one UTF-16 unit without decoding, so the text has to be ASCII.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace

SimDeviceRack::SimDeviceRack(SimPlatform& platform, Clock& clock, const Settings& settings)
    : platform_(platform), clock_(clock) {
    if (!settings.wireMask || !settings.hidProtocolWord) {
        throw std::invalid_argument("the rack's bootloaders need WireMask and HidProtocolWord");
    }
    wireMask_ = *settings.wireMask;
    protocolWord_ = *settings.hidProtocolWord;
}

std::shared_ptr<SimHidBootloader> SimDeviceRack::PlugCharger(const std::string& serialNumber,
                                                             ChargerOptions options) {
    auto charger = std::make_shared<SimHidBootloader>(
        clock_, SimHidBootloader::Config{.deviceType = options.deviceType,
                                         .protocolWord = protocolWord_,
                                         .wireMask = wireMask_,
                                         .faults = options.faults});
    if (options.restartGate) {
        charger->JoinRestartGate(std::move(options.restartGate));
    }
    charger->AttachTo(platform_.Hid(), std::numeric_limits<std::size_t>::max(),
                      SimHidIdentity{.vendorId = 0x0483,
                                     .productId = 0x5750,
                                     .product = Wide(options.product),
                                     .serialNumber = Wide(serialNumber),
                                     .location = options.location});
    return charger;
}

std::shared_ptr<SimSerialBootloader> SimDeviceRack::PlugEsc(const std::string& serialNumber,
                                                            EscOptions options) {
    auto esc = std::make_shared<SimSerialBootloader>(
        clock_,
        SimSerialBootloader::Config{
            .deviceType = options.deviceType, .wireMask = wireMask_, .faults = options.faults});
    const SimSerialIdentity identity{.product = options.product, .serialNumber = serialNumber};
    const int id = options.onPseudoTerminal ? platform_.SerialPorts().AttachPty(identity, esc)
                                            : platform_.SerialPorts().AttachInMemory(identity, esc);
    const std::lock_guard lock(mutex_);
    // The address is only a key; the map does not keep the device alive.
    escIds_[esc.get()] = id;
    return esc;
}

void SimDeviceRack::Unplug(const std::shared_ptr<SimHidBootloader>& charger) {
    charger->Unplug();
}

void SimDeviceRack::Unplug(const std::shared_ptr<SimSerialBootloader>& esc) {
    int id = 0;
    {
        // Finding and erasing under one lock lets just one of two concurrent calls reach Detach; a
        // repeated unplug does nothing. Detach itself runs after the lock is released.
        const std::lock_guard lock(mutex_);
        const auto found = escIds_.find(esc.get());
        if (found == escIds_.end()) {
            return;
        }
        id = found->second;
        escIds_.erase(found);
    }
    platform_.SerialPorts().Detach(id);
}

std::string SimDeviceRack::PortOf(const std::shared_ptr<SimSerialBootloader>& esc) const {
    // Held across PortText too, so that call must not come back into the rack: the mutex is not
    // recursive.
    const std::lock_guard lock(mutex_);
    const auto found = escIds_.find(esc.get());
    return found == escIds_.end() ? std::string() : platform_.SerialPorts().PortText(found->second);
}

}  // namespace quillmar::sim
