#pragma once

#include <memory>
#include <string>

#include "settings/CipherKeys.h"
#include "sim/CatalogueServer.h"
#include "sim/TemporaryFolder.h"

namespace quillmar::sim {

// The release catalogue of --simulate: demo images packed at start with the keys given (the
// demo settings' keys), a catalogue that lists them and a release-notes text, served from a
// temporary folder by a loopback server. Everything is removed on destruction.
class DemoCatalogue {
public:
    static constexpr const char* kCataloguePath = "UploadFiles/ZentarisUpdateInfo.inf";
    static constexpr const char* kReleaseNotesPath = "UploadFiles/ReleaseNotes-Zentaris.txt";

    // Throws std::invalid_argument when a key is missing, std::runtime_error or
    // std::system_error when the folder or the server cannot be set up.
    explicit DemoCatalogue(const ImageKeys& keys);
    ~DemoCatalogue();
    DemoCatalogue(const DemoCatalogue&) = delete;
    DemoCatalogue& operator=(const DemoCatalogue&) = delete;

    std::string CatalogueUrl() const { return server_->Url(kCataloguePath); }
    std::string ReleaseNotesUrl() const { return server_->Url(kReleaseNotesPath); }
    std::string WebAddress() const { return server_->Url(""); }
    CatalogueServer& Server() { return *server_; }

private:
    TemporaryFolder folder_;
    std::unique_ptr<CatalogueServer> server_;
};

}  // namespace quillmar::sim
