#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "app/DownloadView.h"
#include "image/FirmwareImage.h"
#include "online/DownloadService.h"
#include "settings/IniProfile.h"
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
    // The slowest average rate at which the largest image may still arrive: an image
    // download that takes longer (128 s) fails rather than holding the window.
    static constexpr std::uint64_t kSlowestImageBytesPerSecond = 4096;
    static constexpr std::chrono::milliseconds kImageDownloadTimeLimit{
        FirmwareImage::kCapacity * 1000 / kSlowestImageBytesPerSecond};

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

    // Whether a download may replace a file already at the path (it may, by default: the
    // window's Save As asks first). The command line's own file name never replaces one.
    void SetExistingTarget(ExistingTarget existing) { existingTarget_ = existing; }
    // For tests, which cannot wait for the real one.
    void SetImageDownloadTimeLimit(std::chrono::milliseconds limit) { imageTimeLimit_ = limit; }

    const std::vector<CatalogueRow>& Rows() const { return rows_; }

private:
    DownloadView& view_;
    CQuillmarDlg& owner_;
    const DownloadService& service_;
    ReleaseNoteTable& releaseNotes_;
    IniProfile catalogue_;
    std::vector<CatalogueRow> rows_;
    ExistingTarget existingTarget_ = ExistingTarget::Replace;
    std::chrono::milliseconds imageTimeLimit_ = kImageDownloadTimeLimit;
};

}  // namespace quillmar
