/*
 * Drives sign-in, registration and sign-out through AuthProvider and checks that the provider, the
 * ApiService under it and the credential store agree on the session token afterwards. Each test
 * wires the three together in a Session and waits for whenLoaded() before it signs in, signs out
 * or registers, because the stored token arrives on a later turn of the event loop. Replies are
 * queued on a FakeHttpServer ahead of the call that uses them, and the recorded request is read
 * back. A restart is played by making a new ApiService and provider over the same store and
 * preferences.
 */
#include "providers/auth_provider.h"
#include "screens/auth/login_screen.h"
#include "services/api_service.h"
#include "support/fake_http_server.h"
#include "support/provider_fixture.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"

#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// The provider over its own ApiService, as start-up wires it, with the
// notifications recorded as the isLoading value each listener would read.
struct Session
{
    explicit Session(const QUrl &baseUrl, std::optional<QString> stored = std::nullopt)
    {
        // Written before the ApiService exists, so the load at creation finds it. Without a value
        // no entry is made at all, which is the signed-out case.
        if (stored)
            store.entries().insert(QStringLiteral("authToken"), *stored);
        api = std::make_unique<ApiService>(baseUrl, &store, &preferences);
        make();
    }

    // Builds a provider over the current api. Call it straight after replacing api, since the
    // provider until then was built over the one before.
    void make()
    {
        provider = std::make_unique<AuthProvider>(api.get());
        // Cleared before connecting, so the list starts afresh with this provider. The provider is
        // also the connection's context, so the connection ends with it.
        notifications.clear();
        QObject::connect(provider.get(), &AuthProvider::changed, provider.get(),
                         [this] { notifications.append(provider->isLoading()); });
    }

    // Looks straight into the store's entries, without the delay of a normal read. No value means
    // no entry, which differs from an entry holding empty text.
    std::optional<QString> stored()
    {
        const auto it = store.entries().constFind(QStringLiteral("authToken"));
        return it == store.entries().cend() ? std::nullopt : std::optional<QString>(*it);
    }

    // The order of the members matters: preferences needs the folder's path, and api holds
    // pointers to store and preferences. Members are destroyed in reverse, so provider and api go
    // first and the folder last.
    QTemporaryDir dir;
    SlowCredentialStore store; // answers on a later turn, as the platform's store does
    Preferences preferences{dir.filePath(QStringLiteral("prefs.ini"))};
    std::unique_ptr<ApiService> api;
    std::unique_ptr<AuthProvider> provider;
    // One entry per changed() signal. {true, false} therefore shows that isLoading was already up
    // to date when each signal went out, and that there were just two signals.
    QList<bool> notifications;
};

// Takes the body as a JSON object, so tests can check the members and their number instead of raw
// text.
JsonObject bodyOf(const RecordedRequest &request)
{
    return json::parse(request.body).as_object();
}

} // namespace

class AuthProviderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadsStoredTokenAtCreation_data();
    void loadsStoredTokenAtCreation();
    void signInStoresTokenEverywhere();
    void refusedSignInKeepsWhatWasThere_data();
    void refusedSignInKeepsWhatWasThere();
    void unusableSignInResponseFails_data();
    void unusableSignInResponseFails();
    void signInSucceedsWhenStoringTheTokenFails();
    void followsTokenChangesMadeElsewhere();
    void signOutClearsEverything();
    void registrationSendsFiveFieldsAndDoesNotSignIn();
    void refusedRegistrationIsPassedOn();
};

void AuthProviderTest::loadsStoredTokenAtCreation_data()
{
    // The second column is the number of notifications during loading: one when a token turns up,
    // none when the signed-out state stays as it was.
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<int>("expectedNotifications");
    QTest::newRow("token stored") << std::optional<QString>(QStringLiteral("tok-1")) << 1;
    QTest::newRow("nothing stored") << std::optional<QString>() << 0;
}

void AuthProviderTest::loadsStoredTokenAtCreation()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(int, expectedNotifications);
    // No server is needed, since reading the stored token makes no request.
    Session s(QUrl(QStringLiteral("http://127.0.0.1:9/api/")), stored);

    // The store answers later: the provider starts signed out and is told.
    QVERIFY(!s.provider->isLoaded());
    QVERIFY(!s.provider->signedIn());
    // Runs the event loop until the load is done; the store cannot answer without it.
    QCoro::waitFor(s.provider->whenLoaded());
    QCOMPARE(s.provider->token(), stored);
    QCOMPARE(s.notifications.size(), expectedNotifications);
    QVERIFY(!s.provider->isLoading());
}

void AuthProviderTest::signInStoresTokenEverywhere()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    // Other members are ignored, an inactive flag included.
    server.enqueue(ScriptedReply::json(200, R"({"first_name":"Tariro","is_active":false,"token":"a1b2c3d4"})"));
    Session s(server.url(QStringLiteral("/api/")));
    QCoro::waitFor(s.provider->whenLoaded());

    QCoro::waitFor(s.provider->login(QStringLiteral("0771234567"), QStringLiteral("123456")));

    // Exactly two, for start and end: the new token adds none of its own. Nothing was stored, so
    // loading left no earlier entry to clear.
    QCOMPARE(s.notifications, (QList<bool>{true, false}));
    QCOMPARE(s.provider->token(), std::optional<QString>(QStringLiteral("a1b2c3d4")));
    QCOMPARE(s.api->token(), std::optional<QString>(QStringLiteral("a1b2c3d4")));
    QCOMPARE(s.stored(), std::optional<QString>(QStringLiteral("a1b2c3d4")));

    const RecordedRequest signIn = server.lastRequest();
    QCOMPARE(signIn.method, QByteArray("POST"));
    QCOMPARE(signIn.path, QStringLiteral("/api/login/"));
    const JsonObject body = bodyOf(signIn);
    // The count shows that nothing beyond the two members below is sent.
    QCOMPARE(body.size(), std::size_t(2));
    QCOMPARE(json::toText(body.at("phone_number").as_string()), QStringLiteral("0771234567"));
    // The code the learner types goes out as "token", while the "token" in the answer is the
    // session token. The two share a name but not a value.
    QCOMPARE(json::toText(body.at("token").as_string()), QStringLiteral("123456"));

    // The next request carries the new session token.
    server.enqueue(ScriptedReply::json(200, "[]"));
    QCoro::waitFor(s.api->getExams());
    QCOMPARE(server.lastRequest().header("Authorization"), QByteArray("Token a1b2c3d4"));
}

void AuthProviderTest::refusedSignInKeepsWhatWasThere_data()
{
    QTest::addColumn<std::optional<QString>>("before");
    // Both starting states are tried, as a refusal must neither sign anyone in nor sign anyone
    // out.
    QTest::newRow("signed out") << std::optional<QString>();
    QTest::newRow("already signed in") << std::optional<QString>(QStringLiteral("old-token"));
}

void AuthProviderTest::refusedSignInKeepsWhatWasThere()
{
    QFETCH(std::optional<QString>, before);
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::json(401, R"({"detail":"Invalid credentials"})"));
    Session s(server.url(QStringLiteral("/api/")), before);
    QCoro::waitFor(s.provider->whenLoaded());
    // In the row with a stored token, loading has already notified once; that entry must not count
    // towards the sign-in.
    s.notifications.clear();

    // failureOf() waits for the call and hands back its exception, or null if it succeeded.
    const std::exception_ptr error = failureOf(s.provider->login(QStringLiteral("0771234567"), QStringLiteral("654321")));

    // The backend client's own failure, unchanged.
    const auto failure = failureAs<RequestFailure>(error);
    // Also guards the lines below, which read through the failure and its response.
    QVERIFY2(failure && failure->response(), qPrintable(errorText(error)));
    QCOMPARE(failure->kind(), FailureKind::BadResponse);
    QCOMPARE(failure->response()->statusCode, 401);
    // The closing false shows that isLoading is reset when the call throws, too.
    QCOMPARE(s.notifications, (QList<bool>{true, false}));
    QCOMPARE(s.provider->token(), before);
    QCOMPARE(s.stored(), before);
}

void AuthProviderTest::signInSucceedsWhenStoringTheTokenFails()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::json(200, R"({"token":"kept-in-memory"})"));
    Session s(server.url(QStringLiteral("/api/")));
    QCoro::waitFor(s.provider->whenLoaded());
    // An earlier learner's session is in the store, which now refuses writes.
    s.store.entries().insert(QStringLiteral("authToken"), QStringLiteral("earlier-learner"));
    // Set after loading, so the provider is signed out while the store holds someone else's token
    // that cannot be overwritten.
    s.store.failWrites = true;
    LogCapture log;

    const std::exception_ptr error = failureOf(s.provider->login(QStringLiteral("0771234567"), QStringLiteral("123456")));
    // A store that refuses the write must not turn an accepted sign-in into a failure.
    QVERIFY2(!error, qPrintable(describe(error)));
    QCOMPARE(s.notifications, (QList<bool>{true, false}));
    // Signed in for this run, in both places alike; the store could not take it.
    QCOMPARE(s.provider->token(), std::optional<QString>(QStringLiteral("kept-in-memory")));
    QCOMPARE(s.api->token(), s.provider->token());
    QCOMPARE(log.lines, QStringList{QStringLiteral("⚠️ Signed in for this run only: the session will not be remembered after "
                                                   "the app closes (Credential store write failed: the keyring is locked)")});
    server.enqueue(ScriptedReply::json(200, "[]"));
    // The token works for requests although it was not stored.
    QVERIFY(!failureOf(s.api->getExamAttempts()));
    QCOMPARE(server.lastRequest().header("authorization"), QByteArray("Token kept-in-memory"));

    // The next run never finds the earlier learner's token: it is removed
    // before anything reads it.
    s.api = std::make_unique<ApiService>(server.url(QStringLiteral("/api/")), &s.store, &s.preferences);
    s.make();
    QCoro::waitFor(s.provider->whenLoaded());
    QVERIFY(!s.provider->signedIn());
    // The entry is gone even though failWrites is still set, and without it the learner would have
    // been signed in as the earlier one.
    QCOMPARE(s.stored(), std::nullopt);
    // Preferences outlast the run, so a key left here would be seen by later runs too, when the
    // store may hold a wanted token.
    QVERIFY(!s.preferences.contains(QString::fromLatin1(ApiService::kForgetStoredTokenKey)));
}

void AuthProviderTest::followsTokenChangesMadeElsewhere()
{
    Session s(QUrl(QStringLiteral("http://127.0.0.1:9/api/")), QStringLiteral("stored"));
    QCoro::waitFor(s.provider->whenLoaded());
    QCOMPARE(s.notifications.size(), 1); // once at creation, for the stored token

    // Goes past the provider, straight to the ApiService. The count is checked with no wait in
    // between, so the provider must pass the change on at once.
    s.api->setToken(QStringLiteral("changed-elsewhere"));
    QCOMPARE(s.notifications.size(), 2);
    QCOMPARE(s.provider->tokenText(), QStringLiteral("changed-elsewhere"));
    s.api->setToken(QStringLiteral("changed-elsewhere")); // no change, no notification
    QCOMPARE(s.notifications.size(), 2);
    // Clearing is a change like any other and brings one more notification, with the provider
    // signed out.
    QVERIFY(!failureOf(s.api->clearAuthToken()));
    QCOMPARE(s.notifications.size(), 3);
    QVERIFY(!s.provider->signedIn());
}

// Every row is answered with status 200, so what fails is the reading of the body and not the
// request. The token must be text inside a top-level object: a number is not converted, and an
// object wrapped in an array is not unwrapped.
void AuthProviderTest::unusableSignInResponseFails_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no token") << QByteArray("application/json") << QByteArray(R"({"first_name":"Tariro"})");
    QTest::newRow("null token") << QByteArray("application/json") << QByteArray(R"({"token":null})");
    QTest::newRow("number token") << QByteArray("application/json") << QByteArray(R"({"token":123456})");
    QTest::newRow("object token") << QByteArray("application/json") << QByteArray(R"({"token":{"key":"x"}})");
    QTest::newRow("array body") << QByteArray("application/json") << QByteArray(R"([{"token":"x"}])");
    // Valid JSON and a plausible token, but not inside an object.
    QTest::newRow("string body") << QByteArray("application/json") << QByteArray(R"("a1b2c3")");
    QTest::newRow("text body") << QByteArray("text/html") << QByteArray("<html>token: a1b2c3</html>");
    QTest::newRow("empty body") << QByteArray("application/json") << QByteArray();
}

void AuthProviderTest::unusableSignInResponseFails()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::text(200, body, contentType));
    Session s(server.url(QStringLiteral("/api/")));
    QCoro::waitFor(s.provider->whenLoaded());

    const std::exception_ptr error = failureOf(s.provider->login(QStringLiteral("0771234567"), QStringLiteral("123456")));

    QVERIFY(error);
    QVERIFY(!failureAs<RequestFailure>(error)); // the request itself went well
    QCOMPARE(s.notifications, (QList<bool>{true, false}));
    // The provider, the ApiService and the store are checked one by one, since a token left in any
    // of them would outlive the failed sign-in.
    QCOMPARE(s.provider->token(), std::nullopt);
    QCOMPARE(s.api->token(), std::nullopt);
    QCOMPARE(s.stored(), std::nullopt);
    // What the learner reads for it.
    QCOMPARE(LoginScreenState::_getUserFriendlyLoginError(errorText(error)),
             QStringLiteral("Login failed. Please check your phone number and token, then try again."));
}

void AuthProviderTest::signOutClearsEverything()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    Session s(server.url(QStringLiteral("/api/")), QStringLiteral("stored-token"));
    QCoro::waitFor(s.provider->whenLoaded());
    server.enqueue(ScriptedReply::json(200, "[]"));
    // Shows first that requests do carry the token, so that its absence after signing out means
    // something.
    QCoro::waitFor(s.api->getExams());
    QCOMPARE(server.lastRequest().header("Authorization"), QByteArray("Token stored-token"));
    // Drops the notification that loading the stored token caused.
    s.notifications.clear();

    // No reply is queued for this call: signing out is expected to finish without an answer from
    // the server.
    QCoro::waitFor(s.provider->logout());

    QCOMPARE(s.notifications, (QList<bool>{true, false}));
    QCOMPARE(s.provider->token(), std::nullopt);
    QCOMPARE(s.api->token(), std::nullopt);
    QCOMPARE(s.stored(), std::nullopt);
    server.enqueue(ScriptedReply::json(200, "[]"));
    QCoro::waitFor(s.api->getExams());
    // The header must be missing altogether, not sent with an empty token.
    QVERIFY(!server.lastRequest().hasHeader("Authorization"));

    // A restart finds no stored token.
    s.api = std::make_unique<ApiService>(server.url(QStringLiteral("/api/")), &s.store, &s.preferences);
    s.make();
    QCoro::waitFor(s.provider->whenLoaded());
    QVERIFY(!s.provider->signedIn());
    // make() emptied the list, and a start without a stored token has nothing to announce.
    QVERIFY(s.notifications.isEmpty());
}

void AuthProviderTest::registrationSendsFiveFieldsAndDoesNotSignIn()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    // The answer would do for a sign-in; registration must not read it.
    server.enqueue(ScriptedReply::json(201, R"({"token":"should-not-be-used","phone_number":"0771234567"})"));
    Session s(server.url(QStringLiteral("/api/")));
    QCoro::waitFor(s.provider->whenLoaded());
    // Started before the call, so that whatever it logs can be searched for the password below.
    LogCapture log;

    QCoro::waitFor(s.provider->registerAccount(QStringLiteral("+263771234567"), QStringLiteral("Tariro"),
                                               QStringLiteral("Moyo"), QStringLiteral("s3cret-pass")));

    QCOMPARE(s.notifications, (QList<bool>{true, false}));
    QVERIFY(!s.provider->signedIn());
    QCOMPARE(s.api->token(), std::nullopt);
    QCOMPARE(s.stored(), std::nullopt);
    const RecordedRequest request = server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QStringLiteral("/api/register/"));
    const JsonObject body = bodyOf(request);
    QStringList keys;
    for (const auto &member : body)
        keys << QString::fromUtf8(member.key().data(), int(member.key().size()));
    // Comparing the whole list settles the names, their order and that there is no sixth member.
    QCOMPARE(keys, (QStringList{"phone_number", "first_name", "last_name", "password", "password2"}));
    QCOMPARE(json::toText(body.at("phone_number").as_string()), QStringLiteral("+263771234567"));
    QCOMPARE(json::toText(body.at("first_name").as_string()), QStringLiteral("Tariro"));
    QCOMPARE(json::toText(body.at("last_name").as_string()), QStringLiteral("Moyo"));
    QCOMPARE(json::toText(body.at("password").as_string()), QStringLiteral("s3cret-pass"));
    // The caller gives the password once; the request repeats it as the confirmation.
    QCOMPARE(json::toText(body.at("password2").as_string()), QStringLiteral("s3cret-pass"));
    QVERIFY(!log.lines.join('\n').contains(QStringLiteral("s3cret-pass")));
}

void AuthProviderTest::refusedRegistrationIsPassedOn()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::json(400, R"({"phone_number":["A user with this phone number already exists."]})"));
    // Starts signed in, to show that a refused registration leaves the existing session alone.
    Session s(server.url(QStringLiteral("/api/")), QStringLiteral("kept-token"));
    QCoro::waitFor(s.provider->whenLoaded());
    s.notifications.clear();
    LogCapture log;

    const std::exception_ptr error = failureOf(s.provider->registerAccount(
        QStringLiteral("0771234567"), QStringLiteral("Tariro"), QStringLiteral("Moyo"), QStringLiteral("s3cret-pass")));

    const auto failure = failureAs<RequestFailure>(error);
    QVERIFY2(failure && failure->response(), qPrintable(errorText(error)));
    // The refusal reaches the caller as the client's own failure, with the response still
    // attached.
    QCOMPARE(failure->response()->statusCode, 400);
    QCOMPARE(s.notifications, (QList<bool>{true, false}));
    QCOMPARE(s.provider->token(), std::optional<QString>(QStringLiteral("kept-token")));
    // The failure was logged by the client (four lines), never with the password.
    QCOMPARE(log.lines.size(), 4);
    // Reached only when the count above was right, as a failed QCOMPARE leaves the test, so index
    // 2 exists.
    QCOMPARE(log.lines.at(2), QStringLiteral("🔴 Response Status: 400"));
    QVERIFY(!log.lines.join('\n').contains(QStringLiteral("s3cret-pass")));
}

// Starts an application object without a GUI, which gives the network and the coroutines their
// event loop while needing no display.
QTEST_GUILESS_MAIN(AuthProviderTest)
#include "test_auth_provider.moc"
