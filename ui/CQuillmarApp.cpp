#include "CQuillmarApp.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>

#include "QtText.h"
#include "QuillmarWindow.h"
#include "SingleInstanceGuard.h"
#include "TerminationSignals.h"
#include "app/ApplicationTitle.h"
#include "settings/Settings.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/LinuxSerialPort.h"
#include "sim/DemoBench.h"
#include "sim/DemoCatalogue.h"

namespace quillmar::ui {
namespace {

// Platforms without a screen have nobody to close a box: there the text goes to stderr only.
bool CanShowBoxes() {
    const QString platform = QGuiApplication::platformName();
    return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

// A start-up failure before the window exists: on stderr, and in a box when there is a screen.
void Tell(const std::string& text, const QString& title) {
    std::cerr << text << '\n';
    if (CanShowBoxes()) {
        QMessageBox::warning(nullptr, title, ToQString(text));
    }
}

// The devices the window works with, kept alive as long as it.
struct Machine {
    LinuxSerialPortOpener serialPorts;
    std::unique_ptr<LinuxPlatform> real;
    std::unique_ptr<sim::DemoBench> bench;
    std::unique_ptr<sim::DemoCatalogue> catalogue;
    std::optional<Platform> platform;

    // With `simulate`, also points the settings' online addresses at the demo catalogue.
    Machine(bool simulate, Settings& settings) {
        if (!simulate) {
            real = std::make_unique<LinuxPlatform>();
            platform.emplace(real->Get());
            return;
        }
        bench = std::make_unique<sim::DemoBench>(serialPorts, settings);
        platform.emplace(bench->Get());
        // The demo images are packed with the image keys; without them there is no catalogue
        // and the start-up box says which keys are missing.
        if (settings.keys.aes && settings.keys.tripleDes) {
            catalogue = std::make_unique<sim::DemoCatalogue>(settings.keys);
            sim::UseDemoCatalogue(settings, *catalogue);
        }
    }
};

}  // namespace

CQuillmarApp::Options CQuillmarApp::ParseCommandLine(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QString word = argument.toLower();
        if (word == QStringLiteral("--simulate")) {
            options.simulate = true;
        } else if (word == QStringLiteral("--settings") && i + 1 < arguments.size()) {
            options.settingsFile = ToStdString(arguments[++i]);
        } else if (argument.startsWith(QStringLiteral("--settings="))) {
            options.settingsFile = ToStdString(argument.mid(11));
        } else if (word.size() > 1 &&
                   (word[0] == QLatin1Char('/') || word[0] == QLatin1Char('-'))) {
            // The registration switches of the standard command-line parser. The program
            // registers no automation objects, so they only end it.
            const QString flag = word.mid(1);
            if (flag == QStringLiteral("register") || flag == QStringLiteral("regserver") ||
                flag == QStringLiteral("unregister") || flag == QStringLiteral("unregserver")) {
                options.registrationOnly = true;
            }
        }
    }
    return options;
}

int CQuillmarApp::InitInstance(const QStringList& arguments,
                               const std::function<void(QuillmarWindow&)>& opened) {
    // From the very start: a signal that arrives while the window is still being set up (the
    // start-up release check may take seconds) is kept until the window can close.
    TerminationSignals termination;
    // Sockets need no start-up step on this system, and the controls none either.
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    const QString applicationName =
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const SingleInstanceGuard guard(ToStdString(applicationName));
    if (guard.AlreadyRunning()) {
        Tell(kAlreadyRunning, applicationName);
        return EXIT_FAILURE;
    }

    const Options options = ParseCommandLine(arguments);
    if (options.registrationOnly) {
        return EXIT_SUCCESS;
    }

    const QString title = ToQString(kApplicationTitle);
    Settings settings;
    FirstStart firstStart;
    try {
        settings = Settings::ForStart(options.settingsFile, options.simulate, firstStart);
    } catch (const SettingsError& error) {
        Tell(error.what(), title);
        return EXIT_FAILURE;
    }

    std::unique_ptr<Machine> machine;
    try {
        machine = std::make_unique<Machine>(options.simulate, settings);
    } catch (const std::exception& error) {
        Tell(std::string("cannot set up the devices: ") + error.what(), title);
        return EXIT_FAILURE;
    }

    // The settings file made at this start (or why it could not be), and the image keys
    // still missing.
    const std::string startupMessage = settings.StartupMessage(firstStart);
    QuillmarWindow window(*machine->platform, std::move(settings));
    window.OnInitDialog();

    QObject::connect(&termination, &TerminationSignals::terminationRequested, &window,
                     &QuillmarWindow::OnTerminationRequested);
    if (!startupMessage.empty()) {
        std::cerr << startupMessage << '\n';
        // Said once, over the window, as soon as it shows.
        QTimer::singleShot(0, &window, [&window, startupMessage] {
            window.ShowMessage(startupMessage, kApplicationTitle, MessageIcon::Warning);
        });
    }
    if (opened) {
        QTimer::singleShot(0, &window, [&window, &opened] { opened(window); });
    }
    window.exec();
    return EXIT_SUCCESS;
}

}  // namespace quillmar::ui
