/*
 * Tests ApiService over real loopback connections: which requests it sends, when they carry the
 * token, where the token is kept, and what it logs when a request fails. Most tests build a
 * Fixture, script the fake server's answer, run one call to its end with failureOf(), and then
 * look at the recorded request, the store or the captured log lines. failureOf() turns the event
 * loop on which client and server both live, so no threads are needed. Replacing the service
 * through makeApi() while the store and preferences stay plays the part of an application restart.
 */
#include "services/api_service.h"
#include "support/fake_http_server.h"
#include "support/test_helpers.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;
using namespace std::chrono_literals;

namespace {

// Counts reads so that a test can tell whether the stored token was read again.
class CountingStore : public MemoryCredentialStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Counted as the read begins, before its result is there.
        ++reads;
        co_return co_await MemoryCredentialStore::read(key);
    }
    int reads = 0;
};

// The service holds plain pointers to the store and the preferences. Members are destroyed in
// reverse order, so api has to stay declared after both of them.
struct Fixture
{
    FakeHttpServer server;
    QTemporaryDir dir;
    CountingStore store;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<ApiService> api;

    // The server must be listening before makeApi(), because the base URL contains the port it was
    // given. A failure to listen ends the whole run, as no test could mean anything without it.
    explicit Fixture(ApiTimeouts timeouts = {})
    {
        if (!server.listen())
            qFatal("fake server did not listen");
        preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        makeApi(timeouts);
    }

    // Makes a new service over the same server, store and preferences, so it knows only what the
    // earlier one left stored. By default the first token read starts at construction;
    // firstTokenReadCanWait() asks for the other way.
    void makeApi(ApiTimeouts timeouts = {}, ApiService::FirstTokenRead firstRead = ApiService::FirstTokenRead::AtConstruction)
    {
        api = std::make_unique<ApiService>(server.url(QStringLiteral("/api/")), &store, preferences.get(), timeouts,
                                           nullptr, firstRead);
    }
};

// Lets the system pick a free port and gives it up again when the probe is destroyed on return, so
// that connecting there is refused.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Qt Test runs the private slots in order. A slot ending in _data supplies the rows for the slot
// of the same name, which then runs once per row.
class ApiServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requests_data();
    void requests();
    void authorizationHeaderFollowsTheToken_data();
    void authorizationHeaderFollowsTheToken();
    void tokenGoesOnlyToTheBackendOrigin_data();
    void tokenGoesOnlyToTheBackendOrigin();
    void saveAndClearToken();
    void legacyTokenMovesToTheCredentialStore();
    void firstTokenReadCanWait();
    void refusedSignInLogsFourLines();
    void unreachableSignInLogsNullResponse();
    void listRequestFailureLines_data();
    void listRequestFailureLines();
    void otherRequestsDoNotLog();
    void slowBackendIsReceiveTimeout();
};

// One row per call of the service. The name in the first column is matched by hand in requests(),
// so a new row needs a branch there too.
void ApiServiceTest::requests_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body"); // empty: no body

    // The body is compared byte for byte, so the order of members and the absence of spaces matter
    // in these texts.
    QTest::newRow("loginStudent") << "loginStudent" << QByteArray("POST") << "/api/login/" << ""
                                  << QByteArray(R"({"phone_number":"+263771234567","token":"246810"})");
    QTest::newRow("registerStudent") << "registerStudent" << QByteArray("POST") << "/api/register/" << ""
                                     << QByteArray(R"({"phone_number":"0771","first_name":"Ana","last_name":"Dube","password":"secret123","password2":"secret123"})");
    // The two list calls ask for a page size of 1000; the attempts list below goes without a
    // query.
    QTest::newRow("getExams") << "getExams" << QByteArray("GET") << "/api/exams/" << "page_size=1000" << QByteArray();
    QTest::newRow("getExamDetail") << "getExamDetail" << QByteArray("GET") << "/api/exams/7/" << "" << QByteArray();
    QTest::newRow("submitExamAttempt") << "submitExamAttempt" << QByteArray("POST") << "/api/my-exam-attempts/" << ""
                                       << QByteArray(R"({"exam":3,"answers":[{"question_id":11,"selected_answer_id":42}],"duration_taken_seconds":125})");
    QTest::newRow("getExamAttempts") << "getExamAttempts" << QByteArray("GET") << "/api/my-exam-attempts/" << "" << QByteArray();
    QTest::newRow("getDrivingTutorials") << "getDrivingTutorials" << QByteArray("GET") << "/api/tutorials/" << "page_size=1000" << QByteArray();
}

void ApiServiceTest::requests()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);

    Fixture f;
    f.server.enqueue(ScriptedReply::json(200, "{}"));
    ApiService &api = *f.api;
    // The lambda only picks a call and passes on its task; it is no coroutine itself, so it may
    // vanish at once. A name without a branch falls through to the tutorials call, and the path
    // check then tells.
    QCoro::Task<HttpResponse> task = [&]() -> QCoro::Task<HttpResponse> {
        if (operation == QLatin1String("loginStudent"))
            return api.loginStudent(QStringLiteral("+263771234567"), QStringLiteral("246810"));
        if (operation == QLatin1String("registerStudent"))
            return api.registerStudent(JsonObject{{"phone_number", "0771"}, {"first_name", "Ana"}, {"last_name", "Dube"},
                                                  {"password", "secret123"}, {"password2", "secret123"}});
        if (operation == QLatin1String("getExams"))
            return api.getExams();
        if (operation == QLatin1String("getExamDetail"))
            return api.getExamDetail(7);
        if (operation == QLatin1String("submitExamAttempt"))
            return api.submitExamAttempt(3, JsonArray{JsonObject{{"question_id", 11}, {"selected_answer_id", 42}}}, 125);
        if (operation == QLatin1String("getExamAttempts"))
            return api.getExamAttempts();
        return api.getDrivingTutorials();
    }();
    // failureOf() gives back a null pointer when the task ends without an exception.
    QVERIFY(!failureOf(std::move(task)));

    const RecordedRequest seen = f.server.lastRequest();
    QCOMPARE(seen.method, method);
    QCOMPARE(seen.path, path);
    QCOMPARE(seen.query.toString(), query);
    // Expected on the GET rows as well, although they have no body.
    QCOMPARE(seen.header("content-type"), QByteArray("application/json"));
    // Compares the parsed values first; the check on bytes below then also pins spacing and number
    // format, such as 125 rather than 125.0.
    if (body.isEmpty())
        QVERIFY(seen.body.isEmpty());
    else
        QCOMPARE(json::parse(seen.body), json::parse(body)); // members in order, kinds kept
    QCOMPARE(seen.body, body); // byte for byte: integers stay integers
}

// Nothing stored and an empty text stored must come out the same: no header at all, not one with
// an empty token.
void ApiServiceTest::authorizationHeaderFollowsTheToken_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("storedToken");
    QTest::addColumn<QByteArray>("expectedHeader"); // empty: no header

    QTest::newRow("nothing stored") << false << QString() << QByteArray();
    QTest::newRow("empty text stored") << true << QString() << QByteArray();
    QTest::newRow("token stored") << true << QStringLiteral("abc123") << QByteArray("Token abc123");
}

void ApiServiceTest::authorizationHeaderFollowsTheToken()
{
    QFETCH(bool, stored);
    QFETCH(QString, storedToken);
    QFETCH(QByteArray, expectedHeader);

    Fixture f;
    if (stored)
        f.store.entries().insert(QStringLiteral("authToken"), storedToken);
    // The fixture's own service was made before the token was stored, so a new one is needed to
    // start out with it.
    f.makeApi();
    f.server.enqueue(ScriptedReply::json(200, "[]"));
    QVERIFY(!failureOf(f.api->getExamAttempts()));
    const RecordedRequest seen = f.server.lastRequest();
    // header() gives an empty value both for a missing header and for an empty one; only
    // hasHeader() tells them apart.
    QCOMPARE(seen.hasHeader("authorization"), !expectedHeader.isEmpty());
    QCOMPARE(seen.header("authorization"), expectedHeader);
    QCOMPARE(seen.header("content-type"), QByteArray("application/json"));
}

// An origin is scheme, host and port together. The rows vary one part at a time and say whether
// the token may still go along.
void ApiServiceTest::tokenGoesOnlyToTheBackendOrigin_data()
{
    QTest::addColumn<QString>("target"); // %1: the backend's port, %2: another port on the same host
    QTest::addColumn<bool>("carriesToken");
    // The only relative target; the test puts it under /api/ on the fixture's server before the
    // call.
    QTest::newRow("path under the base URL") << "exams/" << true;
    QTest::newRow("full URL, same origin") << "http://127.0.0.1:%1/media/a.png" << true;
    // The scheme is written in capitals here, which must not make it a different origin.
    QTest::newRow("same origin, host in capitals") << "HTTP://127.0.0.1:%1/media/a.png" << true;
    QTest::newRow("same host, another port") << "http://127.0.0.1:%2/media/a.png" << false;
    // The name leads to the same server, so the request still arrives there, but hosts are
    // compared as written and the token stays behind.
    QTest::newRow("another host name for the same machine") << "http://localhost:%1/media/a.png" << false;
}

void ApiServiceTest::tokenGoesOnlyToTheBackendOrigin()
{
    QFETCH(QString, target);
    QFETCH(bool, carriesToken);
    Fixture f;
    FakeHttpServer other;
    QVERIFY(other.listen());
    // Handlers rather than queued replies, so that either server can answer whichever one the row
    // leads to.
    f.server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, "{}"); });
    other.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, "{}"); });
    QVERIFY(!failureOf(f.api->saveAuthToken(QStringLiteral("secret-session"))));

    const QUrl url = QUrl(QString(target).replace(QLatin1String("%1"), QString::number(f.server.port())).replace(QLatin1String("%2"), QString::number(other.port())));
    QVERIFY(!failureOf(f.api->getNextPage(url.isRelative() ? f.server.url(QStringLiteral("/api/") + target) : url)));
    // The two records are joined because the request may land on either server; a size of 1 also
    // shows that nothing was sent twice.
    const QList<RecordedRequest> seen = f.server.requests() + other.requests();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().hasHeader("authorization"), carriesToken);
    if (carriesToken)
        QCOMPARE(seen.first().header("authorization"), QByteArray("Token secret-session"));
}

// Follows one token through its life: absent, saved, used, cleared, and still gone after a
// restart. The steps build on each other, so their order matters.
void ApiServiceTest::saveAndClearToken()
{
    Fixture f;
    f.server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, "[]"); });

    // Without a stored token every request reads the store again.
    QVERIFY(!failureOf(f.api->getExamAttempts()));
    QVERIFY(!f.server.lastRequest().hasHeader("authorization"));
    // Only the growth of the counter is checked, as the reads made so far also include the one
    // begun at construction.
    const int readsBefore = f.store.reads;
    QVERIFY(!failureOf(f.api->getExamAttempts()));
    QVERIFY(f.store.reads > readsBefore);

    QVERIFY(!failureOf(f.api->saveAuthToken(QStringLiteral("fresh-token"))));
    QCOMPARE(f.store.entries().value(QStringLiteral("authToken")), QStringLiteral("fresh-token"));
    const int readsAfterSave = f.store.reads;
    QVERIFY(!failureOf(f.api->getExamAttempts()));
    QCOMPARE(f.server.lastRequest().header("authorization"), QByteArray("Token fresh-token"));
    QCOMPARE(f.store.reads, readsAfterSave); // the saved token is used as it is

    // Clearing has to empty both the service's own copy and the store; the two checks below look
    // at each, and the next request confirms that no header is left.
    QVERIFY(!failureOf(f.api->clearAuthToken()));
    QVERIFY(!f.api->token());
    QVERIFY(!f.store.entries().contains(QStringLiteral("authToken")));
    QVERIFY(!failureOf(f.api->getExamAttempts()));
    QVERIFY(!f.server.lastRequest().hasHeader("authorization"));

    // A restart finds nothing stored.
    f.makeApi();
    // Without this wait an empty token() could merely mean that the read had not finished.
    QVERIFY(!failureOf(f.api->_ensureToken()));
    QVERIFY(!f.api->token());
}

// A token found in the preferences is used for the request, written to the credential store and
// removed from the preferences.
void ApiServiceTest::legacyTokenMovesToTheCredentialStore()
{
    Fixture f;
    // Set after the fixture has made its first service, so a second one is made to find it.
    f.preferences->setText(QStringLiteral("authToken"), QStringLiteral("from-old-install"));
    f.makeApi();
    f.server.enqueue(ScriptedReply::json(200, "[]"));
    QVERIFY(!failureOf(f.api->getExamAttempts()));

    QCOMPARE(f.server.lastRequest().header("authorization"), QByteArray("Token from-old-install"));
    QCOMPARE(f.store.entries().value(QStringLiteral("authToken")), QStringLiteral("from-old-install"));
    QVERIFY(!f.preferences->contains(QStringLiteral("authToken")));
    // The preference file itself no longer holds it.
    Preferences reread(f.preferences->fileName());
    // Read through a new object on the same file, since the first one could answer from memory
    // alone.
    QVERIFY(!reread.contains(QStringLiteral("authToken")));

    // Later readings find it in the credential store.
    f.makeApi();
    QVERIFY(!failureOf(f.api->_ensureToken()));
    // The preferences no longer have the token at this point, so it can only come from the store.
    QCOMPARE(f.api->token().value_or(QString()), QStringLiteral("from-old-install"));
}

// The application starts the first read once its first frame is up; until
// then nothing is read, and a request that needs the token reads it itself.
void ApiServiceTest::firstTokenReadCanWait()
{
    Fixture f;
    f.store.entries().insert(QStringLiteral("authToken"), QStringLiteral("kept"));
    // Waits for that first read to be counted, so that the numbers below start from a known 1.
    QTRY_COMPARE(f.store.reads, 1); // the fixture's service reads as it is made

    f.makeApi({}, ApiService::FirstTokenRead::WhenStarted);
    // Gives a read begun too early the chance to run and show up in the counter.
    QCoreApplication::processEvents();
    QCOMPARE(f.store.reads, 1);
    QVERIFY(!f.api->token());
    f.api->startTokenLoad();
    QTRY_COMPARE(f.api->token().value_or(QString()), QStringLiteral("kept"));
    // One read by the fixture's service and one by startTokenLoad() make 2.
    QCOMPARE(f.store.reads, 2);

    // A third service, this time without startTokenLoad(): the request must fetch the token by
    // itself.
    f.makeApi({}, ApiService::FirstTokenRead::WhenStarted);
    f.server.enqueue(ScriptedReply::json(200, "[]"));
    QVERIFY(!failureOf(f.api->getExamAttempts()));
    QCOMPARE(f.server.lastRequest().header("authorization"), QByteArray("Token kept"));
}

void ApiServiceTest::refusedSignInLogsFourLines()
{
    Fixture f;
    f.server.enqueue(ScriptedReply::json(400, R"({"detail":"Invalid token."})"));
    // Made after the fixture, so the lines it collects begin with the sign-in.
    LogCapture log;
    const std::exception_ptr error = failureOf(f.api->loginStudent(QStringLiteral("0771"), QStringLiteral("000000")));
    // Empty when nothing was raised or when the exception is of another type; the check below must
    // come before any use of it.
    const auto failure = failureAs<RequestFailure>(error);
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::BadResponse);

    QCOMPARE(log.lines.size(), 4);
    QCOMPARE(log.lines[0], QStringLiteral("🔴 RequestFailure Type: bad response"));
    QCOMPARE(log.lines[1], QStringLiteral("🔴 Error Message: ") + *failure->message());
    QVERIFY(log.lines[1].contains(QLatin1String("status code of 400")));
    QCOMPARE(log.lines[2], QStringLiteral("🔴 Response Status: 400"));
    QCOMPARE(log.lines[3], QStringLiteral(R"(🔴 Response Data: {"detail":"Invalid token."})"));
    // Four bytes for the coloured circle and one for the space. Written as escapes, the check does
    // not hang on how the compiler reads this file's encoding.
    QCOMPARE(log.lines[0].toUtf8().left(5), QByteArray("\xF0\x9F\x94\xB4 "));
}

void ApiServiceTest::unreachableSignInLogsNullResponse()
{
    FakeHttpServer unused;
    CountingStore store;
    // This service runs without preferences, and its base URL leads to a port where nobody
    // answers.
    ApiService api(QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(closedPort())), &store, nullptr);
    LogCapture log;
    const auto failure = failureAs<RequestFailure>(failureOf(api.registerStudent(JsonObject{{"phone_number", "1"}})));
    QVERIFY(failure);
    // Comparing the whole list also fixes the number of lines. Status and data are still logged
    // when there was no response, as "null".
    QCOMPARE(log.lines,
             QStringList({QStringLiteral("🔴 RequestFailure Type: connection error"),
                          QStringLiteral("🔴 Error Message: The connection errored: Connection refused"),
                          QStringLiteral("🔴 Response Status: null"), QStringLiteral("🔴 Response Data: null")}));
}

void ApiServiceTest::listRequestFailureLines_data()
{
    QTest::addColumn<bool>("tutorials");
    QTest::addColumn<bool>("withResponse");
    QTest::newRow("exams, error status") << false << true;
    QTest::newRow("exams, no response") << false << false;
    QTest::newRow("tutorials, error status") << true << true;
    QTest::newRow("tutorials, no response") << true << false;
}

// Each list call logs one line with its own prefix, followed by data and status only if the
// backend answered: three lines for a status of 500, one for a refused connection.
void ApiServiceTest::listRequestFailureLines()
{
    QFETCH(bool, tutorials);
    QFETCH(bool, withResponse);

    CountingStore store;
    FakeHttpServer server;
    QVERIFY(server.listen());
    // Stays unused in the rows without a response, whose base URL points elsewhere.
    server.enqueue(ScriptedReply::json(500, R"({"detail":"boom"})"));
    const QUrl base = withResponse ? server.url(QStringLiteral("/api/")) : QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(closedPort()));
    ApiService api(base, &store, nullptr);
    LogCapture log;
    const auto failure = failureAs<RequestFailure>(failureOf(tutorials ? api.getDrivingTutorials() : api.getExams()));
    QVERIFY(failure);

    const QString prefix = tutorials ? QStringLiteral("Error fetching driving tutorials: ") : QStringLiteral("Error fetching exams: ");
    // The text comes from the failure itself, so this test fixes the prefix but not the wording
    // after it.
    QStringList expected{prefix + failure->text()};
    if (withResponse)
        expected << QStringLiteral(R"(Error response data: {"detail":"boom"})") << QStringLiteral("Error response status: 500");
    QCOMPARE(log.lines, expected);
}

// The counterpart of the tests above: these three calls still raise a RequestFailure on a status
// of 500, but leave the log empty.
void ApiServiceTest::otherRequestsDoNotLog()
{
    Fixture f;
    f.server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(500, "{}"); });
    LogCapture log;
    QVERIFY(failureAs<RequestFailure>(failureOf(f.api->getExamDetail(1))));
    QVERIFY(failureAs<RequestFailure>(failureOf(f.api->submitExamAttempt(1, {}, 5))));
    QVERIFY(failureAs<RequestFailure>(failureOf(f.api->getExamAttempts())));
    // On failure the message shows the lines that should not have been there.
    QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join('\n')));
}

void ApiServiceTest::slowBackendIsReceiveTimeout()
{
    // The 40-second limit, scaled down: an answer later than the receive limit fails.
    ApiTimeouts timeouts;
    timeouts.receive = 300ms;
    Fixture f(timeouts);
    ScriptedReply late = ScriptedReply::json(200, "[]");
    // The server records the request at once but sends nothing for 600 ms, twice the limit of 300
    // ms, so the client gives up first.
    late.delayMs = 600;
    f.server.enqueue(late);
    const auto failure = failureAs<RequestFailure>(failureOf(f.api->getExamAttempts()));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::ReceiveTimeout);
    // The shortened limit above says nothing about the real ones, so the defaults are checked here
    // on their own.
    QVERIFY(ApiTimeouts{}.receive == 40000ms && ApiTimeouts{}.connect == 40000ms && ApiTimeouts{}.send == 40000ms);
}

// Runs without a GUI but with an application object, whose event loop the sockets and tasks need.
QTEST_GUILESS_MAIN(ApiServiceTest)
#include "test_api_service.moc"
