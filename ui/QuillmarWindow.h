#pragma once

#include <QDialog>
#include <QTimer>

#include <map>
#include <memory>

#include "app/CQuillmarDlg.h"
#include "app/DialogView.h"
#include "app/DownloadDialogHost.h"

class QSocketNotifier;

namespace quillmar::ui {

class CHyperLink;

// The main window: every control of the dialog template by its identifier, the engine's
// CQuillmarDlg behind them, and the Qt side of its events (clicks, edits, timers, device
// changes, drops).
class QuillmarWindow : public QDialog, public DialogView, public DownloadDialogHost {
    Q_OBJECT

public:
    static constexpr const char* kCaption = "Tarvo Quillmar (Ver2.6)";
    static constexpr int kTimerPeriodMs = 500;

    QuillmarWindow(const Platform& platform, Settings settings, QWidget* parent = nullptr);
    ~QuillmarWindow() override;

    // Brings the controls to their start-up state, lists the devices, asks whether a newer
    // tool exists and starts the timers.
    bool OnInitDialog();

    CQuillmarDlg& Engine() { return engine_; }
    // The control with identifier `id`; null when there is none.
    QWidget* ControlWidget(int id) const;
    CHyperLink& NewReleaseLink() const;
    WindowIcon CurrentIcon() const { return icon_; }
    bool ClosePending() const { return closePending_; }

    // DialogView
    std::string Text(Control control) const override;
    void SetText(Control control, std::string_view text) override;
    bool IsVisible(Control control) const override;
    void Show(Control control, bool visible) override;
    bool IsEnabled(Control control) const override;
    void Enable(Control control, bool enabled) override;
    bool IsChecked(Control control) const override;
    void SetChecked(Control control, bool checked) override;
    void ClearListLines() override;
    void InsertListLine(int position, std::string_view text) override;
    void SelectListLine(int position) override;
    int SelectedListLine() const override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPosition(int position) override;
    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
    void SetWindowIcon(WindowIcon icon) override;
    void PumpEvents() override;
    void SetFileErrorDetail(std::string_view detail) override;

    // DownloadDialogHost
    void RunDownloadDialog(const DialogFactory& make) override;

public slots:
    // Exit, Esc and the close box: during a run the window closes once the run has ended.
    void reject() override;
    // A termination signal: every box and dialog open over the window is dismissed, no new
    // one waits for anybody, and the window closes as Exit does (after a running update).
    void OnTerminationRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Counts a run that pumps events, so a close asked for meanwhile waits for its end.
    class RunScope;

    void CreateControls();
    void ConnectEvents();
    void WatchDevices();
    QWidget* Widget(Control control) const;
    // The file-information texts that change with the image, each sized to what it shows.
    void FitFileInformation(Control control);
    void ShowFileError();

    void OnOpenClicked();
    void OnUpdateClicked();
    void OnSetSerialNumberClicked();
    void OnTimer(int timerId);

    CQuillmarDlg engine_;
    std::map<int, QWidget*> controls_;
    QTimer watchTimer_;       // timer 1: the completion watch
    QTimer statusTimer_;      // timer 2: the status display
    QTimer devicePollTimer_;  // only for a device monitor without a descriptor
    std::unique_ptr<QSocketNotifier> deviceNotifier_;
    std::map<int, QRect> templateAreas_;  // where the template puts each control
    std::string fileError_;               // the error text 1011 as the logic set it
    std::string fileErrorDetail_;         // and the line shown under it
    WindowIcon icon_ = WindowIcon::Application;
    int runDepth_ = 0;
    bool closePending_ = false;
    bool terminating_ = false;
    bool centred_ = false;
};

}  // namespace quillmar::ui
