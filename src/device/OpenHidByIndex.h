#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/Hid.h"

namespace quillmar {

enum class HidOpenOutcome {
    EndOfEnumeration,  // no interface has this index, or the list of interfaces cannot be made
    CannotOpen,        // the interface is there but does not open
    Opened,
};

struct HidOpenResult {
    HidOpenOutcome outcome = HidOpenOutcome::EndOfEnumeration;
    std::unique_ptr<HidDevice> device;  // set when Opened
    HidInterfaceInfo info;              // the interface at the index, unless EndOfEnumeration
    std::string error;                  // why it did not open, unless Opened
};

// Opens the HID interface at `index` among all present HID interfaces, of every vendor. Each
// call takes a fresh list of the interfaces.
HidOpenResult OpenHidByIndex(HidBus& bus, std::size_t index);

}  // namespace quillmar
