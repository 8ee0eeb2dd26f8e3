/*
 * Declares the Qt window behind the download logic. The class is a QDialog and a DownloadView at
 * once, so the logic reads and changes controls by DownloadControl value and needs no Qt types.
 * The link between the two is a plain pointer: the creator builds the dialog first, makes the
 * logic on top of it, attaches it with SetLogic, and detaches it before the logic goes away.
 */
#pragma once

#include <QDialog>

#include <map>

#include "app/DownloadView.h"

namespace quillmar {
class CDownLoad;
}

namespace quillmar::ui {

class CHyperLink;
class CMyListCtrl;

// The "Download Updates" dialog: the catalogue's released images in a list, the file to save
// one as, and the release-notes link. CDownLoad decides what happens; this is its window.
class DownloadDialog : public QDialog, public DownloadView {
    Q_OBJECT

public:
    // PictureBitmap turns a number like this into a resource name, 138 becoming
    // :/pictures/bitmap138.svg, so it has to match a picture compiled into the program.
    static constexpr int kReleaseNotesPicture = 138;

    explicit DownloadDialog(QWidget* owner);
    ~DownloadDialog() override;

    // The behaviour behind the controls; null detaches it.
    void SetLogic(CDownLoad* logic) { logic_ = logic; }

    QWidget* ControlWidget(int id) const;
    CMyListCtrl& List() const;
    CHyperLink& ReleaseNotesLink() const;

    // DownloadView
    std::string Text(DownloadControl control) const override;
    std::string SaveFolder() const override;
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
    void CreateControls();
    void OnSelectionChanged();
    QWidget* Widget(DownloadControl control) const;

    // Not owned, and null until SetLogic is called and again after it is detached, so a handler
    // must be ready to find no logic here.
    CDownLoad* logic_ = nullptr;
    // Plain pointers that own nothing: erasing an entry does not delete its widget.
    std::map<int, QWidget*> controls_;
};

}  // namespace quillmar::ui
