#pragma once

#include <string>
#include <string_view>

#include "app/Control.h"

namespace quillmar {

enum class MessageIcon { None, Information, Warning, Error };

// The main window's picture of the last run's state.
enum class WindowIcon : int {
    Application = 128,
    Failed = 141,
    Running = 142,
    Completed = 143,
};

// What the main window's logic needs of a window, in terms of control identifiers. The Qt
// window, the console of the command line and the tests' recording view implement it.
//
// Setting a control's text from the logic never calls back into the logic: where a change
// notification has an effect (the file-name box loads the file), the logic runs that effect
// itself right after setting the text.
class DialogView {
public:
    virtual ~DialogView() = default;

    virtual std::string Text(Control control) const = 0;
    virtual void SetText(Control control, std::string_view text) = 0;
    virtual bool IsVisible(Control control) const = 0;
    virtual void Show(Control control, bool visible) = 0;
    virtual bool IsEnabled(Control control) const = 0;
    virtual void Enable(Control control, bool enabled) = 0;
    virtual bool IsChecked(Control control) const = 0;
    virtual void SetChecked(Control control, bool checked) = 0;

    // The device list box: lines are placed where they are inserted, never sorted.
    virtual void ClearListLines() = 0;
    virtual void InsertListLine(int position, std::string_view text) = 0;
    virtual void SelectListLine(int position) = 0;
    virtual int SelectedListLine() const = 0;  // -1 when no line is selected

    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPosition(int position) = 0;

    // A modal box owned by the main window; returns when the operator has closed it.
    virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
    virtual void SetWindowIcon(WindowIcon icon) = 0;
    // Lets pending window events run (timers, device changes, clicks) in the middle of a run.
    virtual void PumpEvents() = 0;

    // A line under the file-information error text (control 1011) saying why a refused image
    // may not be at fault: the key of its form is not configured. Empty takes it away. The
    // error text itself stays as set; a console tells the reason in its own words.
    virtual void SetFileErrorDetail(std::string_view /*detail*/) {}

    // A serial run starts connect attempt `attempt` (from 1) of `attempts` on `portText`; the
    // status text already counts it. A window needs nothing more; a console may say it in a
    // line of its own (the operator may have to power the device on now).
    virtual void ConnectAttempt(std::string_view /*portText*/, int /*attempt*/, int /*attempts*/) {}
};

}  // namespace quillmar
