/*
 * Builds a plain image in memory and then encrypts it in the requested form. Every check on size,
 * signature, keys and block length comes before the file is allocated; text widths are checked as
 * each field is written. Any failure throws, so the caller never receives a partly built file.
 */
#include "image/ImagePacker.h"

#include <cstring>
#include <stdexcept>

#include "image/ImageCiphers.h"

namespace quillmar {
namespace {

void PutText(std::vector<std::uint8_t>& file, std::size_t offset, std::size_t width,
             const std::string& text, const char* name) {
    // One byte is kept for the terminating zero, so the 8-byte version field takes at most 7
    // characters.
    if (text.size() + 1 > width) {
        throw std::invalid_argument(std::string(name) + " is longer than " +
                                    std::to_string(width - 1) + " characters");
    }
    // Readers stop at the first zero, so text after an embedded one would be lost on loading.
    if (text.find('\0') != std::string::npos) {
        throw std::invalid_argument(std::string(name) + " contains a zero byte");
    }
    // No terminator is copied; it comes from the zero fill of the file.
    std::memcpy(file.data() + offset, text.data(), text.size());
}

}  // namespace

std::vector<std::uint8_t> PackImage(const ImageHeaderFields& fields,
                                    std::span<const std::uint8_t> body, ImageForm form,
                                    const ImageKeys& keys) {
    const std::size_t size = FirmwareImage::kHeaderSize + body.size();
    if (size > FirmwareImage::kCapacity) {
        throw std::invalid_argument(
            "the body is " + std::to_string(body.size()) + " bytes; at most " +
            std::to_string(FirmwareImage::kCapacity - FirmwareImage::kHeaderSize) +
            " fit in an image");
    }
    if (!FirmwareImage::IsAcceptedSignature(fields.signature)) {
        throw std::invalid_argument(
            "the signature \"" + fields.signature +
            "\" is not one the loader accepts: " + FirmwareImage::AcceptedSignaturesText());
    }
    if (form == ImageForm::WholeFileTripleDes && !keys.tripleDes) {
        throw std::invalid_argument("the triple-DES key is not configured");
    }
    if (form == ImageForm::AesHeader && !keys.aes) {
        throw std::invalid_argument("the AES key is not configured");
    }
    // The header is 512 bytes, so only the body decides this: 1001 bytes make 1513, which leaves 1
    // over. It also ensures that encryption, which writes whole blocks, stays within the file
    // vector.
    if (form == ImageForm::WholeFileTripleDes && size % 8 != 0) {
        throw std::invalid_argument(
            "a whole-file image needs a body length that is a multiple "
            "of 8 bytes; the body is " +
            std::to_string(body.size()) + " bytes");
    }

    std::vector<std::uint8_t> file(size, 0);
    PutText(file, FirmwareImage::kSignatureOffset, FirmwareImage::kSignatureWidth, fields.signature,
            "signature");
    PutText(file, FirmwareImage::kVersionOffset, FirmwareImage::kVersionWidth, fields.version,
            "version text");
    PutText(file, FirmwareImage::kTypeOffset, FirmwareImage::kTypeWidth, fields.type, "type text");
    PutText(file, FirmwareImage::kMemoOffset, FirmwareImage::kMemoWidth, fields.memo, "memo text");
    file[FirmwareImage::kPassThroughOffset] = fields.passThrough;
    file[FirmwareImage::kDeviceTypeOffset] = fields.deviceType;
    // The capacity check above keeps the length far below the 32-bit limit, so the cast loses
    // nothing.
    const auto length = static_cast<std::uint32_t>(body.size());
    for (std::size_t i = 0; i < 4; ++i) {
        // Lowest byte first, as BodyLength reads it: 1000 is stored as E8 03 00 00.
        file[FirmwareImage::kBodyLengthOffset + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    if (!body.empty()) {
        std::memcpy(file.data() + FirmwareImage::kHeaderSize, body.data(), body.size());
    }

    if (form == ImageForm::AesHeader) {
        // Only the header changes here; the body stays plain in this form.
        AesEncryptHeader(file.data(), *keys.aes);
    } else {
        std::vector<std::uint8_t> plain = file;
        // The result needs no check: the input holds at least the header and the output is not
        // null, so neither refusal applies.
        TripleDesEncryptImage(plain, file.data(), *keys.tripleDes);
    }
    return file;
}

}  // namespace quillmar
