/*
 * Keeps one image in a heap buffer of fixed capacity and decodes header fields from its bytes on
 * every call, so a result reflects whatever was last written there. Copying duplicates the full
 * buffer and the loaded flag, so two images do not share bytes.
 */
#include "image/FirmwareImage.h"

#include <algorithm>
#include <cstring>

namespace quillmar {

FirmwareImage::FirmwareImage() : buffer_(std::make_unique<std::array<std::uint8_t, kCapacity>>()) {}

FirmwareImage::FirmwareImage(const FirmwareImage& other)
    : buffer_(std::make_unique<std::array<std::uint8_t, kCapacity>>(*other.buffer_)),
      loaded_(other.loaded_) {}

FirmwareImage& FirmwareImage::operator=(const FirmwareImage& other) {
    if (this != &other) {
        *buffer_ = *other.buffer_;
        loaded_ = other.loaded_;
    }
    return *this;
}

bool FirmwareImage::IsAcceptedSignature(std::string_view text) {
    return std::find(kSignatures.begin(), kSignatures.end(), text) != kSignatures.end();
}

std::string FirmwareImage::AcceptedSignaturesText() {
    std::string text;
    for (std::size_t i = 0; i < kSignatures.size(); ++i) {
        text += (i == 0 ? "\"" : i + 1 == kSignatures.size() ? " or \"" : ", \"");
        text += kSignatures[i];
        text += '"';
    }
    return text;
}

bool FirmwareImage::HasValidSignature() const {
    for (const char* signature : kSignatures) {
        // The extra byte compares the terminating zero too: "Tarvo ESC" is matched over 10 bytes,
        // so a longer text that merely begins that way is refused.
        if (std::memcmp(buffer_->data(), signature, std::strlen(signature) + 1) == 0) {
            return true;
        }
    }
    return false;
}

std::uint32_t FirmwareImage::BodyLength() const {
    const std::uint8_t* field = buffer_->data() + kBodyLengthOffset;
    return static_cast<std::uint32_t>(field[0]) | static_cast<std::uint32_t>(field[1]) << 8 |
           static_cast<std::uint32_t>(field[2]) << 16 | static_cast<std::uint32_t>(field[3]) << 24;
}

std::span<const std::uint8_t> FirmwareImage::Body() const {
    const std::uint32_t length = BodyLength();
    // The largest length that fits is 524288 - 512 = 523776. Subtracting the constants avoids
    // adding to a length taken from the file, which could wrap where size_t has 32 bits.
    if (length > kCapacity - kHeaderSize) {
        return {};
    }
    return {buffer_->data() + kHeaderSize, length};
}

std::string FirmwareImage::FieldText(std::size_t offset, std::size_t width) const {
    const auto begin = buffer_->begin() + static_cast<std::ptrdiff_t>(offset);
    const auto end = begin + static_cast<std::ptrdiff_t>(width);
    // When the field has no zero, find returns its end and the full width becomes the text.
    return std::string(begin, std::find(begin, end, std::uint8_t{0}));
}

}  // namespace quillmar
