// Feeds arbitrary files to the image decoder: both forms, every size up to one past the
// largest. Keys are fixed so that inputs reach the header checks of both forms.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/ImageLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const quillmar::ImageKeys keys = [] {
        quillmar::ImageKeys k;
        k.aes = quillmar::AesKey::FromHex("00112233445566778899AABBCCDDEEFF");
        k.tripleDes = quillmar::TripleDesKey::FromText("FuzzingKeyText!");
        return k;
    }();
    static quillmar::FirmwareImage image;
    std::vector<std::uint8_t> file(data, data + size);
    const quillmar::LoadResult result = quillmar::DecodeImage(std::move(file), keys, image);
    if (result.outcome == quillmar::LoadOutcome::Good) {
        // Reading the header fields and body of an accepted image must stay in bounds.
        volatile std::size_t total = image.VersionText().size() + image.TypeText().size() +
                                     image.MemoText().size() + image.Body().size();
        (void)total;
    }
    return 0;
}
