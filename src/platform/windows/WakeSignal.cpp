#include "platform/WakeSignal.h"

namespace quillmar {

// The window's loop on Windows waits for messages, not descriptors: it takes the changes
// when the owner tells it to, and no descriptor exists here.
WakeSignal::WakeSignal() = default;
WakeSignal::~WakeSignal() = default;
void WakeSignal::Raise() {}
void WakeSignal::Clear() {}

}  // namespace quillmar
