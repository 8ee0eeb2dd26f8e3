#include "sim/DemoBench.h"

#include "platform/DevicelessPlatform.h"

namespace quillmar::sim {

DemoBench::DemoBench(SerialPortOpener& realSerialPorts, const Settings& settings,
                     const DemoFaults& faults)
    : DemoBench(systemClock_, realSerialPorts, SimSerialLink::PseudoTerminal, settings, faults) {}

// Devices in memory never reach the machine's serial code: the deviceless one stands in.
DemoBench::DemoBench(const Settings& settings, const DemoFaults& faults)
    : DemoBench(systemClock_, DevicelessPlatform().serialPorts, SimSerialLink::InMemory, settings,
                faults) {}

DemoBench::DemoBench(Clock& clock, const Settings& settings, const DemoFaults& faults)
    : DemoBench(clock, DevicelessPlatform().serialPorts, SimSerialLink::InMemory, settings,
                faults) {}

DemoBench::DemoBench(Clock& clock, SerialPortOpener& realSerialPorts, SimSerialLink escLink,
                     const Settings& settings, const DemoFaults& faults)
    : clock_(clock), platform_(clock_, realSerialPorts) {
    if (!settings.wireMask || !settings.hidProtocolWord) {
        platform_.AttachDemoDevices(escLink);
        return;
    }
    platform_.Hid().Attach(SimHidIdentity{
        .vendorId = 0x046D, .productId = 0xC31C, .product = u"USB Keyboard", .serialNumber = u""});
    HidBootloaderFaults chargerFaults;
    chargerFaults.goneAfterBody = faults.chargerGone;
    chargerFaults.neverLeaves = faults.chargerStays;
    chargerFaults.listedAfterBodyMs = faults.chargerSlow ? 3000 : 0;
    if (faults.chargerFlashFails) {
        chargerFaults.block = HidBootloaderFaults::Reply::Nak;
        chargerFaults.blockIndex = 3;
        chargerFaults.blockTimes = -1;
    }
    charger_ = std::make_shared<SimHidBootloader>(
        clock_, SimHidBootloader::Config{.deviceType = kChargerDeviceType,
                                         .protocolWord = *settings.hidProtocolWord,
                                         .wireMask = *settings.wireMask,
                                         .faults = chargerFaults});

    charger_->AttachTo(platform_.Hid(), 1,
                       SimHidIdentity{.vendorId = 0x0483,
                                      .productId = 0x5750,
                                      .product = u"Tarvo Zentaris Charger",
                                      .serialNumber = u"ZC2411000123",
                                      .openable = !faults.chargerLocked});
    if (faults.escAbsent) {
        return;
    }
    SerialBootloaderFaults escFaults;
    if (faults.escSilentWakes != 0) {
        escFaults.wake = SerialBootloaderFaults::Reply::Silence;
        escFaults.wakeTimes = faults.escSilentWakes;
    }
    esc_ = std::make_shared<SimSerialBootloader>(
        clock_,
        SimSerialBootloader::Config{
            .deviceType = kEscDeviceType, .wireMask = *settings.wireMask, .faults = escFaults});
    platform_.SerialPorts().Attach(escLink,
                                   SimSerialIdentity{.product = "Tarvo ESC Zentaris 60A",
                                                     .serialNumber = "ZE2409000042",
                                                     .openable = !faults.escLocked},
                                   esc_);
}

// Both catalogue addresses lead to the same server, so either yields the demo list. They work only
// while `catalogue` exists, because its server stops with it.
void UseDemoCatalogue(Settings& settings, const DemoCatalogue& catalogue) {
    settings.primaryCatalogueUrl = catalogue.CatalogueUrl();
    settings.secondaryCatalogueUrl = catalogue.CatalogueUrl();
    settings.makerWebAddress = catalogue.WebAddress();
    settings.releaseNotesUrl = catalogue.ReleaseNotesUrl();
}

}  // namespace quillmar::sim
