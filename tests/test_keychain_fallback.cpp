#include "services/credential_store.h"
#include "support/test_helpers.h"

#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// The store's own errors cannot be brought about at will on a real keyring
// (a locked collection, a timed-out prompt), so this store answers each job
// from a script instead; everything above the job is the real store's.
class ScriptedKeychain : public KeychainCredentialStore
{
public:
    QList<JobResult> script;
    int jobs = 0;

protected:
    QCoro::Task<JobResult> runJob(Operation, QString, QString) override
    {
        ++jobs;
        co_return script.isEmpty() ? JobResult{Outcome::NotFound, {}} : script.takeFirst();
    }

public:
    static JobResult failed(const QString &text) { return {Outcome::Failed, text}; }
    static JobResult found(const QString &text) { return {Outcome::Done, text}; }
    static JobResult done() { return {}; }
};

} // namespace

// Without any Secret Service the token lives in memory for the run, with one
// warning, and is never written anywhere in the clear. Any other error of the
// store fails only the one operation.
class KeychainFallbackTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void keepsTheTokenInMemoryWithOneWarning();
    void otherErrorsFailOneOperationOnly();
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

void KeychainFallbackTest::otherErrorsFailOneOperationOnly()
{
    LogCapture log;
    ScriptedKeychain store;
    store.script = {ScriptedKeychain::failed(QStringLiteral("Timed out waiting for the keyring")),
                    ScriptedKeychain::found(QStringLiteral("tok")), ScriptedKeychain::failed(QStringLiteral("Access denied")),
                    ScriptedKeychain::done()};

    const std::exception_ptr readError = failureOf(store.read(QStringLiteral("authToken")));
    QVERIFY(errorText(readError).contains(QLatin1String("Timed out waiting for the keyring")));
    QVERIFY(!store.usingMemoryFallback());
    // The next operation asks the keyring again.
    QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("authToken"))), std::optional<QString>(QStringLiteral("tok")));
    QVERIFY(failureOf(store.write(QStringLiteral("authToken"), QStringLiteral("secret-value"))));
    QVERIFY(!failureOf(store.write(QStringLiteral("authToken"), QStringLiteral("secret-value"))));
    QCOMPARE(store.jobs, 4);
    QVERIFY(!store.usingMemoryFallback());

    // The callers say what a failure means for the session; the store itself logs nothing.
    QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join('\n')));
}

QTEST_GUILESS_MAIN(KeychainFallbackTest)
#include "test_keychain_fallback.moc"
