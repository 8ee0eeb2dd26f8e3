// The production controls: the stored serial number and check states, and SetSN.

#include "app/ApplicationTitle.h"
#include "app/CQuillmarDlg.h"

namespace quillmar {
namespace {

constexpr std::size_t kSerialNumberLimit = 10;

}  // namespace

void CQuillmarDlg::OnSetSn() {
    if (runActive_) {
        // Never a run inside a run: this one waits until the running one has ended.
        setSnPending_ = true;
        return;
    }
    if (SelectedRow() == nullptr) {
        return;
    }
    HidUpgrade();
    RunPendingCommands();
}

void CQuillmarDlg::ExchangeToControls() {
    view_.SetText(Control::SerialNumber, serialNumber_);
    // A two-state box shows "indeterminate" (2) as checked; values outside 0..2 count as 0.
    view_.SetChecked(Control::SetSnAfterRun, setSnAfterRunState_ == 1 || setSnAfterRunState_ == 2);
    view_.SetChecked(Control::AutoCheck, autoState_ == 1 || autoState_ == 2);
}

bool CQuillmarDlg::ExchangeFromControls() {
    const std::string number = view_.Text(Control::SerialNumber);
    if (number.size() > kSerialNumberLimit) {
        view_.ShowMessage("Enter no more than 10 characters.", kApplicationTitle,
                          MessageIcon::Warning);
        return false;
    }
    serialNumber_ = number;
    setSnAfterRunState_ = view_.IsChecked(Control::SetSnAfterRun) ? 1 : 0;
    autoState_ = view_.IsChecked(Control::AutoCheck) ? 1 : 0;
    return true;
}

}  // namespace quillmar
