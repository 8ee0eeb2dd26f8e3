#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "CQuillmarApp.h"
#include "SingleInstanceGuard.h"

using namespace quillmar::ui;

namespace {

// The window program with its own runtime folder, so its lock is the test's own.
void Prepare(QProcess& process, const QTemporaryDir& runtime) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // Qt's offscreen platform draws into memory, so the tests need no display server.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProgram(QStringLiteral(QUILLMAR_WINDOW_PATH));
}

// Asks by building a second guard on the same name and folder: it reports AlreadyRunning while
// another holder has the lock. The probe lives only for this call.
bool LockHeld(const QTemporaryDir& runtime) {
    const SingleInstanceGuard probe("quillmar", runtime.path().toStdString());
    return probe.AlreadyRunning();
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void secondGuardOfTheSameNameIsRefused();
    void commandLine_data();
    void commandLine();
    void secondStartEndsWhileTheFirstGoesOn();
    void registrationSwitchEndsWithoutAWindow();
    void missingImageKeysAreNamedWithTheFile();
    void firstStartMakesTheSettingsFileAndNamesIt();
    void answersWithoutOpeningAWindow_data();
    void answersWithoutOpeningAWindow();
};

void StartupTest::secondGuardOfTheSameNameIsRefused() {
    QTemporaryDir runtime;
    const SingleInstanceGuard first("quillmar", runtime.path().toStdString());
    QVERIFY(!first.AlreadyRunning());
    {
        const SingleInstanceGuard second("quillmar", runtime.path().toStdString());
        QVERIFY(second.AlreadyRunning());
        // A copy of the program under another name is not prevented.
        const SingleInstanceGuard renamed("quillmar-copy", runtime.path().toStdString());
        QVERIFY(!renamed.AlreadyRunning());
    }
    // The lock file is the guard's name plus ".lock" in the runtime folder, which is why another
    // name does not collide.
    QCOMPARE(QString::fromStdString(first.LockPath()), runtime.filePath("quillmar.lock"));
}

// The first argument in a row is the program name, as in argv. The registration rows vary the
// prefix (/ or -), the letter case and the wording, and all of them must set registrationOnly.
void StartupTest::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("registrationOnly");
    QTest::addColumn<bool>("simulate");
    QTest::addColumn<QString>("settings");
    QTest::newRow("none") << QStringList{"quillmar"} << false << false << "";
    QTest::newRow("/Register") << QStringList{"quillmar", "/Register"} << true << false << "";
    QTest::newRow("-regserver") << QStringList{"quillmar", "-regserver"} << true << false << "";
    QTest::newRow("/UNREGISTER") << QStringList{"quillmar", "/UNREGISTER"} << true << false << "";
    QTest::newRow("/Unregserver") << QStringList{"quillmar", "/Unregserver"} << true << false << "";
    // An unknown switch and a stray file name are passed over without an error and leave the
    // defaults.
    QTest::newRow("other switches show the window")
        << QStringList{"quillmar", "/Embedding", "file.bin"} << false << false << "";
    QTest::newRow("simulate with settings")
        << QStringList{"quillmar", "--simulate", "--settings", "my.ini"} << false << true
        << "my.ini";
    // The settings file may follow as its own argument, as in the row above, or be joined with an
    // equals sign.
    QTest::newRow("settings=") << QStringList{"quillmar", "--settings=x.ini"} << false << false
                               << "x.ini";
}

void StartupTest::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, registrationOnly);
    QFETCH(bool, simulate);
    QFETCH(QString, settings);
    const CQuillmarApp::Options options = CQuillmarApp::ParseCommandLine(arguments);
    QCOMPARE(options.registrationOnly, registrationOnly);
    QCOMPARE(options.simulate, simulate);
    QCOMPARE(QString::fromStdString(options.settingsFile), settings);
}

void StartupTest::secondStartEndsWhileTheFirstGoesOn() {
    // Declared before the processes, so the folder is removed only after both of them are gone.
    QTemporaryDir runtime;
    QProcess first;
    Prepare(first, runtime);
    first.setArguments({QStringLiteral("--simulate")});
    first.start();
    QVERIFY(first.waitForStarted());
    // waitForStarted only tells that the process exists. The lock is taken later, so it is polled
    // for; starting the second program too early could let it win the lock.
    QTRY_VERIFY_WITH_TIMEOUT(LockHeld(runtime), 20000);

    QProcess second;
    Prepare(second, runtime);
    second.setArguments({QStringLiteral("--simulate")});
    second.start();
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardError().contains("The program have run already!"));
    QCOMPARE(first.state(), QProcess::Running);

    // The first closes like Exit on SIGTERM and lets the lock go.
    first.terminate();
    QVERIFY(first.waitForFinished(20000));
    // QProcess reports CrashExit for a process killed by a signal, so NormalExit with code 0 shows
    // that the program handled SIGTERM itself.
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!LockHeld(runtime));
}

void StartupTest::registrationSwitchEndsWithoutAWindow() {
    QTemporaryDir runtime;
    QProcess process;
    Prepare(process, runtime);
    process.setArguments({QStringLiteral("/Regserver")});
    process.start();
    // Nothing closes the program here: it has to end by itself within the time limit.
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void StartupTest::missingImageKeysAreNamedWithTheFile() {
    QTemporaryDir runtime;
    const QString settings = runtime.filePath(QStringLiteral("no-keys.ini"));
    QFile file(settings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Online]\nMakerWebAddress=http://127.0.0.1:1/\n");
    // Closing flushes the buffered text to disk before the child reads the file.
    file.close();

    QProcess process;
    Prepare(process, runtime);
    process.setArguments({QStringLiteral("--simulate"), QStringLiteral("--settings"), settings});
    process.start();
    QByteArray said;
    // Reading drains the channel, so the pieces are gathered in `said`; a message split over two
    // reads would otherwise be missed, and the checks below need the text again.
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += process.readAllStandardError()).contains("Image keys not configured"), 20000);
    QVERIFY(said.contains(settings.toUtf8()));
    QVERIFY(said.contains("TripleDesKey"));
    QVERIFY(said.contains("AesKey"));
    // The box waits over the window for someone to read it.
    QTest::qWait(300);
    // The wait above ran the event loop, so an exit in that time would already show in state().
    QCOMPARE(process.state(), QProcess::Running);
    // A termination signal does not wait for it: box and window close, the program ends.
    process.terminate();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

// Without a settings file anywhere, the window makes the user's own from the example and
// its start-up box names it above the keys it lacks; the next start finds it and only asks for
// the keys.
void StartupTest::firstStartMakesTheSettingsFileAndNamesIt() {
    if (QFile::exists(QStringLiteral("/etc/quillmar/quillmar.ini"))) {
        QSKIP("this machine's /etc/quillmar/quillmar.ini is found first");
    }
    QTemporaryDir runtime;
    const QString file = runtime.filePath(QStringLiteral("config/quillmar/quillmar.ini"));
    const QByteArray expected =
        "Created the settings file " + file.toUtf8() +
        ": fill in the maker's keys and addresses there for real devices\n\n"
        "Image keys not configured (TripleDesKey, AesKey in section [Image]): edit " +
        file.toUtf8() + "\n";
    for (const bool first : {true, false}) {
        QProcess process;
        Prepare(process, runtime);
        QProcessEnvironment environment = process.processEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.filePath("config"));
        environment.remove(QStringLiteral("QUILLMAR_SETTINGS"));
        process.setProcessEnvironment(environment);
        process.start();
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += process.readAllStandardError()).contains("Image keys not configured"), 20000);
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
        said += process.readAllStandardError();
        if (first) {
            QVERIFY2(said.startsWith(expected), said.constData());
        } else {
            QVERIFY2(said.startsWith(expected.mid(expected.indexOf("Image keys"))),
                     said.constData());
        }
        QFile made(file);
        QVERIFY(made.open(QIODevice::ReadOnly));
        QVERIFY(made.readAll().contains("\nAesKey=\n"));
        QCOMPARE(made.permissions() &
                     ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
                 QFileDevice::Permissions());
    }
}

// `out` is the beginning of the expected standard output, while `errors` is the whole of standard
// error. With `display` false the child gets no display variables.
void StartupTest::answersWithoutOpeningAWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("errors");
    QTest::newRow("--help") << QStringList{"--help"} << true << 0
                            << "Usage: quillmar [--simulate] [--settings FILE]\n"
                            << "";
    // --help wins over the other switch and is answered before a display is looked for.
    QTest::newRow("--help without a display") << QStringList{"--simulate", "--help"} << false << 0
                                              << "Usage: quillmar [--simulate] [--settings FILE]\n"
                                              << "";
    QTest::newRow("--version") << QStringList{"--version"} << false << 0
                               << "quillmar 2.6.0 (releases compared with V2.6)\n"
                               << "";
    QTest::newRow("no display")
        << QStringList{"--simulate"} << false << 1 << ""
        << "quillmar: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
           "quillmar-cli works without one\n";
}

void StartupTest::answersWithoutOpeningAWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, errors);
    QTemporaryDir runtime;
    QProcess process;
    Prepare(process, runtime);
    if (!display) {
        QProcessEnvironment environment = process.processEnvironment();
        // Prepare's offscreen setting goes too: with it Qt could open a window without any
        // display, and the "no display" row would not get its error.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(QString::fromLatin1(name));
        }
        // processEnvironment() returned a copy, so the change counts only once it is set again.
        process.setProcessEnvironment(environment);
    }
    process.setArguments(arguments);
    process.start();
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    const QString printed = QString::fromUtf8(process.readAllStandardOutput());
    // Every text starts with an empty string, so an empty expectation is checked separately as
    // "nothing printed".
    QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.startsWith(out), qPrintable(printed));
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), errors);
}

// Supplies main() with the application object that timers and QProcess signals need. The include
// after it is required because a Q_OBJECT class is declared in this source file.
QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
