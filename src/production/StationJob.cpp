#include "production/StationJob.h"

#include "image/FirmwareImage.h"
#include "upgrade/ImageForDevice.h"

namespace quillmar {

std::optional<StationJob> StationJob::ForImage(const std::string& signature, ImageForm form,
                                               std::string only) {
    StationJob job;
    if (signature == FirmwareImage::kChargerSignature) {
        job.kind = Kind::Chargers;
    } else if (signature == FirmwareImage::kEscSignature) {
        job.kind = Kind::Escs;
    } else {
        return std::nullopt;
    }
    job.form = form;
    job.only = std::move(only);
    return job;
}

std::optional<std::string> StationJob::Refusal(const DeviceEntry& device) const {
    if (kind == Kind::Chargers && !device.IsHid()) {
        return std::string("a charger image, and this is an ESC");
    }
    if (kind == Kind::Escs && device.IsHid()) {
        return std::string("an ESC image, and this is a charger");
    }
    if (!TakesForm(device, form)) {
        return std::string(kEscWholeFileOnly);
    }
    if (!only.empty() && !ProductMatches(only, device.typeText)) {
        return "its product is not \"" + only + "\"";
    }
    return std::nullopt;
}

std::string StationJob::Describe() const {
    std::string text = kind == Kind::Chargers ? "chargers" : "ESCs";
    if (!only.empty()) {
        text += " whose product is \"" + only + "\"";
    }
    return text;
}

bool ProductMatches(const std::string& pattern, const std::string& text) {
    // Iterative wildcard match: on a mismatch after a "*", the star takes one more character.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starText = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace quillmar
