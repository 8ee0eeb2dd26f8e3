#include <memory>

#include "app/ApplicationTitle.h"
#include "app/CDownLoad.h"
#include "app/CQuillmarDlg.h"
#include "app/DownloadDialogHost.h"
#include "app/FailureMessage.h"
#include "online/DownloadService.h"
#include "online/ReleaseCatalogue.h"

namespace quillmar {

void CQuillmarDlg::OnDownloadUpdates(DownloadDialogHost& host) {
    const DownloadService service;
    std::string text;
    // The operator asked for the current list: no cache may answer for the server.
    const std::optional<TransferError> failure =
        FetchCatalogue(service, settings_.primaryCatalogueUrl, settings_.secondaryCatalogueUrl,
                       CacheUse::Bypass, text);
    if (failure) {
        view_.ShowMessage(FailureMessage("Connecting server failed.", *failure), kApplicationTitle,
                          MessageIcon::Warning);
        return;
    }
    const IniProfile catalogue = IniProfile::Parse(text);
    host.RunDownloadDialog([&](DownloadView& dialogView) {
        return std::make_unique<CDownLoad>(dialogView, *this, service, releaseNoteTable_,
                                           catalogue);
    });
}

}  // namespace quillmar
