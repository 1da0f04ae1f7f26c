// The real keychain against a Secret Service that answers every call with an
// error (not "no backend"): a private session bus (dbus-run-session) on which
// this process owns org.freedesktop.secrets and refuses everything. The
// sign-in, the sign-out and the next run are driven through the app's own
// context, as the screens drive them.
#include "app/app_context.h"
#include "providers/auth_provider.h"
#include "screens/auth/login_screen.h"
#include "support/fake_http_server.h"
#include "support/provider_fixture.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QtTest>

#include <atomic>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// Owns the Secret Service's name and answers every call on every path with
// the error a broken keyring gives.
class RefusingSecretService : public QDBusVirtualObject
{
public:
    // The tests take this count before and after an action. A higher value shows that the app
    // really called the service, and an unchanged one shows that it asked nothing.
    std::atomic<int> calls{0};

    QString introspect(const QString &) const override { return {}; }
    // The error reply is built from the incoming message, so it goes back to the caller that is
    // waiting for it. Returning true tells Qt the message is handled, so Qt adds no answer of its
    // own.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        ++calls;
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                                 QStringLiteral("Object does not exist at path “/org/freedesktop/secrets”")));
        return true;
    }
};

// The same text is written out again in the sign-in reply's JSON and in the expected authorization
// header, so the three must change together.
const QString kToken = QStringLiteral("session-7f3a");

} // namespace

class KeychainRefusalsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void signInSucceedsAndIsNotRemembered();
    void signOutThatCannotRemoveIsForgottenNextRun();
    void waitingRequestsShareOneFailedRead();

private:
    // Each call stands for one run of the app. What one run leaves for the next is in prefs.ini
    // under m_home, because the keyring here keeps nothing.
    std::unique_ptr<AppContext> makeContext();

    QTemporaryDir m_home;
    std::unique_ptr<RefusingSecretService> m_service;
    std::unique_ptr<QDBusConnection> m_serviceConnection;
    FakeHttpServer m_server;
};

// The steps depend on their order: HOME is moved before any context exists, and the refusing
// object is registered before the bus name is claimed, so no caller can find the name without
// something behind it to answer.
void KeychainRefusalsTest::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run through dbus-run-session");
    qputenv("HOME", m_home.path().toUtf8());
    m_service = std::make_unique<RefusingSecretService>();
    // A named connection of its own keeps the service apart from the shared session connection.
    // cleanupTestCase closes it by this same name.
    m_serviceConnection = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("refusing-secret-service")));
    QVERIFY(m_serviceConnection->isConnected());
    // SubPath makes the one object answer for "/" and for the paths below it, so a call to a
    // collection or item path is refused too.
    QVERIFY(m_serviceConnection->registerVirtualObject(QStringLiteral("/"), m_service.get(), QDBusConnection::SubPath));
    QVERIFY(m_serviceConnection->registerService(QStringLiteral("org.freedesktop.secrets")));
    QVERIFY(m_server.listen());
}

void KeychainRefusalsTest::cleanupTestCase()
{
    m_serviceConnection->unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(QStringLiteral("refusing-secret-service"));
}

// Only the base URL differs from the built settings. The preferences file has a fixed path, so a
// second context reads the marker that an earlier one wrote.
std::unique_ptr<AppContext> KeychainRefusalsTest::makeContext()
{
    AppSettings settings = AppSettings::fromBuild();
    settings.baseUrl = m_server.url(QStringLiteral("/api/"));
    return std::make_unique<AppContext>(AppContext::Parts{
        settings,
        std::make_unique<KeychainCredentialStore>(QStringLiteral("qorvan-test")),
        std::make_unique<Preferences>(m_home.filePath(QStringLiteral("prefs.ini"))),
    });
}

// Two runs in one test: the inner block signs in and ends its context, then a second context
// starts on the same preferences file. The refused write must not fail the sign-in, but it must
// leave the marker that makes the next run ignore the keyring.
void KeychainRefusalsTest::signInSucceedsAndIsNotRemembered()
{
    // The tests share m_home, so a marker left by another test would otherwise satisfy the checks
    // below.
    QFile::remove(m_home.filePath(QStringLiteral("prefs.ini")));
    {
        auto context = makeContext();
        context->router().go(QStringLiteral("/login"));
        LoginScreenState login;
        closeDialogsOnRequest(&login);
        QSignalSpy dialogs(&login, &ScreenState::dialogRequested);
        login.setProperty("phoneNumber", QStringLiteral("+263771234567"));
        login.setProperty("token", QStringLiteral("246810"));
        m_server.enqueue(ScriptedReply::json(200, R"({"token":"session-7f3a"})"));
        const int callsBefore = m_service->calls;
        // Capturing starts after the context and screen are set up, so the lines counted below
        // come from the sign-in onwards.
        LogCapture log;
        QCoro::waitFor(login._login());

        // Home, with no error, and the session serves this run.
        QCOMPARE(context->router().location(), QStringLiteral("/home"));
        QCOMPARE(dialogs.size(), 0);
        QCOMPARE(context->api().token(), std::optional<QString>(kToken));
        QVERIFY(m_service->calls > callsBefore); // the keyring was really asked
        const QStringList notRemembered = log.lines.filter(QStringLiteral("will not be remembered"));
        QCOMPARE(notRemembered.size(), 1);
        QVERIFY2(notRemembered[0].contains(QLatin1String("Object does not exist")), qPrintable(notRemembered[0]));
        QVERIFY(!log.lines.join('\n').contains(kToken));
        QCOMPARE(context->preferences().boolValue(QString::fromLatin1(ApiService::kForgetStoredTokenKey)), std::optional<bool>(true));

        // The keyring holds no token, so the header checked below can only come from the one kept
        // in memory.
        m_server.enqueue(ScriptedReply::json(200, "[]"));
        QVERIFY(!failureOf(context->api().getExamAttempts()));
        QCOMPARE(m_server.lastRequest().header("authorization"), QByteArray("Token session-7f3a"));
    }
    // The next run starts signed out, whatever the keyring might still hold,
    // and keeps trying to remove it (the marker stays while it cannot).
    auto context = makeContext();
    AuthProvider *auth = context->registry().lookup<AuthProvider>();
    QCoro::waitFor(auth->whenLoaded());
    QVERIFY(!auth->signedIn());
    QCOMPARE(context->preferences().boolValue(QString::fromLatin1(ApiService::kForgetStoredTokenKey)), std::optional<bool>(true));
}

// The token is set directly, without a login. A refused removal must not surface as an error from
// logout: the user ends signed out, one line is logged, and the marker in the preferences does the
// forgetting for the next run.
void KeychainRefusalsTest::signOutThatCannotRemoveIsForgottenNextRun()
{
    QFile::remove(m_home.filePath(QStringLiteral("prefs.ini")));
    auto context = makeContext();
    context->api().setToken(kToken); // signed in earlier in this run
    AuthProvider *auth = context->registry().lookup<AuthProvider>();
    QCoro::waitFor(auth->whenLoaded());
    LogCapture log;
    const std::exception_ptr error = failureOf(auth->logout());
    QVERIFY2(!error, qPrintable(describe(error)));
    QVERIFY(!auth->signedIn());
    QVERIFY(!auth->isLoading());
    QCOMPARE(log.lines.filter(QStringLiteral("could not be removed")).size(), 1);
    QCOMPARE(context->preferences().boolValue(QString::fromLatin1(ApiService::kForgetStoredTokenKey)), std::optional<bool>(true));
    // The marker holds nothing secret.
    QFile prefs(m_home.filePath(QStringLiteral("prefs.ini")));
    // The raw bytes of the file are searched, so the token would be found under any key.
    QVERIFY(prefs.open(QIODevice::ReadOnly));
    QVERIFY(!prefs.readAll().contains(kToken.toUtf8()));
}

// The requests are started while the first keyring read may still be pending. Each one goes out
// without a token once that read fails, and the failure is kept, so a later request does not
// repeat it.
void KeychainRefusalsTest::waitingRequestsShareOneFailedRead()
{
    QFile::remove(m_home.filePath(QStringLiteral("prefs.ini")));
    auto context = makeContext();
    ApiService &api = context->api(); // its first read starts at construction
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        m_server.enqueue(ScriptedReply::json(200, "[]"));
    // QCoro tasks begin running when they are called, so all three requests are under way before
    // the first is awaited. Awaiting each in turn would not test the sharing.
    QCoro::Task<HttpResponse> first = api.getExamAttempts();
    QCoro::Task<HttpResponse> second = api.getExams();
    QCoro::Task<HttpResponse> third = api.getDrivingTutorials();
    QVERIFY(!failureOf(std::move(first)));
    QVERIFY(!failureOf(std::move(second)));
    QVERIFY(!failureOf(std::move(third)));
    QCOMPARE(log.lines.filter(QStringLiteral("Could not read the stored session token")).size(), 1);
    // The server object lives as long as the test class and may hold requests from earlier tests,
    // so only the last three are looked at.
    for (const RecordedRequest &request : m_server.requests().mid(m_server.requests().size() - 3))
        QVERIFY(request.header("authorization").isEmpty());

    // Not asked again before a sign-in or sign-out.
    const int calls = m_service->calls;
    m_server.enqueue(ScriptedReply::json(200, "[]"));
    QVERIFY(!failureOf(api.getExamAttempts()));
    QCOMPARE(int(m_service->calls), calls);
    QCOMPARE(log.lines.filter(QStringLiteral("Could not read the stored session token")).size(), 1);
}

QTEST_GUILESS_MAIN(KeychainRefusalsTest)
#include "test_keychain_refusals.moc"
