// The serial half of the Update run, as the main window shows it: SerialRun's outcome turned
// into the window's box and result code.

#include "app/CQuillmarDlg.h"
#include "app/ScopedFlag.h"
#include "app/WindowRunHost.h"
#include "upgrade/SerialRun.h"

namespace quillmar {

void CQuillmarDlg::SerialUpgrade() {
    ScopedFlag active(runActive_);
    discoveryErrorSaid_ = false;
    updateInProgress_ = true;
    view_.Enable(Control::Update, false);

    auto hideAndEnd = [this](int code) {
        view_.Show(Control::StatusText, false);
        view_.Show(Control::Progress, false);
        view_.Enable(Control::Update, true);
        updateInProgress_ = false;
        runResultCode_ = code;
    };

    FirmwareImage image;
    if (!PrepareRunImage(AcceptedForms::WholeFileOnly, image)) {
        hideAndEnd(kFailed);
        return;
    }
    // The port is the one selected now, once: a rebuild of the rows while the run pumps events
    // (a device unplugged, "Include COMx Port" ticked) never moves the run to another port.
    const DeviceEntry* selected = SelectedRow();
    if (selected == nullptr) {
        lastRunOutcome_ =
            RunOutcome{.failure = RunFailure::OpenFailed,
                       .message = FailureMessage(RunFailure::OpenFailed, RunProtocol::Serial),
                       .detail = "no device is selected"};
    } else {
        const RunTarget target{*selected, HidRefind::ListRow};
        WindowRunHost host(*this, view_);
        SerialRun run(platform_, host, settings_);
        const ScopedFlag exchanging(exchangeActive_);
        lastRunOutcome_ = run.Run(image, target);
    }
    const RunOutcome& outcome = lastRunOutcome_;

    const int code = outcome.Written() ? kCompleted : kFailed;
    if (outcome.failure == RunFailure::SettingsMissing) {
        view_.ShowMessage(outcome.message, "Error", MessageIcon::Error);
        hideAndEnd(kFailed);
        return;
    }
    const char* caption = outcome.Written()                               ? "Success"
                          : outcome.failure == RunFailure::DeviceNotFound ? "Info"
                                                                          : "Error";
    const MessageIcon icon = outcome.Written() || outcome.failure == RunFailure::DeviceNotFound
                                 ? MessageIcon::None
                                 : MessageIcon::Error;
    if (outcome.failure == RunFailure::TypeRefused) {
        hideAndEnd(code);
        view_.ShowMessage(outcome.message, caption, icon);
        return;
    }
    view_.ShowMessage(outcome.message, caption, icon);
    hideAndEnd(code);
}

}  // namespace quillmar
