#include "image/ImageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "image/ImageCiphers.h"
#include "platform/FileDescriptor.h"

namespace quillmar {
namespace {

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

// Reads exactly `size` bytes; false on an error or when the file ends early.
bool ReadAll(int fd, std::uint8_t* data, std::size_t size, std::string& error) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = ErrnoText(errno);
            return false;
        }
        if (got == 0) {
            error = "the file became shorter while it was read";
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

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

LoadResult LoadImageFile(const std::string& path, const ImageKeys& keys, FirmwareImage& image,
                         AcceptedForms forms) {
    LoadResult result;
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        result.systemError = ErrnoText(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        result.systemError = ErrnoText(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.systemError = S_ISDIR(info.st_mode) ? ErrnoText(EISDIR) : "not a regular file";
        return result;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > FirmwareImage::kCapacity) {
        result.outcome = LoadOutcome::TooBig;  // known before reading a byte of it
        return result;
    }
    std::vector<std::uint8_t> work(size);
    if (!ReadAll(file.Get(), work.data(), size, result.systemError)) {
        return result;
    }
    return DecodeImage(std::move(work), keys, image, forms);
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
