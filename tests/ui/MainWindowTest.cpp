#include <QCheckBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <cstring>
#include <fstream>
#include <numeric>
#include <thread>

#include "CHyperLink.h"
#include "CMyListCtrl.h"
#include "DownloadDialog.h"
#include "UiTestSupport.h"
#include "app/CDownLoad.h"
#include "image/ImagePacker.h"
#include "online/DownloadService.h"
#include "platform/AccessHint.h"
#include "platform/VirtualClock.h"
#include "settings/IniProfile.h"
#include "sim/SimPlatform.h"
#include "sim/SimSerialBootloader.h"

using namespace quillmar;
using namespace quillmar::ui;
using namespace quillmar::ui::testing;

namespace {

// Counts up from the seed and wraps after 255: Body(4096, 3) starts 3, 4, 5 and reaches 0 at index
// 253. Different seeds give bodies that cannot be mistaken for one another when a device's content
// is compared.
std::vector<std::uint8_t> Body(std::size_t length, std::uint8_t seed) {
    std::vector<std::uint8_t> body(length);
    std::iota(body.begin(), body.end(), seed);
    return body;
}

// Writes a whole-file image for a device type and returns its path.
QString WriteImage(const QTemporaryDir& folder, const QString& name, const Settings& settings,
                   const std::vector<std::uint8_t>& body, std::uint8_t deviceType,
                   const char* version, const char* type = "Demo type",
                   const std::string& memo = "Demo memo text") {
    ImageHeaderFields fields;
    fields.version = version;
    fields.type = type;
    fields.memo = memo;
    fields.deviceType = deviceType;
    const std::vector<std::uint8_t> file =
        PackImage(fields, body, ImageForm::WholeFileTripleDes, settings.keys);
    const QString path = folder.filePath(name);
    // The stream closes when the function returns, so the caller finds the complete file on disk.
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return path;
}

QString StatusText(const QuillmarWindow& window) {
    // Casts by number like this one are unchecked; controlsAfterStartUp pins the class behind the
    // numbers, here a QLabel for 1015.
    return static_cast<QLabel*>(window.ControlWidget(1015))->text();
}

// Selects the device line whose row's port text does (or does not) begin with "HID".
bool SelectDevice(QuillmarWindow& window, bool hid) {
    // Relies on the engine's rows and the list's lines having the same order, so an index found in
    // one selects in the other. False means no such device is listed.
    const CQuillmarDlg& engine = window.Engine();
    auto* list = static_cast<QListWidget*>(window.ControlWidget(1004));
    for (int row = 0; row < engine.DeviceCount(); ++row) {
        // rfind with start position 0 can match at the beginning of the text alone, so this is a
        // starts-with test.
        const bool isHid =
            engine.DeviceRows()[static_cast<std::size_t>(row)].portText.rfind("HID", 0) == 0;
        if (isHid == hid) {
            list->setCurrentRow(row);
            return true;
        }
    }
    return false;
}

// Starts the window as the application does and waits until it is on screen.
bool OpenWindow(QuillmarWindow& window) {
    // The contents are set up before the window is shown. Tests that call OnInitDialog without
    // show() ask isHidden() where they need to know a control's state.
    window.OnInitDialog();
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// An ESC that hears everything and answers nothing.
class SilentEsc : public SimSerialHandler {
public:
    // Nothing is queued in answer, and TakeReply stays empty, so whoever tries to connect has to
    // run into its time limit.
    void OnReceived(std::span<const std::uint8_t>, std::uint32_t) override {}
    std::vector<std::uint8_t> TakeReply() override { return {}; }
};

// A port without a USB device behind it that keeps count of what it is sent and answers nothing.
class CountingPort : public SimSerialHandler {
public:
    void OnReceived(std::span<const std::uint8_t> bytes, std::uint32_t) override {
        received += bytes.size();
    }
    std::vector<std::uint8_t> TakeReply() override { return {}; }

    // A running total of bytes; the test holds the port by shared pointer and expects 0 here after
    // a run meant for another port.
    std::size_t received = 0;
};

// Simulated time that lets a little real time pass with it (about 1/18), so the half minute
// of a silent device's connect phase takes under two seconds and the window's own timers,
// which run on real time, can still tick inside it.
class SlowedVirtualClock : public VirtualClock {
public:
    SlowedVirtualClock() {
        // Each count divisible by ten costs 500 microseconds of real time. If the observer sees 30
        // 000 counts, that is 3000 sleeps or 1.5 s, plus the little by which a sleep overruns.
        AddObserver([](std::uint64_t now) {
            if (now % 10 == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    // A home of the test's own, whose Downloads folder the download dialog suggests.
    QTemporaryDir home_;
    // The path the dialog should suggest; it matches only after initTestCase has pointed HOME at
    // the same folder.
    QString Downloaded(const QString& name) const {
        return QDir(home_.path()).filePath(QStringLiteral("Downloads/") + name);
    }

private slots:
    // QTest calls this once before the first test. XDG_CONFIG_HOME is moved along with HOME so
    // that a user-dirs.dirs file of the person running the tests, which may name another Downloads
    // folder, is not picked up.
    void initTestCase() {
        QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("Downloads")));
        qputenv("HOME", home_.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME",
                QDir(home_.path()).filePath(QStringLiteral(".config")).toLocal8Bit());
    }
    void controlsAfterStartUp_data();
    void controlsAfterStartUp();
    void layoutIsFixedAndHoldsEveryControl();
    void loadShowsCaptionsAndValues();
    void fileInformationTextsFitTheirControls_data();
    void fileInformationTextsFitTheirControls();
    void typingAPathLoadsIt();
    void droppingABinFileLoadsIt();
    void deviceChangesRefreshTheList();
    void aDeviceThatDoesNotOpenIsSaidOnce();
    void demoFlowUpdatesChargerThenEsc();
    void closeDuringARunWaitsForItsEnd();
    void connectingToASilentEscKeepsTheWindowAlive();
    void includingComPortsDuringARunLeavesTheRunOnItsEsc();
    void downloadDialogFillsSelectsAndLoads();
    void downloadDialogReadsWindows1252AndRefusesLinksAsTheLinkDoes();
    void openChoosesABinFileAndLoadsIt();
    void saveAsAsksBeforeReplacingAndCancelKeepsTheName();
};

void MainWindowTest::controlsAfterStartUp_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");

    // kind holds the exact class name as Qt's meta-object reports it, which is why the link is
    // written with its namespaces.
    struct Row {
        int id;
        const char* kind;
        const char* text;
        bool visible;
        bool enabled;
    };
    // Visible and enabled are independent: hidden controls still count as enabled, and Update
    // alone is disabled, until an image has been loaded.
    const Row rows[] = {
        {1, "QPushButton", "&Update...", true, false},
        {2, "QPushButton", "&Exit", true, true},
        {1002, "QLineEdit", "", true, true},
        {1003, "QPushButton", "&Open...", true, true},
        {1004, "QListWidget", "", true, true},
        {1005, "QProgressBar", "", false, true},
        {1015, "QLabel", "Updating...", false, true},
        {1006, "QCheckBox", "Include COMx Port", true, true},
        {1013, "QLabel", "Version:", false, true},
        {1012, "QLabel", "Memo:", false, true},
        {1009, "QLabel", "", true, true},
        {1008, "QLabel", "", true, true},
        {1014, "QLabel", "Type:", false, true},
        {1010, "QPlainTextEdit", "", true, true},
        {1011, "QLabel", "", false, true},
        {1016, "QPushButton", "&Download...", true, true},
        // The demo catalogue announces V2.7, newer than the tool.
        {1023, "quillmar::ui::CHyperLink", "Please download the newly released version", true,
         true},
        {1025, "QCheckBox", "", false, true},
        {1026, "QLineEdit", "", false, true},
        {1027, "QPushButton", "SetSN", false, true},
        {1028, "QCheckBox", "", false, true},
        {1029, "QCheckBox", "Auto", false, true},
        {1030, "QCheckBox", "Server", false, true},
    };
    for (const Row& row : rows) {
        QTest::addRow("%d", row.id) << row.id << QString::fromLatin1(row.kind)
                                    << QString::fromLatin1(row.text) << row.visible << row.enabled;
    }
}

void MainWindowTest::controlsAfterStartUp() {
    QFETCH(int, id);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);

    // Session and window are built anew for each row, so a row sees the window as it is right
    // after start.
    DemoSession session;
    QuillmarWindow window(session.bench.Get(), session.settings);
    QVERIFY(window.OnInitDialog());
    // isVisible() below is true just for a widget whose window is shown too, so the window has to
    // be up before it is asked.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QWidget* control = window.ControlWidget(id);
    QVERIFY(control != nullptr);
    // className() gives the most derived class that has its own Q_OBJECT, so a plain QLabel in
    // place of the link fails here, though the text would match.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(control->property("controlId").toInt(), id);
    // Stays empty for the list, the progress bar and the memo, whose rows expect an empty text.
    // Check boxes are buttons and the link is a label, so the branches below cover them.
    QString shown;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        shown = edit->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        shown = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        shown = label->text();
    }
    QCOMPARE(shown, text);
    QCOMPARE(control->isVisible(), visible);
    QCOMPARE(control->isEnabled(), enabled);
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        QVERIFY(!box->isChecked());
    }
}

void MainWindowTest::layoutIsFixedAndHoldsEveryControl() {
    DemoSession session;
    QuillmarWindow window(session.bench.Get(), session.settings);
    QVERIFY(OpenWindow(window));

    QCOMPARE(window.windowTitle(), QStringLiteral("Tarvo Quillmar (Ver2.6)"));
    QCOMPARE(window.minimumSize(), window.maximumSize());
    // 304 x 191 dialog units: a quarter character across, an eighth of a line down.
    const QFontMetrics metrics(window.font());
    // Adding 4 before dividing by 8 rounds to the nearest pixel: with a line height of 17, 191 *
    // 17 is 3247, and 3251 / 8 gives 406 where plain division would give 405.
    QCOMPARE(window.height(), (191 * metrics.height() + 4) / 8);
    // Direct children only, as geometry() is relative to the parent and could not be compared with
    // the window's rectangle for deeper ones.
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QVERIFY2(window.rect().contains(child->geometry()),
                 qPrintable(child->objectName() + QStringLiteral(" lies outside the window")));
    }
    QStringList groups;
    for (const QGroupBox* group : window.findChildren<QGroupBox*>()) {
        groups << group->title() + (group->isFlat() ? QStringLiteral(" (flat)") : QString());
    }
    groups.sort();
    QCOMPARE(groups, (QStringList{QStringLiteral("File Information (flat)"),
                                  QStringLiteral("Select Update File")}));
    // The group boxes lie under the controls they frame, so those take the clicks.
    QWidget* openButton = window.ControlWidget(1003);
    // childAt() returns the topmost child at a point, so a group box raised over the button would
    // be found in its place.
    QCOMPARE(window.childAt(openButton->geometry().center()), openButton);
    QCOMPARE(window.CurrentIcon(), WindowIcon::Application);
    QVERIFY(!window.windowIcon().isNull());
    // The newer-release link leads to the release address of the catalogue.
    QCOMPARE(window.NewReleaseLink().Target(),
             QString::fromStdString(session.catalogue.WebAddress()));
    QVERIFY(!window.NewReleaseLink().Underlined());
    // The device list shows the simulated charger and ESC, the first line selected.
    auto* list = static_cast<QListWidget*>(window.ControlWidget(1004));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->currentRow(), 0);
}

void MainWindowTest::loadShowsCaptionsAndValues() {
    DemoSession session;
    QuillmarWindow window(session.bench.Get(), session.settings);
    // The window is filled but not shown, so the checks use isHidden(): isVisible() would be false
    // for the controls of a window that is not on screen.
    window.OnInitDialog();
    QTemporaryDir folder;
    const QString path =
        WriteImage(folder, "charger.bin", session.settings, Body(4096, 3), 1, "V9.87");

    QVERIFY(window.Engine().SetFirmwarePath(path.toStdString()));
    for (int caption : {1013, 1014, 1012}) {
        QVERIFY(!window.ControlWidget(caption)->isHidden());
    }
    QVERIFY(window.ControlWidget(1011)->isHidden());
    QCOMPARE(static_cast<QLabel*>(window.ControlWidget(1008))->text(), QStringLiteral("V9.87"));
    QCOMPARE(static_cast<QLabel*>(window.ControlWidget(1009))->text(), QStringLiteral("Demo type"));
    QCOMPARE(static_cast<QPlainTextEdit*>(window.ControlWidget(1010))->toPlainText(),
             QStringLiteral("Demo memo text"));
    QVERIFY(window.ControlWidget(1)->isEnabled());

    // A file that is not an image: the error text over the captions, Update off.
    const QString junk = folder.filePath("junk.bin");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is loaded.
    std::ofstream(junk.toStdString()) << "not an image at all, just words";
    // Comes after a good load, so the failure has to take back the captions and the enabled Update
    // button which that load left behind.
    QVERIFY(!window.Engine().SetFirmwarePath(junk.toStdString()));
    QCOMPARE(static_cast<QLabel*>(window.ControlWidget(1011))->text(),
             QStringLiteral("File format error!"));
    QVERIFY(!window.ControlWidget(1011)->isHidden());
    QVERIFY(window.ControlWidget(1013)->isHidden());
    QVERIFY(!window.ControlWidget(1)->isEnabled());
}

void MainWindowTest::fileInformationTextsFitTheirControls_data() {
    QTest::addColumn<qreal>("fontScale");
    QTest::newRow("default font") << qreal(1.0);
    QTest::newRow("larger font") << qreal(1.6);
}

void MainWindowTest::fileInformationTextsFitTheirControls() {
    QFETCH(qreal, fontScale);
    const QFont original = QApplication::font();
    QFont larger = original;
    larger.setPointSizeF(original.pointSizeF() * fontScale);
    // Set before a window is built, because the layout is worked out from the font's measures.
    QApplication::setFont(larger);
    // A failing check returns from the test at once, so the font is put back by a destructor.
    // Declared before the windows, it outlives them, and they are gone when the font changes back.
    // Without it the larger font would carry over into later tests.
    struct Restore {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{original};

    DemoSession session;
    QTemporaryDir folder;
    const QString path = WriteImage(folder, "charger.bin", session.settings, Body(64, 3), 1,
                                    "V12.345", "Zentaris Demo Charger");
    const QString junk = folder.filePath("junk.bin");
    std::ofstream(junk.toStdString()) << "not an image at all, just words";

    // Returns an empty rectangle if the group is missing; that contains nothing, so the checks
    // built on it fail instead of passing.
    auto groupArea = [](const QuillmarWindow& window) {
        for (const QGroupBox* group : window.findChildren<QGroupBox*>()) {
            if (group->title() == QStringLiteral("File Information")) {
                return group->geometry();
            }
        }
        return QRect();
    };
    // The label is as wide as its longest line and lies inside the group.
    auto fits = [&](const QuillmarWindow& window, int id) {
        const auto* label = static_cast<const QLabel*>(window.ControlWidget(id));
        int widest = 0;
        for (const QString& line : label->text().split(QLatin1Char('\n'))) {
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        }
        const bool inside = groupArea(window).contains(label->geometry());
        const bool wide = label->width() >= widest;
        const bool deep = label->height() >= static_cast<int>(label->text().count('\n') + 1) *
                                                 label->fontMetrics().height();
        return inside && wide && deep;
    };

    QuillmarWindow window(session.bench.Get(), session.settings);
    QVERIFY(OpenWindow(window));
    QVERIFY(window.Engine().SetFirmwarePath(path.toStdString()));
    QCOMPARE(static_cast<QLabel*>(window.ControlWidget(1009))->text(),
             QStringLiteral("Zentaris Demo Charger"));
    QVERIFY(fits(window, 1008));
    QVERIFY(fits(window, 1009));
    // A short type shares the version's line: the version ends before the type's caption begins.
    QVERIFY(window.ControlWidget(1008)->geometry().right() <
            window.ControlWidget(1014)->geometry().left());
    QVERIFY(!window.Engine().SetFirmwarePath(junk.toStdString()));
    QCOMPARE(static_cast<QLabel*>(window.ControlWidget(1011))->text(),
             QStringLiteral("File format error!"));
    QVERIFY(fits(window, 1011));

    // The longest type a header holds and the longest memo: the type whole on a line of its
    // own, clear of the version and the memo; the memo inside the group, scrolling to its end.
    const char* longType = "Zentaris Quattro Charger X6 Pro";
    QCOMPARE(std::strlen(longType), std::size_t{31});
    std::string longMemo;
    // The piece is 24 characters long, and the condition keeps the result at least two below the
    // limit. With a limit of 100, say, it would stop at 96; pop_back then drops the final blank
    // and leaves 95. The limit must be above 25, or pop_back would meet an empty string.
    while (longMemo.size() + 25 < FirmwareImage::kMemoWidth) {
        longMemo += "Charge at 1C, not more. ";
    }
    longMemo.pop_back();
    const QString full = WriteImage(folder, "full.bin", session.settings, Body(64, 4), 1, "V12.345",
                                    longType, longMemo);
    QVERIFY(window.Engine().SetFirmwarePath(full.toStdString()));
    const QWidget* version = window.ControlWidget(1008);
    const QWidget* typeCaption = window.ControlWidget(1014);
    const auto* type = static_cast<const QLabel*>(window.ControlWidget(1009));
    const auto* memo = static_cast<const QPlainTextEdit*>(window.ControlWidget(1010));
    QCOMPARE(type->text(), QString::fromLatin1(longType));
    QVERIFY(fits(window, 1008));
    QVERIFY(fits(window, 1009));
    QVERIFY(type->toolTip().isEmpty());
    // Pairs are checked for overlap because the long type moves controls about, and one label
    // lying over another would not make fits() fail.
    QVERIFY(!type->geometry().intersects(version->geometry()));
    QVERIFY(!typeCaption->geometry().intersects(version->geometry()));
    QVERIFY(!typeCaption->geometry().intersects(type->geometry()));
    QVERIFY(!type->geometry().intersects(memo->geometry()));
    QVERIFY(!window.ControlWidget(1012)->geometry().intersects(typeCaption->geometry()));
    QVERIFY(groupArea(window).contains(memo->geometry()));
    QCOMPARE(memo->toPlainText().toStdString(), longMemo);
    QVERIFY(memo->verticalScrollBar()->maximum() > 0);

    // A short type goes back beside the version, and a short memo needs no scrolling.
    QVERIFY(window.Engine().SetFirmwarePath(path.toStdString()));
    // Equal tops mean one line: the move made for the long type has been undone by this load.
    QCOMPARE(typeCaption->y(), version->y());
    QVERIFY(fits(window, 1009));
    QCOMPARE(memo->verticalScrollBar()->maximum(), 0);

    // Without the triple-DES key a good whole-file image is refused: the line under the error
    // says which key is missing and where it belongs.
    Settings withoutKey = session.settings;
    // Changes a copy, so the session's own settings keep the key.
    withoutKey.keys.tripleDes.reset();
    QuillmarWindow keyless(session.bench.Get(), withoutKey);
    keyless.OnInitDialog();
    QVERIFY(!keyless.Engine().SetFirmwarePath(path.toStdString()));
    auto* error = static_cast<QLabel*>(keyless.ControlWidget(1011));
    QVERIFY(!error->isHidden());
    const QStringList lines = error->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("File format error!"));
    QVERIFY2(lines[1].contains(QStringLiteral("TripleDesKey")) &&
                 lines[1].contains(QString::fromStdString(withoutKey.path)) &&
                 !lines[1].contains(QStringLiteral("AesKey")),
             qPrintable(lines[1]));
    // Text() reports the plain error; the hint about the key is found in the label and its tip.
    QCOMPARE(QString::fromStdString(keyless.Text(Control::FileError)),
             QStringLiteral("File format error!"));
    QVERIFY(groupArea(keyless).contains(error->geometry()));
    // Just the first line has to fit in width. The second carries a file path of unknown length,
    // so the whole text is expected as a tip too.
    QVERIFY(error->width() >= error->fontMetrics().horizontalAdvance(lines[0]));
    QVERIFY(error->height() >= 2 * error->fontMetrics().height());
    QCOMPARE(error->toolTip(), error->text());

    // A file that is big, not keyless, takes the line away again.
    const QString big = folder.filePath("big.bin");
    // One byte over the capacity. The size message replaces the format error, hint included, even
    // though the key is still missing.
    std::ofstream(big.toStdString()) << std::string(FirmwareImage::kCapacity + 1, 'x');
    QVERIFY(!keyless.Engine().SetFirmwarePath(big.toStdString()));
    QCOMPARE(error->text(), QStringLiteral("The file is big!"));
}

void MainWindowTest::typingAPathLoadsIt() {
    DemoSession session;
    QuillmarWindow window(session.bench.Get(), session.settings);
    QVERIFY(OpenWindow(window));
    QTemporaryDir folder;
    const QString path = WriteImage(folder, "typed.bin", session.settings, Body(64, 9), 1, "V1.11");

    auto* edit = static_cast<QLineEdit*>(window.ControlWidget(1002));
    edit->setFocus();
    // No Enter and no button follow the last key, so the change of the text has to load the file
    // by itself.
    QTest::keyClicks(edit, path);
    QVERIFY(window.Engine().IsImageLoaded());
    QCOMPARE(static_cast<QLabel*>(window.ControlWidget(1008))->text(), QStringLiteral("V1.11"));
}

void MainWindowTest::droppingABinFileLoadsIt() {
    DemoSession session;
    QuillmarWindow window(session.bench.Get(), session.settings);
    QVERIFY(OpenWindow(window));
    QTemporaryDir folder;
    // The capital ending checks that .bin is recognised in either case.
    const QString image =
        WriteImage(folder, "dropped.BIN", session.settings, Body(64, 1), 1, "V4.56");
    const QString text = folder.filePath("notes.txt");
    std::ofstream(text.toStdString()) << "notes";

    // Imitates a drag: the drop is sent just when the window has accepted the enter event, as the
    // system would do it. The result tells whether the file was accepted.
    auto drop = [&](const QString& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        const QPoint where = window.rect().center();
        QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent dropped(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &dropped);
        return true;
    };

    // Refused at the enter event, so no drop follows and the path field stays empty.
    QVERIFY(!drop(text));
    QVERIFY(static_cast<QLineEdit*>(window.ControlWidget(1002))->text().isEmpty());
    QVERIFY(drop(image));
    QCOMPARE(static_cast<QLineEdit*>(window.ControlWidget(1002))->text(), image);
    QCOMPARE(static_cast<QLabel*>(window.ControlWidget(1008))->text(), QStringLiteral("V4.56"));
}

void MainWindowTest::deviceChangesRefreshTheList() {
    DemoSession session;
    QuillmarWindow window(session.bench.Get(), session.settings);
    QVERIFY(OpenWindow(window));
    auto* list = static_cast<QListWidget*>(window.ControlWidget(1004));
    QCOMPARE(list->count(), 2);

    // A second charger is plugged in: the monitor's notice reaches the window by itself.
    const int added = session.bench.Simulated().Hid().Attach(
        sim::SimHidIdentity{.vendorId = 0x0483,
                            .productId = 0x5751,
                            .product = u"Tarvo Zentaris Charger",
                            .serialNumber = u"ZC2411000999"});
    // The notice arrives through the event loop, hence the retry. The new device goes to the end
    // of the list, at index 2.
    QTRY_COMPARE(list->count(), 3);
    QVERIFY(list->item(2)->text().contains(QStringLiteral("ZC2411000999")));
    session.bench.Simulated().Hid().Detach(added);
    QTRY_COMPARE(list->count(), 2);
}

void MainWindowTest::demoFlowUpdatesChargerThenEsc() {
    DemoSession session;
    RecordingWindow window(session.bench.Get(), session.settings);
    QVERIFY(OpenWindow(window));
    QTemporaryDir folder;
    // Lengths and seeds differ, so a body sent to the wrong device would be noticed in the final
    // comparison.
    const std::vector<std::uint8_t> chargerBody = Body(2000, 5);
    const std::vector<std::uint8_t> escBody = Body(1000, 77);
    const QString charger = WriteImage(folder, "charger.bin", session.settings, chargerBody,
                                       sim::DemoBench::kChargerDeviceType, "V2.31");
    const QString esc = WriteImage(folder, "esc.bin", session.settings, escBody,
                                   sim::DemoBench::kEscDeviceType, "V1.07");

    // Set up before the click, as the run ends in a modal box and the click does not return until
    // that is answered.
    BoxAnswerer answerer;
    QVERIFY(window.Engine().SetFirmwarePath(charger.toStdString()));
    QVERIFY(SelectDevice(window, true));
    QTest::mouseClick(window.ControlWidget(1), Qt::LeftButton);

    QCOMPARE(answerer.boxes.size(), std::size_t{1});
    QCOMPARE(answerer.boxes[0].caption, QStringLiteral("Success"));
    QVERIFY2(answerer.boxes[0].text.startsWith(QStringLiteral("Upgrade completion! (")),
             qPrintable(answerer.boxes[0].text));
    // When the click returns, the last status is still the waiting text. The completed text and
    // icon follow later from the event loop, so they are polled for up to 10 and 5 seconds.
    QCOMPARE(window.statusTexts.back(), std::string("Waitting..."));
    QTRY_COMPARE_WITH_TIMEOUT(StatusText(window), QStringLiteral("Upgrade completion!"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentIcon(), WindowIcon::Completed, 5000);
    QVERIFY(session.bench.Charger()->Complete());
    // Complete() speaks for the transfer as a whole; this comparison shows that the bytes given to
    // WriteImage come out unchanged at the device.
    QVERIFY(session.bench.Charger()->Body() == chargerBody);
    for (int production : {1025, 1026, 1027, 1028, 1029, 1030}) {
        QVERIFY(window.ControlWidget(production)->isHidden());
    }

    QVERIFY(window.Engine().SetFirmwarePath(esc.toStdString()));
    QVERIFY(SelectDevice(window, false));
    QTest::mouseClick(window.ControlWidget(1), Qt::LeftButton);
    QCOMPARE(answerer.boxes.size(), std::size_t{2});
    QCOMPARE(answerer.boxes[1].caption, QStringLiteral("Success"));
    QVERIFY(session.bench.Esc()->Complete());
    QVERIFY(session.bench.Esc()->Body() == escBody);
}

void MainWindowTest::closeDuringARunWaitsForItsEnd() {
    DemoSession session;
    QuillmarWindow window(session.bench.Get(), session.settings);
    QVERIFY(OpenWindow(window));
    QTemporaryDir folder;
    const QString esc = WriteImage(folder, "esc.bin", session.settings, Body(512, 2),
                                   sim::DemoBench::kEscDeviceType, "V1.07");
    QVERIFY(window.Engine().SetFirmwarePath(esc.toStdString()));
    QVERIFY(SelectDevice(window, false));

    bool visibleAfterEsc = false;
    // Called while the box is open, which is inside the run. Both ways of closing are tried, the
    // key and reject(), and the window has to stay.
    BoxAnswerer answerer([&](const BoxAnswerer::Box&) {
        // Esc on the main window while the run's box is still up.
        QTest::keyClick(&window, Qt::Key_Escape);
        window.reject();
        visibleAfterEsc = window.isVisible();
    });
    QTest::mouseClick(window.ControlWidget(1), Qt::LeftButton);
    QCOMPARE(answerer.boxes.size(), std::size_t{1});
    QVERIFY(visibleAfterEsc);
    // The request is remembered and carried out once the event loop runs again, which is why the
    // window's disappearance is polled for.
    QVERIFY(window.ClosePending());
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(session.bench.Esc()->Complete());
}

// A charger the user may not open is left out of the list: the window says why once it is up,
// and not again at the next refresh.
void MainWindowTest::aDeviceThatDoesNotOpenIsSaidOnce() {
    Settings settings = Settings::Load(Settings::DemoSettingsPath());
    // With no catalogue addresses there is no announcement to fetch, so the locked charger is what
    // the window has to report.
    settings.primaryCatalogueUrl.clear();
    settings.secondaryCatalogueUrl.clear();
    LinuxSerialPortOpener serialPorts;
    sim::DemoBench bench(serialPorts, settings, sim::DemoFaults{.chargerLocked = true});
    bool windowUp = false;
    QuillmarWindow window(bench.Get(), settings);
    BoxAnswerer answerer([&](const BoxAnswerer::Box&) { windowUp = window.isVisible(); });
    QVERIFY(OpenWindow(window));
    QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes.size(), std::size_t{1}, 5000);
    QVERIFY(windowUp);
    QCOMPARE(answerer.boxes[0].caption, QStringLiteral("Quillmar"));
    const QString text = answerer.boxes[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("1 maker device could not be opened:")) &&
                 text.contains(QStringLiteral("(not listed)")) &&
                 text.contains(QString::fromStdString(PermissionHint())),
             qPrintable(text));

    QTest::mouseClick(window.ControlWidget(1006), Qt::LeftButton);
    // That a box does not appear can be shown only by waiting; half a second of event processing
    // gives a second one time to come.
    QTest::qWait(500);
    QCOMPARE(answerer.boxes.size(), std::size_t{1});
}

void MainWindowTest::connectingToASilentEscKeepsTheWindowAlive() {
    SlowedVirtualClock clock;
    LinuxSerialPortOpener realPorts;
    sim::SimPlatform simulated(clock, realPorts);
    simulated.SerialPorts().AttachInMemory({}, std::make_shared<SilentEsc>());
    Settings settings = Settings::Load(Settings::DemoSettingsPath());
    settings.primaryCatalogueUrl.clear();
    settings.secondaryCatalogueUrl.clear();
    RecordingWindow window(simulated.Get(), settings);
    QVERIFY(OpenWindow(window));
    QTemporaryDir folder;
    const QString esc = WriteImage(folder, "esc.bin", settings, Body(256, 4),
                                   sim::DemoBench::kEscDeviceType, "V1.07");
    QVERIFY(window.Engine().SetFirmwarePath(esc.toStdString()));
    QVERIFY(SelectDevice(window, false));

    // A timer of the test's own, due 200 ms into the connect phase; when it fires, the
    // operator presses Esc.
    constexpr qint64 kDueMs = 200;
    QElapsedTimer sinceArmed;
    qint64 firedAfterMs = -1;
    QString statusWhenFired;
    QTimer probe;
    probe.setSingleShot(true);
    probe.setTimerType(Qt::PreciseTimer);
    connect(&probe, &QTimer::timeout, this, [&] {
        firedAfterMs = sinceArmed.elapsed();
        statusWhenFired = StatusText(window);
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    bool visibleAtBox = false;
    BoxAnswerer answerer([&](const BoxAnswerer::Box&) { visibleAtBox = window.isVisible(); });
    probe.start(kDueMs);
    sinceArmed.start();
    QTest::mouseClick(window.ControlWidget(1), Qt::LeftButton);
    const qint64 runMs = sinceArmed.elapsed();

    QVERIFY(firedAfterMs >= 0);
    // Without events during the connect phase it would fire only at the run's last box.
    QVERIFY2(firedAfterMs < kDueMs + 500 && firedAfterMs < runMs / 2,
             qPrintable(
                 QStringLiteral("fired after %1 ms of a %2 ms run").arg(firedAfterMs).arg(runMs)));
    QVERIFY2(statusWhenFired.startsWith(QStringLiteral("Connecting")), qPrintable(statusWhenFired));

    // The Esc waited for the run: its box came over a visible window, then the window closed.
    QCOMPARE(answerer.boxes.size(), std::size_t{1});
    QCOMPARE(answerer.boxes[0].text, QStringLiteral("Device not found."));
    QVERIFY(visibleAtBox);
    QTRY_VERIFY(!window.isVisible());

    std::vector<std::string> counted;
    for (const std::string& text : window.statusTexts) {
        if (text.starts_with("Connecting")) {
            counted.push_back(text);
        }
    }
    // The window's own two words, once for the first attempt and once for each retry.
    QCOMPARE(counted, (std::vector<std::string>{"Connecting...", "Connecting again...",
                                                "Connecting again...", "Connecting again...",
                                                "Connecting again...", "Connecting again...",
                                                "Connecting again..."}));
}

void MainWindowTest::includingComPortsDuringARunLeavesTheRunOnItsEsc() {
    VirtualClock clock;
    LinuxSerialPortOpener realPorts;
    sim::SimPlatform simulated(clock, realPorts);
    Settings settings = Settings::Load(Settings::DemoSettingsPath());
    settings.primaryCatalogueUrl.clear();
    settings.secondaryCatalogueUrl.clear();
    // Listed before the ESC once every port is: it would take the ESC's line.
    auto plain = std::make_shared<CountingPort>();
    // Without a USB device behind it the port is left out of the list until the box for COM ports
    // is ticked.
    simulated.SerialPorts().AttachInMemory(sim::SimSerialIdentity{.usb = false}, plain);
    // The simulated ESC gets the wire mask of the window's settings, so both ends agree on it, and
    // the same clock as the platform, so simulated time passes for both at once.
    auto esc = std::make_shared<sim::SimSerialBootloader>(
        clock, sim::SimSerialBootloader::Config{.deviceType = sim::DemoBench::kEscDeviceType,
                                                .wireMask = settings.wireMask.value(),
                                                .faults = {}});
    // The ESC's port text before the run, to be compared with whatever stands on its line after
    // the tick.
    const std::string escPort =
        simulated.SerialPorts().PortText(simulated.SerialPorts().AttachInMemory({}, esc));
    QuillmarWindow window(simulated.Get(), settings);
    QVERIFY(OpenWindow(window));
    auto* include = static_cast<QCheckBox*>(window.ControlWidget(1006));
    QVERIFY(!include->isChecked());
    QTemporaryDir folder;
    const std::vector<std::uint8_t> body = Body(1000, 9);
    QVERIFY(window.Engine().SetFirmwarePath(
        WriteImage(folder, "esc.bin", settings, body, sim::DemoBench::kEscDeviceType, "V1.07")
            .toStdString()));
    QVERIFY(SelectDevice(window, false));
    // Kept as a number because the update starts from the selected line; once the list is rebuilt,
    // the same number stands for another port.
    const int line = static_cast<QListWidget*>(window.ControlWidget(1004))->currentRow();

    // The operator ticks "Include COMx Port" at the first chance the running run gives.
    bool tickedDuringRun = false;
    std::string rowAfterTick;
    // A delay of 0 fires when events are next processed. Armed just before the click, that should
    // fall inside the run, and tickedDuringRun proves that it did.
    QTimer::singleShot(0, this, [&] {
        tickedDuringRun = window.Engine().RunActive();
        QTest::mouseClick(include, Qt::LeftButton);
        const CQuillmarDlg& engine = window.Engine();
        // The rebuilt list may be shorter, so the line is checked before it is used as an index.
        rowAfterTick = line < engine.DeviceCount()
                           ? engine.DeviceRows()[static_cast<std::size_t>(line)].portText
                           : std::string();
    });
    BoxAnswerer answerer;
    QTest::mouseClick(window.ControlWidget(1), Qt::LeftButton);

    QVERIFY(tickedDuringRun);
    QVERIFY(include->isChecked());
    // The rows were rebuilt under the run: the ESC's line shows another port now.
    QVERIFY(rowAfterTick != escPort);
    QCOMPARE(answerer.boxes.size(), std::size_t{1});
    QCOMPARE(answerer.boxes[0].caption, QStringLiteral("Success"));
    QCOMPARE(answerer.boxes[0].text, QStringLiteral("Upgrade completion!"));
    QVERIFY(esc->Complete());
    QVERIFY(esc->Body() == body);
    // Had the run looked up its port by line again, the plain port would have been sent bytes.
    QCOMPARE(plain->received, std::size_t{0});
}

void MainWindowTest::downloadDialogFillsSelectsAndLoads() {
    DemoSession session;
    QuillmarWindow window(session.bench.Get(), session.settings);
    QVERIFY(OpenWindow(window));
    QTemporaryDir folder;
    const QString target = folder.filePath("chosen-esc.bin");

    bool checked = false;
    // Looks at the open dialog and, when all is as it should be, starts the download.
    auto inspect = [&](DownloadDialog* dialog) {
        // A failing check in here leaves this function only, not the test; the caller then finds
        // the dialog still open and rejects it.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Download Updates"));
        QTreeWidget& list = dialog->List();
        QCOMPARE(list.topLevelItemCount(), 2);
        QCOMPARE(list.columnCount(), 6);
        const QStringList headings{"Type", "File name", "Ver", "Updated", "URL", "Note"};
        const int widths[] = {120, 170, 60, 100, 500};
        for (int column = 0; column < 6; ++column) {
            QCOMPARE(list.headerItem()->text(column), headings[column]);
        }
        for (int column = 1; column < 5; ++column) {
            QCOMPARE(list.columnWidth(column), widths[column]);
        }
        // The type is never cut short: its column is as wide as the widest type, and every
        // cell shows all of itself as its tip (the URL and the note beyond the dialog's edge).
        QVERIFY(list.columnWidth(0) >= widths[0]);
        for (int row = 0; row < list.topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list.topLevelItem(row);
            QVERIFY(list.fontMetrics().horizontalAdvance(item->text(0)) < list.columnWidth(0));
            QCOMPARE(item->toolTip(4), item->text(4));
            QCOMPARE(item->toolTip(5), item->text(5));
        }
        auto* savePath = static_cast<QLineEdit*>(dialog->ControlWidget(1002));
        QCOMPARE(savePath->text(), Downloaded(QStringLiteral("Zentaris-Demo-Charger.bin")));
        CHyperLink& link = dialog->ReleaseNotesLink();
        QCOMPARE(link.text(), list.topLevelItem(0)->text(0) + QStringLiteral(" release notes"));
        QCOMPARE(link.Target(), QString::fromStdString(session.catalogue.ReleaseNotesUrl()));
        QVERIFY(dialog->ControlWidget(1022)->isHidden());

        // The operator picks the second row: name and link follow it.
        const QRect second = list.visualItemRect(list.topLevelItem(1));
        // visualItemRect() works in viewport coordinates, which is why the click goes to the
        // viewport and not to the list.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(second.left() + 5, second.center().y()));
        QCOMPARE(savePath->text(), Downloaded(QStringLiteral("Zentaris-Demo-ESC.bin")));
        QCOMPARE(link.text(), list.topLevelItem(1)->text(0) + QStringLiteral(" release notes"));

        // Replaces the suggested name, so the download lands in the test's folder and the main
        // window must load this very path.
        savePath->setText(target);
        QTest::mouseClick(dialog->ControlWidget(1), Qt::LeftButton);
    };
    QTimer drive;
    connect(&drive, &QTimer::timeout, this, [&] {
        // No modal widget yet, or one of another class, gives null; the timer then tries again 20
        // ms later.
        auto* dialog = qobject_cast<DownloadDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || checked) {
            return;
        }
        // Set before inspecting, because the download started in there may process events and let
        // this timer tick again.
        checked = true;
        inspect(dialog);
        if (dialog->isVisible()) {
            dialog->reject();  // a check failed: let the test end
        }
    });
    drive.start(20);

    // Opens the dialog and returns after it closes; until then the work is done from the timer.
    QTest::mouseClick(window.ControlWidget(1016), Qt::LeftButton);
    QVERIFY(checked);
    QCOMPARE(static_cast<QLineEdit*>(window.ControlWidget(1002))->text(), target);
    QVERIFY(window.Engine().IsImageLoaded());
    // V3.05 does not come from a file written by this test, so seeing it shows that the downloaded
    // file was read.
    QCOMPARE(static_cast<QLabel*>(window.ControlWidget(1008))->text(), QStringLiteral("V3.05"));
}

// The first row's bytes are not valid UTF-8: 0xE4 would open a sequence of three bytes, but a
// plain t follows. The second row's 0xC3 0xA9 is a valid pair for é. In the literal a hex escape
// runs on through hex digits, so the character right after one must not be 0-9 or a-f.
void MainWindowTest::downloadDialogReadsWindows1252AndRefusesLinksAsTheLinkDoes() {
    DemoSession session;
    QuillmarWindow window(session.bench.Get(), session.settings);
    window.OnInitDialog();
    // Row 0 as a Windows editor saves it (0xE4 is "ä", 0x80 the euro sign), row 1 in UTF-8
    // with release notes on a local file.
    const std::string catalogue =
        "[File List]\nCountEx=2\n"
        "Type0=Ladeger\xE4t\nFileName0=Ladeger\xE4t\nVer0=V1.0\nNote0=\x80 5\n"
        "URL0=http://127.0.0.1:1/a.bin\nRelease0=Hinweise f\xFCr Ladeger\xE4te\n"
        "ReleaseURL0=http://127.0.0.1:1/notes.txt\n"
        "Type1=R\xC3\xA9gler\nFileName1=R\xC3\xA9gler\nVer1=V2.0\n"
        "URL1=http://127.0.0.1:1/b.bin\nRelease1=Notes\nReleaseURL1=file:///etc/passwd\n";
    DownloadDialog dialog(&window);
    const DownloadService service;
    ReleaseNoteTable notes;
    CDownLoad logic(dialog, window.Engine(), service, notes, IniProfile::Parse(catalogue));
    // Dialog and logic are joined both ways: the logic was given the dialog, and the dialog gets
    // the logic here, before OnInitDialog fills the list.
    dialog.SetLogic(&logic);
    logic.OnInitDialog();

    QTreeWidget& list = dialog.List();
    QCOMPARE(list.topLevelItem(0)->text(0), QStringLiteral("Ladegerät"));
    QCOMPARE(list.topLevelItem(0)->text(5), QStringLiteral("€ 5"));
    QCOMPARE(list.topLevelItem(1)->text(1), QStringLiteral("Régler"));
    auto* savePath = static_cast<QLineEdit*>(dialog.ControlWidget(1002));
    QCOMPARE(savePath->text(), Downloaded(QStringLiteral("Ladegerät.bin")));
    CHyperLink& link = dialog.ReleaseNotesLink();
    QCOMPARE(link.text(), QStringLiteral("Hinweise für Ladegeräte"));

    // Row 0's own notes open (the opener stands in for the desktop) and the link is visited.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    std::vector<QUrl> opened;
    link.SetOpener([&](const QUrl& url) {
        opened.push_back(url);
        return 33;
    });
    // Away and back, so row 0's link is set by a selection and not just by the first fill.
    list.setCurrentItem(list.topLevelItem(1));
    list.setCurrentItem(list.topLevelItem(0));
    QTest::mouseClick(&link, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QCOMPARE(opened.size(), std::size_t{1});
    QVERIFY(link.Visited());

    // Row 1's notes are a local file: refused as any failed click is, with the exclamation,
    // the box and the link no longer shown as visited.
    QStringList failures;
    connect(&link, &CHyperLink::openFailed, this, [&](const QString& text) { failures << text; });
    BoxAnswerer answerer;
    list.setCurrentItem(list.topLevelItem(1));
    QTest::mouseClick(&link, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QCOMPARE(opened.size(), std::size_t{1});
    QCOMPARE(failures.size(), 1);
    QVERIFY(failures[0].startsWith(QStringLiteral("Unable to open hyperlink:\n\n")));
    QCOMPARE(answerer.boxes.size(), std::size_t{1});
    QVERIFY(!link.Visited());
    QCOMPARE(link.TextColour(), CHyperLink::kLinkColour);
    // The logic is declared after the dialog and so destroyed first; clearing the pointer keeps
    // the dialog from holding it while it is torn down.
    dialog.SetLogic(nullptr);
}

namespace {

// Runs `act` on the first file chooser that opens while `trigger` runs.
void WithFileDialog(const std::function<void()>& trigger,
                    const std::function<void(QFileDialog&)>& act) {
    // The trigger blocks in the chooser's own event loop, so a timer looks for the chooser and
    // runs act inside that loop. The flag is set before act, because act may process events and
    // let the timer tick again.
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (chooser == nullptr || seen || !chooser->isVisible()) {
            return;
        }
        seen = true;
        act(*chooser);
        // A failed check inside act returns early and leaves the chooser open; closing it lets the
        // trigger return, where it would otherwise wait for good.
        if (chooser->isVisible()) {
            chooser->reject();
        }
    });
    poll.start(20);
    trigger();
    // A failure here leaves this helper only; the calling test goes on but is counted as failed.
    QVERIFY(seen);
}

}  // namespace

void MainWindowTest::openChoosesABinFileAndLoadsIt() {
    DemoSession session;
    QuillmarWindow window(session.bench.Get(), session.settings);
    QVERIFY(OpenWindow(window));
    QTemporaryDir folder;
    const QString path =
        WriteImage(folder, "chosen.bin", session.settings, Body(64, 4), 1, "V7.01");

    WithFileDialog([&] { QTest::mouseClick(window.ControlWidget(1003), Qt::LeftButton); },
                   [&](QFileDialog& chooser) {
                       QCOMPARE(chooser.nameFilters(),
                                QStringList{QStringLiteral("Zentaris Update File(*.bin)")});
                       QCOMPARE(chooser.defaultSuffix(), QStringLiteral("bin"));
                       QCOMPARE(chooser.acceptMode(), QFileDialog::AcceptOpen);
                       // fileNameEdit is the object name inside Qt's own file dialog; a native one
                       // would have no such child, and the next check would fail.
                       auto* name = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                       QVERIFY(name != nullptr);
                       name->setText(path);
                       // accept() is protected in QFileDialog but public in QDialog; being
                       // virtual, the call through the base still runs the file dialog's version.
                       static_cast<QDialog&>(chooser).accept();  // as the Open/Save button does
                   });
    QCOMPARE(static_cast<QLineEdit*>(window.ControlWidget(1002))->text(), path);
    QCOMPARE(static_cast<QLabel*>(window.ControlWidget(1008))->text(), QStringLiteral("V7.01"));
}

void MainWindowTest::saveAsAsksBeforeReplacingAndCancelKeepsTheName() {
    DemoSession session;
    QuillmarWindow window(session.bench.Get(), session.settings);
    QVERIFY(OpenWindow(window));
    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("existing.bin"));
    std::ofstream(existing.toStdString()) << "old";

    bool checked = false;
    QTimer drive;
    connect(&drive, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<DownloadDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || checked) {
            return;
        }
        checked = true;
        // Stopped before the file choosers open, since those run event loops in which this timer
        // would go on ticking.
        drive.stop();
        auto* savePath = static_cast<QLineEdit*>(dialog->ControlWidget(1002));
        // 1016 is the browse button inside the dialog; the main window uses the same number for
        // its Download button.
        QWidget* browse = dialog->ControlWidget(1016);

        // Cancelled: the name stays.
        WithFileDialog([&] { QTest::mouseClick(browse, Qt::LeftButton); },
                       [&](QFileDialog& chooser) {
                           QCOMPARE(chooser.acceptMode(), QFileDialog::AcceptSave);
                           QVERIFY(!chooser.testOption(QFileDialog::DontConfirmOverwrite));
                           QCOMPARE(chooser.defaultSuffix(), QStringLiteral("bin"));
                           QCOMPARE(chooser.nameFilters(),
                                    QStringList{QStringLiteral("Zentaris Update File(*.bin)")});
                           chooser.reject();
                       });
        QCOMPARE(savePath->text(), Downloaded(QStringLiteral("Zentaris-Demo-Charger.bin")));

        // An existing file: the chooser asks first, then the full path is taken.
        BoxAnswerer answerer;
        // The answerer has to be in place by now, because accepting an existing file raises the
        // question while the chooser is still open.
        WithFileDialog([&] { QTest::mouseClick(browse, Qt::LeftButton); },
                       [&](QFileDialog& chooser) {
                           // Typed over the suggested name, as an operator would.
                           auto* name =
                               chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                           QVERIFY(name != nullptr);
                           // The suggested name stands in the field without its .bin ending, which
                           // the default suffix can supply again.
                           QCOMPARE(name->text(), QStringLiteral("Zentaris-Demo-Charger"));
                           name->setText(existing);
                           static_cast<QDialog&>(chooser).accept();  // as the Open/Save button does
                       });
        QCOMPARE(answerer.boxes.size(), std::size_t{1});
        QVERIFY(answerer.boxes[0].text.contains(QStringLiteral("existing.bin")));
        QCOMPARE(savePath->text(), existing);
        dialog->reject();
    });
    drive.start(20);
    QTest::mouseClick(window.ControlWidget(1016), Qt::LeftButton);
    QVERIFY(checked);
    // Nothing was downloaded: the old file is untouched.
    std::ifstream old(existing.toStdString());
    std::string content;
    old >> content;
    QCOMPARE(content, std::string("old"));
}

// Supplies a main() of its own, so this file and ControlsTest.cpp have to be built as separate
// programs.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
