/*
 * Connects the main window to the release catalogue: once on request, to open the download dialog,
 * and once while the window opens, to ask for a newer release. Both use the two catalogue
 * addresses in settings_ and a DownloadService that lives only for the call. A failed fetch on
 * request ends in a warning box and no dialog, while the opening hands its answer back to the
 * caller.
 */
#include <memory>

#include "app/ApplicationTitle.h"
#include "app/CDownLoad.h"
#include "app/CQuillmarDlg.h"
#include "app/DownloadDialogHost.h"
#include "app/FailureMessage.h"
#include "online/DownloadService.h"
#include "online/NewReleaseCheck.h"
#include "online/ReleaseCatalogue.h"

namespace quillmar {

void CQuillmarDlg::OnDownloadUpdates(DownloadDialogHost& host) {
    if (const std::string missing = settings_.MissingCatalogueMessage(); !missing.empty()) {
        view_.ShowMessage(missing, kApplicationTitle, MessageIcon::Warning);
        return;
    }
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
    // The dialog keeps a reference to service, and the lambda captures locals by reference, so the
    // host must finish with both before RunDownloadDialog returns. The release notes are a member
    // and stay for the next opening.
    host.RunDownloadDialog([&](DownloadView& dialogView) {
        return std::make_unique<CDownLoad>(dialogView, *this, service, releaseNoteTable_,
                                           catalogue);
    });
}

ReleaseCheck CQuillmarDlg::OpenControls() {
    ExchangeToControls();
    view_.SetWindowIcon(WindowIcon::Application);

    // Must precede RefreshDeviceList, which reads this check mark to choose the ports it lists.
    view_.SetChecked(Control::IncludeComPorts, false);
    view_.Enable(Control::Update, false);
    view_.Show(Control::Progress, false);
    view_.Show(Control::StatusText, false);
    for (Control caption : {Control::VersionCaption, Control::TypeCaption, Control::MemoCaption}) {
        view_.Show(caption, false);
    }
    for (Control value : {Control::VersionValue, Control::TypeValue, Control::MemoValue}) {
        view_.SetText(value, "");
    }
    view_.Show(Control::FileError, false);

    // The result is not needed: if listing fails, the refresh shows its own box and opening
    // carries on.
    RefreshDeviceList();

    // Blocks until the catalogue addresses have answered or given up, as the window's opening
    // always has, but no longer than the start-up limit.
    const DownloadService service;
    ReleaseCheck release =
        CheckNewRelease(service, settings_.primaryCatalogueUrl, settings_.secondaryCatalogueUrl,
                        settings_.makerWebAddress, kStartupCheckTimeLimit);

    for (Control production :
         {Control::ProductionCheck, Control::SerialNumber, Control::SetSerialNumber,
          Control::SetSnAfterRun, Control::AutoCheck, Control::ServerCheck}) {
        view_.Show(production, false);
    }
    return release;
}

}  // namespace quillmar
