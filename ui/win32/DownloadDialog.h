#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CHyperLink.h"
#include "CMyListCtrl.h"
#include "app/DownloadDialogHost.h"
#include "app/DownloadView.h"

namespace quillmar {
class CDownLoad;
}

namespace quillmar::win32 {

// The "Download Updates" dialog (template 135): the catalogue's released images in a list,
// the file to save one as, and the release-notes link. CDownLoad decides what happens; this
// is its window.
class DownloadDialog final : public DownloadView {
public:
    // The Save As chooser: the full path chosen, nullopt when cancelled. Replaceable, as the
    // message boxes are, so that tests need no operator.
    using SaveAsChooser =
        std::function<std::optional<std::string>(HWND owner, const SaveAsRequest& request)>;
    // Puts `chooser` in place of the system's (an empty one restores it); returns the one
    // that was there.
    static SaveAsChooser SetSaveAsChooser(SaveAsChooser chooser);
    // Called with each download dialog once it is on screen and taking messages; returns the
    // one that was there. Tests drive the modal dialog from here.
    using OpenedHook = std::function<void(DownloadDialog& dialog)>;
    static OpenedHook SetOpenedHook(OpenedHook hook);

    DownloadDialog();
    ~DownloadDialog() override;
    DownloadDialog(const DownloadDialog&) = delete;
    DownloadDialog& operator=(const DownloadDialog&) = delete;

    // Builds the logic with `make` once the window exists, runs its OnInitDialog and then the
    // dialog modally over `owner`; returns IDOK or IDCANCEL when it has closed.
    INT_PTR Run(HWND owner, const DownloadDialogHost::DialogFactory& make);

    HWND Window() const { return window_; }
    HWND Control(DownloadControl control) const;
    CMyListCtrl& List() { return list_; }
    CHyperLink& ReleaseNotesLink() { return link_; }

    // DownloadView
    std::string Text(DownloadControl control) const override;
    void SetText(DownloadControl control, std::string_view text) override;
    bool IsVisible(DownloadControl control) const override;
    void Show(DownloadControl control, bool visible) override;
    bool IsEnabled(DownloadControl control) const override;
    void Enable(DownloadControl control, bool enabled) override;
    void InsertColumn(int column, std::string_view heading, int widthPixels) override;
    void InsertRow(int row, std::string_view firstColumn) override;
    void SetCell(int row, int column, std::string_view text) override;
    std::string Cell(int row, int column) const override;
    int RowCount() const override;
    void SelectRow(int row) override;
    int SelectedRow() const override;
    void SetLinkTarget(std::string_view target) override;
    std::string LinkTarget() const override;
    void SetLinkUnderline(bool underline) override;
    void OpenUrl(const std::string& url) override;
    void RefuseLink(std::string_view text) override;
    std::optional<std::string> ChooseSaveAsPath(const SaveAsRequest& request) override;
    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
    void ShowDownloadProgress(std::uint64_t received, std::uint64_t total) override;
    void EndDialog(DialogResult result) override;

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog(HWND window);
    void OnCommand(int id, int code);
    void OnListNotification(const NMHDR& header);

    HWND window_ = nullptr;
    const DownloadDialogHost::DialogFactory* make_ = nullptr;
    std::unique_ptr<CDownLoad> logic_;
    CMyListCtrl list_;
    CHyperLink link_;
    // Set while the dialog itself changes the list, whose notifications are then no news
    // for the logic.
    bool changingList_ = false;
    // Set while a download runs: the dialog takes no second one.
    bool downloading_ = false;
};

// "Description|pattern||" as the system's file choosers take it: NUL-separated, ending in two
// NULs.
std::wstring WindowsFileFilter(std::string_view filter);

// The "Download Updates" dialog (template 135) over `owner`: builds the dialog's logic on its
// view with `make`, runs its OnInitDialog and then the dialog modally; returns when it closed.
void RunDownloadDialog(HWND owner, const DownloadDialogHost::DialogFactory& make);

}  // namespace quillmar::win32
