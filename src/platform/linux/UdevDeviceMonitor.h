#pragma once

#include <string>

#include "platform/DeviceMonitor.h"
#include "platform/linux/UdevHandles.h"

namespace quillmar {

// Arrivals and removals of tty and hidraw devices, from udev's event stream; events that the
// stream lost (its buffer overflowed in a burst) come as one NodesChanged without a node. Where
// the stream cannot be opened (no udev, a sandbox without netlink) there is no descriptor and no
// change is ever reported; Error() says why.
class UdevDeviceMonitor : public DeviceMonitor {
public:
    UdevDeviceMonitor();

    int Fd() const override;
    std::vector<DeviceEvent> TakeChanges() override;
    // The stream exists and udev's daemon runs: without it, the kernel's changes reach nobody.
    bool EventsArrive() const override;

    const std::string& Error() const { return error_; }

private:
    UdevContext context_;
    UdevMonitorHandle monitor_;
    std::string error_;
};

}  // namespace quillmar
