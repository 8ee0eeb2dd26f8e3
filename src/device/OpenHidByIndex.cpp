/*
 * Opens one HID interface by its place in a fresh listing; the outcome starts as EndOfEnumeration
 * and changes only once the index is found, so both early returns report the end and differ only
 * in their error text.
 */
#include "device/OpenHidByIndex.h"

#include <utility>
#include <vector>

#include "platform/EnumerationError.h"

namespace quillmar {

HidOpenResult OpenHidByIndex(HidBus& bus, std::size_t index) {
    HidOpenResult result;
    std::vector<HidInterfaceInfo> interfaces;
    try {
        interfaces = bus.Enumerate();
    } catch (const EnumerationError& error) {
        result.error = std::string("cannot list the HID interfaces: ") + error.what();
        return result;
    }
    if (index >= interfaces.size()) {
        result.error = "no HID interface " + std::to_string(index) + " (" +
                       std::to_string(interfaces.size()) + " present)";
        return result;
    }
    // Stored before the open, so a CannotOpen result still tells which interface was tried.
    result.info = std::move(interfaces[index]);
    result.device = bus.Open(result.info.path, result.error);
    result.outcome = result.device ? HidOpenOutcome::Opened : HidOpenOutcome::CannotOpen;
    return result;
}

}  // namespace quillmar
