/*
 * Checks the small widgets and helpers of the window on their own: a link label, a list whose last
 * column fills the space, the conversion of Windows file filters and the painted pictures. The
 * tests build their objects locally and share no state, so their order does not matter. The link
 * tests put a function in place of the real opener and steer the link through the code it returns,
 * while BoxAnswerer keeps the texts of the message boxes that failures raise. Functions ending in
 * _data supply the rows that the function of the same name fetches.
 */
#include <array>

#include <QApplication>
#include <QEnterEvent>
#include <QHeaderView>
#include <QTest>

#include "CHyperLink.h"
#include "CMyListCtrl.h"
#include "FileFilter.h"
#include "Pictures.h"
#include "UiTestSupport.h"

using namespace quillmar::ui;
using namespace quillmar::ui::testing;

class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    void linkStartsWithItsTextAsTargetAndTip();
    void setTargetKeepsTheText();
    void removeUnderlineKeepsTheFittedSize();
    void linkColoursFollowHoverAndVisits();
    void refusedOpenSaysNoApplication();
    void failureTexts_data();
    void failureTexts();
    void onlyWebAddressesReachTheOpener();
    void lastListColumnFillsTheWidth();
    void fileFilters_data();
    void fileFilters();
    void picturesAreDrawnAtTheScreensPixelRatio();
    void statusIconsAreTheirTablesPictures();
};

void ControlsTest::picturesAreDrawnAtTheScreensPixelRatio() {
    const QSize area(81, 150);
    const QPixmap plain = PictureBitmap(134, area);
    const QPixmap doubled = PictureBitmap(134, area, 2.0);
    QCOMPARE(plain.size(), area);
    // size() counts device pixels, here 162 x 300, while deviceIndependentSize() divides by the
    // ratio and comes back to 81 x 150.
    QCOMPARE(doubled.size(), area * 2);
    QCOMPARE(doubled.devicePixelRatio(), 2.0);
    QCOMPARE(doubled.deviceIndependentSize(), QSizeF(area));
    // The whole picture, not its top-left quarter: the same parts are painted at both sizes.
    const QImage small = plain.toImage();
    const QImage large = doubled.toImage();
    // For the 81 x 150 area these are (77, 146), (4, 4) and (40, 75), looked up at (154, 292), (8,
    // 8) and (80, 150) in the doubled image. Just painted or clear is compared, because smoothing
    // may change the colours at an edge.
    for (const QPoint at : {QPoint(area.width() - 4, area.height() - 4), QPoint(4, 4),
                            QPoint(area.width() / 2, area.height() / 2)}) {
        QCOMPARE(qAlpha(large.pixel(at * 2)) > 0, qAlpha(small.pixel(at)) > 0);
    }
}

// Running: a blue triangle pointing right; completed: a blue check mark, at the 16 pixels of a
// title bar.
void ControlsTest::statusIconsAreTheirTablesPictures() {
    for (const int resource : {142, 143}) {
        const QImage icon = PictureIcon(resource).pixmap(16, 16).toImage();
        // The loops below run over a fixed 16 x 16 grid, so an image of another size has to end
        // the test here.
        QCOMPARE(icon.size(), QSize(16, 16));
        int coloured = 0;
        int blue = 0;
        std::array<int, 16> byColumn{};
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QColor pixel = icon.pixelColor(x, y);
                if (pixel.alpha() < 128 || pixel.saturation() < 80) {
                    continue;  // clear, or the white edge
                }
                ++coloured;
                ++byColumn[static_cast<std::size_t>(x)];
                blue += pixel.hue() >= 200 && pixel.hue() <= 240 ? 1 : 0;
            }
        }
        // Without a minimum an empty picture would pass the next check, as 0 blue pixels equal 0
        // coloured ones.
        QVERIFY2(coloured > 20, qPrintable(QString::number(resource)));
        QVERIFY2(blue == coloured, qPrintable(QString::number(resource)));
        // Columns 2 to 4 and 11 to 13 mirror each other about the middle, so a symmetrical shape
        // gives equal sums and fails the triangle's check below.
        const int left = byColumn[2] + byColumn[3] + byColumn[4];
        const int right = byColumn[11] + byColumn[12] + byColumn[13];
        if (resource == 142) {
            // Widest at its left edge, narrowing to a point at the right.
            QVERIFY2(left > 2 * right, qPrintable(QString("%1 %2").arg(left).arg(right)));
        } else {
            // A stroke, not a filled shape: most of the square stays clear.
            QVERIFY2(coloured < 16 * 16 / 2, qPrintable(QString::number(coloured)));
        }
    }
}

void ControlsTest::linkStartsWithItsTextAsTargetAndTip() {
    QWidget parent;
    // The parent is declared first so that the link is destroyed first and leaves the parent's
    // child list; the other way round the parent would delete an object on the stack.
    CHyperLink link(QStringLiteral("Please download the newly released version"), &parent);
    QCOMPARE(link.Target(), link.text());
    QCOMPARE(link.toolTip(), link.text());
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(link.Underlined());
    QCOMPARE(link.textFormat(), Qt::PlainText);
}

void ControlsTest::setTargetKeepsTheText() {
    QWidget parent;
    CHyperLink link(QStringLiteral("Zentaris Release Notes"), &parent);
    // A size unlike the text's own, so that the refit done by SetTarget shows in both width and
    // height.
    link.setGeometry(10, 10, 400, 40);
    link.SetTarget(QStringLiteral("http://example.test/notes.txt"));
    QCOMPARE(link.text(), QStringLiteral("Zentaris Release Notes"));
    QCOMPARE(link.toolTip(), QStringLiteral("http://example.test/notes.txt"));
    // Fitted to its text: the left edge stays, the width is the text's.
    QCOMPARE(link.x(), 10);
    QCOMPARE(link.width(), QFontMetrics(link.font()).horizontalAdvance(link.text()));
    QCOMPARE(link.height(), QFontMetrics(link.font()).height());
}

void ControlsTest::removeUnderlineKeepsTheFittedSize() {
    QWidget parent;
    CHyperLink link(QStringLiteral("Zentaris Release Notes"), &parent);
    link.FitToText();
    const QSize fitted = link.size();
    link.RemoveUnderline();
    QVERIFY(!link.font().underline());
    QVERIFY(!link.Underlined());
    QCOMPARE(link.size(), fitted);
}

void ControlsTest::linkColoursFollowHoverAndVisits() {
    QWidget parent;
    CHyperLink link(QStringLiteral("http://example.test/"), &parent);
    // The opener reads this by reference, so one link can first succeed with 33 and later fail
    // with 31.
    int result = 33;
    link.SetOpener([&](const QUrl&) { return result; });
    auto colour = [&] { return link.palette().color(QPalette::WindowText); };

    QCOMPARE(colour(), QColor(0, 0, 238));
    // Enter and leave are sent by hand, as the link is not shown and the real pointer cannot reach
    // it.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&link, &enter);
    QVERIFY(link.MouseOver());
    QCOMPARE(colour(), QApplication::palette().color(QPalette::Highlight));

    QTest::mouseClick(&link, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    QVERIFY(link.Visited());
    QCOMPARE(colour(), link.HoverColour());  // still over it
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    QCOMPARE(colour(), QColor(85, 26, 139));

    // A later failed open takes the visited look away again.
    result = 31;
    // Must exist before the failing Open, whose message box would otherwise wait for an answer.
    BoxAnswerer answerer;
    link.Open(link.Target());
    QVERIFY(!link.Visited());
    QCOMPARE(colour(), QColor(0, 0, 238));
}

void ControlsTest::refusedOpenSaysNoApplication() {
    QWidget parent;
    CHyperLink link(QStringLiteral("http://example.test/"), &parent);
    link.SetOpener([](const QUrl&) { return CHyperLink::kNoAssociation; });
    BoxAnswerer answerer;
    QTest::mouseClick(&link, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    QCOMPARE(answerer.boxes.size(), std::size_t{1});
    QCOMPARE(answerer.boxes[0].text,
             QStringLiteral("Unable to open hyperlink:\n\nThere is no application associated\n"
                            "with the given filename extension."));
}

// Code 32 is still a failure here, while 33 is a success in the other tests, so the border lies
// between them. A code without a text of its own, such as 4 or -7, is put as a number into the
// unknown-error text.
void ControlsTest::failureTexts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "The operating system is out\nof memory or resources.";
    QTest::newRow("2") << 2 << "The specified file was not found.";
    QTest::newRow("5") << 5 << "The operating system denied\naccess to the specified file.";
    QTest::newRow("26 keeps its space") << 26 << "A sharing violation occurred. ";
    QTest::newRow("30") << 30
                        << "The DDE transaction could not\nbe completed because other DDE "
                           "transactions\nwere being processed.";
    QTest::newRow("32") << 32 << "The specified dynamic-link library was not found.";
    QTest::newRow("4 is unknown") << 4 << "Unknown Error (4) occurred.";
    QTest::newRow("negative") << -7 << "Unknown Error (-7) occurred.";
}

void ControlsTest::failureTexts() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QWidget parent;
    CHyperLink link(QStringLiteral("http://example.test/"), &parent);
    link.SetOpener([code](const QUrl&) { return code; });
    BoxAnswerer answerer;
    QCOMPARE(link.Open(link.Target()), code);
    QCOMPARE(answerer.boxes.size(), std::size_t{1});
    QCOMPARE(answerer.boxes[0].text, QStringLiteral("Unable to open hyperlink:\n\n") + text);
}

void ControlsTest::onlyWebAddressesReachTheOpener() {
    QWidget parent;
    CHyperLink link(QStringLiteral("file:///etc/passwd"), &parent);
    QList<QUrl> opened;
    link.SetOpener([&](const QUrl& url) {
        opened << url;
        return 33;
    });
    BoxAnswerer answerer;
    // Refused before the opener is asked, yet reported with the same code as a missing
    // application.
    QCOMPARE(link.Open(QStringLiteral("file:///etc/passwd")), CHyperLink::kNoAssociation);
    QVERIFY(opened.isEmpty());
    QCOMPARE(link.Open(QStringLiteral("www.example.test/page")), 33);
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("http://www.example.test/page"))});
}

void ControlsTest::lastListColumnFillsTheWidth() {
    QWidget parent;
    CMyListCtrl list(&parent);
    list.setColumnCount(3);
    list.setColumnWidth(0, 50);
    list.setColumnWidth(1, 60);
    list.resize(400, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // 110 is 50 + 60, the two fixed columns. The viewport is measured, not the 400 pixels of the
    // widget, because a frame takes its share of those.
    QCOMPARE(list.columnWidth(2), list.viewport()->width() - 110);

    list.resize(500, 200);
    QTRY_COMPARE(list.columnWidth(2), list.viewport()->width() - 110);
    QCOMPARE(list.columnWidth(0), 50);
    QCOMPARE(list.columnWidth(1), 60);

    // A divider dragged wider: the last column gives up what the first took.
    list.header()->resizeSection(0, 90);
    QTRY_COMPARE(list.columnWidth(2), list.viewport()->width() - 150);
}

// The Windows form is description, bar, patterns, bar, closed by a further bar, with semicolons
// between patterns. Qt wants the patterns in brackets after the description, separated by blanks,
// and ;; between entries. In the first row the description already holds its pattern, so nothing
// is added to it.
void ControlsTest::fileFilters_data() {
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("qt");
    QTest::newRow("patterns in the description") << "Zentaris Update File(*.bin)|*.bin||"
                                                 << "Zentaris Update File(*.bin)";
    QTest::newRow("patterns added") << "Images|*.bin;*.img||"
                                    << "Images (*.bin *.img)";
    QTest::newRow("two entries") << "A|*.a|B|*.b||"
                                 << "A (*.a);;B (*.b)";
}

void ControlsTest::fileFilters() {
    QFETCH(QString, windows);
    QFETCH(QString, qt);
    QCOMPARE(QtFileFilter(windows.toStdString()), qt);
}

// QTEST_MAIN supplies main() and the QApplication the widgets need. The .moc file is included at
// the end because the class with Q_OBJECT is declared in a source file, not a header.
QTEST_MAIN(ControlsTest)
#include "ControlsTest.moc"
