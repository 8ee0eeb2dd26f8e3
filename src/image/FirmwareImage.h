#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quillmar {

// The in-memory image: a 512-byte header followed by the body, in a buffer of the largest
// file size. Header fields are read in place. Multi-byte numbers are little-endian.
class FirmwareImage {
public:
    static constexpr std::size_t kCapacity = 524288;
    static constexpr std::size_t kHeaderSize = 512;

    static constexpr std::size_t kSignatureOffset = 0;
    static constexpr std::size_t kSignatureWidth = 16;
    static constexpr std::size_t kVersionOffset = 16;
    static constexpr std::size_t kVersionWidth = 8;
    static constexpr std::size_t kTypeOffset = 24;
    static constexpr std::size_t kTypeWidth = 32;
    static constexpr std::size_t kMemoOffset = 56;
    static constexpr std::size_t kMemoWidth = 434;
    static constexpr std::size_t kPassThroughOffset = 490;
    static constexpr std::size_t kDeviceTypeOffset = 495;
    static constexpr std::size_t kBodyLengthOffset = 496;

    static constexpr const char* kChargerSignature = "Tarvo Zentaris";
    static constexpr const char* kEscSignature = "Tarvo ESC";
    // Every signature the loader accepts; no other image can be loaded or sent.
    static constexpr std::array<const char*, 2> kSignatures = {kChargerSignature, kEscSignature};

    static bool IsAcceptedSignature(std::string_view text);
    // "\"Tarvo Zentaris\" or \"Tarvo ESC\"", for messages.
    static std::string AcceptedSignaturesText();

    FirmwareImage();
    FirmwareImage(const FirmwareImage& other);
    FirmwareImage& operator=(const FirmwareImage& other);

    std::uint8_t* Data() { return buffer_->data(); }
    const std::uint8_t* Data() const { return buffer_->data(); }
    std::span<std::uint8_t, kCapacity> Buffer() { return *buffer_; }

    // True when the buffer starts with one of the two signatures, terminating zero included.
    bool HasValidSignature() const;
    std::string SignatureText() const { return FieldText(kSignatureOffset, kSignatureWidth); }
    std::string VersionText() const { return FieldText(kVersionOffset, kVersionWidth); }
    std::string TypeText() const { return FieldText(kTypeOffset, kTypeWidth); }
    std::string MemoText() const { return FieldText(kMemoOffset, kMemoWidth); }
    std::uint8_t PassThroughByte() const { return (*buffer_)[kPassThroughOffset]; }
    std::uint8_t DeviceTypeByte() const { return (*buffer_)[kDeviceTypeOffset]; }
    std::uint32_t BodyLength() const;
    // Bytes 512 .. 512 + length - 1; empty when the length field points past the buffer.
    std::span<const std::uint8_t> Body() const;

    bool IsLoaded() const { return loaded_; }
    void SetLoaded(bool loaded) { loaded_ = loaded; }

private:
    // Text up to its terminating zero, never beyond the field.
    std::string FieldText(std::size_t offset, std::size_t width) const;

    std::unique_ptr<std::array<std::uint8_t, kCapacity>> buffer_;
    bool loaded_ = false;
};

}  // namespace quillmar
