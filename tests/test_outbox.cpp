// Finished attempts that could not be sent: kept on this device, sent once
// the backend is back, never twice. Driven against the fake backend over
// loopback, with a second copy of the outbox in a process of its own for what
// two running copies, or a killed one, leave behind.
#include "providers/auth_provider.h"
#include "providers/exam_provider.h"
#include "providers/outbox.h"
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

const QString kLearner = QStringLiteral("+263771234567");
const QString kOtherLearner = QStringLiteral("+263779876543");
const QString kSavedSentence = QStringLiteral("Your answers are saved on this device and will be sent when you are back online.");
const QString kFailure = QString::fromLatin1(TakeExamScreenState::kFailureDialog);
const QString kResult = QString::fromLatin1(TakeExamScreenState::kResultDialog);
const QString kSignOut = QString::fromLatin1(HomeScreenState::kSignOutDialog);
const QByteArray kResultBody = R"({"id":31,"score":1,"percentage":50.0,"passed":false})";

QString attemptJson(const QString &title)
{
    return QStringLiteral(R"({"id":31,"exam_title":"%1","score":1,"total_questions":2,"percentage":50.0,)"
                          R"("passed":false,"attempt_date":"%2","duration_taken_seconds":5})")
        .arg(title, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
}

bool isSubmission(const RecordedRequest &request)
{
    return request.method == "POST" && request.path == QLatin1String("/api/my-exam-attempts/");
}

// A data folder of its own for each test function: nothing kept survives.
struct FreshDataFolder
{
    FreshDataFolder() : previous(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", dir.path().toUtf8()); }
    ~FreshDataFolder() { qputenv("XDG_DATA_HOME", previous); }
    QTemporaryDir dir;
    QByteArray previous;
};

// One run of the app, signed in as kLearner, against a backend on `port`
// that is not up until up() (connections are refused till then).
struct OutboxRun
{
    explicit OutboxRun(quint16 backendPort = closedPort(), ApiTimeouts timeouts = shortTimeouts())
        : port(backendPort), app(std::make_unique<TestApp>(QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(port)),
                                                           QStringLiteral("tok-1"), timeouts))
    {
        app->context->api().setLearner(kLearner);
        QCoro::waitFor(outbox().refresh());
        log = std::make_unique<LogCapture>();
    }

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
        if (!server.listen(port))
            return false;
        server.setHandler([this, submission](const RecordedRequest &request) {
            if (isSubmission(request))
                return submission();
            if (request.path == QLatin1String("/api/my-exam-attempts/")) {
                QStringList items;
                for (const RecordedRequest &posted : server.requests()) {
                    if (isSubmission(posted))
                        items << attemptJson(QStringLiteral("One-Minute Drill"));
                }
                return ScriptedReply::json(200, ('[' + items.join(',') + ']').toUtf8());
            }
            return ScriptedReply::json(200, R"([{"id":6,"title":"One-Minute Drill"}])");
        });
        return true;
    }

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
        const std::optional<qint64> id = QCoro::waitFor(outbox().queue(QString(), examId, title, answers, 60, QDateTime::currentDateTime()));
        return id.value_or(-1);
    }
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
        QVERIFY(!failureOf(api().getExams()));
    }
    // Runs `work` on the database's thread and gives its result.
    template<typename Work>
    auto onDatabase(Work work)
    {
        auto future = app->context->localDatabase().submit(std::move(work));
        // (Not waitForFinished, which would run the work here, away from the connection.)
        while (!future.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return future.result();
    }

    // How many entries the file holds, whoever they belong to.
    int storedEntries(const QString &table = QStringLiteral("outbox"))
    {
        return onDatabase([table](QSqlDatabase &connection) {
            QSqlQuery query(connection);
            return query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && query.next() ? query.value(0).toInt() : -1;
        });
    }
    FakeHttpServer server;
    quint16 port;
    std::unique_ptr<TestApp> app;
    std::unique_ptr<LogCapture> log;
};

// The exam page over list → detail, the countdown left to the test.
std::unique_ptr<TakeExamScreenState> openExam(OutboxRun &run, const JsonObject &detail)
{
    run.router().go(QStringLiteral("/exams"));
    run.router().push(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), 6}});
    auto state = showPushed<TakeExamScreenState>(QStringLiteral("TakeExamScreen"), {{QStringLiteral("exam"), QVariant::fromValue(detail)}});
    state->setTickIntervalMs(24 * 3600 * 1000);
    state->setProperty("resultDelayMs", 20);
    closeDialogsOnRequest(state.get());
    state->start(run.router().stack().last().arguments.value(QStringLiteral("exam")));
    return state;
}

QString lastMessage(const QSignalSpy &dialogs, const QString &name)
{
    for (qsizetype i = dialogs.size() - 1; i >= 0; --i) {
        if (dialogs.at(i).at(0).toString() == name)
            return dialogShown(dialogs, int(i)).value(QStringLiteral("message")).toString();
    }
    return {};
}

JsonValue bodyOf(const RecordedRequest &request)
{
    return json::parse(request.body);
}

QProcess *startRunner(QObject *parent, const QStringList &arguments)
{
    auto *runner = new QProcess(parent);
    runner->setProcessChannelMode(QProcess::ForwardedChannels);
    runner->start(QStringLiteral(QORVAN_OUTBOX_RUNNER), arguments);
    return runner;
}

} // namespace

Q_DECLARE_METATYPE(std::function<qorvan::test::ScriptedReply()>)
Q_DECLARE_METATYPE(qorvan::Outbox::State)

class OutboxTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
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

private:
    std::unique_ptr<FreshDataFolder> m_folder;
};

void OutboxTest::init()
{
    m_folder = std::make_unique<FreshDataFolder>();
}

void OutboxTest::cleanup()
{
    m_folder.reset();
}

void OutboxTest::anAttemptThatNeverLeftWaitsAndGoesOnceTheBackendIsBack()
{
    OutboxRun run;
    auto exam = openExam(run, examDetail(2));
    QSignalSpy dialogs(exam.get(), &ScreenState::dialogRequested);
    exam->pickAnswerAt(0);
    exam->_goToNextQuestion();
    exam->pickAnswerAt(1);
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
    QCOMPARE(run.log->lines.filter(QStringLiteral("📮")), QStringList{QStringLiteral("📮 Attempt saved to send later: \"One-Minute Drill\", 2 answers")});
    QVERIFY(run.log->lines.filter(QStringLiteral("tok-1")).isEmpty());

    // The learner leaves the page; the entry is the outbox's now.
    exam->dialogClosed(kFailure, 0);
    run.router().pop();
    exam.reset();
    QTRY_VERIFY(!run.outbox().entries().value(0).held);

    // The backend is back, and the learner reaches the home screen.
    QVERIFY(run.up());
    run.router().go(QStringLiteral("/home"));
    HomeScreenState home;
    home.initState();
    QTRY_COMPARE(run.posts(), 1);
    QTRY_COMPARE(run.outbox().count(), 0);
    QCOMPARE(home.waitingAttempts(), 0);
    // The body exactly as the page would have sent it.
    QCOMPARE(bodyOf(run.server.requests().last()),
             jsonOf(R"({"exam":6,"answers":[{"question_id":101,"selected_answer_id":1011},)"
                    R"({"question_id":102,"selected_answer_id":1022}],"duration_taken_seconds":5})"));
    QCOMPARE(run.server.requests().last().header("Authorization"), QByteArray("Token tok-1"));
    QVERIFY(run.log->lines.contains(QStringLiteral("✅ Waiting attempt sent: \"One-Minute Drill\", 2 answers")));
    QCOMPARE(run.storedEntries(), 0);

    // The history shows it as a normal attempt; nothing goes twice.
    run.router().go(QStringLiteral("/attempts"));
    ExamAttemptsScreenState attempts;
    attempts.initState();
    QTRY_COMPARE(attempts.body(), ExamAttemptsScreenState::List);
    QCOMPARE(attempts.attempts()->rowCount(), 1);
    QCOMPARE(attempts.waitingCount(), 0);
    run.someRequestSucceeds();
    QCoro::waitFor(run.outbox().sendWaiting());
    QCOMPARE(run.posts(), 1);
}

void OutboxTest::submitAgainOnThePageSendsItsOwnEntryWithTheNewAnswers()
{
    OutboxRun run;
    auto exam = openExam(run, examDetail(2));
    QSignalSpy dialogs(exam.get(), &ScreenState::dialogRequested);
    exam->pickAnswerAt(0);
    exam->_goToNextQuestion();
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
    QCOMPARE(bodyOf(run.server.requests().last()),
             jsonOf(R"({"exam":6,"answers":[{"question_id":101,"selected_answer_id":1012},)"
                    R"({"question_id":102,"selected_answer_id":1023}],"duration_taken_seconds":1})"));
    QTRY_COMPARE(run.outbox().count(), 0);
    QCOMPARE(run.storedEntries(), 0);
    QVERIFY(!exam->outboxEntry());
}

void OutboxTest::outcomesOfAWaitingSend_data()
{
    QTest::addColumn<std::function<ScriptedReply()>>("reply");
    QTest::addColumn<int>("posts");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("logLine");
    const auto json = [](int status, QByteArray body) { return [status, body] { return ScriptedReply::json(status, body); }; };
    QTest::newRow("201: removed") << std::function<ScriptedReply()>(json(201, kResultBody)) << 1 << false << QString()
                                  << "✅ Waiting attempt sent: \"One-Minute Drill\", 1 answer";
    QTest::newRow("2xx with an unreadable result: the backend has it")
        << std::function<ScriptedReply()>(json(201, "[1]")) << 1 << false << QString() << "✅ Waiting attempt sent: \"One-Minute Drill\", 1 answer";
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
        return isSubmission(request) ? ScriptedReply::json(201, kResultBody) : ScriptedReply::json(200, "[]");
    });
    run.someRequestSucceeds();
    QCoro::waitFor(run.outbox().sendWaiting());
    QTest::qWait(50);
    QCOMPARE(run.posts(), posts);
    QVERIFY(run.entry(id));

    // "Send again" sends it, and the success removes it.
    QSignalSpy sent(&run.outbox(), &Outbox::attemptSent);
    QCoro::waitFor(run.outbox().sendNow(id));
    QCOMPARE(run.posts(), posts + 1);
    QCOMPARE(run.outbox().count(), 0);
    QCOMPARE(sent.size(), 1);
}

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
    run.someRequestSucceeds();
    QCoro::waitFor(run.outbox().sendWaiting());
    QCOMPARE(run.posts(), 1);
    // A sign-out keeps it for that learner: it is not among what it discards.
    QCOMPARE(run.outbox().discardableCount(), 0);

    run.server.setHandler([](const RecordedRequest &request) {
        return isSubmission(request) ? ScriptedReply::json(201, kResultBody) : ScriptedReply::json(200, "[]");
    });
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
    QCoro::waitFor(run.api().saveAuthToken(QStringLiteral("tok-again")));
    run.router().go(QStringLiteral("/home"));
    HomeScreenState home;
    home.initState();
    QTRY_COMPARE(run.posts(), 2);
    QCOMPARE(run.server.requests().last().header("Authorization"), QByteArray("Token tok-again"));
    QTRY_COMPARE(run.outbox().count(), 0);
}

void OutboxTest::twoRunningCopiesSendItOnce_data()
{
    QTest::addColumn<bool>("thisCopyFirst");
    QTest::newRow("this copy sends, the other finds it going") << true;
    QTest::newRow("the other sends, this copy finds it going") << false;
}

void OutboxTest::twoRunningCopiesSendItOnce()
{
    QFETCH(bool, thisCopyFirst);
    ApiTimeouts patient = OutboxRun::shortTimeouts();
    patient.receive = Milliseconds(30000);
    patient.total = Milliseconds(30000);
    OutboxRun run(closedPort(), patient);
    // The backend holds its answer back until both copies have been at it.
    bool answer = false;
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
        startDetached([](Outbox *outbox, bool *done) -> QCoro::Task<void> {
            co_await outbox->sendWaiting();
            *done = true;
        }(&run.outbox(), &done), QStringLiteral("test"));
        QVERIFY(run.server.waitForRequests(1));
        other = startRunner(this, {LocalDatabase::filePath(), QString::number(run.port), QStringLiteral("send"), QStringLiteral("none")});
        QTRY_COMPARE_WITH_TIMEOUT(other->state(), QProcess::NotRunning, 30000);
        answer = true;
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    } else {
        other = startRunner(this, {LocalDatabase::filePath(), QString::number(run.port), QStringLiteral("queue-and-send"), QStringLiteral("none")});
        QTRY_VERIFY_WITH_TIMEOUT(run.posts() == 1, 30000); // its POST is in, unanswered
        QCoro::waitFor(run.outbox().refresh());
        QCOMPARE(run.outbox().count(), 1);
        QVERIFY(run.outbox().entries().first().held);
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
    QProcess *killed = startRunner(this, {LocalDatabase::filePath(), QString::number(port), QStringLiteral("queue-and-send"), step,
                                          QStringLiteral("serve")});
    QTRY_COMPARE_WITH_TIMEOUT(killed->state(), QProcess::NotRunning, 20000);
    QCOMPARE(killed->exitStatus(), QProcess::CrashExit);
    QCOMPARE(killed->exitCode(), int(SIGKILL));

    OutboxRun next(port);
    QCOMPARE(next.outbox().count(), 1);
    const Outbox::Entry entry = next.outbox().entries().first();
    QCOMPARE(entry.state, found);
    QCOMPARE(entry.examTitle, QStringLiteral("One-Minute Drill"));
    QCOMPARE(JsonValue(entry.answers), jsonOf(R"([{"question_id":101,"selected_answer_id":1011}])"));
    QVERIFY(!entry.held);

    QVERIFY(next.up());
    QCoro::waitFor(next.outbox().sendWaiting());
    next.someRequestSucceeds();
    QTest::qWait(50);
    // What waited goes; what may have reached the backend is not resent.
    QCOMPARE(next.posts(), found == Outbox::State::Waiting ? 1 : 0);
    QCOMPARE(next.outbox().count(), found == Outbox::State::Waiting ? 0 : 1);
}

void OutboxTest::aDamagedEntryIsSetAsideAndNeverSent()
{
    OutboxRun run;
    QVERIFY(run.queue() > 0);
    const QString base = run.api().baseUrl().toString(QUrl::FullyEncoded);
    const QString learner = run.api().ownerKey();
    // Rows as another build, a bad disk or a hand might leave them.
    const bool written = run.onDatabase([base, learner](QSqlDatabase &connection) {
        QSqlQuery query(connection);
        bool ok = true;
        const QList<std::tuple<QString, QString, QVariant>> rows = {
            {QStringLiteral(R"([{"question_id":"101","selected_answer_id":1011}])"), QStringLiteral("waiting"), 6},
            {QStringLiteral(R"([{"question_id":101)"), QStringLiteral("waiting"), 6},
            {QStringLiteral("[]"), QStringLiteral("flying"), 6},
            {QStringLiteral("[]"), QStringLiteral("waiting"), QStringLiteral("six")},
        };
        for (const auto &[answers, state, examId] : rows) {
            query.prepare(QStringLiteral("INSERT INTO outbox (learner_key, base_url, exam_id, exam_title, answers, "
                                         "duration_taken_seconds, finished_at, state) VALUES (?, ?, ?, 'Damaged', ?, 60, 0, ?)"));
            for (const QVariant &value : {QVariant(learner), QVariant(base), examId, QVariant(answers), QVariant(state)})
                query.addBindValue(value);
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
    QCOMPARE(bodyOf(run.server.requests().last()).as_object().at("exam"), JsonValue(6));
    QCOMPARE(run.storedEntries(), 0);
    QCOMPARE(run.storedEntries(QStringLiteral("outbox_damaged")), 4); // kept as found, never sent
}

void OutboxTest::signOutAsksWhenAttemptsWait()
{
    OutboxRun run;
    QVERIFY(run.queue(QStringLiteral("Road Signs")) > 0);
    QVERIFY(run.queue(QStringLiteral("Junctions")) > 0);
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
    QCOMPARE(run.storedEntries(QStringLiteral("outbox_lease")), 0);
    QVERIFY(run.log->lines.contains(QStringLiteral("🗑️ 2 unsent attempts discarded at sign-out")));
}

void OutboxTest::signOutQuestion_data()
{
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QString>("question");
    QTest::newRow("one") << 1 << "1 attempt has not been sent yet. Sign out and discard it?";
    QTest::newRow("two") << 2 << "2 attempts have not been sent yet. Sign out and discard them?";
    QTest::newRow("eleven") << 11 << "11 attempts have not been sent yet. Sign out and discard them?";
}

void OutboxTest::signOutQuestion()
{
    QFETCH(int, waiting);
    QFETCH(QString, question);
    OutboxRun run; // the application's catalogue of counted texts is installed
    QCOMPARE(HomeScreenState::signOutQuestion(waiting), question);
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

void OutboxTest::theHistoryShowsWaitingAttemptsInEveryCase()
{
    QFETCH(QByteArray, history);
    QFETCH(int, status);
    QFETCH(ExamAttemptsScreenState::Body, body);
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
    const auto loadsAfterThePost = [&run] {
        const QList<RecordedRequest> &requests = run.server.requests();
        const auto post = std::find_if(requests.cbegin(), requests.cend(), isSubmission);
        return int(std::count_if(post, requests.cend(), [](const RecordedRequest &r) { return r.method == "GET"; }));
    };
    QTRY_COMPARE(loadsAfterThePost(), 1);
    QTest::qWait(50);
    QCOMPARE(run.posts(), 1);
}

QTEST_GUILESS_MAIN(OutboxTest)
#include "test_outbox.moc"
