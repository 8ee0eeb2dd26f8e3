/*
 * Fills a temporary folder with packed demo images, the catalogue that lists them and a notes
 * text, and serves it over loopback. The server has to start before the catalogue is composed,
 * because the download addresses contain the port it was given. Writing the files afterwards works
 * because the server reads them from disk at each request.
 */
#include "sim/DemoCatalogue.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "image/ImagePacker.h"

namespace quillmar::sim {
namespace {

// One row holds both what the catalogue says of an image and what the packer needs. The version
// stands in `version` for the listing and again in `fields` for the packer, so change both
// together.
struct DemoImage {
    const char* typeText;
    const char* fileName;
    const char* version;
    const char* updated;
    const char* note;
    ImageHeaderFields fields;
    std::size_t bodyLength;
    ImageForm form;
};

// A linear congruential generator, so a given seed yields the same body at every start. It takes
// bits 16 to 23 because the low bits of such a generator repeat quickly: seed 1 becomes
// 0x41C67EA6, which gives 0xC6 as the first byte.
std::vector<std::uint8_t> DemoBody(std::size_t length, std::uint32_t seed) {
    std::vector<std::uint8_t> body(length);
    for (std::uint8_t& byte : body) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    return body;
}

void WriteFile(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A failed open leaves the stream in a failed state that the write does not clear, so this one
    // test covers both.
    if (!file) {
        throw std::runtime_error("demo catalogue: cannot write " + path.string());
    }
}

}  // namespace

DemoCatalogue::DemoCatalogue(const ImageKeys& keys) : folder_("quillmar-catalogue") {
    const std::filesystem::path uploads = folder_.Path() / "UploadFiles";
    std::filesystem::create_directories(uploads);
    server_ = std::make_unique<CatalogueServer>(folder_.Path());

    const DemoImage images[] = {
        // The charger takes either form; the ESC's serial bootloader only the whole-file one.
        {"Zentaris charger (demo)", "Zentaris-Demo-Charger", "V1.20", "2026-11-02",
         "AES header form",
         ImageHeaderFields{FirmwareImage::kChargerSignature, "V1.20", "Zentaris Demo Charger",
                           "Demo firmware for the simulated charger", 0, 1},
         16384, ImageForm::AesHeader},
        {"Zentaris ESC (demo)", "Zentaris-Demo-ESC", "V3.05", "2026-11-20", "whole-file form",
         ImageHeaderFields{FirmwareImage::kEscSignature, "V3.05", "Zentaris Demo ESC",
                           "Demo firmware for the simulated ESC", 0, 2},
         8192, ImageForm::WholeFileTripleDes},
    };

    // The count comes from the array and the entries are numbered from zero: a count of 2 goes
    // with Type0 and Type1.
    std::string catalogue = "[File List]\r\nCountEx=" + std::to_string(std::size(images)) + "\r\n";
    for (std::size_t i = 0; i < std::size(images); ++i) {
        const DemoImage& image = images[i];
        // Seeding with the position plus one gives the images different bodies.
        const std::vector<std::uint8_t> file =
            PackImage(image.fields, DemoBody(image.bodyLength, static_cast<std::uint32_t>(i + 1)),
                      image.form, keys);
        // The extension goes into the file on disk and the URL entry; the FileName entry goes
        // without it.
        const std::string name = std::string(image.fileName) + ".bin";
        WriteFile(uploads / name, file.data(), file.size());
        const std::string n = std::to_string(i);
        catalogue += "Type" + n + "=" + image.typeText + "\r\n";
        catalogue += "FileName" + n + "=" + image.fileName + "\r\n";
        catalogue += "Ver" + n + "=" + image.version + "\r\n";
        catalogue += "Updated" + n + "=" + image.updated + "\r\n";
        catalogue += "URL" + n + "=" + server_->Url("UploadFiles/" + name) + "\r\n";
        catalogue += "Note" + n + "=" + image.note + "\r\n";
        catalogue += "Release" + n + "=" + image.typeText + " release notes\r\n";
        catalogue += "ReleaseURL" + n + "=" + ReleaseNotesUrl() + "\r\n";
    }
    catalogue += "[Software]\r\nVer=V2.7\r\nURL=" + WebAddress() + "\r\n";
    WriteFile(folder_.Path() / kCataloguePath, catalogue.data(), catalogue.size());

    const std::string notes =
        "Demo release notes\r\n\r\nThese images were packed with the demo keys for the simulated "
        "devices.\r\n";
    WriteFile(folder_.Path() / kReleaseNotesPath, notes.data(), notes.size());
}

// Members are destroyed in reverse order, so the server stops before its folder is removed; keep
// server_ declared after folder_.
DemoCatalogue::~DemoCatalogue() = default;

}  // namespace quillmar::sim
