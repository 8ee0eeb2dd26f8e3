/*
 * Creates the Linux platform once, on first use, and makes demo benches on request.
 */
#include "SystemPlatform.h"

#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/LinuxSerialPort.h"

namespace quillmar::cli {

const Platform& MachinePlatform() {
    static LinuxPlatform machine;
    static const Platform selected = machine.Get();
    return selected;
}

std::unique_ptr<sim::DemoBench> MakeDemoBench(const Settings& settings,
                                              const sim::DemoFaults& faults) {
    // Static, so the opener still exists after the returned bench has left this function.
    static LinuxSerialPortOpener serialPorts;
    return std::make_unique<sim::DemoBench>(serialPorts, settings, faults);
}

}  // namespace quillmar::cli
