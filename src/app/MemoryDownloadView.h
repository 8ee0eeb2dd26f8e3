/*
 * Answers the download dialog's reads from what was stored before: setters write into a map of
 * control states, a table of rows and a few plain fields, and getters read them back. No setter
 * calls back into the logic, as DownloadView asks. The class stays abstract, because a derived
 * view has to supply OpenUrl, ChooseSaveAsPath and ShowMessage.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/DownloadView.h"

namespace quillmar {

// The download dialog without pixels: controls, list and link kept in memory. The command
// line and the tests build their views on it and add the chooser, the boxes and the opener.
class MemoryDownloadView : public DownloadView {
public:
    struct ControlState {
        std::string text;
        bool visible = true;
        bool enabled = true;
    };
    struct Column {
        std::string heading;
        int width = 0;
    };

    // Only these two controls start with something other than the default state, so only they get
    // an entry here; the others get one from their first setter.
    MemoryDownloadView() {
        controls_[DownloadControl::Status] = ControlState{"Downloading: ", false, true};
        controls_[DownloadControl::ReleaseNotesLink].text = "Zentaris Release Notes";
    }

    std::string Text(DownloadControl control) const override { return State(control).text; }
    void SetText(DownloadControl control, std::string_view text) override {
        // For a control without an entry, operator[] makes one in the default state, so a new text
        // leaves it visible and enabled.
        controls_[control].text = std::string(text);
    }
    bool IsVisible(DownloadControl control) const override { return State(control).visible; }
    void Show(DownloadControl control, bool visible) override {
        controls_[control].visible = visible;
    }
    bool IsEnabled(DownloadControl control) const override { return State(control).enabled; }
    void Enable(DownloadControl control, bool enabled) override {
        controls_[control].enabled = enabled;
    }

    void InsertColumn(int column, std::string_view heading, int widthPixels) override {
        // A position past the end is cut to the end: column 5 with two columns present becomes
        // column 2. Cells of rows already there are not moved.
        const auto at = columns_.begin() + std::min<std::ptrdiff_t>(column, ssize(columns_));
        columns_.insert(at, Column{std::string(heading), widthPixels});
    }
    void InsertRow(int row, std::string_view firstColumn) override {
        const auto at = rows_.begin() + std::min<std::ptrdiff_t>(row, ssize(rows_));
        rows_.insert(at, std::vector<std::string>{std::string(firstColumn)});
    }
    void SetCell(int row, int column, std::string_view text) override {
        if (row < 0 || row >= RowCount() || column < 0) {
            return;
        }
        auto& cells = rows_[static_cast<std::size_t>(row)];
        // A row starts with one cell and grows on demand: writing column 3 of a new row gives it
        // four cells, with 1 and 2 empty.
        if (static_cast<std::size_t>(column) >= cells.size()) {
            cells.resize(static_cast<std::size_t>(column) + 1);
        }
        cells[static_cast<std::size_t>(column)] = std::string(text);
    }
    std::string Cell(int row, int column) const override {
        if (row < 0 || row >= RowCount() || column < 0) {
            return {};
        }
        const auto& cells = rows_[static_cast<std::size_t>(row)];
        // A cell that was never set reads as empty, since the row may be shorter than the list has
        // columns.
        return static_cast<std::size_t>(column) < cells.size()
                   ? cells[static_cast<std::size_t>(column)]
                   : std::string();
    }
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    // A row at or past the end clears the selection: with three rows, 3 gives -1.
    void SelectRow(int row) override { selected_ = row < RowCount() ? row : -1; }
    int SelectedRow() const override { return selected_; }

    void SetLinkTarget(std::string_view target) override { linkTarget_ = std::string(target); }
    std::string LinkTarget() const override { return linkTarget_; }
    void SetLinkUnderline(bool underline) override { linkUnderline_ = underline; }
    void EndDialog(DialogResult result) override { result_ = result; }

    const std::vector<Column>& Columns() const { return columns_; }
    bool LinkUnderline() const { return linkUnderline_; }
    // Set once the dialog has closed itself.
    std::optional<DialogResult> Result() const { return result_; }

private:
    // A control without an entry reads as visible, enabled and without text. The lookup uses find
    // because operator[] would add an entry, which a const method cannot do.
    ControlState State(DownloadControl control) const {
        const auto found = controls_.find(control);
        return found == controls_.end() ? ControlState{} : found->second;
    }

    std::map<DownloadControl, ControlState> controls_;
    std::vector<Column> columns_;
    std::vector<std::vector<std::string>> rows_;
    int selected_ = -1;
    std::string linkTarget_;
    bool linkUnderline_ = true;
    std::optional<DialogResult> result_;
};

}  // namespace quillmar
