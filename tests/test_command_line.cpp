// The application's command line, run as the built executable.
#include <QtTest>

#include <QProcess>

class CommandLineTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void options_data();
    void options();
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

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
