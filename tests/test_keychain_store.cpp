#include "services/credential_store.h"
#include "support/test_helpers.h"

#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

// Runs inside tests/support/with-keyring: a D-Bus session of its own with an
// unlocked GNOME Keyring serving the Secret Service.
class KeychainStoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void storesReadsAndRemovesInTheRealKeyring();
};

void KeychainStoreTest::storesReadsAndRemovesInTheRealKeyring()
{
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run through tests/support/with-keyring");
    LogCapture log;
    {
        KeychainCredentialStore store(QStringLiteral("qorvan-test"));
        QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("authToken"))), std::optional<QString>());
        QVERIFY(!failureOf(store.write(QStringLiteral("authToken"), QStringLiteral("tok-✓-123"))));
        QVERIFY(!store.usingMemoryFallback());
    }
    {
        // A new store object (as after a restart) reads it back from the keyring.
        KeychainCredentialStore store(QStringLiteral("qorvan-test"));
        QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("authToken"))), std::optional<QString>(QStringLiteral("tok-✓-123")));
        QVERIFY(!failureOf(store.remove(QStringLiteral("authToken"))));
        QVERIFY(!failureOf(store.remove(QStringLiteral("authToken")))); // removing nothing is fine
    }
    KeychainCredentialStore store(QStringLiteral("qorvan-test"));
    QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("authToken"))), std::optional<QString>());
    QVERIFY(!store.usingMemoryFallback());
    QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join('\n')));
}

QTEST_GUILESS_MAIN(KeychainStoreTest)
#include "test_keychain_store.moc"
