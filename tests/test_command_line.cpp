// The application's command line, run as the built executable, and its
// start on a desktop that lacks the parts it would like to have.
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

class CommandLineTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void options_data();
    void options();
    void startsWithoutDesktopParts_data();
    void startsWithoutDesktopParts();
};

void CommandLineTest::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expectedOutput"); // the whole of standard output, or empty to skip
    QTest::addColumn<QStringList>("outputHas");  // texts standard output contains
    QTest::addColumn<QString>("errorHas");       // a text standard error contains, or empty
    QTest::addColumn<bool>("withoutDisplay");    // run where no window system can be reached

    // The version is the project's version in CMake.
    const QString version = QStringLiteral("qorvan " QORVAN_EXPECTED_VERSION "\n");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QStringList{} << "" << false;
    QTest::newRow("-v, no display") << QStringList{"-v"} << 0 << version << QStringList{} << "" << true;
    const QStringList helpTexts{"--base-url <url>", "--version", "--help"};
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "" << helpTexts << "" << false;
    QTest::newRow("-h, no display") << QStringList{"-h"} << 0 << "" << helpTexts << "" << true;
    QTest::newRow("plain http to another host") << QStringList{"--base-url", "http://school.example/api/"} << 2 << ""
                                                << QStringList{} << "must use https" << false;
    QTest::newRow("base URL without /api/") << QStringList{"--base-url=https://school.example/"} << 2 << "" << QStringList{}
                                            << "must end in \"/api/\"" << false;
}

void CommandLineTest::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, expectedOutput);
    QFETCH(QStringList, outputHas);
    QFETCH(QString, errorHas);
    QFETCH(bool, withoutDisplay);

    QProcess app;
    if (withoutDisplay) {
        // As over ssh: the X11 platform, and no display to open.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        app.setProcessEnvironment(environment);
    }
    app.start(QStringLiteral(QORVAN_EXECUTABLE), arguments);
    QVERIFY2(app.waitForFinished(60000), "the application did not end");
    const QString out = QString::fromUtf8(app.readAllStandardOutput());
    const QString err = QString::fromUtf8(app.readAllStandardError());
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QVERIFY2(app.exitCode() == exitCode, qPrintable(QStringLiteral("exit code %1; stderr: %2").arg(app.exitCode()).arg(err)));
    if (!expectedOutput.isEmpty())
        QCOMPARE(out, expectedOutput);
    for (const QString &text : outputHas)
        QVERIFY2(out.contains(text), qPrintable(out));
    if (!errorHas.isEmpty())
        QVERIFY2(err.contains(errorHas), qPrintable(err));
    // Refused or answered before start-up: the backend was never asked.
    QVERIFY2(!out.contains(QStringLiteral("Django server")), qPrintable(out));
}

namespace {

const QString kNoIconFont = QStringLiteral("⚠️ Icon font \"Material Icons\" not installed");
const QString kNoWritableFolder = QStringLiteral("⚠️ Cannot write to ");
const QString kNoAccessibilityBus = QStringLiteral("⚠️ Accessibility bus not reachable (");
const QString kNoSecretService = QStringLiteral("⚠️ Secure credential store unavailable (");

} // namespace

void CommandLineTest::startsWithoutDesktopParts_data()
{
    QTest::addColumn<bool>("withIconFont");
    QTest::addColumn<bool>("withWritableHome");

    // No session bus in either run: no Secret Service, no accessibility bus.
    QTest::newRow("nothing") << false << false;
    QTest::newRow("icon font and home") << true << true;
}

// Each missing part gives its one line, and the window still comes up (its
// first frame is saved).
void CommandLineTest::startsWithoutDesktopParts()
{
    QFETCH(bool, withIconFont);
    QFETCH(bool, withWritableHome);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A session bus address where nothing listens.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    // Fonts: the text font only, or with the icon font.
    QFile fonts(dir.filePath(QStringLiteral("fonts.conf")));
    QVERIFY(fonts.open(QIODevice::WriteOnly));
    fonts.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                "<dir>/usr/share/fonts/truetype/dejavu</dir>\n");
    if (withIconFont)
        fonts.write("<dir>/usr/share/fonts/truetype/material-design-icons-iconfont</dir>\n");
    fonts.write("<cachedir>" + dir.filePath(QStringLiteral("font-cache")).toUtf8() + "</cachedir>\n</fontconfig>\n");
    fonts.close();
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), fonts.fileName());
    // A home that cannot be written. The tests may run as root, whom
    // permission bits do not stop, so the home is a plain file: no folder
    // can be made under it.
    QString home = dir.filePath(QStringLiteral("home"));
    if (withWritableHome) {
        QVERIFY(QDir().mkpath(home));
    } else {
        QFile file(home);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    environment.insert(QStringLiteral("HOME"), home);
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.remove(QString::fromLatin1(name));
    const QString firstFrame = dir.filePath(QStringLiteral("first-frame.png"));
    environment.insert(QStringLiteral("QORVAN_FIRST_FRAME_SHOT"), firstFrame);

    QProcess app;
    app.setProcessEnvironment(environment);
    // A loopback port where nothing listens: the probe fails at once.
    app.start(QStringLiteral(QORVAN_EXECUTABLE), {QStringLiteral("--base-url"), QStringLiteral("http://127.0.0.1:9/api/")});
    QVERIFY(app.waitForStarted());
    QString out;
    // Wait for the first frame and for the credential store's line (its
    // first read starts with the window).
    const bool up = QTest::qWaitFor(
        [&] {
            app.waitForReadyRead(100);
            out += QString::fromUtf8(app.readAllStandardOutput());
            return app.state() == QProcess::NotRunning || (QFile::exists(firstFrame) && out.contains(kNoSecretService));
        },
        60000);
    const bool stillRunning = app.state() == QProcess::Running;
    app.terminate();
    if (!app.waitForFinished(10000))
        app.kill();
    out += QString::fromUtf8(app.readAllStandardOutput());
    const QString err = QString::fromUtf8(app.readAllStandardError());
    QVERIFY2(up && stillRunning, qPrintable(out + err));
    QVERIFY2(QImage(firstFrame).width() > 0, qPrintable(out + err));

    auto times = [&out](const QString &line) { return out.count(line); };
    QVERIFY2(times(kNoSecretService) == 1, qPrintable(out));
    QVERIFY2(times(kNoAccessibilityBus) == 1, qPrintable(out));
    QVERIFY2(times(kNoIconFont) == (withIconFont ? 0 : 1), qPrintable(out));
    QVERIFY2(times(kNoWritableFolder) == (withWritableHome ? 0 : 1), qPrintable(out));
    // The app went on to its first screen.
    QVERIFY2(out.contains(QStringLiteral("Django server not reachable")), qPrintable(out));
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
