// The state objects of the exam list and the exam detail, driven without
// their views against the fake backend.
#include "providers/exam_provider.h"
#include "screens/exams/exam_detail_screen.h"
#include "screens/exams/exam_fields.h"
#include "screens/exams/exam_list_screen.h"
#include "support/exam_fixture.h"
#include "support/provider_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// What the list shows, as one value: the four visible states.
enum class Shown { EmptyState, LoadingEmptyList, LoadingRows, Rows };

// The order of the checks matters. The empty state is asked first, so LoadingEmptyList can be
// reached only if showsEmptyState() is false while a fetch runs with no rows. With two rows and a
// fetch running, the first check fails and the count picks LoadingRows.
Shown shown(const ExamListScreenState &list)
{
    if (list.showsEmptyState())
        return Shown::EmptyState;
    if (list.isLoading())
        return list.examCount() == 0 ? Shown::LoadingEmptyList : Shown::LoadingRows;
    return Shown::Rows;
}

// Reads the titles through the model's data() and TitleRole, as a view would. A title that comes
// back as an invalid or null variant turns into an empty string here.
QStringList titles(ExamListModel *model)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->data(model->index(row), ExamListModel::TitleRole).toString();
    return out;
}

// The list wrapped in an object with "results". Other tests send a bare array, and both forms have
// to fill the list. The ids count too: aSecondPressDuringTheSlidePushesNothing expects row 0 to
// open exam 6.
const QByteArray kTwoExams = R"({"count":2,"results":[{"id":6,"title":"One-Minute Drill"},{"id":7,"title":"Full Mock Test"}]})";

} // namespace

Q_DECLARE_METATYPE(Shown)

class ExamScreensTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs initTestCase once, but init and cleanup around each test function and, for a
    // data-driven test, around each data row. No row sees the server queue, router or log of the
    // row before it.
    void initTestCase();
    void init();
    void cleanup();

    void listGoesThroughItsFourStates();
    void retryFromTheEmptyState();
    void sameListKeepsTheRows();
    // Qt Test pairs a slot with its table by name: the _data slot must be called exactly like the
    // test plus "_data", or the QFETCH calls find no columns.
    void leavingTheListWhileItLoads_data();
    void leavingTheListWhileItLoads();
    void rowsOfTheWrongKind_data();
    void rowsOfTheWrongKind();
    void listWaysOut();

    void detailShown_data();
    void detailShown();
    void detailLoadsOncePerPage();
    void detailErrorViewAndRetry_data();
    void detailErrorViewAndRetry();
    void detailTimeoutAndRefusedConnection();
    void leavingTheDetailWhileItLoads_data();
    void leavingTheDetailWhileItLoads();
    void startExamHandsOverTheSameObject();
    void aSecondPressDuringTheSlidePushesNothing();
    void detailTakesTheExactIdFromItsPage();

private:
    // Members are destroyed in reverse order, so the folder, declared before the run, outlives it.
    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
    std::unique_ptr<ExamRun> m_run;
    // These three are borrowed from m_run, which owns the objects. They are set in init() and no
    // longer valid after cleanup(). A test that replaces m_run->app leaves "app" pointing at the
    // destroyed one, so it must go through m_run from then on.
    FakeHttpServer *server = nullptr;
    TestApp *app = nullptr;
    LogCapture *log = nullptr;
};

void ExamScreensTest::initTestCase()
{
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
}

void ExamScreensTest::init()
{
    m_run = std::make_unique<ExamRun>();
    // A failure here returns before the three pointers are set. Qt Test then skips the test
    // function, so it does not run with pointers left from an earlier run.
    QVERIFY(m_run->listening);
    server = &m_run->server;
    app = m_run->app.get();
    log = m_run->log.get();
}

void ExamScreensTest::cleanup()
{
    // Ends the run here and not in the next init(): the assignment there builds the new ExamRun
    // before it destroys the old one, so two runs would exist side by side. The state objects are
    // locals of the test and are already gone at this point.
    m_run.reset();
}

// --- List -------------------------------------------------------------------

void ExamScreensTest::listGoesThroughItsFourStates()
{
    server->enqueue(jsonReply(json::parse(kTwoExams), 200, 200));
    auto list = showRoute<ExamListScreenState>(QStringLiteral("/exams"));
    // The spy is in place before initState(), so it sees every reset of the first load.
    QSignalSpy resets(list->exams(), &QAbstractItemModel::modelReset);

    // Before the first frame: nothing fetched yet, the empty state.
    QCOMPARE(shown(*list), Shown::EmptyState);
    QVERIFY(server->requests().isEmpty());

    list->initState();
    // No event loop has run since initState(), so the loading flag has to be set by the time that
    // call returns. QTRY_COMPARE below then runs the event loop until the reply is in.
    QCOMPARE(shown(*list), Shown::LoadingEmptyList);
    QTRY_COMPARE(shown(*list), Shown::Rows);
    QCOMPARE(titles(list->exams()), (QStringList{"One-Minute Drill", "Full Mock Test"}));
    QCOMPARE(resets.size(), 1); // once, at the end of the fetch
    QCOMPARE(server->lastRequest().path, QStringLiteral("/api/exams/"));

    // A second visit: the old rows show at once, under the spinner, until the
    // new fetch ends.
    server->enqueue(jsonReply(jsonOf(R"([{"id":8,"title":"Parking"}])"), 200, 200));
    // Destroys the first state before the second is built. The rows survive because they belong to
    // the shared ExamProvider and not to the screen state, so the new state shows two exams before
    // its own initState().
    list.reset();
    list = showRoute<ExamListScreenState>(QStringLiteral("/exams"));
    QCOMPARE(shown(*list), Shown::Rows);
    list->initState();
    QCOMPARE(shown(*list), Shown::LoadingRows);
    QCOMPARE(list->examCount(), 2);
    QTRY_COMPARE(shown(*list), Shown::Rows);
    QCOMPARE(titles(list->exams()), QStringList{"Parking"});

    // A body of an unexpected kind empties the list: the empty state.
    server->enqueue(ScriptedReply::json(200, "true"));
    list->retry();
    // The "Parking" row stays until the reply is in, so this is LoadingRows. The same retry() with
    // no row gives LoadingEmptyList, as in retryFromTheEmptyState.
    QCOMPARE(shown(*list), Shown::LoadingRows);
    QTRY_COMPARE(shown(*list), Shown::EmptyState);
}

void ExamScreensTest::retryFromTheEmptyState()
{
    // The backend is down: the fetch fails, nothing was there before.
    server->enqueue(ScriptedReply::json(503, R"({"detail":"down"})"));
    auto list = showRoute<ExamListScreenState>(QStringLiteral("/exams"));
    list->initState();
    // The list was in EmptyState before initState() as well. This wait means something only
    // because initState() switches to loading at once; otherwise it would succeed before the
    // failure had come in.
    QTRY_COMPARE(shown(*list), Shown::EmptyState);
    QVERIFY(log->lines.last().startsWith(QStringLiteral("⚠️ Fetch exams failed: ")));

    server->enqueue(jsonReply(jsonOf(R"([{"id":3,"title":"Signs"}])"), 200, 150));
    list->retry();
    QCOMPARE(shown(*list), Shown::LoadingEmptyList); // the spinner until the new fetch ends
    QTRY_COMPARE(shown(*list), Shown::Rows);
    QCOMPARE(titles(list->exams()), QStringList{"Signs"});
    // One request from initState() and one from retry(): the 503 reply is not followed by an
    // automatic second attempt.
    QCOMPARE(server->requests().size(), 2);
    QCOMPARE(app->context->router().location(), QStringLiteral("/exams"));
}

void ExamScreensTest::sameListKeepsTheRows()
{
    // A notification that brings the same list (the attempt history's fetch
    // shares the busy flag, a refresh that finds nothing new) keeps the rows:
    // the view keeps its scroll position.
    server->setHandler([](const RecordedRequest &request) {
        // Two different endpoints are asked here, so the reply is chosen by path and not by queue
        // order. "/api/exams/" gets the two exams; the attempts request falls through to the empty
        // array.
        if (request.path.endsWith(QLatin1String("/exams/")))
            return ScriptedReply::json(200, kTwoExams);
        return ScriptedReply::json(200, "[]");
    });
    auto list = showRoute<ExamListScreenState>(QStringLiteral("/exams"));
    list->initState();
    QTRY_COMPARE(shown(*list), Shown::Rows);
    // Both spies start after the first load, so its model reset and its notifications are not in
    // the counts below.
    QSignalSpy resets(list->exams(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(list.get(), &ExamListScreenState::contentChanged);

    ExamProvider *provider = app->context->registry().lookup<ExamProvider>();
    // Runs the event loop until the attempts fetch has finished. Without the wait, it would
    // overlap with the retry on the shared busy flag, and the number of notifications would depend
    // on timing.
    QCoro::waitFor(provider->fetchAttempts());
    list->retry();
    QTRY_VERIFY(!list->isLoading());
    // Two fetches, each with one notification as the busy flag goes up and one as it goes down,
    // make four. They show that the state was told about changes, so zero resets means that it
    // compared the lists and kept its rows.
    QTRY_COMPARE(changes.size(), 4);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(list->examCount(), 2);
}

void ExamScreensTest::leavingTheListWhileItLoads_data()
{
    QTest::addColumn<bool>("destroyState");
    QTest::newRow("replaced by the attempts page") << false;
    QTest::newRow("state destroyed") << true;
}

void ExamScreensTest::leavingTheListWhileItLoads()
{
    QFETCH(bool, destroyState);
    server->enqueue(jsonReply(json::parse(kTwoExams), 200, 250));
    auto list = showRoute<ExamListScreenState>(QStringLiteral("/exams"));
    list->initState();
    // go() replaces the page while the request is still open. In the first row the state object
    // outlives its page because the test still holds it; in the second it is destroyed as well,
    // and the end of the fetch must not touch it.
    app->context->router().go(QStringLiteral("/home"));
    if (destroyState)
        list.reset();

    // The fetch runs to its end and still updates the shared list.
    ExamProvider *provider = app->context->registry().lookup<ExamProvider>();
    // Proves that the fetch was still open when the page was left. Had it ended before, the checks
    // below would say nothing about leaving early.
    QVERIFY(provider->isLoading());
    QTRY_VERIFY(!provider->isLoading());
    QCOMPARE(provider->examCount(), 2);
    QCOMPARE(app->context->router().location(), QStringLiteral("/home"));
    // The pointer is null in the other row. Here the old state reads the shared list, so it sees
    // the two exams that came in after its page was gone.
    if (!destroyState)
        QCOMPARE(list->examCount(), 2);
}

void ExamScreensTest::rowsOfTheWrongKind_data()
{
    QTest::addColumn<QByteArray>("exam");
    QTest::addColumn<QString>("title");
    QTest::addColumn<qint64>("opens"); // the exam id pushed, or -1 for nothing
    QTest::addColumn<QString>("logged");
    QTest::newRow("plain") << QByteArray(R"({"id":6,"title":"Drill"})") << "Drill" << qint64(6) << QString();
    // A missing title, a null one and one of the wrong kind all show as an empty string, and the
    // row still opens. Only the id decides whether an exam can be opened.
    QTest::newRow("no title") << QByteArray(R"({"id":4})") << "" << qint64(4) << QString();
    QTest::newRow("title null") << QByteArray(R"({"id":4,"title":null})") << "" << qint64(4) << QString();
    QTest::newRow("title a number") << QByteArray(R"({"id":5,"title":12})") << "" << qint64(5) << QString();
    // The log line counts from one, so row 0 is "Exam 1". The id is not converted: "7" as text is
    // refused, although it could be read as a number.
    QTest::newRow("id as text") << QByteArray(R"({"id":"7","title":"Text id"})") << "Text id" << qint64(-1)
                                << R"(⚠️ Exam 1 not opened: Type error: "id" is a string, expected an integer)";
    // 7.0 is refused although its value is whole, so the parser has to keep integers and reals
    // apart. If it folded 7.0 into 7, this row would open.
    QTest::newRow("id real") << QByteArray(R"({"id":7.0,"title":"Real id"})") << "Real id" << qint64(-1)
                             << R"(⚠️ Exam 1 not opened: Type error: "id" is a real, expected an integer)";
    QTest::newRow("no id") << QByteArray(R"({"title":"No id"})") << "No id" << qint64(-1)
                           << R"(⚠️ Exam 1 not opened: Type error: "id" is missing, expected an integer)";
    // A null id is reported with the same words as an absent one.
    QTest::newRow("id null") << QByteArray(R"({"id":null})") << "" << qint64(-1)
                             << R"(⚠️ Exam 1 not opened: Type error: "id" is missing, expected an integer)";
    // An element that is no object still takes up a row, with an empty title, and the error
    // appears only when it is opened. Dropping it from the list would leave no rows and show the
    // empty state.
    QTest::newRow("not an object") << QByteArray("42") << "" << qint64(-1)
                                   << "⚠️ Exam 1 not opened: Type error: the exam is an integer, expected an object";
}

void ExamScreensTest::rowsOfTheWrongKind()
{
    QFETCH(QByteArray, exam);
    QFETCH(QString, title);
    QFETCH(qint64, opens);
    QFETCH(QString, logged);
    server->enqueue(ScriptedReply::json(200, "[" + exam + "]"));
    auto list = showRoute<ExamListScreenState>(QStringLiteral("/exams"));
    list->initState();
    QTRY_COMPARE(shown(*list), Shown::Rows);
    QCOMPARE(titles(list->exams()), QStringList{title});
    // Drops whatever the load logged, so the exact comparison below covers openExam() alone.
    log->lines.clear();

    list->openExam(0);

    Router &router = app->context->router();
    if (opens >= 0) {
        // The list page plus the pushed one. A page pushed by name has that name as its location,
        // whereas a route has its path.
        QCOMPARE(router.depth(), 2);
        QCOMPARE(router.location(), QStringLiteral("ExamDetailScreen"));
        QCOMPARE(router.stack().last().arguments.value(QStringLiteral("examId")).toLongLong(), opens);
        QVERIFY(log->lines.isEmpty());
    } else {
        QCOMPARE(router.depth(), 1);
        QCOMPARE(router.location(), QStringLiteral("/exams"));
        QCOMPARE(log->lines, QStringList{logged});
    }
    // A row that does not exist opens nothing either.
    list->openExam(5);
    // The list has one row, so index 5 is out of range and the depth stays as the first call left
    // it: 2 after a push, 1 after a refusal.
    QCOMPARE(router.depth(), opens >= 0 ? 2 : 1);
}

void ExamScreensTest::listWaysOut()
{
    Router &router = app->context->router();
    router.go(QStringLiteral("/home"));
    router.pushRoute(QStringLiteral("/exams"));
    // Built directly, after the two router calls, so that its page has "/home" beneath it. The
    // depth is 2 here, and viewAttempts() makes it 3.
    ExamListScreenState list;

    // "View My Attempts" goes on top; the list stays beneath.
    list.viewAttempts();
    QCOMPARE(router.location(), QStringLiteral("/attempts"));
    QCOMPARE(router.depth(), 3);
    QCOMPARE(router.stack().at(1).path, QStringLiteral("/exams"));
    router.pop();

    // Back always leads home, replacing whatever was beneath.
    list.goHome();
    QCOMPARE(router.location(), QStringLiteral("/home"));
    QCOMPARE(router.depth(), 1);
    QVERIFY(server->requests().isEmpty()); // nothing fetched without initState
}

// --- Detail -----------------------------------------------------------------

void ExamScreensTest::detailShown_data()
{
    QTest::addColumn<QByteArray>("detail");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("duration");
    QTest::newRow("whole minutes") << QByteArray(R"({"id":9,"title":"Road Signs","description":"Signs and markings.","duration_minutes":20})")
                                   << "Road Signs" << "Signs and markings." << "Duration: 20 minutes";
    QTest::newRow("half minutes") << QByteArray(R"({"id":9,"title":"Quick","duration_minutes":7.5})")
                                  << "Quick" << "" << "Duration: 7.5 minutes";
    // The number is printed in the kind it came in: 20 gives "20", 20.0 gives "20.0". Converting
    // the duration to a double on the way would lose that difference.
    QTest::newRow("real whole minutes") << QByteArray(R"({"id":9,"title":"Quick","duration_minutes":20.0})")
                                        << "Quick" << "" << "Duration: 20.0 minutes";
    // Absent and null fields get the same defaults: "Exam" for the title, an empty description and
    // 8 minutes.
    QTest::newRow("no title, no duration") << QByteArray(R"({"id":9,"description":"About"})")
                                           << "Exam" << "About" << "Duration: 8 minutes";
    QTest::newRow("nulls") << QByteArray(R"({"id":9,"title":null,"description":null,"duration_minutes":null})")
                           << "Exam" << "" << "Duration: 8 minutes";
    QTest::newRow("as text") << QByteArray(R"({"id":9,"title":"From text","duration_minutes":15})")
                             << "From text" << "" << "Duration: 15 minutes";
}

void ExamScreensTest::detailShown()
{
    QFETCH(QByteArray, detail);
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, duration);
    // The choice hangs on the row's tag, so renaming the row "as text" in the table would silently
    // send it as JSON too. That row shows that a JSON body is still read when the reply is
    // declared as text.
    if (QLatin1String(QTest::currentDataTag()) == QLatin1String("as text"))
        server->enqueue(ScriptedReply::text(200, detail));
    else
        server->enqueue(ScriptedReply::json(200, detail));
    auto screen = showPushed<ExamDetailScreenState>(QStringLiteral("ExamDetailScreen"));
    // The id has to be set before initState(), which starts the request: 9 ends up in the path
    // "/api/exams/9/".
    screen->setExamId(9);
    QSignalSpy changes(screen.get(), &ExamDetailScreenState::stateChanged);

    // The state reports loading from the start, before any request. That is why initState() has no
    // change to announce and the single stateChanged below belongs to the result.
    QVERIFY(screen->loading());
    screen->initState();
    QTRY_VERIFY(!screen->loading());

    QCOMPARE(changes.size(), 1); // stored and shown in one change
    QVERIFY(!screen->failed());
    QCOMPARE(screen->title(), title);
    QCOMPARE(screen->description(), description);
    QCOMPARE(screen->durationText(), duration);
    // The stored exam equals the reply as sent. The defaults for title and duration are made up
    // when the texts are asked for and are not written into the object, which startExam() later
    // hands on.
    QCOMPARE(JsonValue(*screen->exam()), json::parse(detail));
    QCOMPARE(server->lastRequest().path, QStringLiteral("/api/exams/9/"));
    QVERIFY2(log->lines.isEmpty(), qPrintable(log->lines.join(QLatin1Char(10))));
}

void ExamScreensTest::detailLoadsOncePerPage()
{
    server->enqueue(ScriptedReply::json(200, R"({"id":9,"title":"Once"})"));
    auto screen = showPushed<ExamDetailScreenState>(QStringLiteral("ExamDetailScreen"));
    screen->setExamId(9);
    screen->initState();
    screen->initState();
    screen->retry(); // only from the error view
    QTRY_VERIFY(!screen->loading());
    // Gives a surplus second request time to reach the server before the requests are counted.
    // Ending the load alone would not show that none was under way.
    QTest::qWait(50);
    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(screen->title(), QStringLiteral("Once"));
}

void ExamScreensTest::detailErrorViewAndRetry_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType"); // empty: JSON
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    const QString unreadable = QStringLiteral("This exam's details could not be read. Please try again later.");
    QTest::newRow("not found") << 404 << QByteArray() << QByteArray(R"({"detail":"Not found."})")
                               << "This exam could not be found. It may have been removed.";
    QTest::newRow("signed out") << 401 << QByteArray() << QByteArray(R"({"detail":"Invalid token."})")
                                << "You are not allowed to open this exam. Please sign in again.";
    QTest::newRow("server error") << 500 << QByteArray() << QByteArray("{}") << "Server error. Please try again later.";
    // A reply with status 200 can fail as well: a body that is no JSON object ends in the same
    // error view as an HTTP error, with its own message.
    QTest::newRow("array") << 200 << QByteArray() << QByteArray("[1]") << unreadable;
    QTest::newRow("no body") << 200 << QByteArray() << QByteArray() << unreadable;
    QTest::newRow("text not JSON") << 200 << QByteArray("text/html") << QByteArray("<p>maintenance</p>") << unreadable;
    // The detail is stricter than the list. A numeric title fails the whole page here, while a
    // list row just shows it blank. A null title is accepted in both places.
    QTest::newRow("title a number") << 200 << QByteArray() << QByteArray(R"({"id":9,"title":3})") << unreadable;
    QTest::newRow("description an object") << 200 << QByteArray() << QByteArray(R"({"id":9,"description":{"en":"x"}})")
                                           << unreadable;
}

void ExamScreensTest::detailErrorViewAndRetry()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    server->enqueue(contentType.isEmpty() ? ScriptedReply::json(status, body) : ScriptedReply::text(status, body, contentType));
    auto screen = showPushed<ExamDetailScreenState>(QStringLiteral("ExamDetailScreen"));
    screen->setExamId(9);
    screen->initState();
    QTRY_VERIFY(!screen->loading());

    QVERIFY(screen->failed());
    QCOMPARE(screen->errorMessage(), message);
    QVERIFY(!screen->exam());
    // Exactly one line for each failure, carrying the exam id.
    QCOMPARE(log->lines.size(), 1);
    QVERIFY2(log->lines[0].startsWith(QStringLiteral("⚠️ Exam detail 9 not loaded: ")), qPrintable(log->lines[0]));
    // Nothing to start from the error view.
    screen->startExam();
    QCOMPARE(app->context->router().location(), QStringLiteral("ExamDetailScreen"));

    // "Retry" loads again, through the loading view.
    server->enqueue(ScriptedReply::json(200, R"({"id":9,"title":"Back again","duration_minutes":12})"));
    screen->retry();
    // retry() goes back to loading and clears the error before it returns, so the error view and
    // the spinner do not show together. The reply is queued first, so it is ready when the request
    // arrives.
    QVERIFY(screen->loading());
    QVERIFY(!screen->failed());
    QTRY_VERIFY(!screen->loading());
    QVERIFY(!screen->failed());
    QCOMPARE(screen->title(), QStringLiteral("Back again"));
    QCOMPARE(screen->durationText(), QStringLiteral("Duration: 12 minutes"));
    QCOMPARE(server->requests().size(), 2);
}

void ExamScreensTest::detailTimeoutAndRefusedConnection()
{
    // Nothing listens: the connection is refused.
    m_run->app.reset();
    m_run->app = std::make_unique<TestApp>(QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(closedPort())), QStringLiteral("tok"));
    auto refused = showPushed<ExamDetailScreenState>(QStringLiteral("ExamDetailScreen"));
    refused->initState();
    // Allows ten seconds, since the default of the QTRY macros is five. The id is left unset
    // because the request gets no answer whatever it is.
    QTRY_VERIFY_WITH_TIMEOUT(!refused->loading(), 10000);
    QCOMPARE(refused->errorMessage(), QStringLiteral("Unable to connect to server. Please check your internet connection."));
    // The state has to go before the app it works with, which is replaced next.
    refused.reset();

    // The backend never answers within the receive time-out.
    m_run->app.reset();
    ApiTimeouts timeouts;
    // Only the receive time-out is shortened; the others keep their defaults. The five seconds
    // allowed below leave plenty of room for these 200 ms.
    timeouts.receive = Milliseconds(200);
    m_run->app = std::make_unique<TestApp>(server->url(QStringLiteral("/api/")), QStringLiteral("tok"), timeouts);
    server->enqueue(ScriptedReply::silent());
    auto silent = showPushed<ExamDetailScreenState>(QStringLiteral("ExamDetailScreen"));
    silent->initState();
    QTRY_VERIFY_WITH_TIMEOUT(!silent->loading(), 5000);
    QCOMPARE(silent->errorMessage(), QStringLiteral("Connection timeout. Please check your internet connection and try again."));
}

void ExamScreensTest::leavingTheDetailWhileItLoads_data()
{
    QTest::addColumn<bool>("destroyState");
    QTest::addColumn<int>("status");
    QTest::newRow("popped, detail arrives") << false << 200;
    QTest::newRow("popped, request fails") << false << 500;
    QTest::newRow("destroyed, detail arrives") << true << 200;
    QTest::newRow("destroyed, request fails") << true << 500;
}

void ExamScreensTest::leavingTheDetailWhileItLoads()
{
    QFETCH(bool, destroyState);
    QFETCH(int, status);
    server->enqueue(jsonReply(jsonOf(R"({"id":9,"title":"Late"})"), status, 250));
    Router &router = app->context->router();
    // Puts a page beneath the detail, so that goBack() has somewhere to return to.
    router.go(QStringLiteral("/exams"));
    auto screen = showPushed<ExamDetailScreenState>(QStringLiteral("ExamDetailScreen"));
    screen->setExamId(9);
    screen->initState();
    // Starts after initState(), so any change counted would come from the late reply.
    QSignalSpy changes(screen.get(), &ExamDetailScreenState::stateChanged);
    screen->goBack(); // the loading view's back control
    QCOMPARE(router.location(), QStringLiteral("/exams"));
    if (destroyState)
        screen.reset();

    QVERIFY(server->waitForRequests(1));
    // The test expects that nothing happens, so there is no signal to wait for. Waiting until the
    // request has reached the server first means that this time is spent on the reply and not on
    // the connection.
    QTest::qWait(500); // the request runs to its end
    QCOMPARE(router.location(), QStringLiteral("/exams"));
    QVERIFY(log->lines.isEmpty());
    // A popped page ignores its result altogether: it stays in loading, keeps no exam and emits
    // nothing. With status 500 it does not log the failure either.
    if (!destroyState) {
        QCOMPARE(changes.size(), 0);
        QVERIFY(screen->loading());
        QVERIFY(!screen->exam());
    }
}

void ExamScreensTest::startExamHandsOverTheSameObject()
{
    const JsonObject detail = examDetail(3, JsonValue(7.5));
    server->enqueue(jsonReply(detail));
    Router &router = app->context->router();
    router.go(QStringLiteral("/exams"));
    auto screen = showPushed<ExamDetailScreenState>(QStringLiteral("ExamDetailScreen"));
    screen->setExamId(6);
    screen->initState();
    QTRY_VERIFY(!screen->loading());

    // The second round shows that the detail can start the exam again after the user comes back,
    // from the object it already holds.
    for (int visit = 0; visit < 2; ++visit) {
        screen->startExam();
        QCOMPARE(router.location(), QStringLiteral("TakeExamScreen"));
        const QVariant handed = router.stack().last().arguments.value(QStringLiteral("exam"));
        // The exam travels as a JsonObject inside the variant. A conversion to a plain variant map
        // could blur the kinds of numbers that the next check compares.
        QVERIFY(handed.canConvert<JsonObject>());
        QCOMPARE(JsonValue(handed.value<JsonObject>()), JsonValue(detail)); // 7.5 stays a real, as it came
        router.pop(); // leave the exam
        QCOMPARE(router.location(), QStringLiteral("ExamDetailScreen"));
    }
    QCOMPARE(server->requests().size(), 1); // not fetched again
}

void ExamScreensTest::aSecondPressDuringTheSlidePushesNothing()
{
    // A key pressed twice while a page slides in: the first press pushed it,
    // so this page is covered and the second does nothing.
    server->enqueue(ScriptedReply::json(200, kTwoExams));
    Router &router = app->context->router();
    auto list = showRoute<ExamListScreenState>(QStringLiteral("/exams"));
    list->initState();
    QTRY_COMPARE(shown(*list), Shown::Rows);

    list->openExam(0);
    list->openExam(1);
    list->viewAttempts();
    QCOMPARE(router.depth(), 2);
    // Still exam 6 from the first press. Had openExam(1) gone through, the top page would carry id
    // 7 and the depth would be 3.
    QCOMPARE(router.stack().last().arguments.value(QStringLiteral("examId")).toLongLong(), 6);

    // Popping uncovers the list, and its buttons work again. The block depends on whether the page
    // is on top right now, not on a flag set once by the first press.
    router.pop();
    list->viewAttempts();
    list->viewAttempts();
    list->openExam(0);
    QCOMPARE(router.depth(), 2);
    QCOMPARE(router.location(), QStringLiteral("/attempts"));

    router.pop();
    list->openExam(1);
    server->enqueue(jsonReply(examDetail(1, JsonValue(1), 7)));
    // Built directly because openExam(1) has already pushed its page; showPushed() would add
    // another and spoil the depth. The list, the detail and one exam page make the 3 below.
    auto detail = std::make_unique<ExamDetailScreenState>();
    detail->initState();
    QTRY_VERIFY(!detail->loading());
    detail->startExam();
    detail->startExam();
    QCOMPARE(router.depth(), 3);
    QCOMPARE(router.location(), QStringLiteral("TakeExamScreen"));
}

void ExamScreensTest::detailTakesTheExactIdFromItsPage()
{
    // Past 2^53 a QML number cannot tell neighbouring ids apart; the detail
    // reads its id as a 64-bit integer from its page's arguments.
    for (const qint64 id : {(qint64(1) << 53) + 1, std::numeric_limits<qint64>::max()}) {
        server->enqueue(jsonReply(examDetail(1, JsonValue(1), id)));
        app->context->router().go(QStringLiteral("/exams"));
        auto detail = showPushed<ExamDetailScreenState>(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), id}});
        // No setExamId() here: the id is there before initState(), taken from the page's
        // arguments. The path check below then shows that each digit also survives into the
        // request.
        QCOMPARE(detail->examId(), id);
        detail->initState();
        QTRY_VERIFY(!detail->loading());
        QCOMPARE(server->lastRequest().path, QStringLiteral("/api/exams/%1/").arg(id));
    }
}

// Creates a QCoreApplication, so the tests need no display but still have the event loop that the
// network replies and the QTRY macros depend on. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ExamScreensTest)
#include "test_exam_screens.moc"
