#pragma once

#include "device/DeviceEntry.h"
#include "image/ImageLoader.h"

namespace quillmar {

// ESCs (serial devices) read images in the whole-file form only; chargers (HID) take both.
inline AcceptedForms FormsFor(const DeviceEntry& device) {
    return device.IsHid() ? AcceptedForms::Both : AcceptedForms::WholeFileOnly;
}
inline bool TakesForm(const DeviceEntry& device, ImageForm form) {
    return device.IsHid() || form == ImageForm::WholeFileTripleDes;
}
inline constexpr const char* kEscWholeFileOnly =
    "serial devices take images in the whole-file form only";

}  // namespace quillmar
