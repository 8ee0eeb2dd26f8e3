// Takes the README's pictures of `quillmar --simulate`: the download dialog as it opens, then
// the main window with the downloaded demo image loaded. Run it on an X server (Xvfb):
//   xvfb-run -a quillmar-screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>

#include "CQuillmarApp.h"
#include "DownloadDialog.h"
#include "QuillmarWindow.h"

namespace {

// Pending events are handled first, so that the window has a chance to paint before its pixels are
// read. A null picture and a failed write both end in a message and false.
bool Save(QWidget& window, const QString& path) {
    QApplication::processEvents();
    // The X server's own pixels, as a screen capture shows them.
    const QPixmap picture = window.screen()->grabWindow(window.winId());
    if (picture.isNull() || !picture.save(path)) {
        std::cerr << "cannot save " << path.toStdString() << '\n';
        return false;
    }
    std::cout << path.toStdString() << '\n';
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::cerr << "usage: quillmar-screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    const QDir output(arguments[1]);
    QTemporaryDir downloads;
    bool saved = true;

    using quillmar::ui::DownloadDialog;
    using quillmar::ui::QuillmarWindow;
    // Works by timers alone, since a click that opens a modal dialog does not return until that
    // dialog closes. The poll therefore starts before the click on 1016 and keeps firing inside
    // the dialog's own event loop.
    auto drive = [&](QuillmarWindow& window) {
        auto* poll = new QTimer(&window);
        // The local pointers poll and dialog are captured by value because they are gone when the
        // timers fire; the references lead to the window and to variables of main.
        QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
            auto* dialog = qobject_cast<DownloadDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            poll->stop();
            QTimer::singleShot(700, dialog, [&, dialog] {
                // Save stands to the left of &&, so an earlier failure does not keep this picture
                // from being taken.
                saved =
                    Save(*dialog, output.filePath(QStringLiteral("download-dialog.png"))) && saved;
                // The image goes into the temporary folder, which is removed when main ends.
                static_cast<QLineEdit*>(dialog->ControlWidget(1002))
                    ->setText(downloads.filePath(QStringLiteral("Zentaris-Demo-Charger.bin")));
                static_cast<QPushButton*>(dialog->ControlWidget(1))->click();
            });
        });
        poll->start(50);
        QTimer::singleShot(700, &window, [&] {
            static_cast<QPushButton*>(window.ControlWidget(1016))->click();
            // Counted from the return of the click.
            QTimer::singleShot(700, &window, [&] {
                saved = Save(window, output.filePath(QStringLiteral("main-window.png"))) && saved;
                window.reject();
            });
        });
    };
    const int status = quillmar::ui::CQuillmarApp().InitInstance(
        {QStringLiteral("quillmar"), QStringLiteral("--simulate")}, drive);
    // A failed run and a failed picture both give 1; a wrong command line has given 2 above.
    return status == 0 && saved ? 0 : 1;
}
