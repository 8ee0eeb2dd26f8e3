#pragma once

#include <optional>
#include <string>

#include "device/DeviceEntry.h"
#include "image/ImageLoader.h"

namespace quillmar {

// What a station's image is for, and so which of the devices it sees it writes: a charger
// image (signature "Tarvo Zentaris") goes to chargers (the HID devices), an ESC image ("Tarvo
// ESC") to ESCs (the serial devices), which read the whole-file form only. `only` narrows it
// to the devices whose product text, as `list` shows it, matches: the text itself, or a
// pattern where "*" stands for any run of characters and "?" for one.
struct StationJob {
    enum class Kind { Chargers, Escs };
    Kind kind = Kind::Chargers;
    ImageForm form = ImageForm::WholeFileTripleDes;
    std::string only;

    // The job of an image with `signature`; nullopt for a signature of no known kind.
    static std::optional<StationJob> ForImage(const std::string& signature, ImageForm form,
                                              std::string only = {});

    // Why `device` is not for this job ("a charger image: this is an ESC"); nullopt when the
    // station writes it.
    std::optional<std::string> Refusal(const DeviceEntry& device) const;

    // "chargers", "ESCs", with the product pattern when there is one: for the banner.
    std::string Describe() const;
};

// Whether `text` matches `pattern` ("*" any run of characters, "?" any one, all else itself).
bool ProductMatches(const std::string& pattern, const std::string& text);

}  // namespace quillmar
