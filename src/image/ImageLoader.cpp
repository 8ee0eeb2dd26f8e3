#include "image/ImageLoader.h"

#include <cstring>
#include <utility>
#include <vector>

#include "image/ImageCiphers.h"
#include "platform/ReadRegularFile.h"

namespace quillmar {
namespace {

bool BodyLengthMatches(const FirmwareImage& image, std::size_t size) {
    return image.BodyLength() == size - FirmwareImage::kHeaderSize;
}

// Decrypting the whole file is the costly step of a load, and most files that fail do so on
// the signature or the length. Decrypt the three blocks holding those first and the rest only
// when they pass; the result is the same as decrypting everything up front.
bool TryWholeFileForm(const std::vector<std::uint8_t>& work, const TripleDesKey& key,
                      FirmwareImage& image) {
    constexpr std::size_t kBlock = 8;
    constexpr std::size_t kLengthBlock = FirmwareImage::kBodyLengthOffset / kBlock * kBlock;
    std::uint8_t* out = image.Data();
    const std::span<const std::uint8_t> input(work);
    TripleDesDecryptImage(input.subspan(0, FirmwareImage::kSignatureWidth), out, key);
    TripleDesDecryptImage(input.subspan(kLengthBlock, kBlock), out + kLengthBlock, key);
    if (!image.HasValidSignature() || !BodyLengthMatches(image, work.size())) {
        return false;
    }
    TripleDesDecryptImage(input, out, key);
    return true;
}

bool TryAesHeaderForm(std::vector<std::uint8_t>& work, const AesKey& key, FirmwareImage& image) {
    AesDecryptHeader(work.data(), key);
    std::memcpy(image.Data(), work.data(), FirmwareImage::kHeaderSize);
    if (!image.HasValidSignature() || !BodyLengthMatches(image, work.size())) {
        return false;
    }
    std::memcpy(image.Data(), work.data(), work.size());
    return true;
}

}  // namespace

std::string_view LoadOutcomeText(LoadOutcome outcome) {
    switch (outcome) {
        case LoadOutcome::TooBig:
            return "The file is big!";
        case LoadOutcome::FormatError:
            return "File format error!";
        case LoadOutcome::Good:
        case LoadOutcome::NotOpened:
        case LoadOutcome::Empty:
            break;
    }
    return {};
}

LoadResult LoadImageFile(const std::string& path, const ImageKeys& keys, FirmwareImage& image,
                         AcceptedForms forms) {
    FileRead file = ReadRegularFile(path, FirmwareImage::kCapacity);
    LoadResult result;
    switch (file.outcome) {
        case FileRead::Outcome::TooBig:
            result.outcome = LoadOutcome::TooBig;
            return result;
        case FileRead::Outcome::Failed:
            result.systemError = std::move(file.reason);
            return result;
        case FileRead::Outcome::Read:
            break;
    }
    return DecodeImage(std::move(file.bytes), keys, image, forms);
}

LoadResult DecodeImage(std::vector<std::uint8_t> work, const ImageKeys& keys, FirmwareImage& image,
                       AcceptedForms forms) {
    LoadResult result;
    const std::size_t size = work.size();
    if (size > FirmwareImage::kCapacity) {
        result.outcome = LoadOutcome::TooBig;
        return result;
    }
    if (size == 0) {
        result.outcome = LoadOutcome::Empty;
        return result;
    }
    // The decryption writes whole 8-byte blocks: clear the first S bytes rounded up.
    std::memset(image.Data(), 0, (size + 7) / 8 * 8);
    result.outcome = LoadOutcome::FormatError;
    if (size < FirmwareImage::kHeaderSize) {
        return result;
    }
    if (keys.tripleDes && TryWholeFileForm(work, *keys.tripleDes, image)) {
        result.outcome = LoadOutcome::Good;
        result.form = ImageForm::WholeFileTripleDes;
        return result;
    }
    if (forms == AcceptedForms::Both && keys.aes && TryAesHeaderForm(work, *keys.aes, image)) {
        result.outcome = LoadOutcome::Good;
        result.form = ImageForm::AesHeader;
    }
    return result;
}

const char* ToString(ImageForm form) {
    return form == ImageForm::AesHeader ? "aes-header" : "whole-file-3des";
}

}  // namespace quillmar
