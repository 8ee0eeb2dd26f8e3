#include <QApplication>

#include "CQuillmarApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmar"));
    return quillmar::ui::CQuillmarApp().InitInstance(QApplication::arguments());
}
