#pragma once

#include <vector>

#include "app/DownloadView.h"
#include "online/DownloadService.h"
#include "online/IniProfile.h"
#include "online/ReleaseCatalogue.h"
#include "online/ReleaseNoteTable.h"

namespace quillmar {

class CQuillmarDlg;

// The "Download Updates" dialog's behaviour: lists the catalogue's released images, proposes
// a file to save one as, downloads it and hands it to the main window, which loads it.
class CDownLoad {
public:
    // Column widths in pixels.
    static constexpr int kColumnWidths[6] = {120, 170, 60, 100, 500, 100};
    static constexpr const char* kColumnHeadings[6] = {"Type",    "File name", "Ver",
                                                       "Updated", "URL",       "Note"};

    // `catalogue` is the text fetched by the main window's Download... button; `releaseNotes`
    // outlives the dialog.
    CDownLoad(DownloadView& view, CQuillmarDlg& owner, const DownloadService& service,
              ReleaseNoteTable& releaseNotes, IniProfile catalogue);
    CDownLoad(const CDownLoad&) = delete;
    CDownLoad& operator=(const CDownLoad&) = delete;

    bool OnInitDialog();
    // Fills the list and the release-note table from the catalogue and selects row 0.
    bool LoadCatalogueList();
    // The list's item-change notification with the item's new state (ItemState flags).
    void OnListItemChanged(unsigned newState);
    void OnBrowseSaveAs();
    void OnDownload();
    // A click on the release-notes link.
    void OnReleaseNotesClicked();

    const std::vector<CatalogueRow>& Rows() const { return rows_; }

private:
    DownloadView& view_;
    CQuillmarDlg& owner_;
    const DownloadService& service_;
    ReleaseNoteTable& releaseNotes_;
    IniProfile catalogue_;
    std::vector<CatalogueRow> rows_;
};

}  // namespace quillmar
