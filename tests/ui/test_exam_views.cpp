// The exam list, the exam detail and the timed exam, in the real window
// offscreen over the fake backend: tapping the real rows and buttons, the
// keyboard alone through a whole exam, the pictures, the dialogs, the routes.
//
// With QORVAN_SHOTS_DIR set, the window is also saved as PNG at the main
// moments (run under Xvfb with QT_QPA_PLATFORM=xcb for the real look).
#include "providers/exam_journal.h"
#include "screens/exams/review_sheet.h"
#include "screens/exams/take_exam_screen.h"
#include "services/image_network.h"
#include "support/app_window.h"
#include "support/exam_fixture.h"
#include "support/fake_http_server.h"
#include "support/provider_fixture.h"
#include "support/test_helpers.h"

#include <QAccessibleActionInterface>
#include <QDirIterator>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QtTest>

// Drives the exam screens in a real application window against an in-process HTTP server, then
// checks both what the window shows and what the server received. A test sets the canned replies
// on the shared backend, opens its own window on that backend's address, and acts through taps,
// keys or the page's state object. Requests, animations and dialogs finish later, so steps wait
// for a condition before checking it. The backend and log are rebuilt around each test, so request
// counts start from zero. The macro links in the statically built QML plugin that holds the
// screens.
Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {

using Node = AccessibleNode;

// The demo course as far as these views need it: two exams; exam 6 of three
// questions, the first with a picture, the second with a picture that is not
// there, the third with an empty "image".
struct Backend
{
    // The handler set in the constructor reads the fields below on each request, so a test can
    // change a reply, status or delay halfway through and the next request gets it.
    FakeHttpServer server;
    // The score is canned and is not worked out from the submitted answers. The percentage is a
    // string here, while other tests send a number, so both forms pass through the result dialog.
    QByteArray result = R"({"id":40,"score":4,"total_questions":5,"percentage":"80.00","passed":true})";
    int resultStatus = 201;
    int resultDelayMs = 0;
    int detailStatus = 200;
    int detailDelayMs = 0;
    // The paged form of the list, with the rows under "results". Other tests send a bare array, so
    // the list screen is exercised with both shapes.
    QByteArray examList = R"({"count":2,"next":null,"previous":null,"results":[{"id":6,"title":"One-Minute Drill"},{"id":7,"title":"Full Mock Test"}]})";
    int listDelayMs = 0;

    Backend()
    {
        // A constructor cannot report failure to the test, so the run is aborted here instead of
        // letting later waits time out for no visible reason.
        if (!server.listen())
            qFatal("fake server did not listen");
        // The lambda holds this object's address, so the backend must stay where it was built. The
        // fixture keeps it behind a unique_ptr.
        server.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    QUrl baseUrl() const { return server.url(QStringLiteral("/api/")); }

    // Built anew for each request because the picture addresses must be absolute and contain the
    // running server's own address.
    JsonObject detail() const
    {
        JsonObject exam = examDetail(3);
        // A reference into the exam, not a copy, so the edits below land in the object that is
        // returned.
        JsonArray &questions = exam["questions"].as_array();
        questions[0].as_object()["text"] = "What does this sign mean?";
        questions[0].as_object()["image"] = json::fromText(server.url(QStringLiteral("/media/questions/stop.png")).toString());
        questions[1].as_object()["image"] = json::fromText(server.url(QStringLiteral("/media/questions/missing.png")).toString());
        questions[2].as_object()["image"] = "";
        return exam;
    }

    // Paths are matched exactly and whatever is not listed gets a 404. That default is what makes
    // missing.png fail for the second question, and it also answers a submission path asked with
    // anything but POST.
    ScriptedReply answer(const RecordedRequest &request)
    {
        if (request.path == QLatin1String("/api/exams/"))
            return delayed(ScriptedReply::json(200, examList), listDelayMs);
        if (request.path == QLatin1String("/api/exams/6/"))
            return delayed(jsonReply(detail(), detailStatus), detailDelayMs);
        if (request.path == QLatin1String("/api/my-exam-attempts/") && request.method == "POST")
            return delayed(ScriptedReply::json(resultStatus, result), resultDelayMs);
        if (request.path == QLatin1String("/media/questions/stop.png")) {
            ScriptedReply picture = ScriptedReply::text(200, pngPicture(), "image/png");
            // An hour of permitted caching lets the image go to the disk cache, which the first
            // test then looks for.
            picture.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
            return picture;
        }
        return ScriptedReply::json(404, R"({"detail":"Not found."})");
    }

    // Takes the reply by value, so the delay is set on this copy alone. Zero leaves the reply
    // undelayed.
    static ScriptedReply delayed(ScriptedReply reply, int ms)
    {
        reply.delayMs = ms;
        return reply;
    }

    // The submissions (a load of the history follows one that reached the backend).
    QList<RecordedRequest> postsTo(const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : requestsTo(path)) {
            if (request.method == "POST")
                found << request;
        }
        return found;
    }

    // Filters by path alone, whatever the method. The result is a copy, so it does not grow when
    // later requests arrive; call again to see those.
    QList<RecordedRequest> requestsTo(const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : server.requests()) {
            if (request.path == path)
                found << request;
        }
        return found;
    }
};

// A null item gives "<missing>", so a failed comparison prints something readable instead of
// crashing. An item without a text property gives an empty string.
QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// Presses Tab until `name` has the keyboard, as a learner without a mouse would.
bool tabTo(AppWindow &view, const QString &name)
{
    // Focus is checked before each press, so an item that already has it costs no Tab. The bound
    // stops an endless loop when the item is not in the tab chain; focus reached by the 19th press
    // is the last that counts.
    for (int i = 0; i < 20; ++i) {
        // Looked up again on each round, because the item may not exist yet or may be replaced
        // while keys are handled.
        QQuickItem *target = view.visibleItem(name);
        if (target && target->hasActiveFocus())
            return true;
        QTest::keyClick(view.window, Qt::Key_Tab);
    }
    return false;
}

// What the result dialog shows: title, icon, score line, percentage line and
// the percentage's colour.
QStringList resultShown(QObject *dialog)
{
    auto *content = dialog->property("contentItem").value<QQuickItem *>();
    QQuickItem *percentage = findItem(content, QStringLiteral("resultPercentage"));
    return {dialog->property("title").toString(), dialog->property("iconName").toString(),
            textOf(findItem(content, QStringLiteral("resultScore"))), textOf(percentage),
            percentage ? percentage->property("color").value<QColor>().name(QColor::HexRgb).toUpper() : QString()};
}

// Finds the state object among the page's children. It is null while the page is not visible, so
// callers check it before use. The pointer belongs to the page and must not outlive it.
TakeExamScreenState *examState(AppWindow &view)
{
    QQuickItem *page = view.visibleItem(QStringLiteral("takeExamScreen"));
    return page ? page->findChild<TakeExamScreenState *>() : nullptr;
}

} // namespace

class ExamViewsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listToDetailToExamToResult();
    void keyboardAloneThroughAWholeExam();
    void emptyStateRetryAndAttempts();
    void detailErrorViewRetryAndBack();
    void failureDialogAndFrozenCountdown();
    void notPassedResult();
    void answersAreNamedForAssistiveTechnology();
    void onePostWhateverIsPressed();
    void idsStayExactThroughTheViews_data();
    void idsStayExactThroughTheViews();
    void resumeAnUnfinishedExam();
    void reviewSheetOpensOnTheWayFromTheDetail_data();
    void reviewSheetOpensOnTheWayFromTheDetail();

    // Last: what the functions above showed never mapped the shader effects.
    void shaderEffectsNeverMapped();
private:
    // The list on screen with its rows, the way a learner arrives there.
    bool openList(AppWindow &view);
    // From the list through the detail to the exam page, by taps.
    bool openExamPage(AppWindow &view);

    // Made once and kept for the whole run, unlike the two members below, which are replaced for
    // each test.
    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<LogCapture> log;
};

void ExamViewsTest::initTestCase()
{
    // The style has to be chosen before any QML using Qt Quick Controls is loaded, so it is set
    // here, ahead of the first window.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
}

void ExamViewsTest::init()
{
    // Without this a file left by an earlier test would satisfy the check that the picture reached
    // the disk cache.
    QDir(imageCacheFolder()).removeRecursively();
    backend = std::make_unique<Backend>();
    log = std::make_unique<LogCapture>();
}

void ExamViewsTest::cleanup()
{
    // Released in the reverse of the order in init(), so the log capture still covers nothing but
    // the time the backend exists.
    log.reset();
    backend.reset();
}

// Waits for the second row, so it needs a backend list of at least two exams. Tests with a shorter
// list open "/exams" directly instead.
bool ExamViewsTest::openList(AppWindow &view)
{
    if (!view.open(QStringLiteral("/home")))
        return false;
    // "Practice Tests", once the hub has laid out its cards.
    const QString card = QStringLiteral("featureCard:/exams");
    // An item can be visible before it has a size, and a tap needs a real area to hit, so the
    // width is checked as well.
    if (!QTest::qWaitFor([&] { return view.visibleItem(card) && view.visibleItem(card)->width() > 0; }, 3000))
        return false;
    QTest::qWait(50);
    view.tap(card);
    const bool rows = QTest::qWaitFor([&view] { return view.visibleItem(QStringLiteral("examRow:1")) != nullptr; }, 5000);
    if (!rows)
        qWarning("no rows on %s", qPrintable(view.location()));
    return rows && view.settled();
}

// The review sheet the way a learner reaches it: the list, the detail,
// "Start Exam", then "Review" at the end of the chips, by a tap or by a
// double click (whose second press comes while the sheet slides up).
void ExamViewsTest::reviewSheetOpensOnTheWayFromTheDetail_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("tap") << false;
    QTest::newRow("double-click") << true;
}

void ExamViewsTest::reviewSheetOpensOnTheWayFromTheDetail()
{
    QFETCH(bool, doubleClick);
    AppWindow view(backend->baseUrl(), QStringLiteral("tok-9"));
    QVERIFY(openExamPage(view));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("answerChoice:0")));
    QObject *sheet = view.find(QStringLiteral("reviewSheet"));
    QVERIFY(sheet);
    auto *review = sheet->property("sheetState").value<ReviewSheetState *>();
    QVERIFY(review);

    QQuickItem *reviewButton = view.visibleItem(QStringLiteral("reviewButton"));
    QVERIFY(reviewButton);
    if (doubleClick)
        QTest::mouseDClick(view.window, Qt::LeftButton, {}, view.centreOf(reviewButton));
    else
        view.click(reviewButton);
    // Slid up, or closed again on the way.
    QVERIFY(QTest::qWaitFor([&] { return AppWindow::isOpen(sheet) || !sheet->property("visible").toBool(); }, 3000));
    QVERIFY(AppWindow::isOpen(sheet));
    QVERIFY(review->isOpen());
    // Still there a few frames on, with the keyboard.
    for (int i = 0; i < 3; ++i)
        QVERIFY(view.drawn());
    QVERIFY(AppWindow::isOpen(sheet));
    auto *content = sheet->property("contentItem").value<QQuickItem *>();
    QVERIFY(content);
    QQuickItem *sheetItem = content->parentItem();
    QQuickItem *focused = view.window->activeFocusItem();
    QVERIFY(focused);
    QVERIFY2(focused == sheetItem || sheetItem->isAncestorOf(focused), qPrintable(describeItem(focused)));

    // Once up, a tap on the dimmed exam above it still closes it.
    QTest::mouseClick(view.window, Qt::LeftButton, {}, QPoint(view.window->width() / 2, 10));
    QTRY_VERIFY(!sheet->property("visible").toBool());
    QVERIFY(!review->isOpen());
}

// Leaves the window on the first question of exam 6. The result of the tap on the start button is
// not looked at, because the wait for the new location fails if the tap did nothing.
bool ExamViewsTest::openExamPage(AppWindow &view)
{
    if (!openList(view) || !view.tap(QStringLiteral("examRow:0")))
        return false;
    if (!QTest::qWaitFor([&view] { return view.visibleItem(QStringLiteral("startExamButton")) != nullptr; }, 5000))
        return false;
    view.settled();
    view.tap(QStringLiteral("startExamButton"));
    return QTest::qWaitFor([&view] { return view.location() == QLatin1String("TakeExamScreen"); }, 2000) && view.settled();
}

void ExamViewsTest::listToDetailToExamToResult()
{
    AppWindow view(backend->baseUrl(), QStringLiteral("tok-9"));
    QVERIFY(openList(view));
    QCOMPARE(view.location(), QStringLiteral("/exams"));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("navigationTitle"))), QStringLiteral("Exams"));
    QVERIFY(!view.visibleItem(QStringLiteral("examsLoading")));
    QVERIFY(!view.visibleItem(QStringLiteral("examsEmptyState")));
    QVERIFY(view.visibleItem(QStringLiteral("viewAttemptsButton")));
    view.shoot(QStringLiteral("exams-1-list"));

    // A row: the detail, pushed over the list.
    QVERIFY(view.tap(QStringLiteral("examRow:0")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("startExamButton")));
    QVERIFY(view.settled());
    QCOMPARE(view.router().depth(), 2);
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("navigationTitle"))), QStringLiteral("One-Minute Drill"));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examDescription"))), QStringLiteral("Five quick questions against the clock."));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examDuration"))), QStringLiteral("Duration: 1 minutes"));
    view.shoot(QStringLiteral("exams-2-detail"));

    // "Start Exam": the first question with its picture.
    QVERIFY(view.tap(QStringLiteral("startExamButton")));
    QTRY_COMPARE(view.location(), QStringLiteral("TakeExamScreen"));
    QVERIFY(view.settled());
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examTime"))), QStringLiteral("Time: 1:00"));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 1/3"));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("questionText"))), QStringLiteral("What does this sign mean?"));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("questionImage")));
    QQuickItem *picture = view.visibleItem(QStringLiteral("questionImage"));
    QVERIFY(qAbs(picture->height() - picture->width() * 180.0 / 320.0) < 1.0); // across the width, in proportion
    QVERIFY(!view.visibleItem(QStringLiteral("questionImagePlaceholder")));
    // A plain picture request: the session token never goes with it.
    const QList<RecordedRequest> pictures = backend->requestsTo(QStringLiteral("/media/questions/stop.png"));
    QCOMPARE(pictures.size(), 1);
    QVERIFY(!pictures[0].hasHeader("Authorization"));
    QCOMPARE(backend->requestsTo(QStringLiteral("/api/exams/6/")).at(0).header("Authorization"), QByteArray("Token tok-9"));
    // ... and it went through the disk cache.
    QTRY_VERIFY(QDirIterator(imageCacheFolder(), QDir::Files, QDirIterator::Subdirectories).hasNext());
    QVERIFY(!view.visibleItem(QStringLiteral("previousButton"))->isEnabled());
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("rightButton"))), QStringLiteral("Next"));
    view.click(view.visibleItem(QStringLiteral("answerChoice:1")));
    QVERIFY(view.visibleItem(QStringLiteral("answerChoice:1"))->property("picked").toBool());
    view.shoot(QStringLiteral("exams-3-question-picture"));

    // The second question's picture is not there: the grey placeholder.
    QVERIFY(view.tap(QStringLiteral("rightButton")));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 2/3"));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("questionImagePlaceholder")));
    QVERIFY(!view.visibleItem(QStringLiteral("questionImage")));
    QVERIFY(!view.visibleItem(QStringLiteral("answerChoice:1"))->property("picked").toBool());
    view.shoot(QStringLiteral("exams-4-question-placeholder"));

    // An empty "image": neither picture nor placeholder nor spinner.
    QVERIFY(view.tap(QStringLiteral("rightButton")));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 3/3"));
    QVERIFY(!view.visibleItem(QStringLiteral("questionPicture")));
    QVERIFY(!view.visibleItem(QStringLiteral("questionImagePlaceholder")));
    QVERIFY(!view.visibleItem(QStringLiteral("questionImageLoading")));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("rightButton"))), QStringLiteral("Submit"));
    view.click(view.visibleItem(QStringLiteral("answerChoice:2")));

    // "Submit": the progress dialog, then (after the wait) the result.
    QVERIFY(view.tap(QStringLiteral("rightButton")));
    QObject *progress = view.find(QStringLiteral("progressDialog"));
    QVERIFY(AppWindow::isOpen(progress) || progress->property("visible").toBool());
    QObject *result = view.find(QStringLiteral("resultDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(AppWindow::isOpen(result), 5000);
    QTRY_VERIFY(!progress->property("visible").toBool());
    QCOMPARE(resultShown(result), (QStringList{"Passed!", "check_circle", "Score: 4", "80.00%", "#34C759"}));
    view.shoot(QStringLiteral("exams-5-result-passed"));
    const QList<RecordedRequest> posts = backend->postsTo(QStringLiteral("/api/my-exam-attempts/"));
    QCOMPARE(posts.size(), 1);
    QCOMPARE(json::parse(posts[0].body).as_object().at("answers"),
             jsonOf(R"([{"question_id":101,"selected_answer_id":1012},{"question_id":103,"selected_answer_id":1033}])"));
    // The history is loaded again after it, for the exam rows and the chart.
    QTRY_COMPARE(backend->requestsTo(QStringLiteral("/api/my-exam-attempts/")).size(), 2);
    QCOMPARE(backend->requestsTo(QStringLiteral("/api/my-exam-attempts/")).at(1).method, QByteArray("GET"));

    // "OK": the exam list, alone on the stack, fetched afresh.
    view.click(AppWindow::dialogAction(result, QStringLiteral("OK")));
    QTRY_COMPARE(view.location(), QStringLiteral("/exams"));
    QCOMPARE(view.router().depth(), 1);
    QVERIFY(view.settled());
    QTRY_VERIFY(view.visibleItem(QStringLiteral("examRow:0")));
    QTRY_COMPARE(backend->requestsTo(QStringLiteral("/api/exams/")).size(), 2);
}

void ExamViewsTest::keyboardAloneThroughAWholeExam()
{
    AppWindow view(backend->baseUrl(), QStringLiteral("tok-9"));
    QVERIFY(openList(view));
    QVERIFY(tabTo(view, QStringLiteral("examRow:0")));
    QTest::keyClick(view.window, Qt::Key_Return);
    QTRY_VERIFY(view.visibleItem(QStringLiteral("startExamButton")));
    QVERIFY(view.settled());
    QVERIFY(tabTo(view, QStringLiteral("startExamButton")));
    QTest::keyClick(view.window, Qt::Key_Return);
    QTRY_COMPARE(view.location(), QStringLiteral("TakeExamScreen"));
    QVERIFY(view.settled());
    TakeExamScreenState *exam = examState(view);
    QVERIFY(exam);
    QTRY_VERIFY(view.visibleItem(QStringLiteral("takeExamScreen"))->hasActiveFocus());

    QTest::keyClick(view.window, Qt::Key_3); // the third answer
    QVERIFY(view.visibleItem(QStringLiteral("answerChoice:2"))->property("picked").toBool());
    QTest::keyClick(view.window, Qt::Key_Right);
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 2/3"));
    QTest::keyClick(view.window, Qt::Key_1);
    QTest::keyClick(view.window, Qt::Key_Left);
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 1/3"));
    QTest::keyClick(view.window, Qt::Key_2); // changes the first answer; it keeps its place
    QTest::keyClick(view.window, Qt::Key_Return); // "Next"
    QTest::keyClick(view.window, Qt::Key_Enter); // "Next"
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 3/3"));
    QTest::keyClick(view.window, Qt::Key_Right); // nothing after the last
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 3/3"));
    QVERIFY(backend->postsTo(QStringLiteral("/api/my-exam-attempts/")).isEmpty());

    QTest::keyClick(view.window, Qt::Key_Return); // "Submit"
    QVERIFY(exam->dialogOpen());
    QTest::keyClick(view.window, Qt::Key_Return); // the modal progress dialog takes it: no second submission
    QObject *result = view.find(QStringLiteral("resultDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(AppWindow::isOpen(result), 5000);
    QTest::keyClick(view.window, Qt::Key_1); // no shortcut behind a dialog
    QCOMPARE(backend->postsTo(QStringLiteral("/api/my-exam-attempts/")).size(), 1);
    QCOMPARE(json::parse(backend->postsTo(QStringLiteral("/api/my-exam-attempts/")).at(0).body).as_object().at("answers"),
             jsonOf(R"([{"question_id":101,"selected_answer_id":1012},{"question_id":102,"selected_answer_id":1021}])"));

    // Return answers the result dialog: "OK", the exam list.
    QTRY_VERIFY(AppWindow::dialogAction(result, QStringLiteral("OK"))->hasActiveFocus());
    QTest::keyClick(view.window, Qt::Key_Return);
    QTRY_COMPARE(view.location(), QStringLiteral("/exams"));
    QCOMPARE(view.router().depth(), 1);
}

void ExamViewsTest::emptyStateRetryAndAttempts()
{
    // A bare empty array, unlike the paged object the backend sends by default.
    backend->examList = "[]";
    AppWindow view(backend->baseUrl(), QStringLiteral("tok-9"));
    QVERIFY(view.open(QStringLiteral("/exams")));
    QTRY_VERIFY(backend->requestsTo(QStringLiteral("/api/exams/")).size() == 1);
    QTRY_VERIFY(view.visibleItem(QStringLiteral("examsEmptyState")));
    QTRY_VERIFY(!view.visibleItem(QStringLiteral("examsLoading")));
    QVERIFY(view.visibleItem(QStringLiteral("viewAttemptsButton"))); // over the empty state too
    view.shoot(QStringLiteral("exams-6-list-empty"));

    // "Retry": the spinner over an empty list until the rows come.
    backend->examList = R"([{"id":6,"title":"One-Minute Drill"}])";
    // Holds the reply back long enough for the spinner to be seen before the rows replace it.
    backend->listDelayMs = 400;
    QVERIFY(view.tap(QStringLiteral("examsRetry")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("examsLoading")));
    QVERIFY(!view.visibleItem(QStringLiteral("examsEmptyState")));
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("examRow:0")), 3000);
    QVERIFY(!view.visibleItem(QStringLiteral("examsLoading")));

    // "View My Attempts" goes on top of the list (no attempts screen here
    // yet: the not-found page, whose back control leads home).
    QVERIFY(view.tap(QStringLiteral("viewAttemptsButton")));
    QCOMPARE(view.location(), QStringLiteral("/attempts"));
    QCOMPARE(view.router().depth(), 2);
    QVERIFY(view.settled());
    QVERIFY(view.tap(QStringLiteral("navigationBack")));
    QCOMPARE(view.location(), QStringLiteral("/home"));

    // The list's own back control always leads home.
    QVERIFY(view.settled());
    // Puts the list over the home page, so its back control has a page beneath it. The depth of 1
    // below shows that home is not stacked a second time.
    view.router().pushRoute(QStringLiteral("/exams"));
    QVERIFY(view.settled());
    QVERIFY(view.tap(QStringLiteral("navigationBack")));
    QCOMPARE(view.location(), QStringLiteral("/home"));
    QCOMPARE(view.router().depth(), 1);
}

void ExamViewsTest::detailErrorViewRetryAndBack()
{
    AppWindow view(backend->baseUrl(), QStringLiteral("tok-9"));
    QVERIFY(openList(view));

    // The loading view has its back control: the learner need not wait.
    backend->detailDelayMs = 600;
    QVERIFY(view.tap(QStringLiteral("examRow:0")));
    QVERIFY(view.settled());
    // The reply is held for 600 ms, so the page is still loading after the transition has ended.
    QVERIFY(view.visibleItem(QStringLiteral("examDetailLoading")));
    QVERIFY(view.tap(QStringLiteral("navigationBack")));
    QTRY_COMPARE(view.location(), QStringLiteral("/exams"));
    QVERIFY(view.settled());
    // Longer than the 600 ms delay, so the late reply has arrived by the time the location is
    // checked again.
    QTest::qWait(700); // the request runs to its end; nothing moves
    QCOMPARE(view.location(), QStringLiteral("/exams"));

    // A failed load: the error view with a fixed message, "Retry" and back.
    backend->detailDelayMs = 0;
    // The body is still a complete exam, so the status alone must lead to the error view.
    backend->detailStatus = 500;
    QVERIFY(view.tap(QStringLiteral("examRow:0")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("examDetailError")));
    QVERIFY(view.settled());
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examDetailErrorMessage"))), QStringLiteral("Server error. Please try again later."));
    QVERIFY(view.visibleItem(QStringLiteral("navigationBack")));
    view.shoot(QStringLiteral("exams-7-detail-error"));

    // Changed before the tap, since the retry sends its request with whatever the backend holds
    // then.
    backend->detailStatus = 200;
    QVERIFY(view.tap(QStringLiteral("examDetailRetry")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("startExamButton")));
    QVERIFY(!view.visibleItem(QStringLiteral("examDetailError")));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examDuration"))), QStringLiteral("Duration: 1 minutes"));
}

void ExamViewsTest::failureDialogAndFrozenCountdown()
{
    backend->resultStatus = 503;
    backend->result = R"({"detail":"Service unavailable"})";
    AppWindow view(backend->baseUrl(), QStringLiteral("tok-9"));
    QVERIFY(openExamPage(view));
    TakeExamScreenState *exam = examState(view);
    QVERIFY(exam);
    exam->tick();
    exam->tick();
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examTime"))), QStringLiteral("Time: 0:58"));
    view.click(view.visibleItem(QStringLiteral("rightButton")));
    view.click(view.visibleItem(QStringLiteral("rightButton")));
    QVERIFY(view.tap(QStringLiteral("rightButton"))); // "Submit"

    QObject *failure = view.find(QStringLiteral("failureDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(AppWindow::isOpen(failure), 5000);
    QCOMPARE(failure->property("title").toString(), QStringLiteral("Submission Failed"));
    QCOMPARE(failure->property("iconName").toString(), QStringLiteral("warning"));
    const QString text = failure->property("message").toString();
    QVERIFY2(text.startsWith(QStringLiteral("RequestFailure [bad response]: ")) && text.contains(QStringLiteral("503")), qPrintable(text));
    QTRY_VERIFY(!view.find(QStringLiteral("progressDialog"))->property("visible").toBool());
    view.shoot(QStringLiteral("exams-8-failure"));

    view.click(AppWindow::dialogAction(failure, QStringLiteral("OK")));
    QTRY_VERIFY(!failure->property("visible").toBool());
    QCOMPARE(view.location(), QStringLiteral("TakeExamScreen"));
    QVERIFY(!exam->countdownRunning());
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examTime"))), QStringLiteral("Time: 0:58"));

    // A second submission from the same page, by the keyboard, which is back.
    backend->resultStatus = 201;
    backend->result = R"({"score":0,"percentage":0,"passed":false})";
    QTRY_VERIFY(view.visibleItem(QStringLiteral("takeExamScreen"))->hasActiveFocus());
    QTest::keyClick(view.window, Qt::Key_Return);
    QObject *result = view.find(QStringLiteral("resultDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(AppWindow::isOpen(result), 5000);
    const QList<RecordedRequest> posts = backend->postsTo(QStringLiteral("/api/my-exam-attempts/"));
    QCOMPARE(posts.size(), 2);
    QCOMPARE(json::parse(posts[1].body).as_object().at("duration_taken_seconds").as_int64(), 2);
}

void ExamViewsTest::notPassedResult()
{
    backend->result = R"({"score":1,"percentage":20.0,"passed":false})";
    AppWindow view(backend->baseUrl(), QStringLiteral("tok-9"));
    QVERIFY(openExamPage(view));
    TakeExamScreenState *exam = examState(view);
    QVERIFY(exam);
    // Submits straight from the first question with nothing picked, which skips the buttons that
    // other tests cover.
    exam->submit();
    QObject *result = view.find(QStringLiteral("resultDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(AppWindow::isOpen(result), 5000);
    // The number 20.0 is shown as "20.0%", with its one decimal kept. Title, icon and colour all
    // change with "passed".
    QCOMPARE(resultShown(result), (QStringList{"Not Passed", "cancel", "Score: 1", "20.0%", "#FF3B30"}));
    view.shoot(QStringLiteral("exams-9-result-not-passed"));
}

void ExamViewsTest::answersAreNamedForAssistiveTechnology()
{
    AppWindow view(backend->baseUrl(), QStringLiteral("tok-9"));
    QVERIFY(openExamPage(view));
    view.click(view.visibleItem(QStringLiteral("answerChoice:1")));

    const QList<Node> nodes = accessibleTree(view.window);
    // Searches the snapshot taken above. Anything that appears later, such as the picture, needs a
    // fresh tree, which is why the Graphic check below takes its own.
    const auto find = [&nodes](QAccessible::Role role, const QString &name) { return findAccessible(nodes, role, name); };
    for (int i = 1; i <= 3; ++i) {
        const auto choice = find(QAccessible::RadioButton, QStringLiteral("Answer 1.%1").arg(i));
        QVERIFY2(choice, qPrintable(QString::number(i)));
        QVERIFY(choice->state.checkable);
        // Names count from 1 while the item names count from 0, so the clicked answerChoice:1 is
        // "Answer 1.2" and must be the only one checked.
        QCOMPARE(bool(choice->state.checked), i == 2);
    }
    QVERIFY(find(QAccessible::Button, QStringLiteral("Previous")));
    QVERIFY(find(QAccessible::Button, QStringLiteral("Next")));
    QVERIFY(find(QAccessible::Button, QStringLiteral("Back")));
    QVERIFY(find(QAccessible::StaticText, QStringLiteral("Time: 1:00")));
    QVERIFY(find(QAccessible::StaticText, QStringLiteral("Q 1/3")));
    QVERIFY(find(QAccessible::StaticText, QStringLiteral("What does this sign mean?")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("questionImage")));
    QVERIFY(findAccessible(accessibleTree(view.window), QAccessible::Graphic, QStringLiteral("Question picture")));

    // The rows of the list are buttons named by their titles.
    view.router().go(QStringLiteral("/exams"));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("examRow:1")));
    QVERIFY(view.settled());
    const QList<Node> listNodes = accessibleTree(view.window);
    QVERIFY(findAccessible(listNodes, QAccessible::Button, QStringLiteral("Full Mock Test")));
    QVERIFY(findAccessible(listNodes, QAccessible::Button, QStringLiteral("View My Attempts")));
    QVERIFY(findAccessible(listNodes, QAccessible::List, QStringLiteral("Exams")));
}

void ExamViewsTest::onePostWhateverIsPressed()
{
    backend->resultDelayMs = 300;
    AppWindow view(backend->baseUrl(), QStringLiteral("tok-9"));
    QVERIFY(openExamPage(view));
    view.click(view.visibleItem(QStringLiteral("rightButton")));
    view.click(view.visibleItem(QStringLiteral("rightButton")));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("rightButton"))), QStringLiteral("Submit"));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("takeExamScreen"))->hasActiveFocus());
    QQuickItem *submit = view.visibleItem(QStringLiteral("rightButton"));
    QAccessibleInterface *submitForReaders = QAccessible::queryAccessibleInterface(submit);
    QVERIFY(submitForReaders && submitForReaders->actionInterface());

    // Through the exchange: Return, and a screen reader's press on "Submit",
    // which reaches it under the modal progress dialog.
    QTest::keyClick(view.window, Qt::Key_Return);
    QObject *progress = view.find(QStringLiteral("progressDialog"));
    QTRY_VERIFY(AppWindow::isOpen(progress));
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(view.window, Qt::Key_Return);
        submitForReaders->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTest::qWait(30);
    }
    // Through the wait before the result: no dialog up, Return and taps.
    QTRY_VERIFY_WITH_TIMEOUT(!progress->property("visible").toBool(), 5000);
    QObject *result = view.find(QStringLiteral("resultDialog"));
    QVERIFY(!AppWindow::isOpen(result));
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(view.window, Qt::Key_Return);
        view.click(submit);
    }
    QTRY_VERIFY_WITH_TIMEOUT(AppWindow::isOpen(result), 5000);
    QTest::qWait(100);
    QCOMPARE(backend->postsTo(QStringLiteral("/api/my-exam-attempts/")).size(), 1);
}

void ExamViewsTest::idsStayExactThroughTheViews_data()
{
    QTest::addColumn<qint64>("id");
    // A double cannot hold 9007199254740993 and rounds it to 9007199254740992, so one passage
    // through a QML number would show up as a different id.
    QTest::newRow("2^53 + 1") << (qint64(1) << 53) + 1;
    // The largest signed 64-bit value also catches arithmetic or parsing that would overflow.
    QTest::newRow("2^63 - 1") << std::numeric_limits<qint64>::max();
}

void ExamViewsTest::idsStayExactThroughTheViews()
{
    // The exam's id from the list row to the detail's request and the
    // submission, and a picked answer's id to the request body, each one
    // above 2^53 where a QML number would round it to its neighbour.
    QFETCH(qint64, id);
    JsonObject exam{{"id", id}, {"title", "Big Ids"}, {"duration_minutes", 1}};
    exam["questions"] = JsonArray{JsonObject{{"id", id - 1},
                                             {"text", "Which one?"},
                                             {"answers", JsonArray{JsonObject{{"id", id - 2}, {"text", "First"}},
                                                                   JsonObject{{"id", id - 3}, {"text", "Second"}}}}}};
    backend->server.setHandler([exam, id](const RecordedRequest &request) {
        if (request.path == QLatin1String("/api/exams/"))
            return jsonReply(JsonArray{JsonObject{{"id", id}, {"title", "Big Ids"}}});
        if (request.path == QStringLiteral("/api/exams/%1/").arg(id))
            return jsonReply(exam);
        if (request.path == QLatin1String("/api/my-exam-attempts/"))
            return ScriptedReply::json(201, R"({"score":1,"percentage":100,"passed":true})");
        return ScriptedReply::json(404, R"({"detail":"Not found."})");
    });
    AppWindow view(backend->baseUrl(), QStringLiteral("tok-9"));
    QVERIFY(view.open(QStringLiteral("/exams")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("examRow:0")));
    QVERIFY(view.settled());
    QVERIFY(view.tap(QStringLiteral("examRow:0")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("startExamButton")));
    QCOMPARE(backend->requestsTo(QStringLiteral("/api/exams/%1/").arg(id)).size(), 1);
    QVERIFY(view.settled());
    QVERIFY(view.tap(QStringLiteral("startExamButton")));
    QTRY_COMPARE(view.location(), QStringLiteral("TakeExamScreen"));
    QVERIFY(view.settled());

    view.click(view.visibleItem(QStringLiteral("answerChoice:1")));
    QVERIFY(view.visibleItem(QStringLiteral("answerChoice:1"))->property("picked").toBool());
    QVERIFY(!view.visibleItem(QStringLiteral("answerChoice:0"))->property("picked").toBool());
    QVERIFY(view.tap(QStringLiteral("rightButton")));
    QTRY_VERIFY_WITH_TIMEOUT(AppWindow::isOpen(view.find(QStringLiteral("resultDialog"))), 5000);
    const QList<RecordedRequest> posts = backend->postsTo(QStringLiteral("/api/my-exam-attempts/"));
    QCOMPARE(posts.size(), 1);
    const JsonObject body = json::parse(posts[0].body).as_object();
    QCOMPARE(body.at("exam").as_int64(), id);
    QCOMPARE(body.at("answers"), JsonValue(JsonArray{JsonObject{{"question_id", id - 1}, {"selected_answer_id", id - 3}}}));
}

void ExamViewsTest::resumeAnUnfinishedExam()
{
    AppWindow view(backend->baseUrl(), QStringLiteral("tok-9"));
    view.app->api().setLearner(QStringLiteral("+263771234567"));
    // Left by a run that ended on question 2, 15 seconds in, with question 2
    // answered and question 1 flagged.
    ExamJournalEntry left;
    left.examId = 6;
    left.questionIds = {questionId(1), questionId(2), questionId(3)};
    left.answers = {{questionId(2), answerId(2, 2)}};
    left.flagged = {0};
    left.currentIndex = 1;
    left.secondsOnScreen = 15;
    QVERIFY(QCoro::waitFor(AppContext::examJournal().write(left)));

    QVERIFY(openList(view));
    QVERIFY(view.tap(QStringLiteral("examRow:0")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("resumeExamButton")));
    QVERIFY(view.settled());
    QQuickItem *line = view.visibleItem(QStringLiteral("examResumeLine"));
    QQuickItem *resume = view.visibleItem(QStringLiteral("resumeExamButton"));
    QQuickItem *start = view.visibleItem(QStringLiteral("startExamButton"));
    QVERIFY(line && start);
    QCOMPARE(textOf(line), QStringLiteral("Unfinished · 1 of 3 answered · Today ") + QTime::currentTime().toString(QStringLiteral("HH:mm")));
    QVERIFY(!view.visibleItem(QStringLiteral("examResumeProblem")));
    // The line, then "Resume", then "Start Exam", as wide as each other.
    const auto top = [](QQuickItem *item) { return item->mapToScene(QPointF(0, 0)).y(); };
    const auto bottom = [](QQuickItem *item) { return item->mapToScene(QPointF(0, item->height())).y(); };
    QVERIFY(bottom(line) <= top(resume));
    QVERIFY(bottom(resume) < top(start));
    QCOMPARE(resume->width(), start->width());
    QCOMPARE(resume->height(), start->height());
    const QList<Node> nodes = accessibleTree(view.window);
    QVERIFY(findAccessible(nodes, QAccessible::Button, QStringLiteral("Resume")));
    QVERIFY(findAccessible(nodes, QAccessible::StaticText, textOf(line)));
    const QStringList misses = unnamedForScreenReaders(view.window);
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QLatin1Char('\n'))));
    view.shoot(QStringLiteral("exams-8-detail-resume"));

    // "Resume": the exam where it was left, the countdown at the time left then.
    QVERIFY(view.tap(QStringLiteral("resumeExamButton")));
    QTRY_COMPARE(view.location(), QStringLiteral("TakeExamScreen"));
    QVERIFY(view.settled());
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examTime"))), QStringLiteral("Time: 0:45"));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 2/3"));
    QVERIFY(view.visibleItem(QStringLiteral("answerChoice:1"))->property("picked").toBool());
    QVERIFY(examState(view)->navigator()->isFlagged(0));

    // Back on purpose: the unfinished exam is gone, and so is "Resume".
    QVERIFY(view.tap(QStringLiteral("navigationBack")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("startExamButton")));
    QTRY_VERIFY(!view.visibleItem(QStringLiteral("resumeExamButton")));
    QVERIFY(!view.visibleItem(QStringLiteral("examResumeLine")));
    QCOMPARE(QCoro::waitFor(AppContext::examJournal().find(6)).found, ExamJournal::Lookup::Found::None);
}

void ExamViewsTest::shaderEffectsNeverMapped()
{
    // The screens above (their popups, panels and tinted pictures) were
    // drawn with the software scene graph, which runs no shader effect.
    QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    QCOMPARE(mappedShaderEffectLibraries(), QStringList());
}

// Supplies main() with a Qt application and runs the slots. The generated .moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ExamViewsTest)
#include "test_exam_views.moc"
