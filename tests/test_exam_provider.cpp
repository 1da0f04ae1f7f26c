/*
 * Runs the exam provider against a scripted HTTP server inside the test process and checks what it
 * logs, stores, announces and sends. A typical test scripts replies on the fixture's server, waits
 * for a provider coroutine, then compares captured log lines, the exam list, the recorded loading
 * notifications and the recorded requests. Slots ending in _data supply rows for the slot they are
 * named after, and the fixture-based tests build a new fixture for each row, so rows share no
 * provider state. What the tests do share is the throw-away data folder, which initTestCase must
 * create before anything opens a local database.
 */
#include "models/exam.h"
#include "providers/auth_provider.h"
#include "providers/exam_provider.h"
#include "providers/tutorial_provider.h"
#include "support/provider_fixture.h"

#include <QQmlComponent>
#include <QQmlExtensionPlugin>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// Links the statically built QML plugin into the test executable. Without it the "import Qorvan"
// in the QML snippet further down could not be resolved.
Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {

using Fixture = ProviderFixture<ExamProvider>;

// The id 90 occurs in no scripted reply, so a list that still equals this value after a fetch was
// left alone, and an empty one was really cleared.
const QByteArray kPrevious = R"([{"id":90,"title":"Earlier"}])";

// An empty content type selects a JSON reply. Any other value sends the same bytes as text under
// that type, which is how rows reach the provider's string handling.
ScriptedReply reply(const QByteArray &contentType, const QByteArray &body, int status = 200)
{
    return contentType.isEmpty() ? ScriptedReply::json(status, body) : ScriptedReply::text(status, body, contentType);
}

// Fills the list with kPrevious, then forgets the lines and notifications of that.
void seedExams(Fixture &f)
{
    // Must be queued before the fetch, which would otherwise find no scripted answer.
    f.server.enqueue(ScriptedReply::json(200, kPrevious));
    QCoro::waitFor(f.provider->fetchExams());
    // The seeding fetch itself adds true and false. Tests compare the whole notification list, so
    // these two have to go. Log lines need no clearing here, because callers start their
    // LogCapture after seeding.
    f.notifications.clear();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase ahead of them
// and each _data slot just before its partner. A new test needs an entry here as well as a
// definition.
class ExamProviderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void registeredInOrderAndReachableFromQml();
    void fetchExamsBodyShapes_data();
    void fetchExamsBodyShapes();
    void fetchExamsRequestFailureKeepsTheList();
    void overlappingFetchesShareOneLoadingFlag();
    void examDetail_data();
    void examDetail();
    void submitAttempt_data();
    void submitAttempt();
    void questionFromJson_data();
    void questionFromJson();
    void recordsReadableFromQml();
    void providerGoneWhileRequestRuns_data();
    void providerGoneWhileRequestRuns();
    void localDatabaseFailureIsOnlyLogged();

private:
    // Held by the test object so that the folder outlasts every test. The last test also uses its
    // path as a guard before it deletes anything.
    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
};

void ExamProviderTest::initTestCase()
{
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
}

// Builds the whole application rather than the fixture, because it checks the registry and the QML
// singletons instead of a single provider.
void ExamProviderTest::registeredInOrderAndReachableFromQml()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    TestApp app(server.url(QStringLiteral("/api/")));
    QCOMPARE(app->registry().entryNames(),
             (QStringList{"qorvan::AuthProvider", "qorvan::TutorialProvider", "qorvan::ExamProvider"}));
    // Has to run before the QML below is instantiated, since evaluating the ExamProvider bindings
    // there is what first asks for the provider.
    QVERIFY(!app->registry().isCreated<ExamProvider>());

    // Declared after app, so component, object and engine are destroyed before the registry that
    // owns the providers they refer to.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The source has no URL of its own. Each property is a binding on a singleton, so creating the
    // Item is enough to touch both providers and read their starting values.
    component.setData("import QtQuick\nimport Qorvan\nItem {\n"
                      "  property bool examsLoading: ExamProvider.isLoading\n"
                      "  property int exams: ExamProvider.examCount\n"
                      "  property int tutorials: TutorialProvider.tutorialCount\n"
                      "  property QtObject examObject: ExamProvider\n"
                      "  property QtObject tutorialObject: TutorialProvider\n}",
                      QUrl());
    // create() returns null when the source has an error or an import is missing. The next check
    // then prints the engine's own explanation.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("examsLoading").toBool(), false);
    QCOMPARE(object->property("exams").toInt(), 0);
    // The very objects of the registry, which keeps owning them.
    QCOMPARE(object->property("examObject").value<QObject *>(), app->registry().lookup<ExamProvider>());
    QCOMPARE(object->property("tutorialObject").value<QObject *>(), app->registry().lookup<TutorialProvider>());
}

// Rows fall into three groups. A usable body replaces the list; a decoded null, number or boolean
// empties it with a warning; a member of the wrong kind, or text that cannot be parsed, leaves the
// earlier list in place.
void ExamProviderTest::fetchExamsBodyShapes_data()
{
    QTest::addColumn<QByteArray>("contentType"); // empty: application/json
    QTest::addColumn<QByteArray>("body");
    // Compared as a whole, so an additional, missing or reordered log line fails the row.
    QTest::addColumn<QStringList>("lines");
    // The list expected after the fetch, as JSON. Rows in which the old list must survive give
    // kPrevious.
    QTest::addColumn<QByteArray>("exams");

    const QByteArray two = R"([{"id":1,"title":"Road signs"},{"id":2,"title":"Right of way"}])";
    QTest::newRow("page object")
        << QByteArray() << QByteArray(R"({"count":2,"next":null,"results":[{"id":1,"title":"Road signs"},{"id":2,"title":"Right of way"}]})")
        << QStringList{R"(📡 Exam API Response: {"count":2,"next":null,"results":[{"id":1,"title":"Road signs"},{"id":2,"title":"Right of way"}]})",
                       "📡 Response Type: object", "📊 Found 2 exams in paginated response"}
        << two;
    // A missing "results" counts as an empty page, not as an error: 0 exams are reported and the
    // earlier list is replaced by an empty one.
    QTest::newRow("object without results")
        << QByteArray() << QByteArray(R"({"count":0})")
        << QStringList{R"(📡 Exam API Response: {"count":0})", "📡 Response Type: object", "📊 Found 0 exams in paginated response"}
        << QByteArray("[]");
    QTest::newRow("results null")
        << QByteArray() << QByteArray(R"({"results":null})")
        << QStringList{R"(📡 Exam API Response: {"results":null})", "📡 Response Type: object", "📊 Found 0 exams in paginated response"}
        << QByteArray("[]");
    // The kind of "results" is checked before the list is assigned. The log therefore goes from
    // the response type straight to the failure, with no "Found" line, and the earlier exam stays.
    QTest::newRow("results an object")
        << QByteArray() << QByteArray(R"({"results":{"id":1}})")
        << QStringList{R"(📡 Exam API Response: {"results":{"id":1}})", "📡 Response Type: object",
                       R"(⚠️ Fetch exams failed: Type error: "results" is an object, expected an array)"}
        << kPrevious;
    QTest::newRow("bare array")
        << QByteArray() << QByteArray(R"([{"id":1},{"id":2},{"id":3,"title":"Parking"}])")
        << QStringList{R"(📡 Exam API Response: [{"id":1},{"id":2},{"id":3,"title":"Parking"}])", "📡 Response Type: array",
                       "📊 Found 3 exams in list response"}
        << QByteArray(R"([{"id":1},{"id":2},{"id":3,"title":"Parking"}])");
    // Elements are neither checked nor converted while fetching. The number, the string and the
    // null each count, giving 4.
    QTest::newRow("array elements kept as decoded")
        << QByteArray() << QByteArray(R"([7,"x",null,{"id":8.0}])")
        << QStringList{R"(📡 Exam API Response: [7,"x",null,{"id":8.0}])", "📡 Response Type: array", "📊 Found 4 exams in list response"}
        << QByteArray(R"([7,"x",null,{"id":8.0}])");
    // A body sent as text is parsed as JSON by the provider and then handled by shape, so an array
    // gives the same list as a JSON reply, with a different "Found" line.
    QTest::newRow("text holding an array")
        << QByteArray("text/plain") << two
        << QStringList{QStringLiteral("📡 Exam API Response: ") + QString::fromUtf8(two), "📡 Response Type: text",
                       "📊 Found 2 exams from string response"}
        << two;
    QTest::newRow("text holding a page object")
        << QByteArray("text/html") << QByteArray(R"({"results":[{"id":5}]})")
        << QStringList{R"(📡 Exam API Response: {"results":[{"id":5}]})", "📡 Response Type: text",
                       "📊 Found 1 exams from string response"}
        << QByteArray(R"([{"id":5}])");
    QTest::newRow("text holding a page object without results")
        << QByteArray("text/plain") << QByteArray(R"({"detail":"ok"})")
        << QStringList{R"(📡 Exam API Response: {"detail":"ok"})", "📡 Response Type: text", "📊 Found 0 exams from string response"}
        << QByteArray("[]");
    // The same check on "results" applies after text has been parsed, so this fails as the JSON
    // reply with an object there does.
    QTest::newRow("text holding results that are text")
        << QByteArray("text/plain") << QByteArray(R"({"results":"none"})")
        << QStringList{R"(📡 Exam API Response: {"results":"none"})", "📡 Response Type: text",
                       R"(⚠️ Fetch exams failed: Type error: "results" is a string, expected an array)"}
        << kPrevious;
    // The text parses, but to something that is neither an array nor an object, so nothing is
    // assigned. The 1 in the log agrees with the single exam in kPrevious, not with anything in
    // the body. Compare "JSON number" below, which empties the list.
    QTest::newRow("text holding a number keeps the list")
        << QByteArray("text/plain") << QByteArray("42")
        << QStringList{"📡 Exam API Response: 42", "📡 Response Type: text", "📊 Found 1 exams from string response"}
        << kPrevious;
    // A parse failure ends the fetch before any assignment, so an HTML page sent with status 200
    // does not wipe the exams already shown.
    QTest::newRow("text that is not JSON keeps the list")
        << QByteArray("text/html") << QByteArray("<html>Bad Gateway</html>")
        << QStringList{"📡 Exam API Response: <html>Bad Gateway</html>", "📡 Response Type: text",
                       "⚠️ Fetch exams failed: FormatException: the text is not JSON (syntax error)"}
        << kPrevious;
    // The body is decoded twice: first as a JSON string, which removes the quotes and backslashes
    // as the logged response shows, then its content as an array.
    QTest::newRow("JSON string holding an array")
        << QByteArray() << QByteArray(R"("[{\"id\":4}]")")
        << QStringList{R"(📡 Exam API Response: [{"id":4}])", "📡 Response Type: string", "📊 Found 1 exams from string response"}
        << QByteArray(R"([{"id":4}])");
    // An empty body reaches the provider as null, so it gives the same lines and the same cleared
    // list as a literal null.
    QTest::newRow("no body")
        << QByteArray() << QByteArray()
        << QStringList{"📡 Exam API Response: null", "📡 Response Type: null", "⚠️ Unexpected exam response format"}
        << QByteArray("[]");
    QTest::newRow("JSON null")
        << QByteArray() << QByteArray("null")
        << QStringList{"📡 Exam API Response: null", "📡 Response Type: null", "⚠️ Unexpected exam response format"}
        << QByteArray("[]");
    QTest::newRow("JSON number")
        << QByteArray() << QByteArray("12.5")
        << QStringList{"📡 Exam API Response: 12.5", "📡 Response Type: real", "⚠️ Unexpected exam response format"}
        << QByteArray("[]");
    QTest::newRow("JSON boolean")
        << QByteArray() << QByteArray("true")
        << QStringList{"📡 Exam API Response: true", "📡 Response Type: boolean", "⚠️ Unexpected exam response format"}
        << QByteArray("[]");
}

// The list is seeded first, so that "kept" and "emptied" are different results. In a new provider
// both would look like an empty list.
void ExamProviderTest::fetchExamsBodyShapes()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, exams);
    Fixture f;
    seedExams(f);
    // Confirms that the seeding took effect, without which the rows expecting kPrevious would
    // prove nothing.
    QCOMPARE(json::textForm(f.provider->exams()), QString::fromUtf8(kPrevious));
    f.server.enqueue(reply(contentType, body));
    // Started after seedExams, so the lines of the seeding fetch are not captured.
    LogCapture log;

    QCoro::waitFor(f.provider->fetchExams());

    QCOMPARE(log.lines, lines);
    QCOMPARE(JsonValue(f.provider->exams()), jsonOf(exams));
    // One true at the start and one false at the end, on the failing rows as well: no body may
    // leave the flag set.
    QCOMPARE(f.notifications, (QList<bool>{true, false}));
    QVERIFY(!f.provider->isLoading());
    // The count must follow the list. The row with 7, "x", null and an object gives 4, and a
    // cleared list gives 0.
    QCOMPARE(f.provider->examCount(), int(jsonOf(exams).as_array().size()));
    // The seeding fetch was the first request, so the last one belongs to the fetch under test.
    const RecordedRequest request = f.server.lastRequest();
    QCOMPARE(request.path, QStringLiteral("/api/exams/"));
    QCOMPARE(request.query.toString(), QStringLiteral("page_size=1000"));
    QCOMPARE(request.header("Authorization"), QByteArray("Token tok-1"));
}

// Here the request itself fails, unlike the rows above whose replies had status 200. The failure
// ends in the log, and the seeded list must survive it.
void ExamProviderTest::fetchExamsRequestFailureKeepsTheList()
{
    Fixture f;
    seedExams(f);
    f.server.enqueue(ScriptedReply::json(503, R"({"detail":"down"})"));
    LogCapture log;

    QCoro::waitFor(f.provider->fetchExams());

    // The client's own lines, then one line with the same failure's text.
    QCOMPARE(log.lines.size(), 4);
    QVERIFY(log.lines[0].startsWith(QStringLiteral("Error fetching exams: ")));
    QCOMPARE(log.lines[1], QStringLiteral(R"(Error response data: {"detail":"down"})"));
    QCOMPARE(log.lines[2], QStringLiteral("Error response status: 503"));
    // "Error fetching exams: " is 22 characters long, so mid(22) leaves just the failure's text.
    // This holds because the prefix of that line was checked above.
    QCOMPARE(log.lines[3], QStringLiteral("⚠️ Fetch exams failed: ") + log.lines[0].mid(22));
    QVERIFY(log.lines[3].contains(QStringLiteral("503")));
    QCOMPARE(JsonValue(f.provider->exams()), jsonOf(kPrevious));
    // The flag must also drop when the request fails, or a view bound to it would show loading for
    // good.
    QCOMPARE(f.notifications, (QList<bool>{true, false}));
}

// Pins down that isLoading is a plain flag and not a counter of running requests. Both halves
// depend on a 300 ms delay to fix which request finishes first.
void ExamProviderTest::overlappingFetchesShareOneLoadingFlag()
{
    Fixture f;
    // Exam requests are answered at once and everything else after 300 ms, so fetchExams finishes
    // first although fetchAttempts started first.
    f.server.setHandler([](const RecordedRequest &request) {
        if (request.path.endsWith(QLatin1String("/exams/")))
            return ScriptedReply::json(200, R"([{"id":1}])");
        ScriptedReply slow = ScriptedReply::json(200, "[]");
        slow.delayMs = 300;
        return slow;
    });

    // A QCoro task starts running when it is called, up to its first suspension. Both requests are
    // therefore under way, and the flag already set, before anything is waited for.
    QCoro::Task<void> attempts = f.provider->fetchAttempts();
    QCoro::Task<void> exams = f.provider->fetchExams();
    QVERIFY(f.provider->isLoading());
    QCoro::waitFor(exams);

    // The first to finish clears the flag while the other still runs.
    QVERIFY(!attempts.isReady());
    QVERIFY(!f.provider->isLoading());
    // The second true was announced although the flag was already set: a notification follows each
    // assignment, not each change.
    QCOMPARE(f.notifications, (QList<bool>{true, true, false}));
    QCoro::waitFor(attempts);
    // In the same way the slower fetch announces false again when it ends.
    QCOMPARE(f.notifications, (QList<bool>{true, true, false, false}));
    QCOMPARE(f.provider->examCount(), 1);

    // Two exam fetches: the flag drops with the first; the last to finish
    // decides the list.
    f.server.setHandler({});
    // With the handler removed, replies come from the queue in the order they were added, so the
    // slow one must be queued first.
    ScriptedReply slow = ScriptedReply::json(200, R"([{"id":10},{"id":11}])");
    slow.delayMs = 300;
    f.server.enqueue(slow);
    f.server.enqueue(ScriptedReply::json(200, R"([{"id":20}])"));
    f.notifications.clear();
    QCoro::Task<void> first = f.provider->fetchExams();
    // Two requests were recorded in the first half, so the third is the slow fetch. Starting the
    // second fetch before it arrived could give the slow reply to the wrong one.
    QVERIFY(f.server.waitForRequests(3)); // the slow one is the first to arrive
    QCoro::Task<void> second = f.provider->fetchExams();
    QCoro::waitFor(second);
    QVERIFY(!f.provider->isLoading());
    QCOMPARE(JsonValue(f.provider->exams()), jsonOf(R"([{"id":20}])"));
    // The older request finishes last and its list of ids 10 and 11 replaces the newer id 20.
    // Replies are applied in order of arrival, whichever fetch was started later.
    QCoro::waitFor(first);
    QCOMPARE(JsonValue(f.provider->exams()), jsonOf(R"([{"id":10},{"id":11}])"));
    QCOMPARE(f.notifications, (QList<bool>{true, true, false, false}));
}

// Unlike fetchExams, getExamDetail hands its failures to the caller, so rows give either the
// returned object or the start of the failure's text. An empty failure marks a row that must
// succeed.
void ExamProviderTest::examDetail_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected"); // the object returned, or empty
    QTest::addColumn<QString>("failure"); // the failure's text, or its start for a request failure

    const QByteArray detail = R"({"id":7,"title":"Signs","duration_minutes":8,"questions":[{"id":1,"text":"Stop?","answers":[]}]})";
    QTest::newRow("object") << QByteArray() << 200 << detail << detail << QString();
    QTest::newRow("text holding an object") << QByteArray("text/plain") << 200 << detail << detail << QString();
    // Decoded twice like the exam list: the JSON string yields {"id":7} as text, which is then
    // parsed into the object.
    QTest::newRow("JSON string holding an object") << QByteArray() << 200 << QByteArray(R"("{\"id\":7}")")
                                                   << QByteArray(R"({"id":7})") << QString();
    // A decoded array, null or number is refused with the general format message, whereas an array
    // that arrives as text, a few rows below, gets a type error naming its kind.
    QTest::newRow("array") << QByteArray() << 200 << QByteArray("[1,2]") << QByteArray()
                           << QStringLiteral("Exception: Unexpected exam detail format");
    QTest::newRow("no body") << QByteArray() << 200 << QByteArray() << QByteArray()
                             << QStringLiteral("Exception: Unexpected exam detail format");
    QTest::newRow("number") << QByteArray() << 200 << QByteArray("7") << QByteArray()
                            << QStringLiteral("Exception: Unexpected exam detail format");
    QTest::newRow("text holding an array") << QByteArray("text/plain") << 200 << QByteArray("[1,2]") << QByteArray()
                                           << QStringLiteral("Type error: the exam detail is an array, expected an object");
    QTest::newRow("text that is not JSON") << QByteArray("text/html") << 200 << QByteArray("<h1>oops</h1>") << QByteArray()
                                           << QStringLiteral("FormatException: the text is not JSON (syntax error)");
    // Only the start of the text is given, because the rest of a request failure's message is not
    // checked. The status is compared separately.
    QTest::newRow("not found") << QByteArray() << 404 << QByteArray(R"({"detail":"Not found."})") << QByteArray()
                               << QStringLiteral("RequestFailure [bad response]");
}

// Runs the call inside failureOf, which yields the exception, or null when there was none, so one
// body can check both outcomes.
void ExamProviderTest::examDetail()
{
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    QFETCH(QString, failure);
    Fixture f;
    f.server.enqueue(reply(contentType, body, status));
    LogCapture log;

    JsonObject result;
    // The lambda is a coroutine and takes the provider and the result as parameters instead of
    // capturing them. Parameters are copied into the coroutine frame, while captures live in the
    // lambda object and would dangle if it were gone when the coroutine resumes.
    const std::exception_ptr error = failureOf([](ExamProvider *p, JsonObject *out) -> QCoro::Task<void> {
        *out = co_await p->getExamDetail(7);
    }(f.provider, &result));

    if (failure.isEmpty()) {
        QVERIFY2(!error, qPrintable(describe(error)));
        QCOMPARE(JsonValue(result), jsonOf(expected));
    } else {
        QVERIFY(error);
        QVERIFY2(errorText(error).startsWith(failure), qPrintable(describe(error)));
        // A status other than 200 must come as a RequestFailure that still carries the response.
        // With status 200, only the format message has its type checked too; the type error and
        // the parse error are recognised by their text.
        if (status != 200)
            QCOMPARE(failureAs<RequestFailure>(error)->response()->statusCode, status);
        else if (failure.startsWith(QLatin1String("Exception")))
            QVERIFY(failureAs<MessageError>(error));
    }
    QCOMPARE(f.server.lastRequest().path, QStringLiteral("/api/exams/7/"));
    // A detail request writes no log line and does not touch the loading flag. Reporting the
    // failure is left to the caller.
    QVERIFY(log.lines.isEmpty());
    QVERIFY(f.notifications.isEmpty());
}

// The status matters here beyond success or failure: it also decides whether the attempt history
// is loaded again afterwards.
void ExamProviderTest::submitAttempt_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("failure");

    const QByteArray result = R"({"id":31,"score":8,"total_questions":10,"percentage":80.0,"passed":true})";
    QTest::newRow("object") << QByteArray() << 201 << result << result << QString();
    QTest::newRow("object as text") << QByteArray("text/plain") << 201 << result << result << QString();
    // With status 201 the attempt was accepted even though the reply cannot be read, so the caller
    // gets a type error and the history is still reloaded.
    QTest::newRow("array") << QByteArray() << 201 << QByteArray("[]") << QByteArray()
                           << QStringLiteral("Type error: the submission result is an array, expected an object");
    QTest::newRow("no body") << QByteArray() << 201 << QByteArray() << QByteArray()
                             << QStringLiteral("Type error: the submission result is empty, expected an object");
    QTest::newRow("refused") << QByteArray() << 400 << QByteArray(R"({"answers":["This field is required."]})")
                             << QByteArray() << QStringLiteral("RequestFailure [bad response]");
    // A 500 leaves open whether the attempt was stored, so it is treated like success for the
    // reload, though the caller still gets the failure.
    QTest::newRow("server error: may have been stored") << QByteArray() << 500 << QByteArray(R"({"detail":"oops"})") << QByteArray()
                                                        << QStringLiteral("RequestFailure [bad response]");
}

// Checks three things for each reply: what the caller gets back, the exact request sent, and
// whether the history reload follows.
void ExamProviderTest::submitAttempt()
{
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    QFETCH(QString, failure);
    Fixture f;
    f.server.enqueue(reply(contentType, body, status));
    // Submitting posts to the same path that the history is read from. The queued reply is meant
    // for the POST, and this standing answer serves the GET of the reload.
    f.server.answerAlways("GET", QStringLiteral("/api/my-exam-attempts/"), ScriptedReply::json(200, "[]"));
    LogCapture log;

    const JsonArray answers{JsonObject{{"question_id", 11}, {"selected_answer_id", 42}},
                            JsonObject{{"question_id", 12}, {"selected_answer_id", 47}}};
    JsonObject returned;
    // The answers are a by-value parameter, so the coroutine owns its copy and may move it on
    // while the array in the test stays intact.
    const std::exception_ptr error = failureOf([](ExamProvider *p, JsonArray a, JsonObject *out) -> QCoro::Task<void> {
        *out = co_await p->submitAttempt(3, std::move(a), 125);
    }(f.provider, answers, &returned));

    if (failure.isEmpty()) {
        QVERIFY2(!error, qPrintable(describe(error)));
        QCOMPARE(JsonValue(returned), jsonOf(expected));
    } else {
        QVERIFY2(errorText(error).startsWith(failure), qPrintable(describe(error)));
    }
    // A 2xx, read or not, means the backend has a new attempt, and a 5xx
    // that it may have one: the history is loaded again (and only then).
    const auto historyLoads = [&f] {
        // Reads the server's list anew on each call, as the retrying comparison below needs.
        // Counting by method works because the submission is the only POST expected and the reload
        // is a GET.
        return std::count_if(f.server.requests().cbegin(), f.server.requests().cend(),
                             [](const RecordedRequest &r) { return r.method == "GET"; });
    };
    // True for 201 and 500, false for 400: a refused attempt was not stored, so there is nothing
    // new to load.
    const bool reached = status < 300 || status >= 500;
    // The reload may still be running when submitAttempt has finished, so these comparisons keep
    // the event loop going and retry until they match or time out.
    QTRY_COMPARE(historyLoads(), reached ? 1 : 0);
    // The two notifications are the true and false of the history reload. Waiting for both also
    // means the reload has ended before the log is examined.
    QTRY_COMPARE(f.notifications.size(), reached ? 2 : 0);
    const RecordedRequest request = f.server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QStringLiteral("/api/my-exam-attempts/"));
    // Compares parsed values, so the check does not depend on how the body was formatted.
    QCOMPARE(jsonOf(request.body),
             jsonOf(R"({"exam":3,"answers":[{"question_id":11,"selected_answer_id":42},{"question_id":12,"selected_answer_id":47}],"duration_taken_seconds":125})"));
    // The provider writes no line of its own (the attempts file and the
    // outbox that keeps the attempt meanwhile write theirs).
    QStringList own;
    for (const QString &line : log.lines) {
        if (!line.contains(QStringLiteral("Attempts database")) && !line.contains(QStringLiteral("Waiting attempt"))
            && !line.startsWith(QStringLiteral("✅ Loaded ")))
            own << line;
    }
    QVERIFY2(own.isEmpty(), qPrintable(own.join(QLatin1Char('\n'))));
    QCOMPARE(f.provider->examCount(), 0);
}

// Missing and null members take defaults, while a member of the wrong kind is refused. Rows with a
// failure text still fill the other columns, but the test does not read them.
void ExamProviderTest::questionFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("image");
    QTest::addColumn<QList<qint64>>("answerIds");
    QTest::addColumn<QStringList>("answerTexts");
    QTest::addColumn<QString>("failure");

    using Image = std::optional<QString>;
    // Carries members such as "image_width" and "is_correct" that the test does not compare; they
    // must not disturb the ones it does.
    QTest::newRow("full") << QByteArray(R"({"id":11,"text":"What does a red octagon mean?","image":"https://cdn.example/stop.png","image_width":320.5,
                                           "answers":[{"id":41,"text":"Stop"},{"id":42,"text":"Yield","is_correct":true}]})")
                          << qint64(11) << "What does a red octagon mean?" << Image("https://cdn.example/stop.png")
                          << QList<qint64>{41, 42} << QStringList{"Stop", "Yield"} << QString();
    // The defaults are id 0, empty text, no image and no answers. The next row expects the same
    // for explicit nulls.
    QTest::newRow("empty object") << QByteArray("{}") << qint64(0) << "" << Image() << QList<qint64>{} << QStringList{} << QString();
    QTest::newRow("nulls") << QByteArray(R"({"id":null,"text":null,"image":null,"answers":null})")
                           << qint64(0) << "" << Image() << QList<qint64>{} << QStringList{} << QString();
    QTest::newRow("answer with only an id") << QByteArray(R"({"answers":[{"id":3}]})")
                                            << qint64(0) << "" << Image() << QList<qint64>{3} << QStringList{""} << QString();
    // An empty image text is a value, not an absence: the optional is set and holds an empty
    // string, unlike the unset Image() of the rows above.
    QTest::newRow("empty image text kept") << QByteArray(R"({"image":""})")
                                           << qint64(0) << "" << Image(QString()) << QList<qint64>{} << QStringList{} << QString();
    QTest::newRow("id as text") << QByteArray(R"({"id":"7"})") << qint64(0) << "" << Image() << QList<qint64>{} << QStringList{}
                                << QStringLiteral(R"(Type error: "id" is a string, expected an integer)");
    // Integers are recognised by how the number was decoded, not by its value, so 7.0 is refused
    // although it is whole.
    QTest::newRow("id as 7.0") << QByteArray(R"({"id":7.0})") << qint64(0) << "" << Image() << QList<qint64>{} << QStringList{}
                               << QStringLiteral(R"(Type error: "id" is a real, expected an integer)");
    QTest::newRow("text as number") << QByteArray(R"({"text":5})") << qint64(0) << "" << Image() << QList<qint64>{} << QStringList{}
                                    << QStringLiteral(R"(Type error: "text" is an integer, expected a string)");
    QTest::newRow("image as number") << QByteArray(R"({"image":1})") << qint64(0) << "" << Image() << QList<qint64>{} << QStringList{}
                                     << QStringLiteral(R"(Type error: "image" is an integer, expected a string)");
    QTest::newRow("answers an object") << QByteArray(R"({"answers":{"id":1}})") << qint64(0) << "" << Image() << QList<qint64>{}
                                       << QStringList{} << QStringLiteral(R"(Type error: "answers" is an object, expected an array)");
    // The position in the message counts from zero: the first answer is an object, and "Yield" at
    // index 1 is the one refused. One bad answer rejects the whole question.
    QTest::newRow("answer not an object") << QByteArray(R"({"answers":[{"id":1},"Yield"]})") << qint64(0) << "" << Image()
                                          << QList<qint64>{} << QStringList{}
                                          << QStringLiteral("Type error: answer 1 is a string, expected an object");
    QTest::newRow("answer id as text") << QByteArray(R"({"answers":[{"id":"1"}]})") << qint64(0) << "" << Image()
                                       << QList<qint64>{} << QStringList{}
                                       << QStringLiteral(R"(Type error: "id" is a string, expected an integer)");
}

void ExamProviderTest::questionFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, id);
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, image);
    QFETCH(QList<qint64>, answerIds);
    QFETCH(QStringList, answerTexts);
    QFETCH(QString, failure);

    QuestionModel question;
    // Returning from the catch ends a failing row. If a row that should succeed throws, its empty
    // failure text does not match and the comparison fails.
    try {
        question = QuestionModel::fromJson(jsonOf(json).as_object());
    } catch (const JsonTypeError &e) {
        QCOMPARE(e.text(), failure);
        return;
    }
    // Reached only when nothing was thrown, so a row that names a failure has to fail here.
    QVERIFY2(failure.isEmpty(), "built a record from a member of the wrong kind");
    QCOMPARE(question.id(), id);
    QCOMPARE(question.text(), text);
    QCOMPARE(question.image(), image);
    QList<qint64> ids;
    QStringList texts;
    for (const AnswerModel &answer : question.answers()) {
        ids << answer.id();
        texts << answer.text();
    }
    QCOMPARE(ids, answerIds);
    QCOMPARE(texts, answerTexts);
}

// Evaluates expressions in a QML engine, because C++ getters alone would not show whether the
// records and the answers nested in them can be read from a view.
void ExamProviderTest::recordsReadableFromQml()
{
    const QuestionModel question = QuestionModel::fromJson(
        jsonOf(R"({"id":11,"text":"Stop?","answers":[{"id":41,"text":"Stop"},{"id":42,"text":"Yield"}]})").as_object());
    const QVariantMap scope{{"question", QVariant::fromValue(question)}};
    QCOMPARE(evaluateInQml(QStringLiteral("question.text + '|' + question.id"), scope).toString(), QStringLiteral("Stop?|11"));
    QCOMPARE(evaluateInQml(QStringLiteral("question.answers.length + ':' + question.answers[1].text + ':' + question.answers[1].id"), scope)
                 .toString(),
             QStringLiteral("2:Yield:42"));
    // An unset image appears in QML as undefined, not as null or an empty string, so views have to
    // test for that.
    QCOMPARE(evaluateInQml(QStringLiteral("question.image === undefined"), scope).toBool(), true);
}

// The number says how many requests must have reached the server before the provider is destroyed.
// With 2, the first page has been answered and the second is pending.
void ExamProviderTest::providerGoneWhileRequestRuns_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("requestsBeforeGone");
    QTest::newRow("fetchExams") << "fetchExams" << 1;
    QTest::newRow("fetchAttempts") << "fetchAttempts" << 1;
    QTest::newRow("fetchAttempts, on its second page") << "fetchAttempts" << 2;
}

void ExamProviderTest::providerGoneWhileRequestRuns()
{
    // A provider that goes away while its request runs stops quietly when the
    // answer arrives.
    QFETCH(QString, operation);
    QFETCH(int, requestsBeforeGone);
    FakeHttpServer server;
    QVERIFY(server.listen());
    // Taken from the running server, because the "next" link is a complete URL and the server's
    // address is known only after listen().
    const QByteArray next = server.url(QStringLiteral("/api/my-exam-attempts/?page=2")).toEncoded();
    // Captures by value, since the handler is called later, while requests are being served.
    server.setHandler([next, requestsBeforeGone](const RecordedRequest &request) {
        // Only the link to the second page has a "page" item. With requestsBeforeGone at 1 the
        // first page is held back 100 ms; at 2 it comes at once and the second page waits instead.
        const bool second = request.query.hasQueryItem(QStringLiteral("page"));
        ScriptedReply r = ScriptedReply::json(200, second ? QByteArray(R"({"next":null,"results":[]})")
                                                          : R"({"next":")" + next + R"(","results":[]})");
        // The answer the provider is gone for comes late.
        r.delayMs = (second ? 2 : 1) == requestsBeforeGone ? 100 : 0;
        return r;
    });
    TestApp app(server.url(QStringLiteral("/api/")), QStringLiteral("tok-1"));
    // Made by hand instead of taken from the registry, so that the test owns it and can destroy it
    // mid-request. The app must outlive it, as it uses the app's client and database.
    auto provider = std::make_unique<ExamProvider>(&app->api(), &app->localDatabase());
    // Lets the opening of the database finish first, so that it cannot add lines to the capture,
    // which must stay empty.
    QCoro::waitFor(provider->localDatabase()->whenOpened());
    LogCapture log;

    QCoro::Task<void> task = operation == QLatin1String("fetchExams") ? provider->fetchExams() : provider->fetchAttempts();
    // The request has to be on the server before the provider goes. Otherwise the reset could come
    // too early and test a different moment.
    QVERIFY(server.waitForRequests(requestsBeforeGone));
    provider.reset();
    // The task must still finish after its provider is gone; a coroutine that never resumed would
    // hang here.
    QCoro::waitFor(task);

    // No request may follow the reset. In the plain fetchAttempts row the late first page names a
    // second one, yet the count must stay at 1.
    QCOMPARE(server.requests().size(), requestsBeforeGone);
    QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join('\n')));
}

// Makes opening the database fail by blocking its folder, then shows that fetching exams does not
// depend on it.
void ExamProviderTest::localDatabaseFailureIsOnlyLogged()
{
    // A file where the data folder should be: the folder cannot be made.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(folder.startsWith(m_dataFolder->path())); // never anywhere else
    // Earlier tests may have created the folder, and a file cannot take its name while it exists.
    // Only the parent is made again afterwards.
    QVERIFY(QDir(folder).removeRecursively());
    QDir().mkpath(QFileInfo(folder).path());
    {
        // The inner scope closes the file before the fixture starts, leaving an empty file under
        // the folder's name.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    Fixture f;
    // The fixture must be built after the blocker, since it opens the database while it is set up
    // and keeps the lines logged then.
    QCOMPARE(f.databaseLog, QStringList{QStringLiteral("❌ Local database not opened: could not create the folder ") + folder});
    QVERIFY(!f.provider->localDatabase()->isUsable());

    // Everything else works on.
    f.server.enqueue(ScriptedReply::json(200, R"([{"id":1}])"));
    QCoro::waitFor(f.provider->fetchExams());
    QCOMPARE(f.provider->examCount(), 1);
    // Frees the path again. It also proves that the blocker was still a plain file, so the
    // provider did not replace it.
    QVERIFY(QFile::remove(folder));
}

// Supplies main() with the application object and event loop that the coroutines need. The include
// after it is required because a Q_OBJECT class defined in a source file needs its moc output
// compiled in the same unit.
QTEST_MAIN(ExamProviderTest)
#include "test_exam_provider.moc"
