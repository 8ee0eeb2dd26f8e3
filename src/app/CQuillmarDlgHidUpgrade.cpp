// The USB HID half of the Update run, as the main window shows it: HidRun's outcome turned
// into the window's boxes, texts and watch mode.

#include "app/CQuillmarDlg.h"
#include "app/ScopedFlag.h"
#include "app/WindowRunHost.h"
#include "upgrade/HidRun.h"
#include "upgrade/RunTexts.h"

namespace quillmar {
namespace {

constexpr std::uint32_t kEndingPauseMs = 100;

}  // namespace

void CQuillmarDlg::HidUpgrade() {
    ScopedFlag active(runActive_);
    restartWatch_.reset();
    discoveryErrorSaid_ = false;
    const std::uint64_t startMs = platform_.clock.NowMs();
    runResultCode_ = kRunning;
    ShowRunStatus(runResultCode_);
    updateInProgress_ = true;
    view_.Enable(Control::Update, false);

    auto endFailed = [this] {
        view_.Show(Control::StatusText, false);
        view_.Show(Control::Progress, false);
        view_.Enable(Control::Update, true);
        updateInProgress_ = false;
        runResultCode_ = kFailed;
    };

    FirmwareImage image;
    if (!PrepareRunImage(AcceptedForms::Both, image)) {
        endFailed();
        return;
    }
    // The device is the one selected now, once: whatever the rows show while the run pumps
    // events, the run writes this one.
    const DeviceEntry* selected = SelectedRow();
    RunTarget target;
    if (selected == nullptr) {
        lastRunOutcome_ =
            RunOutcome{.failure = RunFailure::OpenFailed,
                       .code = FailureCode(RunFailure::OpenFailed, RunProtocol::Hid),
                       .message = FailureMessage(RunFailure::OpenFailed, RunProtocol::Hid),
                       .detail = "no device is selected"};
    } else {
        runDevice_ = *selected;
        target = RunTarget{*selected, HidRefind::ListRow};
        WindowRunHost host(*this, view_);
        HidRun run(platform_, host, settings_, challenges_);
        const ScopedFlag exchanging(exchangeActive_);
        lastRunOutcome_ = run.Run(image, target, startMs);
    }
    const RunOutcome& outcome = lastRunOutcome_;

    if (!outcome.Written()) {
        updateInProgress_ = false;
        runResultCode_ = kFailed;
        view_.ShowMessage(outcome.message, "Error", MessageIcon::Error);
        endFailed();
        return;
    }

    // A charger restarts about a second after its last reply, whether or not the operator has
    // closed the box yet: the watch starts from the bus as it is now.
    WatchRestartOf(target, outcome.node);
    view_.Show(Control::StatusText, false);
    view_.Show(Control::Progress, false);
    view_.Enable(Control::Update, true);
    const bool setSnAfter = view_.IsChecked(Control::SetSnAfterRun);
    if (!setSnAfter && !view_.IsChecked(Control::AutoCheck)) {
        view_.ShowMessage(outcome.message, "Success", MessageIcon::None);
    }
    view_.SetText(Control::StatusText, setSnAfter ? "Waitting set SN!" : "Waitting...");
    view_.Show(Control::StatusText, true);
    platform_.clock.SleepMs(kEndingPauseMs);
    watchMode_ = setSnAfter ? kWatchSetSn : kWatchCompletion;
}

}  // namespace quillmar
