#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/ApplicationTitle.h"
#include "app/DialogView.h"

namespace quillmar {

// The "Download Updates" dialog's controls, by their identifiers.
enum class DownloadControl : int {
    Download = 1,             // IDOK, "&Download"
    Exit = 2,                 // IDCANCEL, "&Exit"
    SavePath = 1002,          // edit box: the file to save to
    FileList = 1004,          // list view of released images
    Browse = 1016,            // "..."
    Status = 1022,            // "Downloading: ", hidden until a download runs
    ReleaseNotesLink = 1024,  // "Zentaris Release Notes"
};

// Item states of a list change notification.
enum ItemState : unsigned {
    kItemFocused = 0x0001,
    kItemSelected = 0x0002,
};

// What the Save As chooser is asked to show. It hides read-only files, asks before an
// existing file is overwritten, and starts in no particular folder.
struct SaveAsRequest {
    std::string suggestedName;
    std::string defaultExtension;  // without the dot: "bin"
    std::string filter;            // "Zentaris Update File(*.bin)|*.bin||"
};

enum class DialogResult { Confirmed, Cancelled };

// What the download dialog's logic needs of its window. The Qt dialog, the command line and
// the tests implement it.
//
// As with DialogView, a change made by the logic never calls back into it: selecting a row
// from the logic does not raise the item-change notification; the logic runs its effect
// itself.
class DownloadView {
public:
    virtual ~DownloadView() = default;

    virtual std::string Text(DownloadControl control) const = 0;
    virtual void SetText(DownloadControl control, std::string_view text) = 0;
    virtual bool IsVisible(DownloadControl control) const = 0;
    virtual void Show(DownloadControl control, bool visible) = 0;
    virtual bool IsEnabled(DownloadControl control) const = 0;
    virtual void Enable(DownloadControl control, bool enabled) = 0;

    // The list of released images: report view, full-row selection, single selection.
    virtual void InsertColumn(int column, std::string_view heading, int widthPixels) = 0;
    virtual void InsertRow(int row, std::string_view firstColumn) = 0;
    virtual void SetCell(int row, int column, std::string_view text) = 0;
    virtual std::string Cell(int row, int column) const = 0;
    virtual int RowCount() const = 0;
    // Gives the row the selected and focused states.
    virtual void SelectRow(int row) = 0;
    virtual int SelectedRow() const = 0;  // the first selected row, -1 when none

    // The release-notes link: its shown text is the control's text.
    virtual void SetLinkTarget(std::string_view target) = 0;
    virtual std::string LinkTarget() const = 0;
    virtual void SetLinkUnderline(bool underline) = 0;
    // Opens an http or https address with the desktop's URL opener (never through a shell).
    // Reports a failure to the operator itself.
    virtual void OpenUrl(const std::string& url) = 0;
    // The release-notes link could not be followed: says so in an application box (`text`).
    // A window also does what its link control does on any failed click: sounds the
    // exclamation and shows the link as not visited.
    virtual void RefuseLink(std::string_view text) {
        ShowMessage(text, kApplicationTitle, MessageIcon::Warning);
    }

    // The folder a suggested file name is saved in (the user's Downloads folder in a window);
    // empty for the working folder.
    virtual std::string SaveFolder() const { return {}; }

    // The Save As chooser; nullopt when the operator cancels.
    virtual std::optional<std::string> ChooseSaveAsPath(const SaveAsRequest& request) = 0;
    // A modal box; returns when the operator has closed it.
    virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
    // Bytes of a running download; the window may repaint here.
    virtual void ShowDownloadProgress(std::uint64_t /*received*/, std::uint64_t /*total*/) {}
    // True when the operator has asked to stop the running download (the command line's
    // Ctrl+C); the download then fails and leaves the file as it was.
    virtual bool DownloadCancelled() { return false; }
    virtual void EndDialog(DialogResult result) = 0;
};

}  // namespace quillmar
