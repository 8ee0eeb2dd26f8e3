/*
 * Lets the early command line finish the program before any window exists, and otherwise starts Qt
 * and returns the status of CQuillmarApp.
 */
#include <QApplication>

#include <cstdlib>
#include <iostream>

#include "CQuillmarApp.h"
#include "EarlyCommandLine.h"

int main(int argc, char** argv) {
    // Before QApplication, which aborts the program when it finds no display.
    if (const std::optional<int> status = quillmar::ui::RunEarlyCommandLine(
            std::span<char* const>(argv, static_cast<std::size_t>(argc)), std::cout, std::cerr,
            [](const char* name) { return std::getenv(name); })) {
        return *status;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmar"));
    // Options that Qt takes for itself, such as -platform, are no longer in this list.
    return quillmar::ui::CQuillmarApp().InitInstance(QApplication::arguments());
}
