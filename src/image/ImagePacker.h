#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/ImageLoader.h"
#include "settings/CipherKeys.h"

namespace quillmar {

struct ImageHeaderFields {
    std::string signature = FirmwareImage::kChargerSignature;
    std::string version;
    std::string type;
    std::string memo;
    std::uint8_t passThrough = 0;
    std::uint8_t deviceType = 0;
};

// Builds an encrypted image file from a body and header fields: the inverse of the loader.
// Throws std::invalid_argument naming the field when the signature is not one the loader
// accepts, when a text does not fit its field with its terminating zero, when the file would be too
// big, when the key of the form is missing, or when a whole-file image would not end on an 8-byte
// block (such a file cannot be decrypted back to its last bytes).
std::vector<std::uint8_t> PackImage(const ImageHeaderFields& fields,
                                    std::span<const std::uint8_t> body, ImageForm form,
                                    const ImageKeys& keys);

}  // namespace quillmar
