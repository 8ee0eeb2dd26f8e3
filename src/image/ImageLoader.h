#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/FirmwareImage.h"
#include "settings/CipherKeys.h"

namespace quillmar {

enum class LoadOutcome {
    Good,
    NotOpened,    // missing, unreadable, not a regular file, or shorter than its size said
    TooBig,       // more than FirmwareImage::kCapacity bytes
    FormatError,  // under 512 bytes, or no form gives a signature and a matching body length
    Empty,        // 0 bytes: the caller changes nothing
};

enum class ImageForm {
    WholeFileTripleDes,  // every byte encrypted with the two-key triple DES
    AesHeader,           // only the 512-byte header encrypted with AES-128
};

struct LoadResult {
    LoadOutcome outcome = LoadOutcome::NotOpened;
    ImageForm form = ImageForm::WholeFileTripleDes;  // meaningful for Good only
    std::string systemError;                         // why the file could not be opened
};

// Reads the image file at `path` into `image`, trying the whole-file form first and then the
// header form. On Good the buffer holds the plain header and the body; on any other outcome
// its content is undefined. The loaded flag is left to the caller.
LoadResult LoadImageFile(const std::string& path, const ImageKeys& keys, FirmwareImage& image,
                         AcceptedForms forms = AcceptedForms::Both);

// The same decision for bytes already in memory (what the loader does after reading).
LoadResult DecodeImage(std::vector<std::uint8_t> file, const ImageKeys& keys, FirmwareImage& image,
                       AcceptedForms forms = AcceptedForms::Both);

const char* ToString(ImageForm form);

// What the window's file information says of an image it could not take ("The file is big!",
// "File format error!"); empty for an image taken, an empty file and one that could not be
// opened (those are said otherwise, with the system's reason).
std::string_view LoadOutcomeText(LoadOutcome outcome);

}  // namespace quillmar
