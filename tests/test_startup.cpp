/*
 * Exercises two decisions made at startup against local sockets and folders. The backend probe
 * sends a GET to the base address and ends with one log line, whether it gets an answer, an error
 * status, a refused connection or silence, so the tests read its outcome from the captured log.
 * The choice of the software scene graph depends on the platform name, the nodes in a DRI folder
 * and QT_QUICK_BACKEND, which the test sets and then restores.
 */
#include "app/startup.h"
#include "support/fake_http_server.h"
#include "support/test_helpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;
using namespace std::chrono_literals;

class StartupProbeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reachable();
    void errorStatus();
    void refused();
    void silentServerEndsAfterTheLimit();
    void droppedConnectEndsWithinThreeSeconds();
    void softwareSceneGraphWithoutAGpu_data();
    void softwareSceneGraphWithoutAGpu();
};

void StartupProbeTest::reachable()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::json(200, R"({"status":"ok"})"));
    LogCapture log;
    QCoro::waitFor(probeBackend(server.url(QStringLiteral("/api/"))));
    QCOMPARE(log.lines, QStringList{QStringLiteral("✅ Django server reachable: 200")});
    const RecordedRequest seen = server.lastRequest();
    QCOMPARE(seen.method, QByteArray("GET"));
    QCOMPARE(seen.path, QStringLiteral("/api/"));
    QVERIFY(!seen.hasHeader("authorization"));
    QVERIFY(!seen.hasHeader("content-type")); // the probe's client has no default headers
}

void StartupProbeTest::errorStatus()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::json(404, R"({"detail":"Not found."})"));
    const QUrl base = server.url(QStringLiteral("/api/"));
    LogCapture log;
    QCoro::waitFor(probeBackend(base));
    // An error status still means that a server answered, yet the probe reports it as not
    // reachable, in a single line.
    QCOMPARE(log.lines.size(), 1);
    const QString prefix = QStringLiteral("⚠️ Django server not reachable at ") + base.toString() + QStringLiteral(" → RequestFailure [bad response]: ");
    QVERIFY2(log.lines[0].startsWith(prefix), qPrintable(log.lines[0]));
    QVERIFY(log.lines[0].contains(QLatin1String("status code of 404")));
    // The first seven bytes are three for the sign, three for the variation selector and one for
    // the space. The selector is invisible in most editors, so its loss would be easy to miss in
    // the literal above.
    QCOMPARE(log.lines[0].toUtf8().left(7), QByteArray("\xE2\x9A\xA0\xEF\xB8\x8F ")); // U+26A0 U+FE0F
}

void StartupProbeTest::refused()
{
    quint16 port;
    {
        // Port 0 lets the system choose a free port. The inner block then closes the listener, so
        // that a connection to that port is refused at once instead of waiting.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QUrl base(QStringLiteral("http://127.0.0.1:%1/api/").arg(port));
    LogCapture log;
    QCoro::waitFor(probeBackend(base));
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines[0], QStringLiteral("⚠️ Django server not reachable at %1 → RequestFailure [connection error]: "
                                          "The connection errored: Connection refused\nError: SocketException: Connection refused")
                               .arg(base.toString()));
}

void StartupProbeTest::silentServerEndsAfterTheLimit()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::silent());
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(probeBackend(server.url(QStringLiteral("/api/")))); // the real 3-second limit
    const qint64 elapsed = clock.elapsed();
    // The limit is 3000 ms. The lower bound leaves room for a timer that fires slightly early, the
    // upper one for a busy machine.
    QVERIFY2(elapsed >= 2800 && elapsed < 4500, qPrintable(QString::number(elapsed)));
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines[0].contains(QLatin1String("RequestFailure [receive timeout]")), qPrintable(log.lines[0]));
}

void StartupProbeTest::droppedConnectEndsWithinThreeSeconds()
{
    SilentHost host; // the kernel drops our SYNs: without a bound this waits for the OS's connect time-out
    QVERIFY(host.isReady());
    const QUrl base(QStringLiteral("http://127.0.0.1:%1/api/").arg(host.port()));
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(probeBackend(base));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 2800 && elapsed < 4500, qPrintable(QString::number(elapsed)));
    QCOMPARE(log.lines.size(), 1);
    // The same bound as for the silent server, but another failure: here no connection was made,
    // so it must be reported as a connection timeout and not as a receive timeout.
    QVERIFY2(log.lines[0].startsWith(QStringLiteral("⚠️ Django server not reachable at ") + base.toString()
                                     + QStringLiteral(" → RequestFailure [connection timeout]")),
             qPrintable(log.lines[0]));
}

void StartupProbeTest::softwareSceneGraphWithoutAGpu_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("nodes"); // what the DRI folder holds
    QTest::addColumn<QByteArray>("chosenByUser"); // QT_QUICK_BACKEND, or empty
    QTest::addColumn<bool>("software");
    QTest::newRow("X11, no GPU") << "xcb" << QStringList{} << QByteArray() << true;
    // A card node alone does not count as a GPU to render with; the next row adds a render node
    // and the answer changes.
    QTest::newRow("Wayland, only a card node") << "wayland" << QStringList{"card0"} << QByteArray() << true;
    QTest::newRow("X11, a render node") << "xcb" << QStringList{"card0", "renderD128"} << QByteArray() << false;
    QTest::newRow("no GPU, but the user chose") << "xcb" << QStringList{} << QByteArray("opengl") << false;
    QTest::newRow("offscreen") << "offscreen" << QStringList{} << QByteArray() << false;
}

void StartupProbeTest::softwareSceneGraphWithoutAGpu()
{
    QFETCH(QString, platform);
    QFETCH(QStringList, nodes);
    QFETCH(QByteArray, chosenByUser);
    QFETCH(bool, software);
    QTemporaryDir dri;
    for (const QString &node : std::as_const(nodes)) {
        // Empty files are enough, because the decision goes by the names in the folder.
        QFile file(dri.filePath(node));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QByteArray before = qgetenv("QT_QUICK_BACKEND");
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so the
    // difference is kept separately for the restore.
    const bool wasSet = qEnvironmentVariableIsSet("QT_QUICK_BACKEND");
    // A failing QCOMPARE returns from the function early; the guard restores the variable even
    // then, so the next row starts from the same environment.
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("QT_QUICK_BACKEND", before);
        else
            qunsetenv("QT_QUICK_BACKEND");
    });
    if (chosenByUser.isEmpty())
        qunsetenv("QT_QUICK_BACKEND");
    else
        qputenv("QT_QUICK_BACKEND", chosenByUser);
    QCOMPARE(prefersSoftwareSceneGraph(platform, dri.path()), software);
}

QTEST_GUILESS_MAIN(StartupProbeTest)
#include "test_startup.moc"
