/*
 * Stores each control's text and flags in a map, and the list lines, selection and progress in
 * fields, so that the logic reads back what was set. Setters only store and never call back into
 * the logic. A derived view has to supply ShowMessage, SetWindowIcon and PumpEvents, which stay
 * pure here.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/DialogView.h"

namespace quillmar {

// A window without pixels: keeps every control's state, the list box lines and the progress
// bar in memory. The command line and the tests build their views on it and add what they
// do with message boxes, icons and pumping.
class MemoryView : public DialogView {
public:
    struct ControlState {
        std::string text;
        bool visible = true;
        bool enabled = true;
        bool checked = false;
    };

    std::string Text(Control control) const override { return State(control).text; }
    void SetText(Control control, std::string_view text) override {
        controls_[control].text = std::string(text);
    }
    bool IsVisible(Control control) const override { return State(control).visible; }
    void Show(Control control, bool visible) override { controls_[control].visible = visible; }
    bool IsEnabled(Control control) const override { return State(control).enabled; }
    void Enable(Control control, bool enabled) override { controls_[control].enabled = enabled; }
    bool IsChecked(Control control) const override { return State(control).checked; }
    void SetChecked(Control control, bool checked) override {
        controls_[control].checked = checked;
    }

    void ClearListLines() override {
        lines_.clear();
        // An index kept from the old lines would select whatever line is later inserted at that
        // place.
        selected_ = -1;
    }
    void InsertListLine(int position, std::string_view text) override {
        // A negative position or one past the end appends; with two lines, -1, 2 and 7 all do.
        const bool past = position < 0 || static_cast<std::size_t>(position) > lines_.size();
        lines_.insert(past ? lines_.end() : lines_.begin() + position, std::string(text));
    }
    // The position is kept as given; CQuillmarDlg::SelectedRow checks it against its own rows
    // before using it.
    void SelectListLine(int position) override { selected_ = position; }
    int SelectedListLine() const override { return selected_; }

    void SetProgressRange(int lower, int upper) override {
        progressLower_ = lower;
        progressUpper_ = upper;
    }
    void SetProgressPosition(int position) override { progressPosition_ = position; }

    const std::vector<std::string>& Lines() const { return lines_; }
    int ProgressLower() const { return progressLower_; }
    int ProgressUpper() const { return progressUpper_; }
    int ProgressPosition() const { return progressPosition_; }

private:
    // A control that was never set reads as visible, enabled, unchecked and without text, and
    // reading it adds no entry.
    ControlState State(Control control) const {
        const auto found = controls_.find(control);
        return found == controls_.end() ? ControlState{} : found->second;
    }

    std::map<Control, ControlState> controls_;
    std::vector<std::string> lines_;
    int selected_ = -1;
    int progressLower_ = 0;
    int progressUpper_ = 0;
    int progressPosition_ = 0;
};

}  // namespace quillmar
