// Finished attempts that could not be sent: kept on this device, sent once
// the backend is back, never twice. Driven against the fake backend over
// loopback, with a second copy of the outbox in a process of its own for what
// two running copies, or a killed one, leave behind.
#include "providers/auth_provider.h"
#include "providers/exam_provider.h"
#include "providers/outbox.h"
#include "providers/stored_copies.h"
#include "screens/exams/exam_attempts_screen.h"
#include "screens/exams/take_exam_screen.h"
#include "screens/home_screen.h"
#include "services/tasks.h"
#include "support/exam_fixture.h"
#include "support/provider_fixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// Each OutboxRun signs in as kLearner. The other learner comes in only where a test shows that an
// entry kept for one account is neither listed nor sent under another.
const QString kLearner = QStringLiteral("+263771234567");
const QString kOtherLearner = QStringLiteral("+263779876543");
// Compared with endsWith() against the failure dialog's message, so it has to stay identical to
// the wording the exam page shows, full stop included.
const QString kSavedSentence = QStringLiteral("Your answers are saved on this device and will be sent when you are back online.");
// The dialog names are taken from the screens' own constants, so isDialogOpen(), dialogClosed()
// and lastMessage() keep matching if a screen renames a dialog.
const QString kFailure = QString::fromLatin1(TakeExamScreenState::kFailureDialog);
const QString kResult = QString::fromLatin1(TakeExamScreenState::kResultDialog);
const QString kSignOut = QString::fromLatin1(HomeScreenState::kSignOutDialog);
// What the backend answers to an accepted attempt. Two tests also use its size as dripBytes, so
// that the gated reply lets the whole body go in one piece once the gate opens.
const QByteArray kResultBody = R"({"id":31,"score":1,"percentage":50.0,"passed":false})";

// One attempt as the history lists it, finished now. Title and date go in through a single arg()
// call, so a "%2" inside a title would not be taken for the date's place. The title is not escaped
// for JSON: pass one without quotes or backslashes.
QString attemptJson(const QString &title)
{
    return QStringLiteral(R"({"id":31,"exam_title":"%1","score":1,"total_questions":2,"percentage":50.0,)"
                          R"("passed":false,"attempt_date":"%2","duration_taken_seconds":5})")
        .arg(title, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
}

// Listing the history and posting an attempt share one path, so the method is what tells them
// apart. Every count of "sent" in these tests rests on this check.
bool isSubmission(const RecordedRequest &request)
{
    return request.method == "POST" && request.path == QLatin1String("/api/my-exam-attempts/");
}

// A data folder of its own for each test function: nothing kept survives.
struct FreshDataFolder
{
    // Has to be in place before an OutboxRun is made or LocalDatabase is asked for a path, because
    // Qt's standard locations follow XDG_DATA_HOME on Linux. Processes started meanwhile inherit
    // the variable as well.
    FreshDataFolder() : previous(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", dir.path().toUtf8()); }
    // A destructor's body runs before the members go, so the variable has already stopped pointing
    // at the folder when QTemporaryDir deletes it.
    ~FreshDataFolder() { qputenv("XDG_DATA_HOME", previous); }
    QTemporaryDir dir;
    QByteArray previous;
};

// One run of the app, signed in as kLearner, against a backend on `port`
// that is not up until up() (connections are refused till then).
struct OutboxRun
{
    // `port` is declared before `app` and so is set first; the base URL is built from it. The port
    // is chosen before anything listens on it, which lets the app start out of reach of its
    // backend and find it later at the same address.
    explicit OutboxRun(quint16 backendPort = closedPort(), ApiTimeouts timeouts = shortTimeouts())
        : port(backendPort), app(std::make_unique<TestApp>(QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(port)),
                                                           QStringLiteral("tok-1"), timeouts))
    {
        // The learner has to be known before refresh(), since entries are listed per learner.
        // Waiting for the refresh here means a test may read count() and entries() right after
        // making a run.
        app->context->api().setLearner(kLearner);
        QCoro::waitFor(outbox().refresh());
        // Made last, so `log` holds nothing written while the app was starting. A test that wants
        // those lines, such as the one about a moved or damaged file, makes a LogCapture of its
        // own before the run.
        log = std::make_unique<LogCapture>();
    }

    // The receive limit of 300 ms is the one the silent-reply case runs into, and keeps that case
    // quick. The other limits leave 3 seconds for a slow machine. Tests that hold an answer back
    // on purpose must pass longer limits, or the request would time out and the entry would end up
    // in doubt.
    static ApiTimeouts shortTimeouts()
    {
        ApiTimeouts timeouts;
        timeouts.connect = Milliseconds(3000);
        timeouts.send = Milliseconds(3000);
        timeouts.receive = Milliseconds(300);
        timeouts.total = Milliseconds(3000);
        return timeouts;
    }

    // The backend comes up: `submission` answers every POST of an attempt,
    // and the history holds what was posted.
    bool up(std::function<ScriptedReply()> submission = [] { return ScriptedReply::json(201, kResultBody); })
    {
        // Fails if something else has taken the port meanwhile, which is why callers wrap up() in
        // QVERIFY.
        if (!server.listen(port))
            return false;
        // The handler reads the server's own record of requests through `this`. Tests that need
        // other answers call setHandler() again after up(); the server goes on listening and its
        // record goes on growing.
        server.setHandler([this, submission](const RecordedRequest &request) {
            if (isSubmission(request))
                return submission();
            // Submissions were answered above, so this is a load of the history. It gives one item
            // for each submission received, whatever the answer to it was: after one POST the list
            // has one attempt, before it an empty array.
            if (request.path == QLatin1String("/api/my-exam-attempts/")) {
                QStringList items;
                for (const RecordedRequest &posted : server.requests()) {
                    if (isSubmission(posted))
                        items << attemptJson(QStringLiteral("One-Minute Drill"));
                }
                return ScriptedReply::json(200, ('[' + items.join(',') + ']').toUtf8());
            }
            // Whatever else is asked for gets the exam list, which is what getExams() in
            // someRequestSucceeds() needs in order to succeed.
            return ScriptedReply::json(200, R"([{"id":6,"title":"One-Minute Drill"}])");
        });
        return true;
    }

    // Counts submissions as received, not as answered. The tests with a gated reply depend on
    // that: they see 1 here while the answer is still held back.
    int posts() const
    {
        return int(std::count_if(server.requests().cbegin(), server.requests().cend(), isSubmission));
    }
    Outbox &outbox() { return app->context->outbox(); }
    Router &router() { return app->context->router(); }
    ApiService &api() { return app->context->api(); }

    // A finished attempt kept for later, held by nobody.
    qint64 queue(const QString &title = QStringLiteral("One-Minute Drill"), qint64 examId = 6)
    {
        const JsonArray answers{JsonObject{{"question_id", 101}, {"selected_answer_id", 1011}}};
        // The empty first argument is the name of the holding page: none. Tests that need an entry
        // held by an exam page call outbox().queue() themselves with a name such as "page-1" and
        // later give the same name to release().
        const std::optional<qint64> id = QCoro::waitFor(outbox().queue(QString(), examId, title, answers, 60, QDateTime::currentDateTime()));
        // -1 stands for "not kept", so callers check for an id above 0 before relying on the
        // entry.
        return id.value_or(-1);
    }
    // The pointer leads into the list that entries() gives, so it is for use on the spot. The
    // tests look the entry up again after each send or refresh instead of keeping it. It is null
    // once the entry has left the list, which QVERIFY(run.entry(id)) makes use of.
    const Outbox::Entry *entry(qint64 id)
    {
        for (const Outbox::Entry &entry : outbox().entries()) {
            if (entry.id == id)
                return &entry;
        }
        return nullptr;
    }
    // A request that the backend answers well, as any screen makes.
    void someRequestSucceeds()
    {
        // A success of any kind tells the app that the backend is within reach, and may start an
        // automatic send. Tests call this both to cause such a send and to show that none follows.
        // A QVERIFY that fails here marks the test as failed but returns only from this helper.
        QVERIFY(!failureOf(api().getExams()));
    }
    // Runs `work` on the database's thread and gives its result.
    template<typename Work>
    auto onDatabase(Work work)
    {
        // The work is handed to the thread that owns the connection, as a QSqlDatabase may be used
        // only from the thread that made it. Meanwhile events are handled here in slices of up to
        // 10 ms, so that timers and replies of the running app are not held up.
        auto future = app->context->attemptsDatabase().submit(std::move(work));
        // (Not waitForFinished, which would run the work here, away from the connection.)
        while (!future.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return future.result();
    }

    // How many entries the file holds, whoever they belong to.
    int storedEntries(const QString &table = QStringLiteral("outbox"))
    {
        // Counts rows in the file across all learners, unlike outbox().count(), which shows the
        // signed-in learner's. After a sign-out the list may be empty while the file still holds
        // rows. A failed statement gives -1, so a missing table cannot pass for an empty one. A
        // table name cannot be bound as a value, so it is joined into the text; callers pass fixed
        // names.
        return onDatabase([table](QSqlDatabase &connection) {
            QSqlQuery query(connection);
            return query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && query.next() ? query.value(0).toInt() : -1;
        });
    }
    // Members go in reverse order of declaration: the log capture first, then the app, then the
    // server. The app therefore never outlives the backend it may still be talking to.
    FakeHttpServer server;
    quint16 port;
    std::unique_ptr<TestApp> app;
    std::unique_ptr<LogCapture> log;
};

// The exam page over list → detail, the countdown left to the test.
std::unique_ptr<TakeExamScreenState> openExam(OutboxRun &run, const JsonObject &detail)
{
    // Builds the same stack a learner would have, exam list, then detail, then the exam itself, so
    // that leaving the page with pop() lands on the detail.
    run.router().go(QStringLiteral("/exams"));
    run.router().push(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), 6}});
    auto state = showPushed<TakeExamScreenState>(QStringLiteral("TakeExamScreen"), {{QStringLiteral("exam"), QVariant::fromValue(detail)}});
    // 24 * 3600 * 1000 ms is a whole day, so the page's timer does not fire during a test and time
    // passes only through tick(). It has to be set before start().
    state->setTickIntervalMs(24 * 3600 * 1000);
    state->setProperty("resultDelayMs", 20);
    closeDialogsOnRequest(state.get());
    // Starts the page with the exam as the router hands it over, not with `detail` itself, so the
    // argument's trip through a QVariant is part of what is tested.
    state->start(run.router().stack().last().arguments.value(QStringLiteral("exam")));
    return state;
}

QString lastMessage(const QSignalSpy &dialogs, const QString &name)
{
    // Searches from the newest request backwards, because a page that fails to submit twice asks
    // for the same dialog twice and the second message is the one wanted. If the dialog was never
    // asked for, the result is an empty string.
    for (qsizetype i = dialogs.size() - 1; i >= 0; --i) {
        if (dialogs.at(i).at(0).toString() == name)
            return dialogShown(dialogs, int(i)).value(QStringLiteral("message")).toString();
    }
    return {};
}

// The last submission the backend received (a load of the history may follow it).
RecordedRequest lastPost(const FakeHttpServer &server)
{
    // Goes backwards past later loads of the history to the newest submission. Without any
    // submission it returns a default-made request.
    for (qsizetype i = server.requests().size() - 1; i >= 0; --i) {
        if (isSubmission(server.requests().at(i)))
            return server.requests().at(i);
    }
    return {};
}

JsonValue bodyOf(const RecordedRequest &request)
{
    return json::parse(request.body);
}

QProcess *startRunner(QObject *parent, const QStringList &arguments)
{
    // The process belongs to `parent`, so the pointer stays good after the run has ended and its
    // exit status can still be read. start() does not wait; callers poll state() until NotRunning.
    // The arguments are, in order, the attempts file, the backend's port, what to do ("send",
    // "queue-and-send" or "page"), the step to die at or "none", and optionally "serve".
    auto *runner = new QProcess(parent);
    // Lets the runner's output appear among the test's own, where it helps to explain a failure in
    // the other process.
    runner->setProcessChannelMode(QProcess::ForwardedChannels);
    runner->start(QStringLiteral(QORVAN_OUTBOX_RUNNER), arguments);
    return runner;
}

} // namespace

// Lets these two types be columns of data tables: the scripted reply in outcomesOfAWaitingSend and
// the expected state in killedBetweenQueuedAndRemoved. The macro has to stand outside any
// namespace and before the first addColumn() that names the type.
Q_DECLARE_METATYPE(std::function<qorvan::test::ScriptedReply()>)
Q_DECLARE_METATYPE(qorvan::Outbox::State)

class OutboxTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each test function and, where a _data function
    // supplies a table, around each of its rows. Rows therefore never see one another's files. The
    // _data functions themselves are not run as tests.
    void init();
    void cleanup();

    void anAttemptThatNeverLeftWaitsAndGoesOnceTheBackendIsBack();
    void submitAgainOnThePageSendsItsOwnEntryWithTheNewAnswers();
    void outcomesOfAWaitingSend_data();
    void outcomesOfAWaitingSend();
    void aRefusedSessionWaitsForTheSameLearnersNextSignIn();
    void twoRunningCopiesSendItOnce_data();
    void twoRunningCopiesSendItOnce();
    void killedBetweenQueuedAndRemoved_data();
    void killedBetweenQueuedAndRemoved();
    void aDamagedEntryIsSetAsideAndNeverSent();
    void signOutAsksWhenAttemptsWait();
    void signOutQuestion_data();
    void signOutQuestion();
    void theHistoryShowsWaitingAttemptsInEveryCase_data();
    void theHistoryShowsWaitingAttemptsInEveryCase();
    void todaysOutboxRowsMoveIntoTheAttemptsFile();
    void aDamagedCopiesFileMidRunLeavesTheAttempts();
    void aDamagedAttemptsFileIsMovedAsideAndSaid_data();
    void aDamagedAttemptsFileIsMovedAsideAndSaid();
    void aDamagedAttemptsFileMidRunIsMovedAside();
    void aFailedStatementRollsTheWholeTransactionBack_data();
    void aFailedStatementRollsTheWholeTransactionBack();
    void killedDuringTheFirstSend_data();
    void killedDuringTheFirstSend();
    void notTakenNowGoesLaterHonouringRetryAfter_data();
    void notTakenNowGoesLaterHonouringRetryAfter();
    void nothingInFlightIsRemoved();
    void leaseOfAPageWhoseRunIsGone_data();
    void leaseOfAPageWhoseRunIsGone();
    void theBadgeCountsOnlyWhatWaits();
    void aSignInMovesTodaysKeysToThisInstallationsSalted();

private:
    std::unique_ptr<FreshDataFolder> m_folder;
};

void OutboxTest::init()
{
    m_folder = std::make_unique<FreshDataFolder>();
}

void OutboxTest::cleanup()
{
    // Needed before the next init(): an assignment to m_folder makes the new folder before it
    // destroys the old one, and the old one's destructor would then put the former XDG_DATA_HOME
    // back over the new value.
    m_folder.reset();
}

// Follows one attempt all the way: submitted with no backend, kept, let go by the page, sent from
// the home screen, then listed by the history. Each stage is checked both in the outbox's list and
// by what arrived or is stored, so an entry that only looks sent would be noticed.
void OutboxTest::anAttemptThatNeverLeftWaitsAndGoesOnceTheBackendIsBack()
{
    OutboxRun run;
    auto exam = openExam(run, examDetail(2));
    QSignalSpy dialogs(exam.get(), &ScreenState::dialogRequested);
    exam->pickAnswerAt(0);
    exam->_goToNextQuestion();
    exam->pickAnswerAt(1);
    // Five ticks by hand are five seconds of exam time. They come back as durationTakenSeconds in
    // the entry and as duration_taken_seconds in the body sent.
    for (int i = 0; i < 5; ++i)
        exam->tick();
    exam->pressRightButton(); // "Submit", with nothing listening

    QTRY_VERIFY(exam->isDialogOpen(kFailure));
    const QString message = lastMessage(dialogs, kFailure);
    QVERIFY2(message.startsWith(QStringLiteral("RequestFailure [connection error]: ")), qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral("\n\n") + kSavedSentence), qPrintable(message));
    // Kept before the dialog showed, held by the page.
    QCOMPARE(run.outbox().count(), 1);
    const Outbox::Entry entry = run.outbox().entries().first();
    QCOMPARE(entry.examId, 6);
    QCOMPARE(entry.examTitle, QStringLiteral("One-Minute Drill"));
    QCOMPARE(JsonValue(entry.answers),
             jsonOf(R"([{"question_id":101,"selected_answer_id":1011},{"question_id":102,"selected_answer_id":1022}])"));
    QCOMPARE(entry.durationTakenSeconds, 5);
    QCOMPARE(entry.state, Outbox::State::Waiting);
    QVERIFY(entry.held);
    // Compared as a whole list, so a second line with this mark would fail too: the attempt is
    // saved once, not once before and once after the failed request.
    QCOMPARE(run.log->lines.filter(QStringLiteral("📮")), QStringList{QStringLiteral("📮 Attempt saved to send later: \"One-Minute Drill\", 2 answers")});
    // The session's token must not turn up in any line of the log.
    QVERIFY(run.log->lines.filter(QStringLiteral("tok-1")).isEmpty());

    // The learner leaves the page; the entry is the outbox's now.
    exam->dialogClosed(kFailure, 0);
    run.router().pop();
    exam.reset();
    // Letting go of the entry reaches the list only after some turns of the event loop, hence the
    // QTRY.
    QTRY_VERIFY(!run.outbox().entries().value(0).held);

    // The backend is back, and the learner reaches the home screen.
    QVERIFY(run.up());
    run.router().go(QStringLiteral("/home"));
    HomeScreenState home;
    // Nothing in this test has called sendWaiting() so far. Reaching the home screen is what gets
    // the entry sent.
    home.initState();
    QTRY_COMPARE(run.posts(), 1);
    QTRY_COMPARE(run.outbox().count(), 0);
    QCOMPARE(home.waitingAttempts(), 0);
    // The body exactly as the page would have sent it.
    QCOMPARE(bodyOf(lastPost(run.server)),
             jsonOf(R"({"exam":6,"answers":[{"question_id":101,"selected_answer_id":1011},)"
                    R"({"question_id":102,"selected_answer_id":1022}],"duration_taken_seconds":5})"));
    // The authorization comes from the session of the moment; the entry itself was kept while this
    // same learner was signed in.
    QCOMPARE(lastPost(run.server).header("Authorization"), QByteArray("Token tok-1"));
    QVERIFY(run.log->lines.contains(QStringLiteral("✅ Waiting attempt sent: \"One-Minute Drill\", 2 answers")));
    QCOMPARE(run.storedEntries(), 0);

    // The history shows it as a normal attempt; nothing goes twice.
    run.router().go(QStringLiteral("/attempts"));
    // The fake history lists one item per POST received, so exactly one row here also means that
    // exactly one POST was made.
    ExamAttemptsScreenState attempts;
    attempts.initState();
    QTRY_COMPARE(attempts.body(), ExamAttemptsScreenState::List);
    QCOMPARE(attempts.attempts()->rowCount(), 1);
    QCOMPARE(attempts.waitingCount(), 0);
    // The two occasions for an automatic send, a request that succeeds and a direct call, are both
    // tried once more. The count of POSTs has to stay at 1.
    run.someRequestSucceeds();
    QCoro::waitFor(run.outbox().sendWaiting());
    QCOMPARE(run.posts(), 1);
}

// The page keeps hold of its entry while it is open, so each further "Submit" has to update that
// entry instead of adding another. The id is compared after the second failure, and the number of
// rows in the file as well.
void OutboxTest::submitAgainOnThePageSendsItsOwnEntryWithTheNewAnswers()
{
    OutboxRun run;
    auto exam = openExam(run, examDetail(2));
    QSignalSpy dialogs(exam.get(), &ScreenState::dialogRequested);
    exam->pickAnswerAt(0);
    exam->_goToNextQuestion();
    // The only tick that counts. The time taken is fixed at the first submission, so the body sent
    // at the end still says 1 second although tick() is called again in between.
    exam->tick();
    exam->submit();
    QTRY_VERIFY(exam->isDialogOpen(kFailure));
    exam->dialogClosed(kFailure, 0);
    QCOMPARE(run.outbox().count(), 1);
    const qint64 id = run.outbox().entries().first().id;

    // Still down: "Submit" again updates the same entry.
    exam->pickAnswerAt(2);
    exam->tick(); // the countdown is frozen: the time taken stays
    exam->submit();
    QTRY_VERIFY(exam->isDialogOpen(kFailure));
    QVERIFY2(lastMessage(dialogs, kFailure).endsWith(kSavedSentence), qPrintable(lastMessage(dialogs, kFailure)));
    exam->dialogClosed(kFailure, 0);
    QCOMPARE(run.outbox().count(), 1);
    QCOMPARE(run.outbox().entries().first().id, id);
    // The first submission held an answer to question 101 alone. Picking option 2 on the second
    // question adds 1023, and the stored entry now has both.
    QCOMPARE(JsonValue(run.outbox().entries().first().answers),
             jsonOf(R"([{"question_id":101,"selected_answer_id":1011},{"question_id":102,"selected_answer_id":1023}])"));
    QCOMPARE(run.storedEntries(), 1);

    // Back up, one more change: one POST, with the answers of now.
    QVERIFY(run.up());
    exam->previous();
    exam->pickAnswerAt(1);
    exam->_goToNextQuestion();
    exam->pickAnswerAt(2);
    exam->submit();
    QTRY_VERIFY(exam->isDialogOpen(kResult));
    QCOMPARE(run.posts(), 1);
    // Question 101 was changed from 1011 to 1012 after the second failure, and the body has the
    // new choice: what goes out is the page's present answers, not those last stored.
    QCOMPARE(bodyOf(lastPost(run.server)),
             jsonOf(R"({"exam":6,"answers":[{"question_id":101,"selected_answer_id":1012},)"
                    R"({"question_id":102,"selected_answer_id":1023}],"duration_taken_seconds":1})"));
    QTRY_COMPARE(run.outbox().count(), 0);
    QCOMPARE(run.storedEntries(), 0);
    // The page forgets its entry once the attempt is through; a later submission would otherwise
    // refer to a row that no longer exists.
    QVERIFY(!exam->outboxEntry());
}

// One row for each way a waiting send can end. `posts` is the number of submissions after the
// first automatic try, `kept` whether the entry stays, and `logLine` a piece of the one log line
// expected. The in-doubt pieces stop after the kind of failure, because the text that follows it
// is not part of the check.
void OutboxTest::outcomesOfAWaitingSend_data()
{
    QTest::addColumn<std::function<ScriptedReply()>>("reply");
    QTest::addColumn<int>("posts");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("logLine");
    // Status and body are captured by value, since the rows are used long after this function has
    // returned. Each reply is wrapped in std::function where it is added, because a column accepts
    // only its exact type and a lambda has a type of its own.
    const auto json = [](int status, QByteArray body) { return [status, body] { return ScriptedReply::json(status, body); }; };
    QTest::newRow("201: removed") << std::function<ScriptedReply()>(json(201, kResultBody)) << 1 << false << QString()
                                  << "✅ Waiting attempt sent: \"One-Minute Drill\", 1 answer";
    // The status alone decides here: any 2xx means the backend has stored the attempt. Keeping the
    // entry because its result cannot be read would lead to a second copy of it.
    QTest::newRow("2xx with an unreadable result: the backend has it")
        << std::function<ScriptedReply()>(json(201, "[1]")) << 1 << false << QString() << "✅ Waiting attempt sent: \"One-Minute Drill\", 1 answer";
    // A 500 does not tell whether the attempt was stored before the error. The same holds for the
    // time-out and the closed connection below: the request had left, so the entry is kept but not
    // resent by itself.
    QTest::newRow("500: in doubt") << std::function<ScriptedReply()>(json(500, R"({"detail":"oops"})")) << 1 << true
                                   << "May have been sent. Check My Attempts"
                                   << "⚠️ Waiting attempt may have been sent: \"One-Minute Drill\", 1 answer (RequestFailure [bad response]";
    QTest::newRow("receive time-out: in doubt") << std::function<ScriptedReply()>([] { return ScriptedReply::silent(); }) << 1 << true
                                                << "May have been sent. Check My Attempts"
                                                << "⚠️ Waiting attempt may have been sent: \"One-Minute Drill\", 1 answer (RequestFailure [receive timeout]";
    QTest::newRow("closed after sending: in doubt") << std::function<ScriptedReply()>([] {
        ScriptedReply reply;
        reply.behaviour = ScriptedReply::Behaviour::CloseAtOnce;
        return reply;
    }) << 1 << true << "May have been sent. Check My Attempts"
                                                    << "⚠️ Waiting attempt may have been sent: \"One-Minute Drill\", 1 answer (RequestFailure [connection error]";
    QTest::newRow("400 with a detail: refused") << std::function<ScriptedReply()>(json(400, R"({"detail":"This exam is closed."})")) << 1
                                                << true << "Could not be sent: This exam is closed."
                                                << "⚠️ Waiting attempt refused: \"One-Minute Drill\", 1 answer: This exam is closed.";
    QTest::newRow("400 naming a field: refused")
        << std::function<ScriptedReply()>(json(400, R"({"exam":["Invalid pk \"6\" - object does not exist."]})")) << 1 << true
        << "Could not be sent: Invalid pk \"6\" - object does not exist."
        << "⚠️ Waiting attempt refused: \"One-Minute Drill\", 1 answer: Invalid pk \"6\" - object does not exist.";
    // With no body there is no reason to quote, so the status number takes its place in both the
    // card and the log.
    QTest::newRow("404 without a body: refused") << std::function<ScriptedReply()>(json(404, "")) << 1 << true
                                                 << "Could not be sent: the server answered 404"
                                                 << "⚠️ Waiting attempt refused: \"One-Minute Drill\", 1 answer: the server answered 404";
}

void OutboxTest::outcomesOfAWaitingSend()
{
    QFETCH(std::function<ScriptedReply()>, reply);
    QFETCH(int, posts);
    QFETCH(bool, kept);
    QFETCH(QString, status);
    QFETCH(QString, logLine);
    OutboxRun run;
    const qint64 id = run.queue();
    QVERIFY(id > 0);
    // Out of reach: it stays as it was, and nothing more is tried.
    QCoro::waitFor(run.outbox().sendWaiting());
    // A refused connection means that nothing has left the device, so the entry stays Waiting and
    // is free to go automatically. That is the difference from the in-doubt rows, where a
    // connection did exist.
    QVERIFY2(run.entry(id)->state == Outbox::State::Waiting, qPrintable(run.log->lines.join('\n')));

    QVERIFY(run.up(reply));
    QCoro::waitFor(run.outbox().sendWaiting());
    QCOMPARE(run.posts(), posts);
    QVERIFY2(run.log->lines.filter(logLine).size() == 1, qPrintable(run.log->lines.join('\n')));
    if (!kept) {
        QCOMPARE(run.outbox().count(), 0);
        QCOMPARE(run.storedEntries(), 0);
        return;
    }
    QVERIFY(run.entry(id));
    QCOMPARE(WaitingAttemptListModel::statusLine(*run.entry(id)), status);
    QCOMPARE(WaitingAttemptListModel::sendText(*run.entry(id)), QStringLiteral("Send again"));

    // Never sent again by itself: not after a request that succeeds, not
    // when the outbox is asked to send what waits.
    run.server.setHandler([](const RecordedRequest &request) {
        // The backend would now accept the attempt, so an automatic resend that should not happen
        // would succeed and show up in the count.
        return isSubmission(request) ? ScriptedReply::json(201, kResultBody) : ScriptedReply::json(200, "[]");
    });
    run.someRequestSucceeds();
    QCoro::waitFor(run.outbox().sendWaiting());
    // Gives an unwanted send time to reach the server before the count is taken.
    QTest::qWait(50);
    QCOMPARE(run.posts(), posts);
    QVERIFY(run.entry(id));

    // "Send again" sends it, and the success removes it.
    QSignalSpy sent(&run.outbox(), &Outbox::attemptSent);
    // Only this explicit request may resend an entry that is in doubt or was refused. It makes the
    // second POST, and its success removes the entry and emits attemptSent once.
    QCoro::waitFor(run.outbox().sendNow(id));
    QCOMPARE(run.posts(), posts + 1);
    QCOMPARE(run.outbox().count(), 0);
    QCOMPARE(sent.size(), 1);
}

// A 401 says something about the session, not about the attempt. The entry is kept through a
// sign-out and through another learner's session, and goes when its own learner signs in again.
// The count of POSTs stays at 1 until then.
void OutboxTest::aRefusedSessionWaitsForTheSameLearnersNextSignIn()
{
    OutboxRun run;
    const qint64 id = run.queue();
    QVERIFY(run.up([] { return ScriptedReply::json(401, R"({"detail":"Invalid token."})"); }));
    QCoro::waitFor(run.outbox().sendWaiting());
    QCOMPARE(run.posts(), 1);
    QVERIFY(run.entry(id)->needsSignIn);
    QCOMPARE(WaitingAttemptListModel::statusLine(*run.entry(id)), QStringLiteral("Waiting for you to sign in again"));
    QVERIFY(run.log->lines.contains(QStringLiteral("⚠️ Waiting attempt kept for the next sign-in: \"One-Minute Drill\", 1 answer")));
    // Loading the exams succeeds with the very token that was refused for the submission, yet that
    // is no reason to try again: needsSignIn holds the entry back until there is a new session.
    run.someRequestSucceeds();
    QCoro::waitFor(run.outbox().sendWaiting());
    QCOMPARE(run.posts(), 1);
    // A sign-out keeps it for that learner: it is not among what it discards.
    QCOMPARE(run.outbox().discardableCount(), 0);

    run.server.setHandler([](const RecordedRequest &request) {
        return isSubmission(request) ? ScriptedReply::json(201, kResultBody) : ScriptedReply::json(200, "[]");
    });
    // The same order as a sign-out: discard first, while the learner is still known, then drop the
    // token. The entry survives discardAll(), and the list becomes empty only because nobody is
    // signed in.
    QCoro::waitFor(run.outbox().discardAll());
    QCoro::waitFor(run.api().clearAuthToken());
    QTRY_COMPARE(run.outbox().count(), 0); // nobody signed in

    // Another learner signs in: not theirs to see or to send.
    run.api().setLearner(kOtherLearner);
    QCoro::waitFor(run.api().saveAuthToken(QStringLiteral("tok-other")));
    QCoro::waitFor(run.outbox().refresh());
    QCOMPARE(run.outbox().count(), 0);
    run.someRequestSucceeds();
    QCoro::waitFor(run.outbox().sendWaiting());
    QCOMPARE(run.posts(), 1);
    QCoro::waitFor(run.api().clearAuthToken());

    // The same learner again: it goes, under that learner's new session.
    run.api().setLearner(kLearner);
    // A new token for the same learner. The header checked below shows that the entry goes out
    // under the session current at that time, not under the one it was kept in.
    QCoro::waitFor(run.api().saveAuthToken(QStringLiteral("tok-again")));
    run.router().go(QStringLiteral("/home"));
    HomeScreenState home;
    home.initState();
    QTRY_COMPARE(run.posts(), 2);
    QCOMPARE(lastPost(run.server).header("Authorization"), QByteArray("Token tok-again"));
    QTRY_COMPARE(run.outbox().count(), 0);
}

void OutboxTest::twoRunningCopiesSendItOnce_data()
{
    QTest::addColumn<bool>("thisCopyFirst");
    QTest::newRow("this copy sends, the other finds it going") << true;
    QTest::newRow("the other sends, this copy finds it going") << false;
}

// Two processes share one attempts file. Whichever claims the entry first sends it, and the other
// must find it taken and leave it alone. The backend's answer is held back throughout, so the
// second copy really meets an entry that is under way and not one already removed.
void OutboxTest::twoRunningCopiesSendItOnce()
{
    QFETCH(bool, thisCopyFirst);
    // The answer waits for a whole process to start, try and end. With the short limits the
    // request would time out first, and the entry would be in doubt instead of sent.
    ApiTimeouts patient = OutboxRun::shortTimeouts();
    patient.receive = Milliseconds(30000);
    patient.total = Milliseconds(30000);
    OutboxRun run(closedPort(), patient);
    // The backend holds its answer back until both copies have been at it.
    bool answer = false;
    // The gate returns `answer` each time it is asked, and the body is one drip of its full size,
    // so nothing of it is sent until the test sets the flag.
    QVERIFY(run.up([&answer] {
        ScriptedReply reply = ScriptedReply::json(201, kResultBody);
        reply.dripBytes = int(kResultBody.size());
        reply.dripIntervalMs = 10;
        reply.dripGate = [&answer](int) { return answer; };
        return reply;
    }));
    QProcess *other = nullptr;
    bool done = false;
    if (thisCopyFirst) {
        QVERIFY(run.queue() > 0);
        // The pointers are passed as parameters and not captured. A coroutine lambda's captures
        // live in the lambda object, here a temporary that is gone after the first suspension,
        // whereas parameters are copied into the coroutine's own frame.
        startDetached([](Outbox *outbox, bool *done) -> QCoro::Task<void> {
            co_await outbox->sendWaiting();
            *done = true;
        }(&run.outbox(), &done), QStringLiteral("test"));
        // The other copy starts only when this one's POST has arrived; started earlier, it might
        // claim the entry first.
        QVERIFY(run.server.waitForRequests(1));
        other = startRunner(this, {LocalDatabase::attemptsFilePath(), QString::number(run.port), QStringLiteral("send"), QStringLiteral("none")});
        // The runner has to finish while the answer is still held back. Setting `answer` before
        // this line would let the entry be removed, and the runner would simply find nothing to
        // send.
        QTRY_COMPARE_WITH_TIMEOUT(other->state(), QProcess::NotRunning, 30000);
        answer = true;
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    } else {
        other = startRunner(this, {LocalDatabase::attemptsFilePath(), QString::number(run.port), QStringLiteral("queue-and-send"), QStringLiteral("none")});
        QTRY_VERIFY_WITH_TIMEOUT(run.posts() == 1, 30000); // its POST is in, unanswered
        // The entry was written by the other process, so this copy learns of it only by reading
        // the file again.
        QCoro::waitFor(run.outbox().refresh());
        QCOMPARE(run.outbox().count(), 1);
        QVERIFY(run.outbox().entries().first().held);
        // Neither the automatic send nor an explicit "Send now" may touch an entry that another
        // copy is sending. Both have to return without a POST.
        QCoro::waitFor(run.outbox().sendWaiting());
        QCoro::waitFor(run.outbox().sendNow(run.outbox().entries().first().id));
        answer = true;
        QTRY_COMPARE_WITH_TIMEOUT(other->state(), QProcess::NotRunning, 30000);
    }
    QCOMPARE(other->exitStatus(), QProcess::NormalExit);
    QCOMPARE(other->exitCode(), 0);
    QCOMPARE(run.posts(), 1);
    QCoro::waitFor(run.outbox().refresh());
    QCOMPARE(run.outbox().count(), 0);
    QCOMPARE(run.storedEntries(), 0);
}

// `step` is the point at which the runner dies. Up to "queued" nothing has been sent, so the entry
// still waits. From "claimed" on, the next run cannot tell whether the request went out, and so
// both later steps are found in doubt.
void OutboxTest::killedBetweenQueuedAndRemoved_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<Outbox::State>("found"); // what the next run finds
    QTest::newRow("queued") << "queued" << Outbox::State::Waiting;
    QTest::newRow("claimed for sending") << "claimed" << Outbox::State::InDoubt;
    QTest::newRow("the backend answered 201") << "answered" << Outbox::State::InDoubt;
}

void OutboxTest::killedBetweenQueuedAndRemoved()
{
    QFETCH(QString, step);
    QFETCH(Outbox::State, found);
    const quint16 port = closedPort();
    {
        // The file made by an earlier run of this one.
        OutboxRun earlier(port);
    }
    QProcess *killed = startRunner(this, {LocalDatabase::attemptsFilePath(), QString::number(port), QStringLiteral("queue-and-send"), step,
                                          QStringLiteral("serve")});
    QTRY_COMPARE_WITH_TIMEOUT(killed->state(), QProcess::NotRunning, 20000);
    // Ending by a signal counts as a crash for QProcess, and on Unix the exit code is then the
    // signal's number. Checking for SIGKILL shows that the runner died at the chosen step and did
    // not fail earlier in some other way.
    QCOMPARE(killed->exitStatus(), QProcess::CrashExit);
    QCOMPARE(killed->exitCode(), int(SIGKILL));

    OutboxRun next(port);
    QCOMPARE(next.outbox().count(), 1);
    const Outbox::Entry entry = next.outbox().entries().first();
    QCOMPARE(entry.state, found);
    QCOMPARE(entry.examTitle, QStringLiteral("One-Minute Drill"));
    QCOMPARE(JsonValue(entry.answers), jsonOf(R"([{"question_id":101,"selected_answer_id":1011}])"));
    // The dead run's claim must not go on blocking the entry.
    QVERIFY(!entry.held);

    QVERIFY(next.up());
    QCoro::waitFor(next.outbox().sendWaiting());
    next.someRequestSucceeds();
    QTest::qWait(50);
    // What waited goes; what may have reached the backend is not resent.
    QCOMPARE(next.posts(), found == Outbox::State::Waiting ? 1 : 0);
    QCOMPARE(next.outbox().count(), found == Outbox::State::Waiting ? 0 : 1);
}

// One good entry next to four that cannot be read. The bad ones must neither stop the good one nor
// be dropped: they move to outbox_damaged, with one log line each.
void OutboxTest::aDamagedEntryIsSetAsideAndNeverSent()
{
    OutboxRun run;
    QVERIFY(run.queue() > 0);
    // The new rows need this learner's key and this backend's address, or the outbox would take
    // them for someone else's and never try to read them. Both are fetched here and captured by
    // value, because the insert runs on the database's thread.
    const QString base = run.api().baseUrl().toString(QUrl::FullyEncoded);
    const QString learner = run.api().ownerKey();
    // Rows as another build, a bad disk or a hand might leave them.
    const bool written = run.onDatabase([base, learner](QSqlDatabase &connection) {
        QSqlQuery query(connection);
        bool ok = true;
        // Each row is wrong in one way: a question id that is text, a JSON array cut short, a
        // state that does not exist, and an exam id that is a word. The exam id is a QVariant
        // because SQLite keeps text that is no number even in a column meant for numbers.
        const QList<std::tuple<QString, QString, QVariant>> rows = {
            {QStringLiteral(R"([{"question_id":"101","selected_answer_id":1011}])"), QStringLiteral("waiting"), 6},
            {QStringLiteral(R"([{"question_id":101)"), QStringLiteral("waiting"), 6},
            {QStringLiteral("[]"), QStringLiteral("flying"), 6},
            {QStringLiteral("[]"), QStringLiteral("waiting"), QStringLiteral("six")},
        };
        for (const auto &[answers, state, examId] : rows) {
            query.prepare(QStringLiteral("INSERT INTO outbox (learner_key, base_url, exam_id, exam_title, answers, "
                                         "duration_taken_seconds, finished_at, state) VALUES (?, ?, ?, 'Damaged', ?, 60, 0, ?)"));
            // The order has to follow the question marks of the statement: learner, address, exam,
            // answers, state. Title, duration and finishing time are written into the statement
            // itself.
            for (const QVariant &value : {QVariant(learner), QVariant(base), examId, QVariant(answers), QVariant(state)})
                query.addBindValue(value);
            // exec() stands first so that each row is tried even after one has failed; `ok` still
            // ends up false if any did.
            ok = query.exec() && ok;
        }
        return ok;
    });
    QVERIFY(written);

    QCoro::waitFor(run.outbox().refresh());
    QCOMPARE(run.outbox().count(), 1);
    QCOMPARE(run.outbox().entries().first().examTitle, QStringLiteral("One-Minute Drill"));
    QCOMPARE(run.storedEntries(QStringLiteral("outbox_damaged")), 4);
    QCOMPARE(run.log->lines.filter(QStringLiteral("⚠️ An unsent attempt could not be read and was set aside, not sent: ")).size(), 4);

    QVERIFY(run.up());
    QCoro::waitFor(run.outbox().sendWaiting());
    QCOMPARE(run.posts(), 1);
    QCOMPARE(bodyOf(lastPost(run.server)).as_object().at("exam"), JsonValue(6));
    // The good entry left the table by being sent, the four others by being set aside, so nothing
    // remains to be read again at the next refresh.
    QCOMPARE(run.storedEntries(), 0);
    QCOMPARE(run.storedEntries(QStringLiteral("outbox_damaged")), 4); // kept as found, never sent
}

void OutboxTest::signOutAsksWhenAttemptsWait()
{
    OutboxRun run;
    QVERIFY(run.queue(QStringLiteral("Road Signs")) > 0);
    QVERIFY(run.queue(QStringLiteral("Junctions")) > 0);
    // Puts the token into the credential store too, so that storedToken() being empty at the end
    // shows that the sign-out removed it there and not only from memory.
    run.app->credentials().entries().insert(QStringLiteral("authToken"), QStringLiteral("tok-1"));
    run.router().go(QStringLiteral("/home"));
    HomeScreenState home;
    QSignalSpy dialogs(&home, &ScreenState::dialogRequested);

    home.signOut();
    QTRY_VERIFY(home.isDialogOpen(kSignOut));
    QCOMPARE(dialogShown(dialogs, 0).value(QStringLiteral("title")).toString(),
             QStringLiteral("2 attempts have not been sent yet. Sign out and discard them?"));
    home.signOut(); // a second press under the question asks nothing more
    QCOMPARE(dialogs.size(), 1);
    home.dialogClosed(kSignOut, 0); // "Cancel"
    // "Cancel" should cause nothing, and there is no signal for that, so some time is given for a
    // wrong sign-out to show itself.
    QTest::qWait(50);
    QCOMPARE(run.router().location(), QStringLiteral("/home"));
    QVERIFY(run.api().token());
    QCOMPARE(run.storedEntries(), 2);

    home.signOut();
    QTRY_VERIFY(home.isDialogOpen(kSignOut));
    home.dialogClosed(kSignOut, 1); // "Discard and Sign Out"
    QTRY_COMPARE(run.router().location(), QStringLiteral("/login"));
    QVERIFY(!run.api().token());
    QVERIFY(!run.app->storedToken());
    QCOMPARE(run.storedEntries(), 0);
    // The leases have to go together with their entries; a leftover one would refer to an entry
    // that no longer exists.
    QCOMPARE(run.storedEntries(QStringLiteral("outbox_lease")), 0);
    QVERIFY(run.log->lines.contains(QStringLiteral("🗑️ 2 unsent attempts discarded at sign-out")));
}

// `waiting` packs two counts into one number, which the test takes apart again. The rows cover
// singular and plural on both sides of the mixed question, since each count picks its own word
// form.
void OutboxTest::signOutQuestion_data()
{
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QString>("question");
    QTest::newRow("one") << 1 << "1 attempt has not been sent yet. Sign out and discard it?";
    QTest::newRow("two") << 2 << "2 attempts have not been sent yet. Sign out and discard them?";
    QTest::newRow("eleven") << 11 << "11 attempts have not been sent yet. Sign out and discard them?";
    QTest::newRow("one in doubt") << -1 << "1 attempt may or may not have reached the school. Sign out and discard it?";
    QTest::newRow("three in doubt") << -3 << "3 attempts may or may not have reached the school. Sign out and discard them?";
    QTest::newRow("two waiting, one in doubt") << 102
                                               << "2 attempts have not been sent yet, and 1 may have reached the school. Sign out and discard them?";
    QTest::newRow("one waiting, two in doubt") << 201
                                               << "1 attempt has not been sent yet, and 2 may have reached the school. Sign out and discard them?";
}

void OutboxTest::signOutQuestion()
{
    QFETCH(int, waiting); // negative: that many in doubt alone; 100 x in doubt + not sent
    QFETCH(QString, question);
    OutboxRun run; // the application's catalogue of counted texts is installed
    // For 102 this gives 102 / 100 = 1 in doubt and 102 % 100 = 2 not sent. For -3 it gives 3 in
    // doubt and none unsent, and 11 stays 11 unsent with none in doubt.
    const int inDoubt = waiting < 0 ? -waiting : waiting / 100;
    const int notSent = waiting < 0 ? 0 : waiting % 100;
    // The first argument is the total, with the doubtful ones included; the second says how many
    // of them are in doubt. For 102 the call is (3, 1), and the text speaks of 2 and 1.
    QCOMPARE(HomeScreenState::signOutQuestion(notSent + inDoubt, inDoubt), question);
}

void OutboxTest::theHistoryShowsWaitingAttemptsInEveryCase_data()
{
    QTest::addColumn<QByteArray>("history"); // empty: the backend never answers
    QTest::addColumn<int>("status");
    QTest::addColumn<ExamAttemptsScreenState::Body>("body");
    QTest::newRow("loading") << QByteArray() << 0 << ExamAttemptsScreenState::Loading;
    QTest::newRow("list") << ('[' + attemptJson(QStringLiteral("Road Signs")).toUtf8() + ']') << 200 << ExamAttemptsScreenState::List;
    QTest::newRow("empty") << QByteArray("[]") << 200 << ExamAttemptsScreenState::Empty;
    QTest::newRow("failed") << QByteArray(R"({"detail":"oops"})") << 500 << ExamAttemptsScreenState::Failed;
}

// The waiting cards have to appear whether the history is loading, filled, empty or failed, as
// they come from this device and not from the backend.
void OutboxTest::theHistoryShowsWaitingAttemptsInEveryCase()
{
    QFETCH(QByteArray, history);
    QFETCH(int, status);
    QFETCH(ExamAttemptsScreenState::Body, body);
    // The "loading" row gets no answer at all. With the short limit it would turn into a failure
    // after 300 ms, before the cards have been checked.
    ApiTimeouts slow = OutboxRun::shortTimeouts();
    slow.receive = Milliseconds(20000);
    slow.total = Milliseconds(20000);
    OutboxRun run(closedPort(), slow);
    // Held by an exam page of this run, so that nothing sends it meanwhile.
    const JsonArray answers{JsonObject{{"question_id", 101}, {"selected_answer_id", 1011}}};
    const QString page = QStringLiteral("page-1");
    const std::optional<qint64> id =
        QCoro::waitFor(run.outbox().queue(page, 6, QStringLiteral("Road Signs"), answers, 60, QDateTime::currentDateTime()));
    QVERIFY(id);
    // up() makes the server listen; the handler it installs is replaced at once by one that
    // answers the history as the row demands.
    QVERIFY(run.up());
    run.server.setHandler([&](const RecordedRequest &request) {
        if (isSubmission(request))
            return ScriptedReply::json(201, kResultBody);
        if (history.isEmpty())
            return ScriptedReply::silent();
        return ScriptedReply::json(status, history);
    });
    run.router().go(QStringLiteral("/attempts"));
    ExamAttemptsScreenState attempts;
    attempts.initState();
    // Loading is the state the screen begins in, so waiting for it would prove nothing. Waiting
    // for the request to arrive shows that a load is really under way.
    if (body == ExamAttemptsScreenState::Loading)
        QVERIFY(run.server.waitForRequests(1));
    else
        QTRY_COMPARE(attempts.body(), body);
    QCOMPARE(attempts.body(), body);
    QTRY_COMPARE(attempts.waitingCount(), 1);
    const QAbstractItemModel &cards = *attempts.waiting();
    const auto card = [&](int role) { return cards.data(cards.index(0, 0), role).toString(); };
    QCOMPARE(card(WaitingAttemptListModel::TitleRole), QStringLiteral("Road Signs"));
    QCOMPARE(card(WaitingAttemptListModel::StatusLineRole), QStringLiteral("Waiting to be sent"));
    QVERIFY2(card(WaitingAttemptListModel::DetailLineRole).startsWith(QStringLiteral("1 answer · Today • ")),
             qPrintable(card(WaitingAttemptListModel::DetailLineRole)));
    QCOMPARE(card(WaitingAttemptListModel::SendTextRole), QString()); // the page has it
    QVERIFY2(card(WaitingAttemptListModel::SpokenTextRole)
                 .startsWith(QStringLiteral("Road Signs, not sent yet: Waiting to be sent. 1 answer, finished Today at ")),
             qPrintable(card(WaitingAttemptListModel::SpokenTextRole)));

    // The page lets it go; "Send now": it goes once, and the history is
    // loaded again to show it.
    run.outbox().release(*id, page);
    QTRY_COMPARE(card(WaitingAttemptListModel::SendTextRole), QStringLiteral("Send now"));
    attempts.sendWaiting(0);
    attempts.sendWaiting(0); // a second tap while it goes
    QTRY_COMPARE(run.posts(), 1);
    QTRY_COMPARE(attempts.waitingCount(), 0);
    // Counts the GET requests from the first submission onwards, leaving out the load made when
    // the screen opened. With no submission yet, the search ends at cend() and the count is 0.
    const auto loadsAfterThePost = [&run] {
        const QList<RecordedRequest> &requests = run.server.requests();
        const auto post = std::find_if(requests.cbegin(), requests.cend(), isSubmission);
        return int(std::count_if(post, requests.cend(), [](const RecordedRequest &r) { return r.method == "GET"; }));
    };
    QTRY_COMPARE(loadsAfterThePost(), 1);
    QTest::qWait(50);
    QCOMPARE(run.posts(), 1);
}

namespace {

// Runs one statement over an SQLite file of the test's own (not the app's connection).
bool execOn(const QString &path, const QString &sql, QVariant *value = nullptr)
{
    // A fixed connection name means one call at a time, which holds because each call removes its
    // connection before it returns.
    const QString name = QStringLiteral("test-side");
    // The inner block ends the life of `db` and of the query before removeDatabase(), which Qt
    // requires: a connection still referred to cannot be removed properly. `value` is left
    // untouched when the statement fails or gives no row.
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(sql);
            if (ok && value && query.next())
                *value = query.value(0);
            query.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

int countOn(const QString &path, const QString &sql)
{
    QVariant value;
    // -1 marks a statement that could not be run, so that an expected count of 0 is not met by a
    // missing file or table.
    return execOn(path, sql, &value) ? value.toInt() : -1;
}

// Overwrites `length` bytes of a file from `offset` with garbage.
bool scribble(const QString &path, qint64 offset, qint64 length)
{
    // ReadWrite keeps the rest of the file as it is, whereas WriteOnly alone would empty it on
    // opening. Overwriting within the file leaves its length unchanged, so SQLite finds the pages
    // where it expects them, with the wrong content.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset))
        return false;
    return file.write(QByteArray(int(length), char(0xA5))) == length;
}

// The files moved aside (without their journals).
QStringList filesBeside(const QString &path, const QString &pattern)
{
    // A WAL, shared-memory or journal file may lie next to a moved database under the same name
    // with a suffix. Leaving those out makes the size of the list the number of databases moved.
    // The names come back without their folder.
    QStringList found;
    for (const QString &name : QDir(QFileInfo(path).path()).entryList({pattern})) {
        if (!name.endsWith(QLatin1String("-wal")) && !name.endsWith(QLatin1String("-shm")) && !name.endsWith(QLatin1String("-journal")))
            found << name;
    }
    return found;
}

// The copies file as today's build left it (schema version 3, the outbox in
// it): written by that build's outbox_runner (three attempts for
// +263771234567 on http://127.0.0.1:47913/api/, the oldest killed mid-send)
// and stored_copy_writer (the exam list), then checkpointed into one file.
const quint16 kTodaysPort = 47913;
QString todaysFile()
{
    // Needs QORVAN_SOURCE_DIR in the environment, as the tests may be run from any folder. Callers
    // work on a copy, since opening the file moves rows out of it.
    return qEnvironmentVariable("QORVAN_SOURCE_DIR") + QStringLiteral("/tests/data/qorvan_local-v3-with-outbox.db");
}

} // namespace

void OutboxTest::todaysOutboxRowsMoveIntoTheAttemptsFile()
{
    const QString copies = LocalDatabase::filePath();
    QVERIFY(QDir().mkpath(QFileInfo(copies).path()));
    QVERIFY(QFile::copy(todaysFile(), copies));
    // QFile::copy() carries the permissions over, so a source file that is read-only would give a
    // database the app could not write to.
    QFile::setPermissions(copies, QFile::ReadOwner | QFile::WriteOwner);
    // Made before the run, because the move happens while the app starts and the run's own log
    // begins only after that.
    LogCapture log;
    {
        // The stored rows carry the backend's address, port included. A run on another port would
        // be a different backend and would not list them.
        OutboxRun run(kTodaysPort);
        QCOMPARE(run.outbox().count(), 3);
        const QList<Outbox::Entry> entries = run.outbox().entries();
        // The one whose run died mid-send may have reached the backend.
        QCOMPARE(entries[0].state, Outbox::State::InDoubt);
        QCOMPARE(entries[1].state, Outbox::State::Waiting);
        QCOMPARE(entries[2].state, Outbox::State::Waiting);
        for (const Outbox::Entry &entry : entries) {
            QCOMPARE(entry.examTitle, QStringLiteral("One-Minute Drill"));
            QCOMPARE(JsonValue(entry.answers), jsonOf(R"([{"question_id":101,"selected_answer_id":1011}])"));
            QCOMPARE(entry.durationTakenSeconds, 60);
        }
        QCOMPARE(log.lines.filter(QStringLiteral("📦 Moved 3 unsent attempts from ")).size(), 1);
        // Gone from the copies file; the copies stay there.
        QCOMPARE(countOn(copies, QStringLiteral("SELECT COUNT(*) FROM outbox")), 0);
        QCOMPARE(countOn(copies, QStringLiteral("SELECT COUNT(*) FROM outbox_lease")), 0);
        QCOMPARE(countOn(copies, QStringLiteral("SELECT COUNT(*) FROM stored_copy")), 1);
        QCOMPARE(run.storedEntries(), 3);
    }
    // A move cut short (the copies file's delete lost): the next start
    // brings nothing twice.
    QVERIFY(QFile::remove(copies));
    QVERIFY(QFile::copy(todaysFile(), copies));
    QFile::setPermissions(copies, QFile::ReadOwner | QFile::WriteOwner);
    OutboxRun again(kTodaysPort);
    QCOMPARE(again.outbox().count(), 3);
    QCOMPARE(again.storedEntries(), 3);
    QCOMPARE(countOn(copies, QStringLiteral("SELECT COUNT(*) FROM outbox")), 0);
    // What waited goes, once each; the one in doubt is not resent.
    QVERIFY(again.up());
    QCoro::waitFor(again.outbox().sendWaiting());
    // Three entries, of which one is in doubt: two go automatically and one remains.
    QCOMPARE(again.posts(), 2);
    QTRY_COMPARE(again.outbox().count(), 1);
    QCOMPARE(again.outbox().entries().first().state, Outbox::State::InDoubt);
}

void OutboxTest::aDamagedCopiesFileMidRunLeavesTheAttempts()
{
    OutboxRun run;
    QVERIFY(run.queue(QStringLiteral("Road Signs")) > 0);
    QVERIFY(run.queue(QStringLiteral("Junctions")) > 0);
    LocalDatabase &copies = run.app->context->localDatabase();
    QVERIFY(QCoro::waitFor(copies.whenOpened()));
    StoredCopies store(&copies, run.api().baseUrl());
    JsonArray many;
    // 400 exams make the stored copy spread over many pages, so the damage done below is bound to
    // hit pages that the next write has to read.
    for (int i = 0; i < 400; ++i)
        many.push_back(JsonObject{{"id", i}, {"title", "An exam with a title long enough to fill pages"}});
    QVERIFY(QCoro::waitFor(store.save(StoredCopies::Kind::Exams, QString(), many, QDateTime::currentDateTime())));
    // The pages on the disk go bad under the running app, and it forgets
    // what it had read of them.
    const auto onCopies = [&copies](const QString &sql) {
        auto future = copies.submit([sql](QSqlDatabase &db) { return QSqlQuery(db).exec(sql); });
        while (!future.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return future.result();
    };
    // Brings everything from the write-ahead log into the main file and empties the log. Otherwise
    // SQLite could go on reading good pages from the log and never meet the garbage.
    QVERIFY(onCopies(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    // The first 4096 bytes stay as they are. They hold the file header, so the file is still taken
    // for a database and the damage is met during work, not on opening.
    QVERIFY(scribble(LocalDatabase::filePath(), 4096, QFileInfo(LocalDatabase::filePath()).size() - 4096));
    // Makes SQLite drop the pages it has cached; with them in memory it would not look at the
    // disk.
    QVERIFY(onCopies(QStringLiteral("PRAGMA shrink_memory")));
    // A copy written now meets the damage: that file is moved aside.
    QVERIFY(!QCoro::waitFor(store.save(StoredCopies::Kind::Exams, QString(), many, QDateTime::currentDateTime())));
    QTRY_COMPARE(filesBeside(LocalDatabase::filePath(), QStringLiteral("qorvan_local.db.damaged-*")).size(), 1);
    QVERIFY(QCoro::waitFor(copies.whenOpened()));
    QVERIFY(run.log->lines.filter(QStringLiteral("⚠️ Local database is damaged")).size() == 1);
    // The attempts file is untouched, and what waits goes.
    QVERIFY(filesBeside(LocalDatabase::attemptsFilePath(), QStringLiteral("qorvan_attempts.db.damaged-*")).isEmpty());
    // The attempts live in a file of their own, so losing the copies must not change their number,
    // and they can still be sent.
    QCoro::waitFor(run.outbox().refresh());
    QCOMPARE(run.outbox().count(), 2);
    QCOMPARE(run.storedEntries(), 2);
    QVERIFY(run.up());
    QCoro::waitFor(run.outbox().sendWaiting());
    QCOMPARE(run.posts(), 2);
    QCOMPARE(run.outbox().count(), 0);
}

void OutboxTest::aDamagedAttemptsFileIsMovedAsideAndSaid_data()
{
    QTest::addColumn<bool>("wholeFile"); // garbage from the first byte, or one table's page
    QTest::addColumn<QString>("note");
    QTest::newRow("nothing readable") << true << "Saved attempts could not be read from this device. The damaged file was kept as ";
    QTest::newRow("the attempts still countable") << false << "2 saved attempts could not be read from this device. The damaged file was kept as ";
}

void OutboxTest::aDamagedAttemptsFileIsMovedAsideAndSaid()
{
    QFETCH(bool, wholeFile);
    QFETCH(QString, note);
    const QString path = LocalDatabase::attemptsFilePath();
    {
        OutboxRun earlier;
        QVERIFY(earlier.queue(QStringLiteral("Road Signs")) > 0);
        QVERIFY(earlier.queue(QStringLiteral("Junctions")) > 0);
        earlier.onDatabase([](QSqlDatabase &db) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("INSERT INTO outbox_damaged (moved_at, problem, entry) VALUES (0, 'x', 'y')"));
            // Without this the latest writes could still be in the write-ahead log, and damage
            // done to the main file might be covered by it.
            return query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        });
    }
    if (wholeFile) {
        QVERIFY(scribble(path, 0, QFileInfo(path).size()));
    } else {
        // SQLite records on which page each table begins, counted from 1, so page n starts at byte
        // (n - 1) * 4096; page 5, for example, covers bytes 16384 to 20479. Page 1 holds the file
        // header and the list of tables and has to stay intact, hence the check that the table
        // lies beyond it. With only this table hit, the attempts can still be counted for the
        // note.
        const int page = countOn(path, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'outbox_damaged'"));
        QVERIFY(page > 1);
        QVERIFY(scribble(path, qint64(page - 1) * 4096, 4096));
    }
    // The bytes as they were before the app started, compared later with the file set aside to
    // show that it was moved and not altered or repaired.
    const QByteArray damaged = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    LogCapture log;
    OutboxRun run;
    QCOMPARE(log.lines.filter(QStringLiteral("⚠️ Attempts database is damaged (")).size(), 1);
    // Moved aside, never deleted, and said on My Attempts with its name.
    const QStringList aside = filesBeside(path, QStringLiteral("qorvan_attempts.db.damaged-*"));
    QCOMPARE(aside.size(), 1);
    QFile kept(QDir(QFileInfo(path).path()).filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged);
    QCOMPARE(run.outbox().count(), 0);
    QVERIFY2(run.outbox().damagedFileNote().startsWith(note), qPrintable(run.outbox().damagedFileNote()));
    // The note ends with the full path of the kept file and a full stop, so the learner can find
    // it.
    QVERIFY(run.outbox().damagedFileNote().endsWith(kept.fileName() + QLatin1Char('.')));
    run.router().go(QStringLiteral("/attempts"));
    ExamAttemptsScreenState attempts;
    // initState() has not been called: the note is there as soon as the screen exists, without
    // waiting for the history to load.
    QCOMPARE(attempts.damagedNote(), run.outbox().damagedFileNote());
    // The app works on with a new file.
    QVERIFY(run.queue() > 0);
    QCOMPARE(run.outbox().count(), 1);
}

void OutboxTest::aDamagedAttemptsFileMidRunIsMovedAside()
{
    OutboxRun run;
    QVERIFY(run.queue(QStringLiteral("Road Signs")) > 0);
    QVERIFY(run.queue(QStringLiteral("Junctions")) > 0);
    // The pages on the disk go bad under the running app, which forgets what
    // it had read of them.
    const QString path = LocalDatabase::attemptsFilePath();
    // Checkpoint, scribble, shrink_memory, in this order: the pages first have to be in the main
    // file, then go bad there, then leave the cache. Left out or swapped, a step would let the
    // next read still find good pages.
    QVERIFY(run.onDatabase([](QSqlDatabase &db) { return QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); }));
    QVERIFY(scribble(path, 4096, QFileInfo(path).size() - 4096));
    QVERIFY(run.onDatabase([](QSqlDatabase &db) { return QSqlQuery(db).exec(QStringLiteral("PRAGMA shrink_memory")); }));
    // The next read meets the damage: the file is moved aside and said.
    QCoro::waitFor(run.outbox().refresh());
    QTRY_COMPARE(filesBeside(path, QStringLiteral("qorvan_attempts.db.damaged-*")).size(), 1);
    QVERIFY(QCoro::waitFor(run.app->context->attemptsDatabase().whenOpened()));
    QTRY_VERIFY(!run.outbox().damagedFileNote().isEmpty());
    QVERIFY2(run.log->lines.filter(QStringLiteral("⚠️ Attempts database is damaged")).size() == 1, qPrintable(run.log->lines.join('\n')));
    // The copies file is not touched; the app works on with a new attempts file.
    QVERIFY(filesBeside(LocalDatabase::filePath(), QStringLiteral("qorvan_local.db.damaged-*")).isEmpty());
    QVERIFY(run.queue() > 0);
    QCOMPARE(run.outbox().count(), 1);
}

// In SQLite RAISE(ABORT) undoes only the statement that met it and leaves the transaction open
// with its earlier changes. The triggers therefore show whether the outbox itself rolls back what
// it had already written.
void OutboxTest::aFailedStatementRollsTheWholeTransactionBack_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("pageSend"); // else: "Submit" again on the page's entry
    QTest::newRow("the page's lease refused: nothing written, sent all the same")
        << "CREATE TRIGGER refuse BEFORE INSERT ON outbox_lease BEGIN SELECT RAISE(ABORT, 'disk says no'); END" << true;
    // The condition limits the refusal to the claim. Setting the state to in doubt afterwards is
    // let through, and the last part of the test needs that.
    QTest::newRow("the claim refused: the new answers are not kept either")
        << "CREATE TRIGGER refuse BEFORE UPDATE OF state ON outbox WHEN NEW.state = 'sending' BEGIN SELECT RAISE(ABORT, 'disk says no'); END"
        << false;
}

void OutboxTest::aFailedStatementRollsTheWholeTransactionBack()
{
    QFETCH(QString, trigger);
    QFETCH(bool, pageSend);
    OutboxRun run;
    const JsonArray first{JsonObject{{"question_id", 101}, {"selected_answer_id", 1011}}};
    const JsonArray changed{JsonObject{{"question_id", 101}, {"selected_answer_id", 1013}}};
    // Empty for the first row: the page has no entry yet, and submitFromPage() would have to make
    // one. In the second row it names the page's existing entry.
    std::optional<qint64> held;
    if (!pageSend) {
        held = QCoro::waitFor(run.outbox().queue(QStringLiteral("page-1"), 6, QStringLiteral("Road Signs"), first, 60, QDateTime::currentDateTime()));
        QVERIFY(held);
    }
    QVERIFY(run.onDatabase([trigger](QSqlDatabase &db) { return QSqlQuery(db).exec(trigger); }));
    // The first row gets a 201, so that the outcome carries a result. The second gets a 500, which
    // forces the outbox to record something on the entry after its claim has failed.
    QVERIFY(run.up([pageSend] { return ScriptedReply::json(pageSend ? 201 : 500, pageSend ? kResultBody : QByteArray("{}")); }));
    const Outbox::Outcome outcome = QCoro::waitFor(run.outbox().submitFromPage(QStringLiteral("page-1"), held, 6, QStringLiteral("Road Signs"),
                                                                              pageSend ? first : changed, 60, QDateTime::currentDateTime()));
    if (pageSend) {
        // The write failed whole (no entry without its lease) and was said;
        // the attempt went.
        QCOMPARE(run.storedEntries(), 0);
        QVERIFY(run.log->lines.filter(QStringLiteral("⚠️ Attempt not saved before sending: \"Road Signs\", 1 answer")).size() == 1);
        QCOMPARE(run.posts(), 1);
        QVERIFY(outcome.sent && outcome.result);
        return;
    }
    // The claim failed whole: the answers kept are as they were. The
    // submission still went (with the answers of now), and its outcome (a
    // 500: in doubt) is recorded on the page's entry, not on a second one.
    QCOMPARE(run.posts(), 1);
    QCOMPARE(json::parse(lastPost(run.server).body).as_object().at("answers"), JsonValue(changed));
    QVERIFY(outcome.failure);
    QCoro::waitFor(run.outbox().refresh());
    QCOMPARE(run.outbox().count(), 1);
    QCOMPARE(run.outbox().entries().first().id, *held);
    // The backend was sent 1013 while the entry still says 1011. The changed answers were written
    // in the same transaction as the refused claim and went back with it; only the state was
    // updated later, on its own.
    QCOMPARE(JsonValue(run.outbox().entries().first().answers), JsonValue(first));
    QCOMPARE(run.outbox().entries().first().state, Outbox::State::InDoubt);
}

void OutboxTest::killedDuringTheFirstSend_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("stored"); // what the backend has
    QTest::newRow("written, before the request") << "written" << 0;
    QTest::newRow("the backend answered 201") << "answered" << 1;
}

// The page's first submission is written down before the request goes out, so even a run killed
// mid-send leaves a trace. The next run cannot tell the two steps apart, so both are shown in
// doubt although the backend has the attempt in only one of them.
void OutboxTest::killedDuringTheFirstSend()
{
    QFETCH(QString, step);
    QFETCH(int, stored);
    const quint16 port = closedPort();
    {
        OutboxRun earlier(port);
    }
    {
        // In a scope of its own, so that the port is free again when next.up() has to listen on
        // it. It also keeps the submissions of the killed run out of next.posts().
        FakeHttpServer backend;
        QVERIFY(backend.listen(port));
        backend.setHandler([](const RecordedRequest &) { return ScriptedReply::json(201, kResultBody); });
        QProcess *killed = startRunner(this, {LocalDatabase::attemptsFilePath(), QString::number(port), QStringLiteral("page"), step});
        QTRY_COMPARE_WITH_TIMEOUT(killed->state(), QProcess::NotRunning, 20000);
        QCOMPARE(killed->exitStatus(), QProcess::CrashExit);
        QCOMPARE(int(std::count_if(backend.requests().cbegin(), backend.requests().cend(), isSubmission)), stored);
    }

    // On the disk from before the first byte: the next run shows it, in
    // doubt (the run died mid-send), and never sends it by itself.
    OutboxRun next(port);
    QCOMPARE(next.outbox().count(), 1);
    const Outbox::Entry entry = next.outbox().entries().first();
    QCOMPARE(entry.state, Outbox::State::InDoubt);
    // Option 1012 and the 42 seconds differ from what queue() in this file uses, so the entry must
    // be the one the runner wrote.
    QCOMPARE(JsonValue(entry.answers), jsonOf(R"([{"question_id":101,"selected_answer_id":1012}])"));
    QCOMPARE(entry.durationTakenSeconds, 42);
    QVERIFY(!entry.held);
    QVERIFY(next.up());
    QCoro::waitFor(next.outbox().sendWaiting());
    next.someRequestSucceeds();
    QTest::qWait(50);
    QCOMPARE(next.posts(), 0);
}

// Statuses that mean "not now" and not "no": the entry keeps waiting and goes again by itself.
// `waitSeconds` is how long the backend asked to be left alone, or -1 if it named no time.
void OutboxTest::notTakenNowGoesLaterHonouringRetryAfter_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<int>("waitSeconds"); // -1: goes at the next automatic send
    QTest::newRow("429, Retry-After in seconds") << 429 << QByteArray("120") << 120;
    QTest::newRow("429 without Retry-After") << 429 << QByteArray() << -1;
    QTest::newRow("408") << 408 << QByteArray() << -1;
}

void OutboxTest::notTakenNowGoesLaterHonouringRetryAfter()
{
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, waitSeconds);
    OutboxRun run;
    QDateTime clock = QDateTime::currentDateTime();
    // The outbox reads this variable for the time of day, so two minutes can pass by changing it
    // instead of by waiting.
    run.outbox().setClock([&clock] { return clock; });
    const qint64 id = run.queue();
    int answered = 0;
    QVERIFY(run.up([&] {
        // The first submission gets the status under test, any later one is accepted. The header
        // is added only in the row that has a value for it.
        if (answered++ > 0)
            return ScriptedReply::json(201, kResultBody);
        ScriptedReply reply = ScriptedReply::json(status, R"({"detail":"Slow down."})");
        if (!retryAfter.isEmpty())
            reply.headers.append({"Retry-After", retryAfter});
        return reply;
    }));
    QCoro::waitFor(run.outbox().sendWaiting());
    QCOMPARE(run.posts(), 1);
    // Not refused: it waits (today a 429 was a refusal for good).
    QVERIFY(run.entry(id));
    QCOMPARE(run.entry(id)->state, Outbox::State::Waiting);
    QCOMPARE(WaitingAttemptListModel::statusLine(*run.entry(id)), QStringLiteral("Waiting to be sent"));
    if (waitSeconds > 0) {
        QCOMPARE(clock.secsTo(run.outbox().nextRetry()), waitSeconds);
        // Not before the time the backend asked for, whatever succeeds meanwhile.
        run.someRequestSucceeds();
        QCoro::waitFor(run.outbox().sendWaiting());
        // With a wait of 120 seconds the clock first moves on by 119, and the tick must not send.
        // One second more reaches the time exactly, and the next tick has to. Just before that, a
        // successful request and a direct sendWaiting() have not got round the wait either.
        clock = clock.addSecs(waitSeconds - 1);
        run.outbox().retryTick();
        QTest::qWait(50);
        QCOMPARE(run.posts(), 1);
        clock = clock.addSecs(1);
        run.outbox().retryTick();
    } else {
        // With no time named there is nothing to wait for: the next request that succeeds sets off
        // the send.
        QVERIFY(!run.outbox().nextRetry().isValid());
        run.someRequestSucceeds();
    }
    QTRY_COMPARE(run.posts(), 2);
    QTRY_COMPARE(run.outbox().count(), 0);
}

// Two kinds of entry must not be taken away: one an open exam page still holds, and one whose
// request is under way. Removing the second would lose track of an attempt the backend may be
// storing at that moment. Each way of removing is tried while the answer is held back.
void OutboxTest::nothingInFlightIsRemoved()
{
    ApiTimeouts patient = OutboxRun::shortTimeouts();
    patient.receive = Milliseconds(30000);
    patient.total = Milliseconds(30000);
    OutboxRun run(closedPort(), patient);
    // One an open exam page holds, one the outbox is sending.
    const JsonArray answers{JsonObject{{"question_id", 101}, {"selected_answer_id", 1011}}};
    const std::optional<qint64> held =
        QCoro::waitFor(run.outbox().queue(QStringLiteral("page-1"), 6, QStringLiteral("Held"), answers, 60, QDateTime::currentDateTime()));
    QVERIFY(held);
    const qint64 going = run.queue(QStringLiteral("Going"));
    bool answer = false;
    QVERIFY(run.up([&answer] {
        ScriptedReply reply = ScriptedReply::json(201, kResultBody);
        reply.dripBytes = int(kResultBody.size());
        reply.dripIntervalMs = 10;
        reply.dripGate = [&answer](int) { return answer; };
        return reply;
    }));
    bool done = false;
    // Runs beside the test, since waiting for it here would last until the answer comes. As above,
    // the pointers are parameters so that they outlive the temporary lambda.
    startDetached([](Outbox *outbox, bool *done) -> QCoro::Task<void> {
        co_await outbox->sendWaiting();
        *done = true;
    }(&run.outbox(), &done), QStringLiteral("test"));
    QVERIFY(run.server.waitForRequests(1));
    QCoro::waitFor(run.outbox().refresh());
    run.router().go(QStringLiteral("/attempts"));
    ExamAttemptsScreenState attempts;
    QCOMPARE(attempts.waitingCount(), 2);
    const QAbstractItemModel &cards = *attempts.waiting();
    for (int row = 0; row < 2; ++row)
        QVERIFY(!cards.data(cards.index(row, 0), WaitingAttemptListModel::RemovableRole).toBool()); // no "Remove"
    attempts.removeWaiting(0);
    attempts.removeWaiting(1);
    // Calls the outbox directly as well, because the screen offers no "Remove" for these rows and
    // the rule has to hold beneath it too.
    QCoro::waitFor(run.outbox().remove(*held));
    QCoro::waitFor(run.outbox().remove(going));
    QCOMPARE(run.storedEntries(), 2);
    // Four tries but two lines: the direct calls are reported, the two made through the screen are
    // not.
    QVERIFY(run.log->lines.filter(QStringLiteral("⚠️ Unsent attempt not removed: it is being sent or held by an open exam page")).size() == 2);
    // "Discard and Sign Out" leaves them too.
    QCoro::waitFor(run.outbox().discardAll());
    QCOMPARE(run.storedEntries(), 2);
    QVERIFY(run.log->lines.contains(QStringLiteral("🗑️ 0 unsent attempts discarded at sign-out")));

    answer = true;
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(run.posts(), 1); // the held one stays the page's
    QCoro::waitFor(run.outbox().refresh());
    QCOMPARE(run.outbox().count(), 1);
    QCOMPARE(run.outbox().entries().first().id, *held);
    // Let go by the page: it may be removed now.
    run.outbox().release(*held, QStringLiteral("page-1"));
    // The release is carried out in the background, so the entry becomes removable a little later.
    QTRY_VERIFY(Outbox::removable(run.outbox().entries().first()));
    QCoro::waitFor(run.outbox().remove(*held));
    QCOMPARE(run.storedEntries(), 0);
}

// An owner begins with its host's name, which decides how the lease is judged. A run on this host
// can be looked for, so its lease ends with it even with 60 seconds left. One on another computer
// cannot, and there only the expiry counts.
void OutboxTest::leaseOfAPageWhoseRunIsGone_data()
{
    QTest::addColumn<QString>("owner"); // %1: this host
    QTest::addColumn<qint64>("expiresInMs");
    QTest::addColumn<bool>("held");
    QTest::newRow("a run on this host that is gone: over at once") << "%1:999999999:gone:page-3" << qint64(60000) << false;
    QTest::newRow("a run on another computer, lease current: held") << "elsewhere:42:run:page-3" << qint64(60000) << true;
    QTest::newRow("a run on another computer, lease lapsed: over") << "elsewhere:42:run:page-3" << qint64(-1000) << false;
}

void OutboxTest::leaseOfAPageWhoseRunIsGone()
{
    QFETCH(QString, owner);
    QFETCH(qint64, expiresInMs);
    QFETCH(bool, held);
    OutboxRun run;
    const qint64 id = run.queue();
    // The host is the part of the running outbox's own name before the first colon, so the row
    // matches whatever machine the test runs on. Owners without %1 come out of arg() unchanged.
    const QString host = run.outbox().instance().section(QLatin1Char(':'), 0, 0);
    const QString who = owner.arg(host);
    QVERIFY(run.onDatabase([id, who, expiresInMs](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT OR REPLACE INTO outbox_lease (entry_id, owner, expires_at) VALUES (?, ?, ?)"));
        query.addBindValue(id);
        query.addBindValue(who);
        // Expiry is stored in milliseconds since the epoch; -1000 therefore gives a lease that
        // ended a second ago.
        query.addBindValue(QDateTime::currentMSecsSinceEpoch() + expiresInMs);
        return query.exec();
    }));
    QCoro::waitFor(run.outbox().refresh());
    QCOMPARE(run.entry(id)->held, held);
    QVERIFY(run.up());
    QCoro::waitFor(run.outbox().sendWaiting());
    // A lease still in force keeps the entry from being sent, and one that is over no longer
    // matters: the same entry then goes at the first automatic send.
    QCOMPARE(run.posts(), held ? 0 : 1);
    QCOMPARE(run.outbox().count(), held ? 1 : 0);
}

void OutboxTest::theBadgeCountsOnlyWhatWaits()
{
    OutboxRun run;
    const qint64 waits = run.queue(QStringLiteral("Waits"));
    QVERIFY(waits > 0);
    const qint64 doubtful = run.queue(QStringLiteral("In doubt"));
    const qint64 refused = run.queue(QStringLiteral("Refused"));
    // The waiting one held back from the hub's automatic send (as after a
    // 429), so that no send is under way when the learner signs out: an
    // entry in flight is neither discarded nor counted.
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    // Writes the states straight into the table, which is quicker than bringing each about through
    // the backend. The refresh that follows is needed for the outbox to see them.
    QVERIFY(run.onDatabase([waits, doubtful, refused, later](QSqlDatabase &db) {
        QSqlQuery query(db);
        return query.exec(QStringLiteral("UPDATE outbox SET not_before = %1 WHERE id = %2").arg(later).arg(waits))
            && query.exec(QStringLiteral("UPDATE outbox SET state = 'in_doubt' WHERE id = %1").arg(doubtful))
            && query.exec(QStringLiteral("UPDATE outbox SET state = 'refused' WHERE id = %1").arg(refused));
    }));
    QCoro::waitFor(run.outbox().refresh());
    run.app->context->preferences().setBool(QStringLiteral("hasShownWelcome"), true);
    run.router().go(QStringLiteral("/home"));
    HomeScreenState home;
    home.initState();
    QTRY_COMPARE(run.outbox().count(), 3);
    // Three entries are listed, but the badge shows only the one that will go by itself. The
    // doubtful and the refused one need the learner to act.
    QCOMPARE(home.waitingAttempts(), 1);
    // The sign-out question tells the one that may have reached the school apart.
    QSignalSpy dialogs(&home, &ScreenState::dialogRequested);
    home.signOut();
    QTRY_VERIFY(home.isDialogOpen(kSignOut));
    QCOMPARE(dialogShown(dialogs, 0).value(QStringLiteral("title")).toString(),
             QStringLiteral("2 attempts have not been sent yet, and 1 may have reached the school. Sign out and discard them?"));
}

void OutboxTest::aSignInMovesTodaysKeysToThisInstallationsSalted()
{
    // Today's build kept the attempts and the history under the unsalted key.
    const QString copies = LocalDatabase::filePath();
    QVERIFY(QDir().mkpath(QFileInfo(copies).path()));
    QVERIFY(QFile::copy(todaysFile(), copies));
    QFile::setPermissions(copies, QFile::ReadOwner | QFile::WriteOwner);
    const QString unsalted = ApiService::unsaltedLearnerKeyOf(kLearner);
    // A stored history is added by hand beside the attempts already in the file, so that both
    // kinds of data have to move to the new key. The first arg() fills in the port, the second the
    // key.
    QVERIFY(execOn(copies, QStringLiteral("INSERT INTO stored_copy (kind, base_url, item_key, fetched_at, body) VALUES "
                                          "('attempts', 'http://127.0.0.1:%1/api/', '%2', 0, '[]')")
                               .arg(kTodaysPort)
                               .arg(unsalted)));
    // Makes sure the starting point is right: if the file's rows had another key, the checks for
    // "none left under the old key" would pass without anything having moved.
    QCOMPARE(countOn(copies, QStringLiteral("SELECT COUNT(*) FROM outbox WHERE learner_key = '%1'").arg(unsalted)), 3);

    OutboxRun run(kTodaysPort); // signs in
    const QString salted = run.api().learnerKey();
    // The key depends only on the learner and the salt, so the test can work it out itself with
    // the salt its app is given.
    QCOMPARE(salted, ApiService::learnerKeyOf(kLearner, QString::fromLatin1(kTestInstallationSalt)));
    QVERIFY(salted != unsalted);
    QTRY_COMPARE(run.outbox().count(), 3);
    const QString attempts = LocalDatabase::attemptsFilePath();
    QCOMPARE(countOn(attempts, QStringLiteral("SELECT COUNT(*) FROM outbox WHERE learner_key = '%1'").arg(salted)), 3);
    QCOMPARE(countOn(attempts, QStringLiteral("SELECT COUNT(*) FROM outbox WHERE learner_key = '%1'").arg(unsalted)), 0);
    // The stored copies lie in the other file and are moved separately, so this may come true a
    // little after the attempts have their new key.
    QTRY_COMPARE(countOn(copies, QStringLiteral("SELECT COUNT(*) FROM stored_copy WHERE kind = 'attempts' AND item_key = '%1'").arg(salted)), 1);
    QCOMPARE(countOn(copies, QStringLiteral("SELECT COUNT(*) FROM stored_copy WHERE item_key = '%1'").arg(unsalted)), 0);

    // Each installation makes a salt of its own, once, and keeps it.
    QTemporaryDir homes;
    // Two settings files stand for two installations. The services share an empty credential store
    // and send no request here; all that differs is where the salt is kept.
    Preferences first(homes.filePath(QStringLiteral("a.ini")));
    Preferences second(homes.filePath(QStringLiteral("b.ini")));
    MemoryCredentialStore none;
    ApiService one(QUrl(QStringLiteral("http://127.0.0.1:1/api/")), &none, &first, {}, nullptr, ApiService::FirstTokenRead::WhenStarted);
    ApiService other(QUrl(QStringLiteral("http://127.0.0.1:1/api/")), &none, &second, {}, nullptr, ApiService::FirstTokenRead::WhenStarted);
    const QString salt = one.learnerSalt();
    QCOMPARE(salt.size(), 64);
    QCOMPARE(first.textValue(QString::fromLatin1(ApiService::kLearnerSaltKey)).value_or(QString()), salt);
    // Asking again has to give the same salt. A new one would change the learner's key and hide
    // everything stored under the old one.
    QCOMPARE(one.learnerSalt(), salt);
    QVERIFY(other.learnerSalt() != salt);
    // The same learner gets a different key on each installation, so the keys in one device's
    // files cannot be matched with those in another's.
    QVERIFY(one.learnerKeyOf(kLearner) != other.learnerKeyOf(kLearner));
}

// An application object without a GUI is enough, as the screens' states are driven as plain
// objects and nothing is drawn. The .moc include below is needed because the class with Q_OBJECT
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(OutboxTest)
#include "test_outbox.moc"
