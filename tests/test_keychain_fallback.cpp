#include "services/credential_store.h"
#include "support/test_helpers.h"

#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

// Without any Secret Service the token lives in memory for the run, with one
// warning, and is never written anywhere in the clear.
class KeychainFallbackTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void keepsTheTokenInMemoryWithOneWarning();
};

void KeychainFallbackTest::initTestCase()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qorvan-test-bus");
    qunsetenv("DISPLAY");
    qputenv("HOME", QDir::tempPath().toUtf8() + "/qorvan-fallback-home");
}

void KeychainFallbackTest::keepsTheTokenInMemoryWithOneWarning()
{
    LogCapture log;
    KeychainCredentialStore store(QStringLiteral("qorvan-test"));
    QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("authToken"))), std::optional<QString>());
    QVERIFY(store.usingMemoryFallback());
    QVERIFY(!failureOf(store.write(QStringLiteral("authToken"), QStringLiteral("in-memory-only"))));
    QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("authToken"))), std::optional<QString>(QStringLiteral("in-memory-only")));
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines[0].startsWith(QStringLiteral("⚠️ Secure credential store unavailable")), qPrintable(log.lines[0]));
    QVERIFY(!log.lines[0].contains(QLatin1String("in-memory-only")));
    // Nothing in the clear under the home folder.
    QDirIterator it(QString::fromUtf8(qgetenv("HOME")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("in-memory-only"), qPrintable(file.fileName()));
    }
}

QTEST_GUILESS_MAIN(KeychainFallbackTest)
#include "test_keychain_fallback.moc"
