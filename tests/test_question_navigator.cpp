// The timed exam's question navigator and flags, on its state object without
// the view, against the fake backend: jumps by chip and by number with the
// countdown untouched, the chips' answered / flagged / current marks, F and
// Ctrl+G, nothing while a dialog is open or a submission runs, and flags
// that are never sent.
#include "screens/exams/take_exam_screen.h"
#include "support/exam_fixture.h"
#include "support/provider_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// The state's dialog names converted once to QString, the type that isDialogOpen() and the
// arguments of the dialog signals are compared in.
const QString kGoTo = QString::fromLatin1(TakeExamScreenState::kGoToDialog);
const QString kFailure = QString::fromLatin1(TakeExamScreenState::kFailureDialog);
const QString kProgress = QString::fromLatin1(TakeExamScreenState::kProgressDialog);

// The chips as one line each: "3 answered flagged current", "4 -".
QStringList chips(const QuestionNavigatorModel &model)
{
    // Reads through the model's roles, as a view would. Marks are added in a fixed order,
    // answered, flagged, current, so a whole exam can be compared as exact strings.
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row);
        QStringList marks;
        if (model.data(at, QuestionNavigatorModel::AnsweredRole).toBool())
            marks << QStringLiteral("answered");
        if (model.data(at, QuestionNavigatorModel::FlaggedRole).toBool())
            marks << QStringLiteral("flagged");
        if (model.data(at, QuestionNavigatorModel::CurrentRole).toBool())
            marks << QStringLiteral("current");
        out << model.data(at, QuestionNavigatorModel::NumberRole).toString() + QLatin1Char(' ')
                   + (marks.isEmpty() ? QStringLiteral("-") : marks.join(QLatin1Char(' ')));
    }
    return out;
}

// The rows a dataChanged spy was told of, in order.
QList<int> rowsTold(const QSignalSpy &spy)
{
    // Only the first argument of each signal, the top left index, is read: a change told for rows
    // 0 to 3 at once would show here as a single 0.
    QList<int> rows;
    for (const QList<QVariant> &change : spy)
        rows << change.at(0).toModelIndex().row();
    return rows;
}

} // namespace

// Every test function, and every data row of one, gets its own server and app from init(), so
// queued replies, recorded requests and flags don't carry over from one to the next.
class QuestionNavigatorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void chipsFollowTheExam();
    void jumpsLeaveTheCountdownAlone();
    void goToByNumber_data();
    void goToByNumber();
    void flagsStayOnThePageAndAreNotSent();
    void keys_data();
    void keys();
    void nothingWhileADialogIsOpenOrASubmissionRuns();
    void timeRunningOutClosesGoTo();
    void examThatCannotRunHasNoChips();

private:
    // Returns the exam started on its first question. The caller owns the state and keeps it as a
    // local, so it is gone before cleanup() takes down the run it was pushed in.
    std::unique_ptr<TakeExamScreenState> openExam(const JsonObject &detail);

    // Made once in initTestCase() and kept for all tests, unlike the run, which is replaced for
    // each.
    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
    std::unique_ptr<ExamRun> m_run;
    // Not owned: it points into m_run and is valid only from init() to cleanup().
    FakeHttpServer *server = nullptr;
};

void QuestionNavigatorTest::initTestCase()
{
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
}

void QuestionNavigatorTest::init()
{
    m_run = std::make_unique<ExamRun>();
    QVERIFY(m_run->listening);
    server = &m_run->server;
    // The history load after a submission that reached (or may have reached) the backend.
    server->answerAlways("GET", QStringLiteral("/api/my-exam-attempts/"), ScriptedReply::json(200, "[]"));
}

void QuestionNavigatorTest::cleanup()
{
    m_run.reset();
}

std::unique_ptr<TakeExamScreenState> QuestionNavigatorTest::openExam(const JsonObject &detail)
{
    // The exam screen is pushed on top of the list and the detail screen, so it has pages under it
    // as it would after being opened by hand.
    Router &router = m_run->app->context->router();
    router.go(QStringLiteral("/exams"));
    router.push(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), 6}});
    auto state = showPushed<TakeExamScreenState>(QStringLiteral("TakeExamScreen"));
    // The countdown beats only when the test calls tick().
    state->setTickIntervalMs(24 * 3600 * 1000);
    // Set by name: if the property were renamed, this would still compile and merely add a dynamic
    // property, and the delay before the result dialog would keep its default.
    state->setProperty("resultDelayMs", 20);
    closeDialogsOnRequest(state.get());
    // Comes last, so that the long tick interval, the short result delay and the dialog handling
    // are in place before the countdown begins.
    state->start(detail);
    return state;
}

void QuestionNavigatorTest::chipsFollowTheExam()
{
    auto exam = openExam(examDetail(4));
    const QuestionNavigatorModel &model = *exam->navigator();
    QCOMPARE(chips(model), (QStringList{"1 current", "2 -", "3 -", "4 -"}));
    QCOMPARE(model.data(model.index(0), QuestionNavigatorModel::SpokenTextRole).toString(),
             QStringLiteral("Question 1, not answered, on screen"));

    // The spies are made after the exam has started, so the signals of filling the model are not
    // counted.
    QSignalSpy told(exam->navigator(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(exam->navigator(), &QAbstractItemModel::modelReset);
    exam->pickAnswerAt(1);
    exam->pressRightButton();
    exam->pressRightButton();
    exam->pickAnswerAt(0);
    exam->pickAnswerAt(2); // a changed answer is still one answered question
    // Flags the question on screen, which is the third after two presses of the right button.
    QVERIFY(exam->toggleFlag());
    exam->previous();
    QCOMPARE(chips(model), (QStringList{"1 answered", "2 current", "3 answered flagged", "4 -"}));
    QCOMPARE(model.data(model.index(2), QuestionNavigatorModel::SpokenTextRole).toString(),
             QStringLiteral("Question 3, answered, flagged"));
    // Only the chips that changed are told, never the whole row of them.
    QCOMPARE(resets.size(), 0);
    // A move tells the row left and then the row entered. Here: 0 for the first answer, 0 and 1,
    // then 1 and 2 for the moves, 2 for the answer, nothing for changing it, 2 for the flag, 2 and
    // 1 for going back.
    QCOMPARE(rowsTold(told), (QList<int>{0, 0, 1, 1, 2, 2, 2, 2, 1}));
}

void QuestionNavigatorTest::jumpsLeaveTheCountdownAlone()
{
    auto exam = openExam(examDetail(30, JsonValue(10)));
    QSignalSpy rebuilt(exam.get(), &TakeExamScreenState::progressChanged);
    // Ten minutes less five ticks is 9:55, the time that every jump below must leave as it is.
    for (int i = 0; i < 5; ++i)
        exam->tick();
    QCOMPARE(exam->timeText(), QStringLiteral("Time: 9:55"));

    // Indexes count from 0 and the page's text from 1, so index 24 shows as question 25.
    QVERIFY(exam->goToQuestion(24));
    QCOMPARE(exam->progressText(), QStringLiteral("Q 25/30"));
    QCOMPARE(exam->currentQuestion().value<QuestionModel>().text(), QStringLiteral("Question 25"));
    QCOMPARE(exam->rightButtonText(), QStringLiteral("Next"));
    QVERIFY(exam->goToQuestion(29));
    QCOMPARE(exam->rightButtonText(), QStringLiteral("Submit"));
    QVERIFY(exam->goToQuestion(0));
    QVERIFY(!exam->canGoBack());
    QVERIFY(exam->goToQuestion(0)); // already there: nothing changes
    for (int outside : {-1, 30, 1000})
        QVERIFY(!exam->goToQuestion(outside));
    QCOMPARE(exam->currentIndex(), 0);
    QCOMPARE(chips(*exam->navigator()).first(), QStringLiteral("1 current"));
    // Five ticks and the three real moves, to 24, 29 and 0. The jump to the question already on
    // screen returns true without a signal, and the three refused ones add none.
    QCOMPARE(rebuilt.size(), 5 + 3);

    // The countdown neither paused nor skipped: the same seconds, still running.
    QCOMPARE(exam->timeText(), QStringLiteral("Time: 9:55"));
    QVERIFY(exam->countdownRunning());
    exam->tick();
    QCOMPARE(exam->timeText(), QStringLiteral("Time: 9:54"));
    // Answers picked after a jump belong to the question jumped to.
    QVERIFY(exam->goToQuestion(17));
    QVERIFY(exam->pickAnswerAt(2));
    // Index 17 is question 18 and answer index 2 is its third answer; the ID helpers count from 1.
    QCOMPARE(exam->selectedAnswers(), (QList<std::pair<qint64, qint64>>{{questionId(18), answerId(18, 3)}}));
    QVERIFY(server->requests().isEmpty());
}

void QuestionNavigatorTest::goToByNumber_data()
{
    // Numbers are as the user types them, from 1 to 12; "index" is where the exam stands
    // afterwards. Refused rows expect 3, the question the test starts from.
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("index");
    QTest::newRow("first") << 1 << true << 0;
    QTest::newRow("middle") << 7 << true << 6;
    QTest::newRow("last") << 12 << true << 11;
    QTest::newRow("zero") << 0 << false << 3;
    QTest::newRow("past the last") << 13 << false << 3;
    QTest::newRow("negative") << -2 << false << 3;
}

void QuestionNavigatorTest::goToByNumber()
{
    QFETCH(int, number);
    QFETCH(bool, taken);
    QFETCH(int, index);
    auto exam = openExam(examDetail(12));
    // Starts away from every index that an accepted number leads to, so staying put and moving
    // can't be mistaken for each other.
    QVERIFY(exam->goToQuestion(3));
    QSignalSpy dialogs(exam.get(), &ScreenState::dialogRequested);
    QSignalSpy closes(exam.get(), &ScreenState::dialogCloseRequested);
    QVERIFY(exam->shortcut(Qt::Key_G, Qt::ControlModifier));
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().at(0).toString(), kGoTo);
    QVERIFY(exam->dialogOpen());
    // While the field is open the page's keys wait: digits are the field's.
    QVERIFY(!exam->shortcut(Qt::Key_1));
    QVERIFY(!exam->goToQuestion(0));

    // Unlike goToQuestion(), this one works while the dialog is open, since its number comes from
    // there.
    QCOMPARE(exam->goToQuestionNumber(number), taken);
    QCOMPARE(exam->currentIndex(), index);
    // Taken: the field closes; refused: it stays for another number.
    QCOMPARE(exam->isDialogOpen(kGoTo), !taken);
    QCOMPARE(closes.size(), taken ? 1 : 0);
    // Also shows that the 1 pressed while the dialog was open picked no answer.
    QVERIFY(exam->selectedAnswers().isEmpty());
}

void QuestionNavigatorTest::flagsStayOnThePageAndAreNotSent()
{
    server->enqueue(ScriptedReply::json(500, "{}"));
    server->enqueue(ScriptedReply::json(201, R"({"passed":true})"));
    auto exam = openExam(examDetail(3));
    QSignalSpy flagChanges(exam.get(), &TakeExamScreenState::flagsChanged);
    QVERIFY(!exam->currentFlagged());
    QVERIFY(exam->toggleFlag());
    QVERIFY(exam->currentFlagged());
    exam->pressRightButton();
    QVERIFY(!exam->currentFlagged()); // the flag is the question's, not the page's
    exam->pickAnswerAt(0);
    QVERIFY(exam->goToQuestion(2));
    QVERIFY(exam->toggleFlag());
    QVERIFY(exam->toggleFlag()); // and off again
    QVERIFY(!exam->currentFlagged());
    QVERIFY(exam->goToQuestion(0));
    QVERIFY(exam->currentFlagged());
    QCOMPARE(flagChanges.size(), 5);
    QCOMPARE(exam->navigator()->flaggedCount(), 1);

    // A failed submission leaves the flags where they were.
    exam->goToQuestion(2);
    exam->pressRightButton(); // "Submit"
    QTRY_VERIFY(exam->isDialogOpen(kFailure));
    exam->dialogClosed(kFailure, 0);
    QCOMPARE(chips(*exam->navigator()), (QStringList{"1 flagged", "2 answered", "3 current"}));

    // What is sent holds the answers and the time, and nothing of the flags.
    exam->pressRightButton();
    QVERIFY(server->waitForRequests(2));
    QTRY_VERIFY(exam->isDialogOpen(QString::fromLatin1(TakeExamScreenState::kResultDialog)));
    for (const RecordedRequest &request : server->requests()) {
        if (request.method == "POST")
            QCOMPARE(json::parse(request.body), jsonOf(R"({"exam":6,"answers":[{"question_id":102,"selected_answer_id":1021}],"duration_taken_seconds":0})"));
    }
}

void QuestionNavigatorTest::keys_data()
{
    // "acted" is what shortcut() returns. Shift is let through for F, so a capital F works too,
    // while Ctrl or Alt makes it another key; G needs Ctrl and no Alt.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("acted");
    QTest::addColumn<bool>("flagged");
    QTest::addColumn<bool>("goToOpen");
    QTest::newRow("F") << int(Qt::Key_F) << int(Qt::NoModifier) << true << true << false;
    QTest::newRow("Shift+F") << int(Qt::Key_F) << int(Qt::ShiftModifier) << true << true << false;
    QTest::newRow("Ctrl+F") << int(Qt::Key_F) << int(Qt::ControlModifier) << false << false << false;
    QTest::newRow("Alt+F") << int(Qt::Key_F) << int(Qt::AltModifier) << false << false << false;
    QTest::newRow("Ctrl+G") << int(Qt::Key_G) << int(Qt::ControlModifier) << true << false << true;
    QTest::newRow("G") << int(Qt::Key_G) << int(Qt::NoModifier) << false << false << false;
    QTest::newRow("Ctrl+Alt+G") << int(Qt::Key_G) << int(Qt::ControlModifier | Qt::AltModifier) << false << false << false;
    // The number keys still pick answers, not questions.
    QTest::newRow("2") << int(Qt::Key_2) << int(Qt::NoModifier) << true << false << false;
}

void QuestionNavigatorTest::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    auto exam = openExam(examDetail(3));
    // QTEST compares with the named column of the current row, so these columns need no QFETCH.
    QTEST(exam->shortcut(key, modifiers), "acted");
    QTEST(exam->currentFlagged(), "flagged");
    QTEST(exam->isDialogOpen(kGoTo), "goToOpen");
    QCOMPARE(exam->currentIndex(), 0);
    // Of the rows, only the 2 key may leave an answer picked; the flag and go-to keys must not
    // touch the answers.
    QCOMPARE(exam->selectedAnswer().isValid(), key == Qt::Key_2);
}

void QuestionNavigatorTest::nothingWhileADialogIsOpenOrASubmissionRuns()
{
    ScriptedReply slow = ScriptedReply::json(201, R"({"passed":true})");
    // Holds the reply back long enough for the checks to run while the progress dialog is still
    // open.
    slow.delayMs = 300;
    server->enqueue(slow);
    auto exam = openExam(examDetail(3));
    exam->goToQuestion(2);
    exam->submit();
    QVERIFY(exam->isDialogOpen(kProgress));
    // Run in three phases: request under way, answer in but no dialog yet, result shown. A failing
    // QVERIFY leaves only this lambda; the test is marked failed but goes on.
    const auto everything = [&exam] {
        QVERIFY(!exam->goToQuestion(0));
        QVERIFY(!exam->goToQuestionNumber(1));
        QVERIFY(!exam->toggleFlag());
        QVERIFY(!exam->shortcut(Qt::Key_F));
        QVERIFY(!exam->shortcut(Qt::Key_G, Qt::ControlModifier));
    };
    everything();
    // The answer is in and the result waits for its dialog: no dialog is
    // open, but the page is done.
    QTRY_VERIFY(!exam->isDialogOpen(kProgress));
    QVERIFY(exam->submitting());
    everything();
    QTRY_VERIFY(exam->dialogOpen()); // the result
    everything();
    QCOMPARE(exam->currentIndex(), 2);
    QVERIFY(!exam->isDialogOpen(kGoTo));
    QCOMPARE(exam->navigator()->flaggedCount(), 0);
}

void QuestionNavigatorTest::timeRunningOutClosesGoTo()
{
    server->enqueue(ScriptedReply::json(201, R"({"passed":false})"));
    // A limit of 0 minutes starts the countdown at 0:00, so a single tick ends the exam.
    auto exam = openExam(examDetail(3, JsonValue(0)));
    QVERIFY(exam->shortcut(Qt::Key_G, Qt::ControlModifier));
    QSignalSpy closes(exam.get(), &ScreenState::dialogCloseRequested);
    exam->tick(); // 0:00 was on screen: the time is up
    QVERIFY(exam->submitting());
    // The go-to dialog must be the first one asked to close, making way for the progress dialog of
    // the automatic submission.
    QCOMPARE(closes.first().at(0).toString(), kGoTo);
    QVERIFY(!exam->isDialogOpen(kGoTo));
    QVERIFY(exam->isDialogOpen(kProgress));
    // A number confirmed just after the time ran out is refused, and the exam stays on its
    // question.
    QVERIFY(!exam->goToQuestionNumber(2));
    QCOMPARE(exam->currentIndex(), 0);
    QVERIFY(server->waitForRequests(1));
    QTRY_VERIFY(exam->isDialogOpen(QString::fromLatin1(TakeExamScreenState::kResultDialog)));
}

void QuestionNavigatorTest::examThatCannotRunHasNoChips()
{
    JsonObject detail = examDetail(3);
    // An exam without questions: the state still starts, but there is no current question for a
    // jump, a flag or the go-to dialog to work on.
    detail["questions"] = JsonArray{};
    auto exam = openExam(detail);
    QVERIFY(!exam->canRun());
    QCOMPARE(exam->navigator()->rowCount(), 0);
    QVERIFY(!exam->goToQuestion(0));
    QVERIFY(!exam->toggleFlag());
    QVERIFY(!exam->shortcut(Qt::Key_G, Qt::ControlModifier));
    QVERIFY(!exam->isDialogOpen(kGoTo));
}

// Runs without a GUI application, which is enough because keys are passed straight to shortcut()
// rather than sent as events to a window.
QTEST_GUILESS_MAIN(QuestionNavigatorTest)
#include "test_question_navigator.moc"
