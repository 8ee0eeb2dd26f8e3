/*
 * Builds the main window from a table of controls and stands between Qt and the engine. User
 * actions, timer ticks and device events go into engine_, which answers through the window's view
 * methods by Control value. Construction creates the controls and then connects them; OnInitDialog
 * afterwards lets the engine fill them and starts the timers. Handlers that may run long hold a
 * RunScope, and a close requested while one is held waits until the outermost has ended.
 */
#include "QuillmarWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSocketNotifier>

#include <iostream>
#include <utility>

#include "CHyperLink.h"
#include "CaptionFit.h"
#include "DialogUnits.h"
#include "DownloadDialog.h"
#include "FileFilter.h"
#include "Pictures.h"
#include "QtText.h"
#include "WidgetState.h"
#include "app/CDownLoad.h"

namespace quillmar::ui {
namespace {

// Picks the widget class, and with it the cast that is valid later: code that casts a control to
// QLineEdit or QPushButton relies on the kind given in kTemplate. A new value needs a case in
// CreateControls, or the widget there stays null and is dereferenced.
enum class Kind {
    Button,
    DefaultButton,
    Label,
    CentredLabel,
    ScrollingText,
    Picture,
    GroupBox,
    FlatGroupBox,
    Edit,
    ListBox,
    Progress,
    CheckBox,
    Link,
};

// One row of the layout. The id is also the key in controls_ and templateAreas_, so a nonzero id
// must be unique: a second row with the same id would replace the first in both maps.
struct TemplateControl {
    int id;  // 0: the logic never addresses it
    Kind kind;
    const char* text;
    int x, y, width, height;  // dialog units
};

constexpr int kWindowWidthUnits = 304;
constexpr int kWindowHeightUnits = 191;
constexpr int kMainPicture = 134;

// The dialog template, in its own order (which is also the stacking order).
constexpr TemplateControl kTemplate[] = {
    {1, Kind::DefaultButton, "&Update...", 183, 168, 50, 16},
    {2, Kind::Button, "&Exit", 242, 168, 50, 16},
    {0, Kind::Label, "Device List", 97, 7, 35, 8},
    {0, Kind::Picture, "", 7, 7, 81, 150},
    {0, Kind::GroupBox, "Select Update File", 96, 51, 201, 105},
    {1002, Kind::Edit, "", 102, 65, 157, 13},
    {1003, Kind::Button, "&Open...", 261, 65, 29, 14},
    {1004, Kind::ListBox, "", 96, 17, 201, 30},
    {1005, Kind::Progress, "", 6, 168, 140, 16},
    {1015, Kind::CentredLabel, "Updating...", 7, 158, 141, 8},
    {1006, Kind::CheckBox, "Include COMx Port", 152, 7, 76, 10},
    {0, Kind::FlatGroupBox, "File Information", 103, 101, 187, 51},
    {1013, Kind::Label, "Version:", 119, 113, 27, 8},
    {1012, Kind::Label, "Memo:", 119, 124, 22, 8},
    {1009, Kind::Label, "", 217, 113, 70, 8},
    {1008, Kind::Label, "", 149, 113, 41, 8},
    {1014, Kind::Label, "Type:", 195, 113, 20, 8},
    {1010, Kind::ScrollingText, "", 149, 124, 137, 22},
    {1011, Kind::Label, "", 119, 113, 56, 8},
    {1016, Kind::Button, "&Download...", 102, 81, 54, 14},
    {1023, Kind::Link, "Please download the newly released version", 152, 156, 142, 8},
    {1025, Kind::CheckBox, "", 163, 85, 11, 10},
    {1026, Kind::Edit, "", 176, 83, 49, 14},
    {1027, Kind::Button, "SetSN", 247, 83, 43, 14},
    {1028, Kind::CheckBox, "", 236, 85, 11, 10},
    {1029, Kind::CheckBox, "Auto", 152, 171, 28, 10},
    {1030, Kind::CheckBox, "Server", 253, 7, 37, 10},
};

// Counted in characters and enforced by the edit box itself.
constexpr int kSerialNumberLength = 10;

// The inner edges of the "File Information" group (dialog units), which the texts that grow
// with an image must stay inside: the memo's right edge and its bottom. The memo itself runs
// down to the flat group's own bottom edge, which has no line drawn.
constexpr int kFileInformationRight = 286;
constexpr int kFileInformationBottom = 146;
constexpr int kMemoBottom = 151;

QLabel* MakeLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Image headers and catalogues fill these texts: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// A text of any length that reads like a label: no frame, the window's background, wrapped at
// its width, scrolled when it runs deeper than its place, selectable for copying but never
// edited, and left out of the keyboard's round of the controls, as a label is.
QPlainTextEdit* MakeScrollingText(QWidget* parent) {
    auto* text = new QPlainTextEdit(parent);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setFocusPolicy(Qt::ClickFocus);
    text->setFrameShape(QFrame::NoFrame);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->document()->setDocumentMargin(0);
    text->viewport()->setAutoFillBackground(false);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    return text;
}

// There is no default case, so a compiler can warn when a new MessageIcon is not handled; None
// leaves the switch and gets the plain box.
QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// A local .bin file among dropped items; empty when there is none.
QString DroppedImage(const QMimeData* data) {
    // A drag of plain text, for example, carries no URLs and ends here.
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    // The first match wins and the rest are ignored: dropping notes.txt, A.BIN and b.bin yields
    // A.BIN.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() &&
            url.toLocalFile().endsWith(QStringLiteral(".bin"), Qt::CaseInsensitive)) {
            return url.toLocalFile();
        }
    }
    return {};
}

}  // namespace

// Marks a handler as running for as long as the object lives. Handlers can nest, because a message
// box or PumpEvents inside one lets a timer tick start another, so a depth is counted instead of a
// flag: an update with a tick inside it goes 1, 2, 1, 0, and only the step to 0 may release a
// waiting close.
class QuillmarWindow::RunScope {
public:
    explicit RunScope(QuillmarWindow& window) : window_(window) { ++window_.runDepth_; }
    ~RunScope() {
        // The queued call goes through reject again. Should another run have begun by then, reject
        // finds a depth above zero and puts the close off once more.
        if (--window_.runDepth_ == 0 && window_.closePending_) {
            // After the handler has returned, so the run's own stack is gone when the window
            // closes.
            QMetaObject::invokeMethod(&window_, &QuillmarWindow::reject, Qt::QueuedConnection);
        }
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    QuillmarWindow& window_;
};

// The engine receives this window as its view while the window is still being built, so it must
// not address a control before CreateControls has filled controls_. Connecting comes last, so that
// setting up the widgets triggers no engine handler.
QuillmarWindow::QuillmarWindow(const Platform& platform, Settings settings, QWidget* parent)
    : QDialog(parent), engine_(*this, platform, std::move(settings)) {
    // With CustomizeWindowHint, only the title bar parts named here are requested. There is no
    // maximise hint, in keeping with the fixed size set in CreateControls.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromLatin1(kCaption));
    setAcceptDrops(true);
    CreateControls();
    ConnectEvents();
}

// Defined here, where QSocketNotifier is a complete type, as destroying a unique_ptr to it
// requires.
QuillmarWindow::~QuillmarWindow() = default;

// Turns each kTemplate row into a child widget, places it, and registers those that have an id.
// Every widget gets this window as parent, which owns and deletes it; the maps only refer to it.
void QuillmarWindow::CreateControls() {
    // Dialog units scale with the font, so the pixel sizes computed here hold for the font the
    // window has at this moment.
    const DialogUnits units(font());
    setFixedSize(units.X(kWindowWidthUnits), units.Y(kWindowHeightUnits));

    std::vector<QWidget*> groups;
    for (const TemplateControl& entry : kTemplate) {
        const QString text = QString::fromLatin1(entry.text);
        const QRect area = units.Rect(entry.x, entry.y, entry.width, entry.height);
        QWidget* widget = nullptr;
        switch (entry.kind) {
            case Kind::Button:
            case Kind::DefaultButton: {
                auto* button = new QPushButton(text, this);
                // The default button is the one Enter presses in a dialog.
                button->setDefault(entry.kind == Kind::DefaultButton);
                widget = button;
                break;
            }
            case Kind::Label:
                widget = MakeLabel(text, this);
                break;
            case Kind::CentredLabel: {
                QLabel* label = MakeLabel(text, this);
                label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                widget = label;
                break;
            }
            case Kind::ScrollingText:
                widget = MakeScrollingText(this);
                break;
            case Kind::Picture: {
                QLabel* picture = MakeLabel(QString(), this);
                picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                picture->setLineWidth(1);
                // The frame line takes one pixel on each side, so the picture is two pixels
                // smaller both ways. It is rendered for the screen's ratio at construction.
                picture->setPixmap(
                    PictureBitmap(kMainPicture, area.size() - QSize(2, 2), devicePixelRatioF()));
                widget = picture;
                break;
            }
            case Kind::GroupBox:
            case Kind::FlatGroupBox: {
                auto* group = new QGroupBox(text, this);
                group->setFlat(entry.kind == Kind::FlatGroupBox);
                groups.push_back(group);
                widget = group;
                break;
            }
            case Kind::Edit:
                widget = new QLineEdit(this);
                break;
            case Kind::ListBox:
                widget = new QListWidget(this);
                break;
            case Kind::Progress: {
                auto* progress = new QProgressBar(this);
                progress->setTextVisible(false);
                widget = progress;
                break;
            }
            case Kind::CheckBox:
                widget = new QCheckBox(text, this);
                break;
            case Kind::Link:
                widget = new CHyperLink(text, this);
                break;
        }
        widget->setGeometry(area);
        // Only captions known from the template are treated this way. Labels that start empty are
        // filled at run time, and some of them are fitted by FitFileInformation instead.
        const bool fixedCaption = (entry.kind == Kind::Label || entry.kind == Kind::CheckBox ||
                                   entry.kind == Kind::Link) &&
                                  !text.isEmpty();
        if (fixedCaption) {
            KeepCaptionWhole(*widget);
        }
        if (entry.id != 0) {
            // Keeps the original place, since FitFileInformation moves and resizes some widgets
            // and must measure from the template each time, not from the last result.
            templateAreas_[entry.id] = area;
            widget->setObjectName(QStringLiteral("control%1").arg(entry.id));
            widget->setProperty("controlId", entry.id);
            controls_[entry.id] = widget;
        }
    }
    // Group boxes frame other controls: keep them underneath, where they take no clicks.
    for (QWidget* group : groups) {
        group->lower();
    }

    // The casts from Widget are unchecked: they are valid only while the template has a row for
    // the id with the matching kind.
    auto* serialNumber = static_cast<QLineEdit*>(Widget(Control::SerialNumber));
    serialNumber->setMaxLength(kSerialNumberLength);
    // A drop on the file box takes the whole window's rule: a .bin file's path, nothing else.
    Widget(Control::FileName)->setAcceptDrops(false);
    NewReleaseLink().FitToText();
    SetWindowIcon(WindowIcon::Application);
}

void QuillmarWindow::ConnectEvents() {
    auto* fileName = static_cast<QLineEdit*>(Widget(Control::FileName));
    // Unlike textEdited, textChanged is also emitted when code changes the text, so loading is not
    // tied to typing.
    connect(fileName, &QLineEdit::textChanged, this, [this] { engine_.LoadFirmwareFile(); });
    connect(static_cast<QPushButton*>(Widget(Control::Open)), &QPushButton::clicked, this,
            &QuillmarWindow::OnOpenClicked);
    connect(static_cast<QPushButton*>(Widget(Control::Update)), &QPushButton::clicked, this,
            &QuillmarWindow::OnUpdateClicked);
    connect(static_cast<QPushButton*>(Widget(Control::Exit)), &QPushButton::clicked, this,
            &QuillmarWindow::reject);
    // A clicked signal does not come from setChecked, so the engine's own changes to the box do
    // not come back as a user's choice.
    connect(static_cast<QCheckBox*>(Widget(Control::IncludeComPorts)), &QCheckBox::clicked, this,
            [this] { engine_.OnIncludeComPortsClicked(); });
    connect(static_cast<QPushButton*>(Widget(Control::Download)), &QPushButton::clicked, this,
            [this] { engine_.OnDownloadUpdates(*this); });
    connect(static_cast<QPushButton*>(Widget(Control::SetSerialNumber)), &QPushButton::clicked,
            this, &QuillmarWindow::OnSetSerialNumberClicked);

    // Only configured here. Ticks would reach the engine before its controls are opened if the
    // timers were started now; OnInitDialog does that.
    watchTimer_.setInterval(kTimerPeriodMs);
    statusTimer_.setInterval(kTimerPeriodMs);
    connect(&watchTimer_, &QTimer::timeout, this, [this] { OnTimer(1); });
    connect(&statusTimer_, &QTimer::timeout, this, [this] { OnTimer(2); });
}

// Arranges for the engine to hear of device changes, by whichever of two ways the monitor
// supports. Both end in the same engine call, and reject shuts both down.
void QuillmarWindow::WatchDevices() {
    DeviceMonitor& monitor = engine_.GetPlatform().deviceMonitor;
    // A negative descriptor means there is nothing to wait on. Otherwise the notifier wakes the
    // event loop when the descriptor becomes readable, and no polling timer is needed.
    if (monitor.Fd() >= 0) {
        deviceNotifier_ = std::make_unique<QSocketNotifier>(monitor.Fd(), QSocketNotifier::Read);
        connect(deviceNotifier_.get(), &QSocketNotifier::activated, this,
                [this] { engine_.OnDeviceMonitorReady(); });
        return;
    }
    // A monitor that offers nothing to wait on is asked now and then; asking never blocks.
    devicePollTimer_.setInterval(kTimerPeriodMs);
    connect(&devicePollTimer_, &QTimer::timeout, this, [this] { engine_.OnDeviceMonitorReady(); });
    devicePollTimer_.start();
}

// To be called once after construction, as the constructor does not do it. The engine opens the
// controls first, and only then do device events and ticks begin, so no handler meets a
// half-prepared window. The result is always true.
bool QuillmarWindow::OnInitDialog() {
    const ReleaseCheck release = engine_.OpenControls();
    CHyperLink& link = NewReleaseLink();
    if (release.newer) {
        link.SetTarget(ToQString(release.release.url));
        link.RemoveUnderline();
        link.show();
    } else {
        link.hide();
    }

    WatchDevices();
    watchTimer_.start();
    statusTimer_.start();
    return true;
}

// Returns null for an unknown id, including 0, which is never registered.
QWidget* QuillmarWindow::ControlWidget(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

QWidget* QuillmarWindow::Widget(Control control) const {
    return ControlWidget(ControlId(control));
}

// Dereferences without a test, so the template must keep its link row.
CHyperLink& QuillmarWindow::NewReleaseLink() const {
    return *static_cast<CHyperLink*>(Widget(Control::NewReleaseLink));
}

std::string QuillmarWindow::Text(Control control) const {
    // The label may show the detail line as well, so the engine gets back exactly the text it set,
    // not what is on screen.
    if (control == Control::FileError) {
        return fileError_;
    }
    return WidgetText(Widget(control));
}

void QuillmarWindow::SetText(Control control, std::string_view text) {
    if (control == Control::FileError) {
        fileError_ = std::string(text);
        ShowFileError();
        return;
    }
    SetWidgetText(Widget(control), text);
    // These two share a line, so a change in either one's width can move the other.
    if (control == Control::VersionValue || control == Control::TypeValue) {
        FitFileInformation(control);
    }
}

// Kept apart from the error text, so either can be replaced without losing the other. An empty
// detail removes the second line.
void QuillmarWindow::SetFileErrorDetail(std::string_view detail) {
    fileErrorDetail_ = std::string(detail);
    ShowFileError();
}

// Joins the two stored parts: "Bad file" with the detail "too short" is shown on two lines, and
// without a detail as "Bad file" alone. The label is refitted each time, because its depth may
// have changed.
void QuillmarWindow::ShowFileError() {
    const std::string shown =
        fileErrorDetail_.empty() ? fileError_ : fileError_ + "\n" + fileErrorDetail_;
    SetWidgetText(Widget(Control::FileError), shown);
    FitFileInformation(Control::FileError);
}

// Lays out the file information after a text has changed. For the error it fits that one label and
// stops. For version or type it recomputes the whole block from the template areas, so a short
// text after a long one brings everything back to its usual place.
void QuillmarWindow::FitFileInformation(Control control) {
    const DialogUnits units(font());
    const int right = units.X(kFileInformationRight);
    auto* error = static_cast<QLabel*>(Widget(Control::FileError));
    if (control == Control::FileError) {
        // The memo and its caption are hidden while the error shows: it may take their depth.
        FitTextWithin(*error, templateAreas_.at(ControlId(Control::FileError)), right,
                      units.Y(kFileInformationBottom));
        return;
    }
    // Version and type share a line. A type too long for its place moves left with its
    // caption, as far as the version's own text leaves room. One that still does not fit (a
    // type field holds 31 characters) takes a line of its own under the version, and the memo
    // moves down a line: it scrolls.
    auto* version = static_cast<QLabel*>(Widget(Control::VersionValue));
    auto* type = static_cast<QLabel*>(Widget(Control::TypeValue));
    QWidget* caption = Widget(Control::TypeCaption);
    const QRect versionArea = templateAreas_.at(ControlId(Control::VersionValue));
    const QRect versionCaptionArea = templateAreas_.at(ControlId(Control::VersionCaption));
    const QRect captionArea = templateAreas_.at(ControlId(Control::TypeCaption));
    const QRect typeArea = templateAreas_.at(ControlId(Control::TypeValue));
    const QRect memoArea = templateAreas_.at(ControlId(Control::MemoValue));
    const int gap = units.X(2);
    // Shortfall is how much the type overruns its room, slack how far its caption can move left.
    // Counting in dialog units, the room is 286 - 217 = 69. A version 24 wide leaves a slack of
    // 195 - 2 - (149 + 24) = 20. A type 80 wide is short by 11 and moves left by 11; one 100 wide
    // is short by 31 and gets its own line.
    const int shortfall = TextWidth(*type) - (right - typeArea.left());
    const int slack = captionArea.left() - gap - (versionArea.left() + TextWidth(*version));
    int memoTop = memoArea.top();
    // Clamping the slack at zero keeps a type that fits on the shared line even beside an overlong
    // version, which is then fitted into the space before the caption.
    if (shortfall <= std::max(0, slack)) {
        const int shift = std::max(0, shortfall);
        caption->move(captionArea.left() - shift, captionArea.top());
        // QRect's bottom is the last row inside the rectangle, top + height - 1, so 1 is added to
        // get the edge below it.
        FitTextWithin(*version, versionArea, caption->x() - gap, versionArea.bottom() + 1);
        FitTextWithin(*type, typeArea.translated(-shift, 0), right, typeArea.bottom() + 1);
    } else {
        const int row = versionArea.top() + version->fontMetrics().lineSpacing() + units.Y(1);
        caption->move(versionCaptionArea.left(), row);
        // Under the version, in the column of the version's and the memo's texts.
        const int left = std::max(versionArea.left(), caption->geometry().right() + 1 + gap);
        FitTextWithin(*version, versionArea, right, versionArea.bottom() + 1);
        FitTextWithin(*type, QRect(left, row, typeArea.width(), typeArea.height()), right,
                      row + typeArea.height());
        memoTop = type->geometry().bottom() + 1 + units.Y(1);
    }
    QWidget* memoCaption = Widget(Control::MemoCaption);
    memoCaption->move(memoCaption->x(), memoTop);
    // Whole lines, so that the last one shown is never cut through.
    QWidget* memo = Widget(Control::MemoValue);
    const int line = memo->fontMetrics().lineSpacing();
    // Integer division drops the partial line: 30 pixels with a line of 12 give 2 lines and a
    // height of 24. At least one line is kept however little room is left.
    const int lines = std::max(1, (units.Y(kMemoBottom) - memoTop) / line);
    memo->setGeometry(memoArea.left(), memoTop, memoArea.width(), lines * line);
}

bool QuillmarWindow::IsVisible(Control control) const {
    return WidgetVisible(Widget(control));
}

void QuillmarWindow::Show(Control control, bool visible) {
    ShowWidget(Widget(control), visible);
}

bool QuillmarWindow::IsEnabled(Control control) const {
    return WidgetEnabled(Widget(control));
}

void QuillmarWindow::Enable(Control control, bool enabled) {
    EnableWidget(Widget(control), enabled);
}

// A control that is not a check box, or does not exist, reads as unchecked, because the cast gives
// null; SetChecked ignores such a control in the same way.
bool QuillmarWindow::IsChecked(Control control) const {
    const auto* box = qobject_cast<const QCheckBox*>(Widget(control));
    return box != nullptr && box->isChecked();
}

void QuillmarWindow::SetChecked(Control control, bool checked) {
    if (auto* box = qobject_cast<QCheckBox*>(Widget(control))) {
        // Keeps a change made by code from being signalled to listeners as if it were the user's.
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
    }
}

void QuillmarWindow::ClearListLines() {
    auto* list = static_cast<QListWidget*>(Widget(Control::DeviceList));
    const QSignalBlocker quiet(list);
    list->clear();
}

void QuillmarWindow::InsertListLine(int position, std::string_view text) {
    auto* list = static_cast<QListWidget*>(Widget(Control::DeviceList));
    const QSignalBlocker quiet(list);
    // A negative position or one past the end appends: with 3 lines, both -1 and 9 become row 3.
    const int row = position < 0 || position > list->count() ? list->count() : position;
    list->insertItem(row, ToQString(text));
}

void QuillmarWindow::SelectListLine(int position) {
    auto* list = static_cast<QListWidget*>(Widget(Control::DeviceList));
    const QSignalBlocker quiet(list);
    list->setCurrentRow(position);
}

int QuillmarWindow::SelectedListLine() const {
    const auto* list = static_cast<const QListWidget*>(Widget(Control::DeviceList));
    // Asks for the selection, not the current row, since a list can have a current row with
    // nothing selected. The answer is -1 when nothing is.
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.front());
}

void QuillmarWindow::SetProgressRange(int lower, int upper) {
    static_cast<QProgressBar*>(Widget(Control::Progress))->setRange(lower, upper);
}

// QProgressBar ignores a value outside its range, so the range has to be set before positions that
// depend on it.
void QuillmarWindow::SetProgressPosition(int position) {
    static_cast<QProgressBar*>(Widget(Control::Progress))->setValue(position);
}

void QuillmarWindow::ShowMessage(std::string_view text, std::string_view caption,
                                 MessageIcon icon) {
    if (terminating_) {
        // Nobody is left to close it: the words go where the signal's sender can read them.
        std::cerr << caption << ": " << text << '\n';
        return;
    }
    // The box runs its own event loop until it is closed. Timers and device events go on arriving
    // meanwhile, so the caller's state can change before this returns.
    QMessageBox box(BoxIcon(icon), ToQString(caption), ToQString(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QuillmarWindow::SetWindowIcon(WindowIcon icon) {
    icon_ = icon;
    // The enumerators double as icon resource numbers, which is why a plain cast is enough; a new
    // one needs a picture of the same number.
    setWindowIcon(PictureIcon(static_cast<int>(icon)));
}

// Lets the window repaint and react during a long run. Any handler may be entered from here,
// including a timer tick or a close, which is why runs are counted and reject can be put off.
void QuillmarWindow::PumpEvents() {
    QCoreApplication::processEvents();
}

// The order matters. The logic needs the dialog to exist, and must be attached and initialised
// before exec shows the window. It is detached at the end because locals are destroyed in reverse
// order: the logic goes first, and the dialog must not be left pointing at it.
void QuillmarWindow::RunDownloadDialog(const DialogFactory& make) {
    DownloadDialog dialog(this);
    const std::unique_ptr<CDownLoad> logic = make(dialog);
    dialog.SetLogic(logic.get());
    logic->OnInitDialog();
    dialog.exec();
    dialog.SetLogic(nullptr);
}

// The common way out for the Exit button, the Escape key and the title bar's close button. During
// a run it only records the wish, and the last RunScope to end calls it again.
void QuillmarWindow::reject() {
    if (runDepth_ > 0) {
        // The device is never left half-written by the tool's own choice.
        closePending_ = true;
        return;
    }
    // Nothing may call into the engine once the dialog has ended, so every source of events is
    // stopped before the base class closes it.
    watchTimer_.stop();
    statusTimer_.stop();
    devicePollTimer_.stop();
    deviceNotifier_.reset();
    QDialog::reject();
}

// Closes the window from outside, whatever is open on top of it. Dismissing boxes lets the
// handlers waiting in them return; if a run is still going, the final reject is held back until it
// ends.
void QuillmarWindow::OnTerminationRequested() {
    // Set first, so that a handler which goes on after its box is dismissed writes its next
    // message to the error stream instead of opening another box.
    terminating_ = true;
    // Innermost first; a box that will not go (none is known) must not keep this loop going.
    for (int left = 16; left > 0; --left) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == this) {
            break;
        }
        // A dialog is rejected so that its exec returns as if cancelled; another kind of modal
        // widget can only be asked to close.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }
    reject();
}

void QuillmarWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centres on the first showing only, so a window the user has moved stays put when it is
    // hidden and shown again.
    if (!centred_) {
        centred_ = true;
        if (const QScreen* screen = this->screen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
}

void QuillmarWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Uses the same test as dropEvent, so the cursor offers a drop only where one would be taken.
    if (!DroppedImage(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void QuillmarWindow::dropEvent(QDropEvent* event) {
    const QString path = DroppedImage(event->mimeData());
    if (path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    engine_.SetFirmwarePath(ToStdString(path));
}

void QuillmarWindow::OnOpenClicked() {
    QFileDialog chooser(this);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setNameFilter(QtFileFilter("Zentaris Update File(*.bin)|*.bin||"));
    chooser.setDefaultSuffix(QStringLiteral("bin"));
    // Cancelling leaves the present path alone; the second test guards the front() below against
    // an empty list.
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return;
    }
    engine_.SetFirmwarePath(ToStdString(chooser.selectedFiles().front()));
}

void QuillmarWindow::OnUpdateClicked() {
    // Held until the engine returns, including the time spent in message boxes and pumped events,
    // so a close requested in between is put off.
    const RunScope run(*this);
    engine_.OnUpdate();
}

void QuillmarWindow::OnSetSerialNumberClicked() {
    const RunScope run(*this);
    engine_.OnSetSn();
}

// Handles both timers: 1 is the watch timer and 2 the status timer, as connected in ConnectEvents.
// A tick can arrive inside another run, whose own scope then keeps the window open after this one
// ends.
void QuillmarWindow::OnTimer(int timerId) {
    // The completion watch may start a SetSN run from its tick.
    const RunScope run(*this);
    engine_.OnTimer(timerId);
    // Comes after the engine's own work for the tick, and on one timer only, so it is not called
    // twice per period.
    if (timerId == 1) {
        engine_.SayUnopenedDevices();
    }
}

}  // namespace quillmar::ui
