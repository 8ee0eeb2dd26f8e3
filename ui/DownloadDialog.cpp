/*
 * Builds the modal download dialog in code and acts as the view for the download logic.
 * CreateControls lays the widgets out from dialog units and registers those with an id in
 * controls_, through which the accessors later find them. User actions go to logic_, which is
 * checked for null first; the logic's side reads and changes the dialog through methods that take
 * control ids, row numbers and plain strings. Changes the program makes to the list's rows are
 * kept from coming back as user selections by blocking the list's signals.
 */
#include "DownloadDialog.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTreeWidget>

#include "CHyperLink.h"
#include "CMyListCtrl.h"
#include "CaptionFit.h"
#include "DialogUnits.h"
#include "FileFilter.h"
#include "Pictures.h"
#include "QtText.h"
#include "WidgetState.h"
#include "app/CDownLoad.h"

namespace quillmar::ui {
namespace {

// The client size in dialog units; CreateControls converts it to pixels with the dialog's font.
constexpr int kWidthUnits = 337;
constexpr int kHeightUnits = 176;

constexpr int Id(DownloadControl control) {
    return static_cast<int>(control);
}

// The format is set before the text so that the text is never interpreted as markup. The parent
// owns the label.
QLabel* MakeLabel(const char* text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromLatin1(text));
    return label;
}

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

}  // namespace

DownloadDialog::DownloadDialog(QWidget* owner) : QDialog(owner) {
    // CustomizeWindowHint switches off the default title bar hints, so just the ones listed here
    // are asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Download Updates"));
    setWindowIcon(PictureIcon(128));
    setModal(true);
    CreateControls();
}

DownloadDialog::~DownloadDialog() = default;

void DownloadDialog::CreateControls() {
    const DialogUnits units(font());
    setFixedSize(units.X(kWidthUnits), units.Y(kHeightUnits));
    // Id 0 marks a widget that is placed but not registered, so ControlWidget cannot find it. The
    // map holds plain pointers; the widgets belong to the dialog as their parent.
    auto place = [&](int id, QWidget* widget, int x, int y, int width, int height) {
        widget->setGeometry(units.Rect(x, y, width, height));
        if (id != 0) {
            widget->setObjectName(QStringLiteral("control%1").arg(id));
            widget->setProperty("controlId", id);
            controls_[id] = widget;
        }
    };

    auto* download = new QPushButton(QStringLiteral("&Download"), this);
    download->setDefault(true);
    place(1, download, 200, 153, 50, 16);
    auto* exit = new QPushButton(QStringLiteral("&Exit"), this);
    place(2, exit, 280, 153, 50, 16);

    QLabel* picture = MakeLabel("", this);
    const QRect pictureArea = units.Rect(7, 16, 41, 133);
    // Rendered for the exact area the label gets below, at the screen's pixel ratio; the two sets
    // of coordinates must stay equal.
    picture->setPixmap(
        PictureBitmap(kReleaseNotesPicture, pictureArea.size(), devicePixelRatioF()));
    place(0, picture, 7, 16, 41, 133);

    QLabel* listCaption = MakeLabel("Updates List", this);
    place(0, listCaption, 62, 7, 40, 8);
    // Needs the geometry that place has just set, as FitToText does for the link below.
    KeepCaptionWhole(*listCaption);
    auto* link = new CHyperLink(QStringLiteral("Zentaris Release Notes"), this);
    place(Id(DownloadControl::ReleaseNotesLink), link, 156, 7, 79, 10);
    link->FitToText();

    auto* list = new CMyListCtrl(this);
    place(Id(DownloadControl::FileList), list, 62, 16, 268, 93);
    // A QTreeWidget starts with one column; dropping it leaves the columns to InsertColumn.
    list->setColumnCount(0);

    QLabel* saveCaption = MakeLabel("Save as", this);
    place(0, saveCaption, 62, 111, 26, 8);
    KeepCaptionWhole(*saveCaption);
    auto* savePath = new QLineEdit(this);
    place(Id(DownloadControl::SavePath), savePath, 62, 119, 246, 15);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    place(Id(DownloadControl::Browse), browse, 310, 119, 20, 14);
    QLabel* status = MakeLabel("Downloading: ", this);
    place(Id(DownloadControl::Status), status, 62, 135, 200, 8);
    status->hide();

    connect(download, &QPushButton::clicked, this, [this] {
        if (logic_ != nullptr) {
            logic_->OnDownload();
        }
    });
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] {
        if (logic_ != nullptr) {
            logic_->OnBrowseSaveAs();
        }
    });
    connect(list, &QTreeWidget::itemSelectionChanged, this, &DownloadDialog::OnSelectionChanged);
    // Replaces the link's own opening, so a click goes to the logic first; OpenUrl and RefuseLink
    // are the ways back to the link.
    link->SetClickHandler([this] {
        if (logic_ != nullptr) {
            logic_->OnReleaseNotesClicked();
        }
    });
}

// Gives null for an id that was not registered.
QWidget* DownloadDialog::ControlWidget(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

QWidget* DownloadDialog::Widget(DownloadControl control) const {
    return ControlWidget(static_cast<int>(control));
}

// The unchecked cast relies on CreateControls having registered a CMyListCtrl under this id; the
// same holds for the link below.
CMyListCtrl& DownloadDialog::List() const {
    return *static_cast<CMyListCtrl*>(Widget(DownloadControl::FileList));
}

CHyperLink& DownloadDialog::ReleaseNotesLink() const {
    return *static_cast<CHyperLink*>(Widget(DownloadControl::ReleaseNotesLink));
}

// SelectRow and InsertRow block the list's signals, so their changes do not arrive here.
void DownloadDialog::OnSelectionChanged() {
    const int row = SelectedRow();
    // The list reports a row that became selected and focused; losing a selection is no news.
    if (logic_ != nullptr && row >= 0 && List().currentItem() == List().topLevelItem(row)) {
        logic_->OnListItemChanged(kItemSelected | kItemFocused);
    }
}

std::string DownloadDialog::Text(DownloadControl control) const {
    return WidgetText(Widget(control));
}

void DownloadDialog::SetText(DownloadControl control, std::string_view text) {
    SetWidgetText(Widget(control), text);
}

bool DownloadDialog::IsVisible(DownloadControl control) const {
    return WidgetVisible(Widget(control));
}

void DownloadDialog::Show(DownloadControl control, bool visible) {
    ShowWidget(Widget(control), visible);
}

bool DownloadDialog::IsEnabled(DownloadControl control) const {
    return WidgetEnabled(Widget(control));
}

void DownloadDialog::Enable(DownloadControl control, bool enabled) {
    EnableWidget(Widget(control), enabled);
}

void DownloadDialog::InsertColumn(int column, std::string_view heading, int widthPixels) {
    CMyListCtrl& list = List();
    QTreeWidgetItem* header = list.headerItem();
    // Grows the list just as far as needed: column 2 in a list of one column makes three. An
    // existing column is renamed and resized instead.
    if (column >= list.columnCount()) {
        list.setColumnCount(column + 1);
    }
    header->setText(column, ToQString(heading));
    list.setColumnWidth(column, widthPixels);
}

void DownloadDialog::InsertRow(int row, std::string_view firstColumn) {
    CMyListCtrl& list = List();
    const QSignalBlocker quiet(list);
    auto* item = new QTreeWidgetItem;
    // A negative row or one past the end appends: with three rows, both -1 and 7 become position
    // 3. SetCell must get this adjusted position, not the row passed in.
    const int position = row < 0 || row > list.topLevelItemCount() ? list.topLevelItemCount() : row;
    list.insertTopLevelItem(position, item);
    SetCell(position, 0, firstColumn);
}

void DownloadDialog::SetCell(int row, int column, std::string_view text) {
    CMyListCtrl& list = List();
    QTreeWidgetItem* item = list.topLevelItem(row);
    // A row that does not exist is ignored.
    if (item == nullptr) {
        return;
    }
    item->setText(column, ToQString(text));
    // A cell cut short by its column says all of itself when the pointer rests on it.
    item->setToolTip(column, ToQString(text));
    if (column == 0) {
        // The type names the image: its column widens to the longest one, never narrower
        // than the window table's width.
        const int before = list.columnWidth(0);
        // Resizing to contents can also shrink the column, so the old width is the lower limit: 90
        // before with contents of 60 stays 90, while contents of 120 give 120.
        list.resizeColumnToContents(0);
        list.setColumnWidth(0, std::max(before, list.columnWidth(0)));
    }
}

// A missing row gives an empty string, the same as an empty cell.
std::string DownloadDialog::Cell(int row, int column) const {
    const QTreeWidgetItem* item = List().topLevelItem(row);
    return item == nullptr ? std::string() : ToStdString(item->text(column));
}

int DownloadDialog::RowCount() const {
    return List().topLevelItemCount();
}

// Selects without telling the logic, so a caller that needs the effects of a selection must bring
// them about itself. A row that does not exist leaves the current selection alone.
void DownloadDialog::SelectRow(int row) {
    CMyListCtrl& list = List();
    const QSignalBlocker quiet(list);
    if (QTreeWidgetItem* item = list.topLevelItem(row)) {
        list.setCurrentItem(item);
        item->setSelected(true);
    }
}

// The list allows a single selection, so the first hit is the answer; -1 means that nothing is
// selected.
int DownloadDialog::SelectedRow() const {
    const CMyListCtrl& list = List();
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        if (list.topLevelItem(row)->isSelected()) {
            return row;
        }
    }
    return -1;
}

// Changes the tool tip and what LinkTarget returns. A click does not open this target by itself,
// since the click handler has taken over.
void DownloadDialog::SetLinkTarget(std::string_view target) {
    ReleaseNotesLink().SetTarget(ToQString(target));
}

std::string DownloadDialog::LinkTarget() const {
    return ToStdString(ReleaseNotesLink().Target());
}

void DownloadDialog::SetLinkUnderline(bool underline) {
    ReleaseNotesLink().SetUnderline(underline);
}

// Opens the given address, not the link's stored target. The result is dropped because the link
// itself shows success by its colour and failure in a box.
void DownloadDialog::OpenUrl(const std::string& url) {
    ReleaseNotesLink().Open(ToQString(url));
}

void DownloadDialog::RefuseLink(std::string_view text) {
    ReleaseNotesLink().Refuse(ToQString(text));
}

std::string DownloadDialog::SaveFolder() const {
    // The user's Downloads folder, where a browser would put the file too; the working folder
    // of a window started from a menu is nowhere the user would look.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // writableLocation can name a folder that has not been created, hence the check; an empty
    // result means there is no folder to offer.
    return !folder.isEmpty() && QDir(folder).exists() ? ToStdString(folder) : std::string();
}

std::optional<std::string> DownloadDialog::ChooseSaveAsPath(const SaveAsRequest& request) {
    QFileDialog chooser(this);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setNameFilter(QtFileFilter(request.filter));
    // Added by the chooser when the typed name has no extension.
    chooser.setDefaultSuffix(ToQString(request.defaultExtension));
    // Qt asks before an existing file is replaced unless told otherwise.
    chooser.setOption(QFileDialog::DontConfirmOverwrite, false);
    chooser.selectFile(ToQString(request.suggestedName));
    // Cancelling gives nullopt, which keeps it apart from a chosen path.
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return ToStdString(chooser.selectedFiles().front());
}

void DownloadDialog::ShowMessage(std::string_view text, std::string_view caption,
                                 MessageIcon icon) {
    QMessageBox box(BoxIcon(icon), ToQString(caption), ToQString(text), QMessageBox::Ok, this);
    // Keeps Qt from guessing that a text looks like markup. The call to exec then blocks until the
    // box is closed.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The byte counts are not used; the call just keeps the window alive. Timer handlers can run
// inside it, so state they touch may have changed on return. Qt holds excluded input back rather
// than discarding it, so clicks made meanwhile are delivered later.
void DownloadDialog::ShowDownloadProgress(std::uint64_t, std::uint64_t) {
    // Repaint and let timers run, but take no clicks or keys: the dialog is busy until the
    // download has ended.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Any result other than Confirmed ends the dialog just as the Exit button does.
void DownloadDialog::EndDialog(DialogResult result) {
    if (result == DialogResult::Confirmed) {
        accept();
    } else {
        reject();
    }
}

}  // namespace quillmar::ui
