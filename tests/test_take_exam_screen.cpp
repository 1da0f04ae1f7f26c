// The timed exam's state object, driven without its view against the fake
// backend: the countdown by calling tick(), the dialogs answered as the view
// would answer them.
#include "providers/exam_provider.h"
#include "screens/exams/exam_fields.h"
#include "screens/exams/take_exam_screen.h"
#include "support/exam_fixture.h"
#include "support/provider_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

using Picks = QList<QPair<int, int>>; // (question, position), from 1

// The dialog names as QString, the type the spied signals and dialogClosed() work with. They are
// taken from the state's own constants, so a renamed dialog is followed here without an edit.
const QString kProgress = QString::fromLatin1(TakeExamScreenState::kProgressDialog);
const QString kResult = QString::fromLatin1(TakeExamScreenState::kResultDialog);
const QString kFailure = QString::fromLatin1(TakeExamScreenState::kFailureDialog);
const QString kUnreadable = QString::fromLatin1(TakeExamScreenState::kUnreadableResultDialog);

// The dialogs a state asked for, by name, in order.
QStringList dialogNames(const QSignalSpy &requests)
{
    // A QSignalSpy keeps one list of arguments for each emission. The dialog's name is the first
    // argument of dialogRequested, so the result shows how many dialogs were asked for and in
    // which order; a comparison with the whole list also fails on an extra dialog.
    QStringList names;
    for (const QList<QVariant> &request : requests)
        names << request.at(0).toString();
    return names;
}

// Returned by value on purpose: the parsed body is a temporary that ends with the return
// statement, so a reference into it would dangle.
JsonValue answersSent(const RecordedRequest &request)
{
    return json::parse(request.body).as_object().at("answers");
}

// as_int64() accepts only an integer, so a duration sent as text or as a real number makes the
// test fail instead of being converted.
qint64 timeTakenSent(const RecordedRequest &request)
{
    return json::parse(request.body).as_object().at("duration_taken_seconds").as_int64();
}

} // namespace

// A test queues the backend's replies, opens the page with openExam(), and then drives the state
// directly. What the page did is read from three places: the spied dialog signals, the requests
// the fake server recorded, and the captured log. Asynchronous steps are awaited with
// waitForRequests() or the QTRY macros, and where something must not happen the test waits a fixed
// time and then checks that it did not.
class TakeExamScreenTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs initTestCase() once, but init() and cleanup() around every test function and,
    // where there is a _data function, around every row. Rows therefore share no server, router or
    // log, only the data folder.
    void initTestCase();
    void init();
    void cleanup();

    void defaultsAreTheRealTimings();
    void countdownHeader_data();
    void countdownHeader();
    void movingBetweenQuestions();
    void submitsByItselfOneTickAfterZero();
    void answersInFirstAnsweredOrder_data();
    void answersInFirstAnsweredOrder();
    void resultDialog_data();
    void resultDialog();
    void resultWaitsBeforeItsDialog();
    void unreadableVerdictLeadsOut();
    void failureFreezesTheCountdownAndSubmitAgain();
    void failureTexts_data();
    void failureTexts();
    void leavingDuringTheSubmission_data();
    void leavingDuringTheSubmission();
    void backControlSubmitsNothing();
    void examsThatCannotRun_data();
    void examsThatCannotRun();
    void shortcuts();
    void noShortcutWhileADialogIsOpen();
    void onePageOnePost_data();
    void onePageOnePost();

private:
    // The exam page over list → detail, its state made for it, the countdown
    // left to the test (a timer that never beats on its own) and a short wait
    // before the result dialog.
    std::unique_ptr<TakeExamScreenState> openExam(const JsonObject &detail);

    // The submissions the backend received (a success, or an outcome in
    // doubt, is followed by a load of the history), and the last of them.
    int posts() const
    {
        // Counts by method, because a history load adds a GET to the same list; the plain number
        // of requests would depend on whether that load has already arrived.
        return int(std::count_if(server->requests().cbegin(), server->requests().cend(),
                                 [](const RecordedRequest &request) { return request.method == "POST"; }));
    }
    // The log without the outbox's lines and the history load's.
    QStringList pageLines() const
    {
        // Filters by text: a line with "Waiting attempt" anywhere in it, or one starting with "✅
        // Loaded ", is dropped. If those messages are reworded, the tests comparing pageLines()
        // with an exact list start to fail although the page itself has not changed.
        QStringList lines;
        for (const QString &line : log->lines) {
            if (!line.contains(QStringLiteral("Waiting attempt")) && !line.startsWith(QStringLiteral("✅ Loaded ")))
                lines << line;
        }
        return lines;
    }
    RecordedRequest lastPost() const
    {
        // Searched from the end, since a history GET may have been recorded after the submission.
        // With no POST at all, an empty request is returned, whose body will not parse as the
        // expected JSON, so callers wait for the submission first.
        for (qsizetype i = server->requests().size() - 1; i >= 0; --i) {
            if (server->requests().at(i).method == "POST")
                return server->requests().at(i);
        }
        return {};
    }
    // One folder for the whole class, made before the first ExamRun. It is declared above m_run,
    // so it is also destroyed after it, as members go in reverse order.
    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
    std::unique_ptr<ExamRun> m_run;
    // Borrowed from m_run and not owned. init() points them at the new run, and after cleanup()
    // they dangle until the next init(), so nothing that outlives a test may keep them.
    FakeHttpServer *server = nullptr;
    TestApp *app = nullptr;
    LogCapture *log = nullptr;
};

void TakeExamScreenTest::initTestCase()
{
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
}

void TakeExamScreenTest::init()
{
    m_run = std::make_unique<ExamRun>();
    QVERIFY(m_run->listening);
    server = &m_run->server;
    // A standing answer for the history load that follows a submission. Thanks to it a test queues
    // only the replies to its own submissions, in the order in which they will be sent.
    server->answerAlways("GET", QStringLiteral("/api/my-exam-attempts/"), ScriptedReply::json(200, "[]"));
    app = m_run->app.get();
    log = m_run->log.get();
}

void TakeExamScreenTest::cleanup()
{
    // The test function has returned by now, so its local state objects and spies are already gone
    // when the server and the application go.
    m_run.reset();
}

std::unique_ptr<TakeExamScreenState> TakeExamScreenTest::openExam(const JsonObject &detail)
{
    // Builds a stack of three pages: the list, the detail page, and the exam on top. Popping the
    // exam must thus show ExamDetailScreen at depth 2, while leaving after a result must show
    // /exams at depth 1; with fewer pages the two ways out could not be told apart.
    Router &router = app->context->router();
    router.go(QStringLiteral("/exams"));
    router.push(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), 6}});
    auto state = showPushed<TakeExamScreenState>(QStringLiteral("TakeExamScreen"),
                                                 {{QStringLiteral("exam"), QVariant::fromValue(detail)}});
    // These settings come before start(), because start() sets the countdown going. With a beat
    // once in 24 hours, the only ticks a test sees are those it makes itself, so the remaining
    // time is exact. The 20 ms delay keeps the wait before the result short; tests that examine
    // that wait set a longer one afterwards.
    state->setTickIntervalMs(24 * 3600 * 1000);
    state->setProperty("resultDelayMs", 20);
    closeDialogsOnRequest(state.get());
    // The exam is read back from the top page's arguments instead of being passed on from the
    // parameter, so it has gone through the router as a QVariant before the state reads it.
    state->start(router.stack().last().arguments.value(QStringLiteral("exam")));
    return state;
}

void TakeExamScreenTest::defaultsAreTheRealTimings()
{
    // openExam() would overwrite both timings, so this state is made by hand and its values are
    // read before anything sets them.
    app->context->router().push(QStringLiteral("TakeExamScreen"));
    TakeExamScreenState state;
    QCOMPARE(state.tickIntervalMs(), 1000);
    QCOMPARE(state.property("resultDelayMs").toInt(), 500);
    state.start(examDetail(2));
    QVERIFY(state.countdownRunning());
}

void TakeExamScreenTest::countdownHeader_data()
{
    // The optional separates two cases: an empty one is an exam with no duration member,
    // JsonValue(nullptr) is a member that is present but null. Both fall back to 8 minutes, so one
    // tick from null gives 480 - 1 = 479 seconds, shown as 7:59.
    QTest::addColumn<std::optional<JsonValue>>("minutes");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("time");
    QTest::newRow("10 minutes") << std::optional<JsonValue>(10) << 0 << "Time: 10:00";
    QTest::newRow("after 5 seconds") << std::optional<JsonValue>(10) << 5 << "Time: 9:55";
    // 10 minutes are 600 seconds, and 600 - 535 = 65, shown as 1:05: the seconds are padded to two
    // digits and the minutes are not.
    QTest::newRow("65 seconds left") << std::optional<JsonValue>(10) << 535 << "Time: 1:05";
    QTest::newRow("5 seconds left") << std::optional<JsonValue>(10) << 595 << "Time: 0:05";
    QTest::newRow("no duration: 8 minutes") << std::optional<JsonValue>() << 0 << "Time: 8:00";
    QTest::newRow("null duration: 8 minutes") << std::optional<JsonValue>(nullptr) << 1 << "Time: 7:59";
    // Fractions are accepted when they come to whole seconds: 7.5 * 60 = 450, shown as 7:30.
    // Compare 0.01 minutes, which is 0.6 seconds and is refused in examsThatCannotRun_data().
    QTest::newRow("half minutes") << std::optional<JsonValue>(7.5) << 0 << "Time: 7:30";
    QTest::newRow("real whole minutes") << std::optional<JsonValue>(2.0) << 61 << "Time: 0:59";
    // There is no hours field: 7200 - 1 = 7199 seconds is 119 minutes and 59 seconds.
    QTest::newRow("two hours") << std::optional<JsonValue>(120) << 1 << "Time: 119:59";
}

void TakeExamScreenTest::countdownHeader()
{
    QFETCH(std::optional<JsonValue>, minutes);
    QFETCH(int, ticks);
    QFETCH(QString, time);
    auto exam = openExam(examDetail(3, minutes));
    QVERIFY(exam->canRun());
    QCOMPARE(exam->title(), QStringLiteral("One-Minute Drill"));
    for (int i = 0; i < ticks; ++i)
        exam->tick();
    QCOMPARE(exam->timeText(), time);
    QCOMPARE(exam->progressText(), QStringLiteral("Q 1/3"));
    QVERIFY(exam->countdownRunning());
    QVERIFY(server->requests().isEmpty());
}

void TakeExamScreenTest::movingBetweenQuestions()
{
    auto exam = openExam(examDetail(3));
    // Counts real moves. Pressing previous() on the first question or going on from the last must
    // change nothing and also emit nothing, so at the end the spy holds exactly three signals: two
    // steps forward and one back.
    QSignalSpy rebuilt(exam.get(), &TakeExamScreenState::progressChanged);
    QVERIFY(!exam->canGoBack());
    QCOMPARE(exam->rightButtonText(), QStringLiteral("Next"));
    QCOMPARE(exam->currentQuestion().value<QuestionModel>().text(), QStringLiteral("Question 1"));
    exam->previous(); // disabled on the first
    QCOMPARE(exam->currentIndex(), 0);
    QCOMPARE(rebuilt.size(), 0);

    exam->pressRightButton();
    QCOMPARE(exam->progressText(), QStringLiteral("Q 2/3"));
    QVERIFY(exam->canGoBack());
    exam->pressRightButton();
    QCOMPARE(exam->progressText(), QStringLiteral("Q 3/3"));
    QCOMPARE(exam->rightButtonText(), QStringLiteral("Submit"));
    QCOMPARE(exam->currentQuestion().value<QuestionModel>().answers().at(2).text(), QStringLiteral("Answer 3.3"));
    // Called directly because the right button has become "Submit" here; pressing it would start a
    // submission instead of testing the upper bound.
    exam->_goToNextQuestion(); // nothing after the last
    QCOMPARE(exam->currentIndex(), 2);
    exam->previous();
    QCOMPARE(exam->progressText(), QStringLiteral("Q 2/3"));
    QCOMPARE(rebuilt.size(), 3);
    // Unanswered is fine: "Next" is always enabled.
    QVERIFY(!exam->selectedAnswer().isValid());
    QVERIFY(server->requests().isEmpty());
}

void TakeExamScreenTest::submitsByItselfOneTickAfterZero()
{
    // The exam lasts one minute, so 60 ticks bring the clock to 0:00 and it is still running. Only
    // the next tick finds no time left and submits. That tick must not be counted as time used, so
    // the duration sent is 60 and not 61.
    server->enqueue(ScriptedReply::json(201, R"({"id":31,"score":1,"percentage":20.0,"passed":false})"));
    auto exam = openExam(examDetail(5, JsonValue(1)));
    QSignalSpy dialogs(exam.get(), &ScreenState::dialogRequested);
    // pickAnswerAt() counts from 0, while the fixture's ids count from 1: position 1 on the first
    // question is the answer with id 1012.
    exam->pickAnswerAt(1);

    for (int i = 0; i < 60; ++i)
        exam->tick();
    QCOMPARE(exam->timeText(), QStringLiteral("Time: 0:00"));
    QVERIFY(exam->countdownRunning());
    QCOMPARE(dialogs.size(), 0);

    exam->tick(); // the 61st
    QVERIFY(!exam->countdownRunning());
    QCOMPARE(dialogNames(dialogs), QStringList{kProgress});
    QVERIFY(server->waitForRequests(1));
    const RecordedRequest request = lastPost();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QStringLiteral("/api/my-exam-attempts/"));
    // Both sides are parsed, so spacing and the order of members do not matter, but the values,
    // their types and the order of the answers do. A member too many would fail as well.
    QCOMPARE(json::parse(request.body),
             jsonOf(R"({"exam":6,"answers":[{"question_id":101,"selected_answer_id":1012}],"duration_taken_seconds":60})"));

    QTRY_COMPARE(dialogNames(dialogs), (QStringList{kProgress, kResult}));
    QVERIFY(!exam->isDialogOpen(kProgress));
    // A stopped countdown stays stopped.
    exam->tick();
    QCOMPARE(exam->timeText(), QStringLiteral("Time: 0:00"));
    QCOMPARE(posts(), 1);
}

void TakeExamScreenTest::answersInFirstAnsweredOrder_data()
{
    // Picks are made in the order listed. In the second row question 2 is answered first, then
    // question 1, then question 2 is changed: question 2 keeps its first place but carries the new
    // id 1022, so the array is 102 then 101. Picking the same answer twice leaves a single entry,
    // and unanswered questions are left out altogether.
    QTest::addColumn<Picks>("picks");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing picked") << Picks{} << QByteArray("[]");
    QTest::newRow("2, then 1, then 2 changed")
        << Picks{{2, 1}, {1, 3}, {2, 2}}
        << QByteArray(R"([{"question_id":102,"selected_answer_id":1022},{"question_id":101,"selected_answer_id":1013}])");
    QTest::newRow("3 only, picked twice the same")
        << Picks{{3, 1}, {3, 1}} << QByteArray(R"([{"question_id":103,"selected_answer_id":1031}])");
    QTest::newRow("in order") << Picks{{1, 1}, {2, 2}, {3, 3}}
                              << QByteArray(R"([{"question_id":101,"selected_answer_id":1011},{"question_id":102,"selected_answer_id":1022},{"question_id":103,"selected_answer_id":1033}])");
}

void TakeExamScreenTest::answersInFirstAnsweredOrder()
{
    QFETCH(Picks, picks);
    QFETCH(QByteArray, sent);
    server->enqueue(ScriptedReply::json(201, R"({"passed":true})"));
    auto exam = openExam(examDetail(3, JsonValue(10)));
    for (const auto &[question, position] : picks) {
        // Picks count questions from 1 and currentIndex() from 0. Two loops are needed because a
        // pick may lie on either side of the current question; at most one of them runs.
        while (exam->currentIndex() < question - 1)
            exam->_goToNextQuestion();
        while (exam->currentIndex() > question - 1)
            exam->previous();
        exam->pickAnswer(answerId(question, position)); // as the row's onChanged does
        QCOMPARE(exam->selectedAnswer().toLongLong(), answerId(question, position));
    }
    // An invalid value must neither remove the last pick nor add an entry; in the row without
    // picks the array sent has to stay empty.
    exam->pickAnswer(QVariant()); // a pick is never cleared
    for (int i = 0; i < 7; ++i)
        exam->tick();
    // The right button submits only on the last question; before it, the same press would merely
    // move on.
    while (!exam->isLastQuestion())
        exam->_goToNextQuestion();

    exam->pressRightButton(); // "Submit"
    QVERIFY(server->waitForRequests(1));
    QCOMPARE(answersSent(lastPost()), json::parse(sent));
    QCOMPARE(timeTakenSent(lastPost()), 7);
}

void TakeExamScreenTest::resultDialog_data()
{
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("score");
    QTest::addColumn<QString>("percentage");
    // The texts keep the form of the backend's number: the integer 80 stays "80", the real 30.0
    // stays "30.0", and a text such as "80.00" is shown as it came. Missing and null values both
    // become "N/A", and a missing or null verdict counts as not passed. A verdict of another type
    // is a different case, covered by unreadableVerdictLeadsOut().
    QTest::newRow("passed") << QByteArray(R"({"score":8,"percentage":80,"passed":true})") << true << "8" << "80";
    QTest::newRow("not passed") << QByteArray(R"({"score":3,"percentage":30.0,"passed":false})") << false << "3" << "30.0";
    QTest::newRow("empty result") << QByteArray("{}") << false << "N/A" << "N/A";
    QTest::newRow("nulls") << QByteArray(R"({"score":null,"percentage":null,"passed":null})") << false << "N/A" << "N/A";
    QTest::newRow("backend's text percentage") << QByteArray(R"({"score":4,"percentage":"80.00","passed":true})")
                                               << true << "4" << "80.00";
    QTest::newRow("fractions") << QByteArray(R"({"score":7.5,"percentage":80.5,"passed":true})") << true << "7.5" << "80.5";
}

void TakeExamScreenTest::resultDialog()
{
    QFETCH(QByteArray, result);
    QFETCH(bool, passed);
    QFETCH(QString, score);
    QFETCH(QString, percentage);
    server->enqueue(ScriptedReply::json(201, result));
    auto exam = openExam(examDetail(1));
    QSignalSpy dialogs(exam.get(), &ScreenState::dialogRequested);

    // The task is kept so that the end of the whole submission can be observed. It is still
    // suspended while the result dialog is open. No event loop turn lies between dialogClosed()
    // and isReady() below, so closing the dialog must finish the coroutine, navigation included,
    // within that call.
    QCoro::Task<void> submitting = exam->_submit();
    QTRY_VERIFY(exam->isDialogOpen(kResult));

    QCOMPARE(dialogNames(dialogs), (QStringList{kProgress, kResult}));
    const QVariantMap shown = dialogShown(dialogs, 1);
    QCOMPARE(shown.value(QStringLiteral("passed")).toBool(), passed);
    QCOMPARE(shown.value(QStringLiteral("score")).toString(), score);
    QCOMPARE(shown.value(QStringLiteral("percentage")).toString(), percentage);
    QCOMPARE(app->context->router().location(), QStringLiteral("TakeExamScreen"));

    // "OK": everything above the first page goes, then the exam list.
    exam->dialogClosed(kResult, 0);
    QVERIFY(submitting.isReady());
    QCOMPARE(app->context->router().location(), QStringLiteral("/exams"));
    QCOMPARE(app->context->router().depth(), 1);
}

void TakeExamScreenTest::resultWaitsBeforeItsDialog()
{
    server->enqueue(ScriptedReply::json(201, R"({"passed":true})"));
    auto exam = openExam(examDetail(1));
    exam->setProperty("resultDelayMs", 300);
    QSignalSpy dialogs(exam.get(), &ScreenState::dialogRequested);
    QSignalSpy closes(exam.get(), &ScreenState::dialogCloseRequested);
    exam->submit();
    // The close request marks the moment the answer came in, which is where the delay begins. The
    // stopwatch starts slightly later, once the polling macro has noticed the signal, so the check
    // below asks for 250 ms and not the full 300.
    QTRY_COMPARE(closes.size(), 1); // the progress dialog closed on the answer
    QElapsedTimer sinceClosed;
    sinceClosed.start();
    QTRY_COMPARE(dialogs.size(), 2);
    QVERIFY2(sinceClosed.elapsed() >= 250, qPrintable(QString::number(sinceClosed.elapsed())));
}

void TakeExamScreenTest::unreadableVerdictLeadsOut()
{
    // The backend has stored the attempt; its verdict is not a boolean.
    server->enqueue(ScriptedReply::json(201, R"({"score":8,"percentage":80,"passed":"yes"})"));
    auto exam = openExam(examDetail(2));
    QSignalSpy dialogs(exam.get(), &ScreenState::dialogRequested);
    exam->submit();
    // Since the attempt is already stored, the page must not offer a second submission as it does
    // after a failure. It shows a dialog of its own, and closing that leads to the exam list with
    // still only one POST.
    QTRY_VERIFY(exam->isDialogOpen(kUnreadable));
    QCOMPARE(dialogNames(dialogs), (QStringList{kProgress, kUnreadable}));
    QCOMPARE(pageLines(), QStringList{QStringLiteral(R"(⚠️ Exam result not readable: "passed" is yes)")});
    QVERIFY(!exam->countdownRunning());

    exam->dialogClosed(kUnreadable, 0);
    QCOMPARE(app->context->router().location(), QStringLiteral("/exams"));
    QCOMPARE(app->context->router().depth(), 1);
    QCOMPARE(posts(), 1);
}

void TakeExamScreenTest::failureFreezesTheCountdownAndSubmitAgain()
{
    // Replies are used in order: the first submission fails with 500, the second succeeds. The
    // failure must keep the picks and the time used, as the second request is built from them.
    server->enqueue(ScriptedReply::json(500, R"({"detail":"database is locked"})"));
    server->enqueue(ScriptedReply::json(201, R"({"score":2,"percentage":66.7,"passed":false})"));
    auto exam = openExam(examDetail(3, JsonValue(2)));
    QSignalSpy dialogs(exam.get(), &ScreenState::dialogRequested);
    exam->pickAnswerAt(0);
    for (int i = 0; i < 15; ++i)
        exam->tick();
    exam->_goToNextQuestion();
    exam->_goToNextQuestion();

    exam->pressRightButton(); // "Submit"
    QTRY_VERIFY(exam->isDialogOpen(kFailure));
    QCOMPARE(dialogNames(dialogs), (QStringList{kProgress, kFailure}));
    QVERIFY(!exam->isDialogOpen(kProgress));
    const QString text = dialogShown(dialogs, 1).value(QStringLiteral("message")).toString();
    QVERIFY2(text.startsWith(QStringLiteral("RequestFailure [bad response]: ")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("500")));
    QCOMPARE(timeTakenSent(lastPost()), 15);

    // "OK": back on the exam page, the countdown frozen where it stopped.
    exam->dialogClosed(kFailure, 0);
    QCOMPARE(app->context->router().location(), QStringLiteral("TakeExamScreen"));
    QVERIFY(!exam->countdownRunning());
    exam->tick();
    exam->tick();
    // 2 minutes less the 15 ticks made before submitting is 105 seconds, or 1:45. The two ticks
    // after the failure take nothing off.
    QCOMPARE(exam->timeText(), QStringLiteral("Time: 1:45"));

    // Moving and changing answers still work; "Submit" tries again with the
    // same time taken.
    exam->previous();
    exam->pickAnswerAt(2);
    exam->_goToNextQuestion();
    exam->pressRightButton();
    QTRY_VERIFY(exam->isDialogOpen(kResult));
    QCOMPARE(posts(), 2);
    QCOMPARE(timeTakenSent(lastPost()), 15);
    // Holds both the pick made before the failure (question 1, answer 1011) and the one made after
    // it (question 2, position 2 counted from 0, so 1023).
    QCOMPARE(answersSent(lastPost()),
             jsonOf(R"([{"question_id":101,"selected_answer_id":1011},{"question_id":102,"selected_answer_id":1023}])"));
    // Index 3, because each submission asks for a progress dialog first: progress, failure,
    // progress, result.
    QCOMPARE(dialogShown(dialogs, 3).value(QStringLiteral("percentage")).toString(), QStringLiteral("66.7"));
}

void TakeExamScreenTest::failureTexts_data()
{
    QTest::addColumn<QByteArray>("detailPatch"); // members put over the detail object
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    // In each of these rows the HTTP status is a success and the body is what cannot be used, so
    // the page must take the failure path without relying on the status code.
    QTest::newRow("result an array") << QByteArray("{}") << QByteArray() << 201 << QByteArray("[1]")
                                     << "Type error: the submission result is an array, expected an object";
    QTest::newRow("no result") << QByteArray("{}") << QByteArray() << 201 << QByteArray()
                               << "Type error: the submission result is empty, expected an object";
    QTest::newRow("result text not JSON") << QByteArray("{}") << QByteArray("text/html") << 201 << QByteArray("<b>ok</b>")
                                          << "FormatException: the text is not JSON (syntax error)";
}

void TakeExamScreenTest::failureTexts()
{
    QFETCH(QByteArray, detailPatch);
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    server->enqueue(contentType.isEmpty() ? ScriptedReply::json(status, body) : ScriptedReply::text(status, body, contentType));
    JsonObject detail = examDetail(1);
    const JsonValue patch = json::parse(detailPatch);
    for (const auto &member : patch.as_object())
        detail[member.key()] = member.value();
    auto exam = openExam(detail);
    QSignalSpy dialogs(exam.get(), &ScreenState::dialogRequested);
    exam->submit();
    QTRY_VERIFY(exam->isDialogOpen(kFailure));
    QCOMPARE(dialogShown(dialogs, 1).value(QStringLiteral("message")).toString(), text);
    QVERIFY(!exam->isDialogOpen(kProgress));
    QCOMPARE(posts(), 1);
}

void TakeExamScreenTest::leavingDuringTheSubmission_data()
{
    // The two delays choose the moment of leaving. With a reply delay of 200 ms the page goes
    // while the request is under way; with 0 and a result delay of 300 ms it goes after the
    // answer, during the wait for the result dialog. Each moment is tried with the state still
    // alive but its page popped, and with the state destroyed, when the suspended submission must
    // not touch it again.
    QTest::addColumn<bool>("destroyState");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("replyDelayMs");
    QTest::addColumn<int>("resultDelayMs");
    QTest::newRow("popped, result arrives") << false << 201 << 200 << 20;
    QTest::newRow("popped, submission fails") << false << 500 << 200 << 20;
    QTest::newRow("destroyed, result arrives") << true << 201 << 200 << 20;
    QTest::newRow("destroyed, submission fails") << true << 500 << 200 << 20;
    QTest::newRow("destroyed during the wait before the result") << true << 201 << 0 << 300;
    QTest::newRow("popped during the wait before the result") << false << 201 << 0 << 300;
}

void TakeExamScreenTest::leavingDuringTheSubmission()
{
    QFETCH(bool, destroyState);
    QFETCH(int, status);
    QFETCH(int, replyDelayMs);
    QFETCH(int, resultDelayMs);
    ScriptedReply reply = ScriptedReply::json(status, R"({"score":5,"percentage":100,"passed":true})");
    reply.delayMs = replyDelayMs;
    server->enqueue(reply);
    auto exam = openExam(examDetail(2));
    exam->setProperty("resultDelayMs", resultDelayMs);
    QSignalSpy dialogs(exam.get(), &ScreenState::dialogRequested);
    QSignalSpy closes(exam.get(), &ScreenState::dialogCloseRequested);
    Router &router = app->context->router();

    exam->submit();
    QVERIFY(server->waitForRequests(1));
    if (replyDelayMs == 0)
        QTRY_COMPARE(closes.size(), 1); // the answer is in; the wait has begun
    // The page goes (the router pops it; the view would then destroy it).
    router.pop();
    if (destroyState)
        exam.reset();

    // Outlasts the reply and the result delay with 200 ms to spare, for example 200 + 20 + 200 =
    // 420 ms. A late dialog, navigation or log line would have happened by then, so the checks
    // below do not pass merely by being early.
    QTest::qWait(replyDelayMs + resultDelayMs + 200);
    QCOMPARE(router.location(), QStringLiteral("ExamDetailScreen"));
    QCOMPARE(router.depth(), 2);
    if (!destroyState) {
        QCOMPARE(dialogNames(dialogs), QStringList{kProgress}); // no result or failure dialog
        QVERIFY(!exam->countdownRunning());
    }
    QCOMPARE(posts(), 1);
    QVERIFY2(pageLines().isEmpty(), qPrintable(pageLines().join('\n')));
}

void TakeExamScreenTest::backControlSubmitsNothing()
{
    auto exam = openExam(examDetail(3));
    exam->pickAnswerAt(0);
    exam->tick();
    exam->leave();
    QCOMPARE(app->context->router().location(), QStringLiteral("ExamDetailScreen"));
    QVERIFY(!exam->countdownRunning());
    exam->tick();
    QTest::qWait(50);
    QVERIFY(server->requests().isEmpty());

    // A beat that comes while the page is on its way out stops the countdown.
    auto again = openExam(examDetail(1, JsonValue(0)));
    app->context->router().pop();
    again->tick();
    again->tick();
    QVERIFY(!again->countdownRunning());
    QTest::qWait(50);
    QVERIFY(server->requests().isEmpty());
}

void TakeExamScreenTest::examsThatCannotRun_data()
{
    QTest::addColumn<QByteArray>("detailPatch"); // members put over a 2-question detail; null removes
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");
    // Two messages for the learner: missing, null or empty questions mean the exam has none yet,
    // and anything of the wrong type or out of range means it could not be read. The exact cause
    // goes only to the log.
    const QString none = QStringLiteral("This exam has no questions yet. Please choose another exam.");
    const QString unreadable = QStringLiteral("This exam could not be read. Please try again later or choose another exam.");
    QTest::newRow("no questions") << QByteArray(R"({"questions":"remove"})") << none << "⚠️ Exam cannot run: no questions";
    QTest::newRow("questions null") << QByteArray(R"({"questions":null})") << none << "⚠️ Exam cannot run: no questions";
    QTest::newRow("empty questions") << QByteArray(R"({"questions":[]})") << none << "⚠️ Exam cannot run: no questions";
    QTest::newRow("questions an object") << QByteArray(R"({"questions":{"id":1}})") << unreadable
                                         << R"(⚠️ Exam cannot run: Type error: "questions" is an object, expected an array)";
    // Positions in these log lines count from 0: the entry "two" is the second in the array and is
    // reported as question 1.
    QTest::newRow("question not an object") << QByteArray(R"({"questions":[{"id":1},"two"]})") << unreadable
                                            << "⚠️ Exam cannot run: Type error: question 1 is a string, expected an object";
    QTest::newRow("question id as text") << QByteArray(R"({"questions":[{"id":"7"}]})") << unreadable
                                         << R"(⚠️ Exam cannot run: Type error: "id" is a string, expected an integer)";
    QTest::newRow("answer text a number") << QByteArray(R"({"questions":[{"id":7,"answers":[{"id":1,"text":5}]}]})")
                                          << unreadable << R"(⚠️ Exam cannot run: Type error: "text" is an integer, expected a string)";
    QTest::newRow("answer not an object") << QByteArray(R"({"questions":[{"id":7,"answers":[3]}]})") << unreadable
                                          << "⚠️ Exam cannot run: Type error: answer 0 is an integer, expected an object";
    QTest::newRow("duration as text") << QByteArray(R"({"duration_minutes":"10"})") << unreadable
                                      << R"(⚠️ Exam cannot run: Type error: "duration_minutes" is a string, expected a number)";
    QTest::newRow("duration of 0.01 minutes") << QByteArray(R"({"duration_minutes":0.01})") << unreadable
                                              << R"(⚠️ Exam cannot run: "duration_minutes" 0.01 is no whole number of seconds)";
    // -5 minutes would be a whole number of seconds, but a negative time is refused with the same
    // message as a fraction.
    QTest::newRow("negative duration") << QByteArray(R"({"duration_minutes":-5})") << unreadable
                                       << R"(⚠️ Exam cannot run: "duration_minutes" -5 is no whole number of seconds)";
    QTest::newRow("endless duration") << QByteArray(R"({"duration_minutes":1e300})") << unreadable
                                      << R"(⚠️ Exam cannot run: "duration_minutes" 1e+300 is no whole number of seconds)";
    QTest::newRow("title a number") << QByteArray(R"({"title":12})") << unreadable
                                    << R"(⚠️ Exam cannot run: Type error: "title" is an integer, expected a string)";
    // It could never be submitted: not started rather than failing at its end.
    QTest::newRow("exam id as text") << QByteArray(R"({"id":"6"})") << unreadable
                                     << R"(⚠️ Exam cannot run: Type error: "id" is a string, expected an integer)";
    QTest::newRow("exam id null") << QByteArray(R"({"id":null})") << unreadable
                                  << R"(⚠️ Exam cannot run: Type error: "id" is missing, expected an integer)";
    QTest::newRow("no exam id") << QByteArray(R"({"id":"remove"})") << unreadable
                                << R"(⚠️ Exam cannot run: Type error: "id" is missing, expected an integer)";
    QTest::newRow("exam id a real number") << QByteArray(R"({"id":6.5})") << unreadable
                                           << R"(⚠️ Exam cannot run: Type error: "id" is a real, expected an integer)";
}

void TakeExamScreenTest::examsThatCannotRun()
{
    QFETCH(QByteArray, detailPatch);
    QFETCH(QString, message);
    QFETCH(QString, logged);
    JsonObject detail = examDetail(2);
    const JsonValue patch = json::parse(detailPatch);
    for (const auto &member : patch.as_object()) {
        // The text "remove" erases the member, while null is written into the detail as null. This
        // lets the rows test an absent member and a null one separately.
        if (member.value() == JsonValue("remove"))
            detail.erase(member.key());
        else
            detail[member.key()] = member.value();
    }
    auto exam = openExam(detail);

    QVERIFY(!exam->canRun());
    QCOMPARE(exam->cannotRunMessage(), message);
    // Compared with the unfiltered log, so the reason must be logged exactly once and no other
    // line may appear.
    QCOMPARE(log->lines, QStringList{logged});
    QVERIFY(!exam->countdownRunning());
    QVERIFY(!exam->currentQuestion().isValid());
    // Nothing the learner can press does anything but leave.
    exam->tick();
    exam->pressRightButton();
    exam->pickAnswer(1);
    QVERIFY(!exam->pickAnswerAt(0));
    QVERIFY(!exam->shortcut(Qt::Key_Return));
    QVERIFY(exam->selectedAnswers().isEmpty());
    exam->leave();
    QCOMPARE(app->context->router().location(), QStringLiteral("ExamDetailScreen"));
    QTest::qWait(20);
    QVERIFY(server->requests().isEmpty());

    // Nothing at all handed over (a page made by hand): the same message.
    app->context->router().push(QStringLiteral("TakeExamScreen"));
    // An invalid QVariant is not even an object, so start() has to cope before it can look for any
    // member.
    TakeExamScreenState bare;
    bare.start(QVariant());
    QVERIFY(!bare.canRun());
}

void TakeExamScreenTest::shortcuts()
{
    server->enqueue(ScriptedReply::json(201, R"({"passed":true})"));
    auto exam = openExam(examDetail(3));
    // shortcut() returns whether it used the key. The number keys pick by position counted from 1,
    // so 2 selects answer 1012; a number beyond the last answer, or 0, returns false and leaves
    // the pick as it was.
    QVERIFY(exam->shortcut(Qt::Key_2));
    QCOMPARE(exam->selectedAnswer().toLongLong(), answerId(1, 2));
    QVERIFY(!exam->shortcut(Qt::Key_4)); // three answers only
    QVERIFY(!exam->shortcut(Qt::Key_0));
    QCOMPARE(exam->selectedAnswer().toLongLong(), answerId(1, 2));
    QVERIFY(!exam->shortcut(Qt::Key_Left)); // nothing before the first
    QVERIFY(exam->shortcut(Qt::Key_Right));
    QCOMPARE(exam->currentIndex(), 1);
    QVERIFY(exam->shortcut(Qt::Key_Return)); // "Next"
    QCOMPARE(exam->currentIndex(), 2);
    QVERIFY(!exam->shortcut(Qt::Key_Right)); // on the last question Right does nothing
    QCOMPARE(exam->currentIndex(), 2);
    QVERIFY(server->requests().isEmpty());
    QVERIFY(exam->shortcut(Qt::Key_Left));
    QCOMPARE(exam->currentIndex(), 1);
    QVERIFY(exam->shortcut(Qt::Key_3));
    QVERIFY(exam->shortcut(Qt::Key_Right));
    QVERIFY(!exam->shortcut(Qt::Key_A));
    // Return and the keypad's Enter are different keys in Qt and both must press the right button,
    // so one is used for "Next" above and the other for "Submit" here. Question 3 was never
    // answered and is missing from what is sent.
    QVERIFY(exam->shortcut(Qt::Key_Enter)); // "Submit"
    QVERIFY(server->waitForRequests(1));
    QCOMPARE(answersSent(lastPost()),
             jsonOf(R"([{"question_id":101,"selected_answer_id":1012},{"question_id":102,"selected_answer_id":1023}])"));
}

void TakeExamScreenTest::noShortcutWhileADialogIsOpen()
{
    ScriptedReply slow = ScriptedReply::json(500, "{}");
    slow.delayMs = 200;
    server->enqueue(slow);
    // With a single question the right button is "Submit" from the start, so a Return that slipped
    // past the dialog would show up as a second POST.
    auto exam = openExam(examDetail(1));
    exam->submit();
    QVERIFY(exam->dialogOpen()); // the progress dialog, at once
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_1), int(Qt::Key_Left), int(Qt::Key_Right)})
        QVERIFY(!exam->shortcut(key));
    QTRY_VERIFY(exam->isDialogOpen(kFailure));
    QVERIFY(!exam->shortcut(Qt::Key_Return));
    QVERIFY(!exam->shortcut(Qt::Key_1));
    QVERIFY(exam->selectedAnswers().isEmpty());
    QCOMPARE(posts(), 1); // Enter did not submit a second time
    exam->dialogClosed(kFailure, 0);
    QVERIFY(!exam->dialogOpen());
    // The same key is accepted again once the dialog is closed, which shows that the refusals
    // above came from the open dialog and not from the key.
    QVERIFY(exam->shortcut(Qt::Key_1));
}

void TakeExamScreenTest::onePageOnePost_data()
{
    QTest::addColumn<bool>("bySubmit"); // the learner's "Submit", or the countdown's end
    QTest::newRow("Submit") << true;
    QTest::newRow("time up") << false;
}

void TakeExamScreenTest::onePageOnePost()
{
    // Everything that can start a submission, over and over, while the answer
    // travels and while the result waits for its dialog: one attempt posted.
    QFETCH(bool, bySubmit);
    ScriptedReply slow = ScriptedReply::json(201, R"({"score":1,"percentage":50.0,"passed":true})");
    slow.delayMs = 150;
    server->enqueue(slow);
    // A duration of 0 makes any tick a possible submission, in the "Submit" row as well, and
    // moving to the last of the two questions makes the right button mean "Submit". Each call in
    // pressEverything could therefore start a submission of its own.
    auto exam = openExam(examDetail(2, JsonValue(0)));
    exam->setProperty("resultDelayMs", 300);
    exam->_goToNextQuestion();
    const auto pressEverything = [&exam] {
        exam->pressRightButton(); // an accessibility press reaches it under any dialog
        exam->shortcut(Qt::Key_Return);
        exam->shortcut(Qt::Key_Enter);
        exam->submit();
        exam->tick();
    };
    if (bySubmit)
        exam->pressRightButton();
    else
        exam->tick(); // no time at all: the first beat submits
    QVERIFY(exam->submitting());
    QVERIFY(server->waitForRequests(1));
    pressEverything();
    // The answer is in; the result dialog waits.
    QTRY_VERIFY(!exam->isDialogOpen(kProgress));
    // For up to 300 ms no dialog is open although the submission is not over. Refusing input only
    // while a dialog is open would let a second attempt through here, so the page has to remember
    // by itself that it is submitting.
    QVERIFY(!exam->dialogOpen());
    for (int i = 0; i < 3; ++i)
        pressEverything();
    QVERIFY(!exam->shortcut(Qt::Key_1)); // the page takes no more input
    QTRY_VERIFY(exam->isDialogOpen(kResult));
    pressEverything();
    // Gives a wrongly started request time to reach the server before the POSTs are counted.
    QTest::qWait(50);
    QCOMPARE(posts(), 1);
}

// Runs with a QCoreApplication and no GUI, which is enough because the state is tested without its
// view. A test that needs windows or other GUI classes would need QTEST_MAIN.
QTEST_GUILESS_MAIN(TakeExamScreenTest)
#include "test_take_exam_screen.moc"
