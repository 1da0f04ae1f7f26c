// The journal of an exam in progress: its store over a real SQLite file, the
// exam page that writes it (changes coalesced, removed on the way out), the
// detail page that offers "Resume", and a process killed in the middle of an
// exam that is carried on by the next run.
#include "providers/auth_provider.h"
#include "providers/exam_journal.h"
#include "providers/exam_provider.h"
#include "screens/exams/exam_detail_screen.h"
#include "screens/exams/take_exam_screen.h"
#include "support/exam_fixture.h"
#include "support/provider_fixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>
#include <csignal>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// Two distinct learners. The journal's rows are filed under the key learnerKeyOf() makes of such a
// string, so one database file can hold rows of both side by side.
const QString kLearner = QStringLiteral("+263771234567");
const QString kOtherLearner = QStringLiteral("+263779999999");
// Serves as the interval of the page's tick and of its journal. 86,400,000 ms still fits an int,
// and is far longer than a test lasts, so time passes through explicit tick() calls and rows are
// written through flush() or the page's end.
constexpr int kNever = 24 * 3600 * 1000; // a timer that never beats on its own in a test

// A run signed in as a learner against the fake backend, which answers the
// exam detail of exam 6 (`questions` questions, 10 minutes) and takes every
// submission; the local database open.
struct JournalRun
{
    // Without a port the run listens on its own server. With one it talks to whatever is, or is
    // not, behind that port: `server` then never listens, its handler is never asked and posts()
    // stays empty.
    explicit JournalRun(const QString &learner = kLearner, std::optional<quint16> port = std::nullopt)
    {
        listening = port ? true : server.listen();
        const QUrl url = port ? QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(*port)) : server.url(QStringLiteral("/api/"));
        app = std::make_unique<TestApp>(url, QStringLiteral("tok-1"));
        app->context->api().setLearner(learner);
        // The handler reads the fields of the run at each request, so a test may set them after
        // construction and the next request follows. It holds `this`: the run must stay where it
        // was built.
        server.setHandler([this](const RecordedRequest &request) {
            if (request.method == "POST")
                return jsonReply(JsonObject{{"id", 41}, {"score", 1}, {"percentage", 20.0}, {"passed", false}}, submissionStatus,
                                 submissionDelayMs);
            if (detailStatus != 200)
                return ScriptedReply::json(detailStatus, R"({"detail":"Not found."})");
            // Whatever is not a POST gets this answer, whatever its path. The 10 minutes make the
            // 600 seconds that the remaining times in the tests are reckoned from.
            return jsonReply(examDetail(questions, JsonValue(10)));
        });
        // The database opens on its own thread, so it is awaited here and the tests can use the
        // journal from their first line.
        QCoro::waitFor(app->context->attemptsDatabase().whenOpened());
        // The capture begins last, so what start-up logged is not in `lines`; tests compare that
        // list with an exact one or require it to be empty.
        log = std::make_unique<LogCapture>();
    }

    ExamJournal journal() const { return AppContext::examJournal(); }
    // The journal is a temporary, which lives to the end of the full expression and so until
    // waitFor() has returned; the lookup does not outlive the object it runs on.
    ExamJournal::Lookup find(qint64 examId = 6) const { return QCoro::waitFor(journal().find(examId)); }
    QList<RecordedRequest> posts() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &request : server.requests()) {
            if (request.method == "POST")
                out << request;
        }
        return out;
    }

    // The exam page over list → detail, as the detail page pushes it.
    std::unique_ptr<TakeExamScreenState> openExam(const QVariant &resume = {}) const
    {
        // Builds the stack three pages deep, so that leaving the exam has a detail page to go back
        // to. The exam detail goes in as an argument and is not fetched, which is why this works
        // with no backend behind the port.
        Router &router = app->context->router();
        router.go(QStringLiteral("/exams"));
        router.push(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), 6}});
        return pushExam(QVariant::fromValue(examDetail(questions, JsonValue(10))), resume);
    }

    // The exam page for what the router's top page was pushed with.
    static std::unique_ptr<TakeExamScreenState> pushExam(const QVariant &exam, const QVariant &resume)
    {
        // Static, so it goes through the current AppContext and needs no run in hand; a JournalRun
        // has to be alive all the same.
        Router &router = AppContext::current()->router();
        QVariantMap arguments{{QStringLiteral("exam"), exam}};
        // An invalid variant means a fresh exam. The argument is then left out altogether, as it
        // is when "Start Exam" pushes the page.
        if (resume.isValid())
            arguments.insert(QStringLiteral("resume"), resume);
        auto state = showPushed<TakeExamScreenState>(QStringLiteral("TakeExamScreen"), arguments);
        state->setTickIntervalMs(kNever);
        state->setProperty("resultDelayMs", 0);
        closeDialogsOnRequest(state.get());
        // Read back from the router, so the page starts with what the stack really holds and not
        // with the local map.
        const QVariantMap pushed = router.stack().last().arguments;
        state->start(pushed.value(QStringLiteral("exam")), pushed.value(QStringLiteral("resume")));
        // The journal is asked for after start() and may be null. With its interval out of reach,
        // changes stay pending until the test flushes them.
        if (state->journal())
            state->journal()->setIntervalMs(kNever);
        return state;
    }

    std::unique_ptr<ExamDetailScreenState> openDetail() const
    {
        // Returns right after initState(), when the exam and the journal row may still be on their
        // way. Callers therefore wait with the QTRY macros before they look at the page.
        Router &router = app->context->router();
        router.go(QStringLiteral("/exams"));
        auto detail = showPushed<ExamDetailScreenState>(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), 6}});
        detail->initState();
        return detail;
    }

    // Declared before `app`, hence destroyed after it: the application does not lose its backend
    // while it is shutting down.
    FakeHttpServer server;
    bool listening = false;
    int questions = 5;
    int detailStatus = 200;
    // Status and delay of the answer to a submission. 201 is a stored attempt; a delay keeps the
    // submission under way long enough for a test to act in the middle of it.
    int submissionStatus = 201;
    int submissionDelayMs = 0;
    std::unique_ptr<TestApp> app;
    std::unique_ptr<LogCapture> log;
};

// An entry for exam 6 of examDetail(5): question 2 answered with its answer
// 3, question 1 with its answer 1, question 4 flagged, question 3 on screen.
ExamJournalEntry sampleEntry(qint64 seconds = 95)
{
    ExamJournalEntry entry;
    entry.examId = 6;
    for (int i = 1; i <= 5; ++i)
        entry.questionIds << questionId(i);
    // Question 2 stands before question 1 on purpose: answers keep the order they were given in,
    // and the tests compare that order in the page and in the submitted JSON. The ids here are 102
    // with 1023 and 101 with 1011.
    entry.answers = {{questionId(2), answerId(2, 3)}, {questionId(1), answerId(1, 1)}};
    // Flags and the current question are zero-based positions in questionIds, not ids: 3 is
    // question 4, and the 2 below is question 3.
    entry.flagged = {3};
    entry.currentIndex = 2;
    // Seconds used, counting up. The page shows what is left: 600 - 95 = 505, which is 8:25.
    entry.secondsOnScreen = seconds;
    return entry;
}

// The entry as read back, without the time it was written.
ExamJournalEntry withoutTime(ExamJournalEntry entry)
{
    // sampleEntry() leaves savedAt null, so blanking it here lets == compare everything else.
    entry.savedAt = QDateTime();
    return entry;
}

// The database thread's answer, awaited on the GUI thread's event loop.
bool finished(QFuture<bool> future)
{
    // The future goes in as a parameter, which the coroutine's frame owns; a capture would live in
    // the lambda object instead. waitFor() turns a nested event loop, so the GUI thread keeps
    // handling events meanwhile.
    return QCoro::waitFor([](QFuture<bool> work) -> QCoro::Task<bool> { co_return co_await work; }(std::move(future)));
}

// A row put into the table as another version (or a damaged disk) left it.
void putRow(LocalDatabase &database, const QString &owner, const QString &baseUrl, int format, const QByteArray &body)
{
    // The table is made by the journal's first use.
    QCoro::waitFor(ExamJournal(&database, owner, baseUrl).find(6));
    // Captures by value, because the work runs on the database's thread while this function waits.
    QFuture<bool> writing = database.submit([=](QSqlDatabase &db) {
        QSqlQuery query(db);
        // The exam_id column is fixed at 6 whatever the body says. That is how a row naming exam 7
        // in its body can sit under exam 6.
        query.prepare(QStringLiteral("INSERT OR REPLACE INTO exam_journal (learner_key, base_url, exam_id, format, saved_at, body) "
                                     "VALUES (?, ?, 6, ?, ?, ?)"));
        query.addBindValue(owner);
        query.addBindValue(baseUrl);
        query.addBindValue(format);
        // The time of writing is now, so the detail page describes the row with "Today".
        query.addBindValue(QDateTime::currentMSecsSinceEpoch());
        query.addBindValue(body);
        return query.exec();
    });
    // In a helper QVERIFY returns from the helper alone: a failure is recorded, but the calling
    // test goes on.
    QVERIFY(finished(writing));
}

// Writes of journal rows committed to the file, counted on the database's thread.
std::atomic<int> g_rowsWritten{0};

// What the killed process does: an exam taken for a while, its journal
// written once along the way and then once more, when it is killed with
// SIGKILL the moment that second row is in the file.
int takeExamUntilKilled(quint16 port)
{
    // Same learner and same port as the parent's later run. Owner key and base URL are both part
    // of a row's key, so with another port the parent would not find the row.
    JournalRun run(kLearner, port);
    // Off during the first flush, so the process survives that one and dies in the second. Atomic
    // because it is set here and read by the hook on the database's thread.
    std::atomic<bool> armed{false};
    LocalDatabase::setStepHook([&armed](const char *name) {
        // SIGKILL cannot be caught: no destructor runs and nothing is flushed or closed in an
        // orderly way, so what the next run finds is what had reached the file.
        if (armed && qstrcmp(name, "journal-written") == 0)
            std::raise(SIGKILL);
    });
    auto exam = run.openExam();
    // 20 ticks before the first write and 17 after it make 37 seconds. A resumed exam showing 20
    // would have come from the first row and not from the second.
    for (int i = 0; i < 20; ++i)
        exam->tick();
    exam->pickAnswerAt(1); // question 1: answer 2
    QCoro::waitFor(exam->journal()->flush());
    for (int i = 0; i < 17; ++i)
        exam->tick();
    // goToQuestion() takes a zero-based position. The page ends on position 1 with positions 3 and
    // 1 flagged, which the parent checks after resuming.
    exam->goToQuestion(3);
    exam->pickAnswerAt(2); // question 4: answer 3
    exam->toggleFlag();
    exam->goToQuestion(1);
    exam->toggleFlag();
    armed = true;
    QCoro::waitFor(exam->journal()->flush());
    // A normal exit, unlike a death by signal. If the hook failed to fire, the parent would see
    // NormalExit in place of CrashExit and fail.
    return 5; // never reached
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and cleanup() after each test
// function and after each row of a _data table. Between tests the process keeps the data folder
// and the step hook of LocalDatabase, so cleanup() has to reset both.
class ExamJournalTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void storeKeepsOneRowPerLearnerBackendAndExam();
    void rekeyMovesOneLearnersRows();
    void unreadableRows_data();
    void unreadableRows();
    void whenText_data();
    void whenText();
    void changesAreCoalesced();
    void nothingIsWrittenOnceSubmitting();
    void backControlRemovesTheJournal();
    void aPageThatChangedNothingLeavesAnEarlierJournal();
    void submissionRemovesTheJournal_data();
    void submissionRemovesTheJournal();
    void newExamReplacesTheOldJournalAtItsFirstChange();
    void resumedExamCarriesOn_data();
    void resumedExamCarriesOn();
    void detailOffersResume();
    void offlineDetailStillResumes();
    void detailCannotResume_data();
    void detailCannotResume();
    void anotherLearnersJournalIsNeverOffered();
    void signOutDeletesTheLearnersJournal();
    void resumesAfterAKill();

private:
    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
};

void ExamJournalTest::initTestCase()
{
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
}

void ExamJournalTest::cleanup()
{
    // The hook belongs to the process and not to a run, so one left behind would fire in the next
    // test too. The test's JournalRun is a local and already gone here, so the folder is not
    // removed from under its open database.
    LocalDatabase::setStepHook({});
    // Each test starts without a database file.
    QDir(m_dataFolder->path()).removeRecursively();
}

void ExamJournalTest::storeKeepsOneRowPerLearnerBackendAndExam()
{
    JournalRun run;
    LocalDatabase &database = run.app->context->attemptsDatabase();
    // Three journals over one table: `other` differs from this one in the learner, `otherBackend`
    // in the base URL alone. Each must see its own row and no other.
    const ExamJournal mine = run.journal();
    const QString base = run.app->context->api().baseUrl().toString();
    const ExamJournal other(&database, run.app->context->api().learnerKeyOf(kOtherLearner), base);
    const ExamJournal otherBackend(&database, mine.ownerKey(), QStringLiteral("https://elsewhere.example/api/"));

    QCOMPARE(run.find().found, ExamJournal::Lookup::Found::None);
    QVERIFY(QCoro::waitFor(mine.write(sampleEntry())));
    ExamJournal::Lookup found = run.find();
    QCOMPARE(found.found, ExamJournal::Lookup::Found::Readable);
    QCOMPARE(withoutTime(found.entry), sampleEntry());
    QVERIFY(found.savedAt.isValid());
    QCOMPARE(QCoro::waitFor(other.find(6)).found, ExamJournal::Lookup::Found::None);
    QCOMPARE(QCoro::waitFor(otherBackend.find(6)).found, ExamJournal::Lookup::Found::None);
    // The exam id is the third part of the key: the row of exam 6 does not answer for exam 7.
    QCOMPARE(run.find(7).found, ExamJournal::Lookup::Found::None);

    // A second write replaces the row.
    QVERIFY(QCoro::waitFor(mine.write(sampleEntry(300))));
    QCOMPARE(run.find().entry.secondsOnScreen, 300);

    QVERIFY(QCoro::waitFor(other.write(sampleEntry(7))));
    QVERIFY(QCoro::waitFor(otherBackend.write(sampleEntry(8))));
    // remove() takes one row: mine for exam 6 on this backend. The other learner's, with 7
    // seconds, is still there two lines on.
    QVERIFY(QCoro::waitFor(mine.remove(6)));
    QCOMPARE(run.find().found, ExamJournal::Lookup::Found::None);
    QCOMPARE(QCoro::waitFor(other.find(6)).entry.secondsOnScreen, 7);

    // A sign-out removes the learner's rows of every backend, nobody else's.
    QVERIFY(QCoro::waitFor(mine.write(sampleEntry())));
    QVERIFY(QCoro::waitFor(mine.forgetLearner()));
    QCOMPARE(run.find().found, ExamJournal::Lookup::Found::None);
    QCOMPARE(QCoro::waitFor(otherBackend.find(6)).found, ExamJournal::Lookup::Found::None);
    QCOMPARE(QCoro::waitFor(other.find(6)).found, ExamJournal::Lookup::Found::Readable);
    // Finding no row is an ordinary answer, not a problem, and neither it nor the writes and
    // removals above may log a line.
    QVERIFY2(run.log->lines.isEmpty(), qPrintable(run.log->lines.join(QLatin1Char('\n'))));
}

void ExamJournalTest::rekeyMovesOneLearnersRows()
{
    JournalRun run;
    LocalDatabase &database = run.app->context->attemptsDatabase();
    const QString base = run.app->context->api().baseUrl().toString();
    // The old key holds exam 6 with 60 seconds and exam 7 with 70, the new key exam 7 with 71.
    // After the move the new key has 60 and 71: exam 6 changes its owner, while for exam 7 the two
    // rows collide and the moved one, 70, is dropped.
    const ExamJournal before(&database, QStringLiteral("old-key"), base);
    const ExamJournal after(&database, QStringLiteral("new-key"), base);
    const ExamJournal bystander(&database, QStringLiteral("someone-else"), base);
    ExamJournalEntry seven = sampleEntry(70);
    seven.examId = 7;
    ExamJournalEntry newerSeven = sampleEntry(71);
    newerSeven.examId = 7;
    QVERIFY(QCoro::waitFor(before.write(sampleEntry(60))));
    QVERIFY(QCoro::waitFor(before.write(seven)));
    QVERIFY(QCoro::waitFor(after.write(newerSeven)));
    QVERIFY(QCoro::waitFor(bystander.write(sampleEntry(5))));

    // rekey() works on the connection it is given, so it has to run on the database's thread,
    // through submit().
    QFuture<bool> moving = database.submit(
        [](QSqlDatabase &db) { return ExamJournal::rekey(db, QStringLiteral("old-key"), QStringLiteral("new-key")); });
    QVERIFY(finished(moving));

    QCOMPARE(QCoro::waitFor(before.find(6)).found, ExamJournal::Lookup::Found::None);
    QCOMPARE(QCoro::waitFor(before.find(7)).found, ExamJournal::Lookup::Found::None);
    QCOMPARE(QCoro::waitFor(after.find(6)).entry.secondsOnScreen, 60);
    QCOMPARE(QCoro::waitFor(after.find(7)).entry.secondsOnScreen, 71); // the newer key's own row wins
    QCOMPARE(QCoro::waitFor(bystander.find(6)).entry.secondsOnScreen, 5);

    // Inside a transaction of the caller's, rolled back with it.
    QFuture<bool> undone = database.submit([](QSqlDatabase &db) {
        db.transaction();
        // rekey() must not commit by itself, or the rollback below would have nothing left to
        // undo. Its result says that the statements worked, not that the move lasted, so `moved`
        // is true here although the row goes back to "new-key".
        const bool moved = ExamJournal::rekey(db, QStringLiteral("new-key"), QStringLiteral("third-key"));
        db.rollback();
        return moved;
    });
    QVERIFY(finished(undone));
    QCOMPARE(QCoro::waitFor(after.find(6)).found, ExamJournal::Lookup::Found::Readable);
}

void ExamJournalTest::unreadableRows_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("problem");
    // A valid body, so that in the first row the format number is the one thing wrong. The rows
    // after it carry format 1 and fail on their bodies.
    const QByteArray good = ExamJournal::encode(sampleEntry());
    QTest::newRow("a later format") << 2 << good << "format 2 is not known to this version";
    QTest::newRow("no JSON") << 1 << QByteArray("\x01\x02garbage") << "the row is no JSON object";
    QTest::newRow("not an object") << 1 << QByteArray("[1,2]") << "the row is no JSON object";
    // Both current_index and seconds_on_screen are absent; the message names current_index, so the
    // order of the checks shows in it.
    QTest::newRow("a member missing") << 1 << QByteArray(R"({"exam_id":6,"question_ids":[101],"answers":[],"flagged":[]})")
                                     << "\"current_index\" is missing";
    // One question id means that 0 is the one valid position; 3 here and the flag 4 in the next
    // row both lie past the end.
    QTest::newRow("question off the end")
        << 1 << QByteArray(R"({"exam_id":6,"question_ids":[101],"answers":[],"flagged":[],"current_index":3,"seconds_on_screen":1})")
        << "\"current_index\" is no question";
    QTest::newRow("a flag off the end")
        << 1 << QByteArray(R"({"exam_id":6,"question_ids":[101],"answers":[],"flagged":[4],"current_index":0,"seconds_on_screen":1})")
        << "a flag is no question";
    QTest::newRow("an answer of the wrong kind")
        << 1 << QByteArray(R"({"exam_id":6,"question_ids":[101],"answers":[[101,"x"]],"flagged":[],"current_index":0,"seconds_on_screen":1})")
        << "an answer id is not an integer";
    // putRow() files this body under exam 6, so column and body disagree, and the row is refused
    // rather than resumed as the wrong exam.
    QTest::newRow("another exam's row")
        << 1 << QByteArray(R"({"exam_id":7,"question_ids":[101],"answers":[],"flagged":[],"current_index":0,"seconds_on_screen":1})")
        << "the row names another exam";
}

void ExamJournalTest::unreadableRows()
{
    QFETCH(int, format);
    QFETCH(QByteArray, body);
    QFETCH(QString, problem);
    JournalRun run;
    putRow(run.app->context->attemptsDatabase(), run.journal().ownerKey(), run.app->context->api().baseUrl().toString(), format, body);
    // Drops whatever putRow()'s own lookup logged, so the exact comparison below sees the lines of
    // one find().
    run.log->lines.clear();

    const ExamJournal::Lookup found = run.find();
    QCOMPARE(found.found, ExamJournal::Lookup::Found::Unreadable);
    QCOMPARE(found.problem, problem);
    QCOMPARE(run.log->lines, QStringList{QStringLiteral("⚠️ Unfinished exam 6 cannot be resumed: ") + problem});

    // The detail page says so, and offers only a new exam.
    auto detail = run.openDetail();
    QTRY_VERIFY(!detail->resumeLine().isEmpty());
    QVERIFY(!detail->canResume());
    // The time comes from the row's saved_at column and so survives a body that cannot be read.
    // The number of answers is in the body, which is why "2 of 5 answered" is missing here.
    QCOMPARE(detail->resumeLine(), QStringLiteral("Unfinished · Today ") + QTime::currentTime().toString(QStringLiteral("HH:mm")));
    QCOMPARE(detail->resumeProblem(), QStringLiteral("An unfinished exam was found on this device, but it could not be read."));
    // resume() is called although the page does not offer it: it has to do nothing, leaving the
    // list and the detail page on the stack.
    detail->resume();
    QCOMPARE(run.app->context->router().stack().size(), 2); // nothing pushed

    // A new exam's first change takes the row's place.
    auto exam = run.openExam();
    exam->tick();
    QVERIFY(QCoro::waitFor(exam->journal()->flush()));
    QCOMPARE(run.find().found, ExamJournal::Lookup::Found::Readable);
    QCOMPARE(run.find().entry.secondsOnScreen, 1);
}

void ExamJournalTest::whenText_data()
{
    QTest::addColumn<QDateTime>("savedAt");
    QTest::addColumn<QString>("text");
    // A fixed "now", so the table does not depend on the day it runs. The day is told by the
    // calendar and not by hours gone: 00:05 is "Today" and 23:59, six minutes earlier, is
    // "Yesterday".
    const QDateTime now(QDate(2027, 1, 3), QTime(15, 40));
    QTest::newRow("today") << QDateTime(QDate(2027, 1, 3), QTime(9, 12)) << "Today 09:12";
    QTest::newRow("just after midnight") << QDateTime(QDate(2027, 1, 3), QTime(0, 5)) << "Today 00:05";
    QTest::newRow("yesterday") << QDateTime(QDate(2027, 1, 2), QTime(23, 59)) << "Yesterday 23:59";
    QTest::newRow("last year") << QDateTime(QDate(2026, 12, 4), QTime(9, 12)) << "Dec 4, 2026 09:12";
}

void ExamJournalTest::whenText()
{
    QFETCH(QDateTime, savedAt);
    QFETCH(QString, text);
    QCOMPARE(ExamJournal::whenText(savedAt, QDateTime(QDate(2027, 1, 3), QTime(15, 40))), text);
}

void ExamJournalTest::changesAreCoalesced()
{
    JournalRun run;
    int rowsAtStart = 0;
    // Runs on the database's thread and stays set until cleanup(), after this function's locals
    // have gone. The counter is therefore an atomic global and not a captured local.
    LocalDatabase::setStepHook([](const char *name) {
        if (qstrcmp(name, "journal-written") == 0)
            ++g_rowsWritten;
    });
    g_rowsWritten = 0;
    {
        // The real interval: one write a second at most.
        Router &router = run.app->context->router();
        // Pushed by hand, and not through openExam(), which would set the journal's interval to
        // kNever: this block looks at the default. The page must be on the stack, as leave() goes
        // back from it.
        router.push(QStringLiteral("TakeExamScreen"));
        TakeExamScreenState state;
        state.start(examDetail(2));
        QVERIFY(state.journal());
        QCOMPARE(state.journal()->intervalMs(), 1000);
        QCOMPARE(ExamJournalWriter::kDefaultIntervalMs, 1000);
        QVERIFY(!state.journal()->hasPending()); // starting is no change
        QVERIFY(!state.journal()->flushScheduled());
        state.pickAnswerAt(0);
        QVERIFY(state.journal()->flushScheduled());
        // The pick is still pending when the page is left within its second, so it is dropped and
        // no row is counted.
        state.leave();
        rowsAtStart = g_rowsWritten;
    }
    QCOMPARE(rowsAtStart, 0);

    auto exam = run.openExam();
    ExamJournalWriter *journal = exam->journal();
    // The changes add up to one entry: 12 seconds, question 1 with answer 1, question 2 with
    // answer 3 and flagged (position 1), and position 2 on screen after two steps forward.
    for (int i = 0; i < 12; ++i)
        exam->tick();
    exam->pickAnswerAt(0);
    exam->_goToNextQuestion();
    exam->pickAnswerAt(2);
    exam->toggleFlag();
    exam->_goToNextQuestion();
    // Many changes, one write pending, none made yet.
    QVERIFY(journal->hasPending());
    QVERIFY(journal->flushScheduled());
    // writes() counts what the writer has done and find() looks at the table itself; both must
    // agree that nothing has been written yet.
    QCOMPARE(journal->writes(), 0);
    QCOMPARE(run.find().found, ExamJournal::Lookup::Found::None);

    QVERIFY(QCoro::waitFor(journal->flush()));
    QCOMPARE(journal->writes(), 1);
    QCOMPARE(g_rowsWritten.load(), 1);
    QVERIFY(!journal->hasPending());
    QVERIFY(!journal->flushScheduled());
    const ExamJournalEntry written = run.find().entry;
    QCOMPARE(written.secondsOnScreen, 12);
    QCOMPARE(written.answers, (QList<std::pair<qint64, qint64>>{{questionId(1), answerId(1, 1)}, {questionId(2), answerId(2, 3)}}));
    QCOMPARE(written.flagged, QList<int>{1});
    QCOMPARE(written.currentIndex, 2);
    QCOMPARE(withoutTime(written), exam->journalEntry());

    // Nothing new: nothing written.
    QVERIFY(!QCoro::waitFor(journal->flush()));
    QCOMPARE(g_rowsWritten.load(), 1);
    exam->tick();
    QVERIFY(QCoro::waitFor(journal->flush()));
    QCOMPARE(g_rowsWritten.load(), 2);
    QCOMPARE(run.find().entry.secondsOnScreen, 13);
}

void ExamJournalTest::nothingIsWrittenOnceSubmitting()
{
    JournalRun run;
    auto exam = run.openExam();
    exam->pickAnswerAt(0);
    QVERIFY(QCoro::waitFor(exam->journal()->flush()));
    // The delay applies to POST answers alone, and is set before the button is pressed so that
    // submitting() still holds for the calls that follow it.
    run.submissionDelayMs = 300; // the submission stays under way for a while
    // Four steps lead from position 0 to 4, the last of five questions, where the right button
    // submits instead of moving on.
    for (int i = 0; i < 4; ++i)
        exam->_goToNextQuestion();
    // Writes the last change before the submission, so that a pending change seen further down can
    // only come from tick() or previous().
    QVERIFY(QCoro::waitFor(exam->journal()->flush()));
    exam->pressRightButton();
    QVERIFY(exam->submitting());
    exam->tick();
    exam->previous();
    QVERIFY(!exam->journal()->hasPending());
    // previous() would have made it 3; the row still says 4, as nothing was journalled during the
    // submission.
    QCOMPARE(run.find().entry.currentIndex, 4);
    // Waits for the answer, so the page is not destroyed in the middle of its request.
    QTRY_VERIFY(exam->isDialogOpen(QString::fromLatin1(TakeExamScreenState::kResultDialog)));
}

void ExamJournalTest::backControlRemovesTheJournal()
{
    JournalRun run;
    auto exam = run.openExam();
    exam->pickAnswerAt(1);
    QVERIFY(QCoro::waitFor(exam->journal()->flush()));
    QCOMPARE(run.find().found, ExamJournal::Lookup::Found::Readable);
    exam->pickAnswerAt(2); // pending, never written
    // Two things at once: the pending pick is dropped and the row already in the file is removed.
    // Removing the row alone would let the pending change write it again.
    exam->leave();
    QVERIFY(exam->journal()->closed());
    QCOMPARE(run.find().found, ExamJournal::Lookup::Found::None);
    // Nothing comes back afterwards, not even from the page's end.
    exam.reset();
    QCOMPARE(run.find().found, ExamJournal::Lookup::Found::None);
    QVERIFY(run.posts().isEmpty());
}

void ExamJournalTest::aPageThatChangedNothingLeavesAnEarlierJournal()
{
    JournalRun run;
    QVERIFY(QCoro::waitFor(run.journal().write(sampleEntry())));
    auto exam = run.openExam(); // "Start Exam", and straight back
    // The page neither resumed the row nor wrote one, so the row is not its own to remove: a look
    // at "Start Exam" must not cost the learner an earlier sitting.
    exam->leave();
    QCOMPARE(withoutTime(run.find().entry), sampleEntry());

    // A page closed with the window keeps what it had not written yet.
    exam = run.openExam();
    exam->tick();
    exam->pickAnswerAt(0);
    // The end of the page is not leave(): the pending second and answer are written, over the
    // earlier row with its 95 seconds. The write finishes later on the database's thread, hence
    // the QTRY below.
    exam.reset();
    QTRY_COMPARE(run.find().entry.secondsOnScreen, 1);
    QCOMPARE(run.find().entry.answeredCount(), 1);
}

void ExamJournalTest::submissionRemovesTheJournal_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("inOutbox"); // the attempt stays on the device
    QTest::newRow("the backend stored it") << "stored" << false;
    QTest::newRow("kept to be sent later") << "waits" << true;
    // Kept in doubt: the outbox has it, so "Resume" would be a second way to send it.
    QTest::newRow("a server error") << "failed" << true;
}

void ExamJournalTest::submissionRemovesTheJournal()
{
    QFETCH(QString, outcome);
    QFETCH(bool, inOutbox);
    // "waits": a backend that cannot be reached at all, so the attempt is
    // certainly not there and the outbox keeps it.
    JournalRun run(kLearner, outcome == QLatin1String("waits") ? std::optional<quint16>(closedPort()) : std::nullopt);
    if (outcome == QLatin1String("failed"))
        run.submissionStatus = 500;
    auto exam = run.openExam();
    exam->tick();
    exam->pickAnswerAt(0);
    QVERIFY(QCoro::waitFor(exam->journal()->flush()));
    for (int i = 0; i < 4; ++i)
        exam->_goToNextQuestion();
    exam->pressRightButton();
    // The outcome arrives in steps: the progress dialog closes, the journal is closed, the row
    // goes. Each is waited for, since none is done when pressRightButton() returns.
    QTRY_VERIFY(!exam->isDialogOpen(QString::fromLatin1(TakeExamScreenState::kProgressDialog)));
    QTRY_VERIFY(exam->journal()->closed());
    QTRY_COMPARE(run.find().found, ExamJournal::Lookup::Found::None);
    QCOMPARE(exam->outboxEntry().has_value(), inOutbox);
    if (inOutbox) {
        // Still on the page after the failure: a change is not journalled again.
        exam->previous();
        // False because the journal is closed. previous() did change the page, and with an open
        // journal this flush would have written a row beside the outbox's copy.
        QVERIFY(!QCoro::waitFor(exam->journal()->flush()));
        QCOMPARE(run.find().found, ExamJournal::Lookup::Found::None);
    }
}

void ExamJournalTest::newExamReplacesTheOldJournalAtItsFirstChange()
{
    JournalRun run;
    QVERIFY(QCoro::waitFor(run.journal().write(sampleEntry())));
    auto exam = run.openExam();
    QVERIFY(QCoro::waitFor(exam->journal()->flush()) == false); // nothing changed yet
    QCOMPARE(withoutTime(run.find().entry), sampleEntry());
    exam->tick();
    QVERIFY(QCoro::waitFor(exam->journal()->flush()));
    // Nothing of the old row is merged in: its 95 seconds, two answers, flag and position have all
    // given way to the fresh page's state.
    const ExamJournalEntry now = run.find().entry;
    QCOMPARE(now.secondsOnScreen, 1);
    QCOMPARE(now.answeredCount(), 0);
    QVERIFY(now.flagged.isEmpty());
    QCOMPARE(now.currentIndex, 0);
}

void ExamJournalTest::resumedExamCarriesOn_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("time");
    // With 600 seconds in all, 95 used leave 505, shown as 8:25. 600 leave none, and 700 would
    // leave -100, which is held at 0:00.
    QTest::newRow("95 seconds in") << qint64(95) << "Time: 8:25";
    QTest::newRow("the time was up") << qint64(600) << "Time: 0:00";
    QTest::newRow("past the time") << qint64(700) << "Time: 0:00";
}

void ExamJournalTest::resumedExamCarriesOn()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, time);
    JournalRun run;
    // The entry is both written and handed over: the argument is what the page resumes from, the
    // row is there to see it removed.
    QVERIFY(QCoro::waitFor(run.journal().write(sampleEntry(seconds))));
    auto exam = run.openExam(QVariant::fromValue(sampleEntry(seconds)));

    QCOMPARE(exam->timeText(), time);
    QCOMPARE(exam->currentIndex(), 2);
    QCOMPARE(exam->selectedAnswers(), sampleEntry().answers);
    QVERIFY(exam->navigator()->isFlagged(3));
    QVERIFY(!exam->navigator()->isFlagged(2));
    QVERIFY(exam->navigator()->isAnswered(0));
    QVERIFY(exam->navigator()->isAnswered(1));
    QVERIFY(!exam->navigator()->isAnswered(2));
    // Holds even at 0:00: the countdown must run for the next tick to find the time up and submit.
    QVERIFY(exam->countdownRunning());
    QVERIFY(run.log->lines.contains(QStringLiteral("▶️ Resuming exam 6 at question 3 with 2 answered, %1 s left")
                                        .arg(std::max<qint64>(0, 600 - seconds))));

    // The resumed page owns the row: back removes it even with no change.
    if (seconds == 95) {
        exam->leave();
        QCOMPARE(run.find().found, ExamJournal::Lookup::Found::None);
        return;
    }
    // The time taken counts the seconds on screen, before and after.
    exam->tick();
    // A second tick after the time is up must not submit again: one POST is expected. The duration
    // is held at the limit, so 700 seconds are sent as 600.
    exam->tick();
    QTRY_COMPARE(run.posts().size(), 1);
    const JsonObject sent = json::parse(run.posts().first().body).as_object();
    QCOMPARE(sent.at("duration_taken_seconds").as_int64(), 600);
    // Question 102 before 101: the order of the answers survives the journal and the resuming as
    // it was given.
    QCOMPARE(sent.at("answers"), json::parse(QByteArray(R"([{"question_id":102,"selected_answer_id":1023},{"question_id":101,"selected_answer_id":1011}])")));
    QTRY_COMPARE(run.find().found, ExamJournal::Lookup::Found::None);
}

void ExamJournalTest::detailOffersResume()
{
    JournalRun run;
    QVERIFY(QCoro::waitFor(run.journal().write(sampleEntry())));
    auto detail = run.openDetail();
    QTRY_VERIFY(detail->canResume());
    QCOMPARE(detail->resumeLine(),
             QStringLiteral("Unfinished · 2 of 5 answered · Today ") + QTime::currentTime().toString(QStringLiteral("HH:mm")));
    QCOMPARE(detail->resumeProblem(), QString());

    // "Resume": the exam page with the same detail and the journal's entry.
    detail->resume();
    Router &router = run.app->context->router();
    QCOMPARE(router.stack().size(), 3);
    const QVariantMap pushed = router.stack().last().arguments;
    QCOMPARE(withoutTime(pushed.value(QStringLiteral("resume")).value<ExamJournalEntry>()), sampleEntry());
    // The page passes on the very detail it shows, so the exam resumes with the questions the
    // entry was checked against.
    QCOMPARE(JsonValue(pushed.value(QStringLiteral("exam")).value<JsonObject>()), JsonValue(*detail->exam()));

    // Back from it: the journal has gone, and so has "Resume".
    {
        // detail->resume() has already pushed the page, so the state is made directly and started
        // with the pushed arguments; going through pushExam() would put a second exam page on the
        // stack.
        auto exam = std::make_unique<TakeExamScreenState>();
        exam->start(pushed.value(QStringLiteral("exam")), pushed.value(QStringLiteral("resume")));
        QCOMPARE(exam->currentIndex(), 2);
        exam->leave();
    }
    // The detail page looks at the journal again by itself once the exam page has been left, so
    // the test just waits for the line to go.
    QTRY_VERIFY(detail->resumeLine().isEmpty());
    QVERIFY(!detail->canResume());

    // "Start Exam" while one is kept: a fresh exam, nothing resumed.
    QVERIFY(QCoro::waitFor(run.journal().write(sampleEntry())));
    detail = run.openDetail();
    QTRY_VERIFY(detail->canResume());
    detail->startExam();
    // The kept journal does not leak into a fresh start: without a "resume" argument the exam page
    // begins at the first question.
    QVERIFY(!router.stack().last().arguments.contains(QStringLiteral("resume")));
}

void ExamJournalTest::offlineDetailStillResumes()
{
    // The detail seen once, stored; then the backend is gone, and the stored
    // copy is what the exam is resumed from.
    auto backend = std::make_unique<FakeHttpServer>();
    QVERIFY(backend->listen());
    const quint16 port = backend->port();
    backend->setHandler([](const RecordedRequest &) { return jsonReply(examDetail(5, JsonValue(10))); });
    JournalRun run(kLearner, port);
    auto detail = run.openDetail();
    QTRY_VERIFY(!detail->loading());
    ExamProvider *provider = run.app->context->registry().lookup<ExamProvider>();
    // The copy is stored apart from the page's loading. It has to be in the database before the
    // backend goes, or there would be nothing to resume from.
    QTRY_VERIFY(QCoro::waitFor(provider->storedExamDetail(6)).has_value());
    QVERIFY(QCoro::waitFor(run.journal().write(sampleEntry())));
    // From here on nobody listens on the port, while the run keeps the same base URL and so the
    // same row key.
    backend.reset();

    detail = run.openDetail();
    QTRY_VERIFY(!detail->loading());
    QVERIFY(!detail->offlineBanner().isEmpty());
    QTRY_VERIFY(detail->canResume());
    detail->resume();
    const QVariantMap pushed = run.app->context->router().stack().last().arguments;
    auto exam = JournalRun::pushExam(pushed.value(QStringLiteral("exam")), pushed.value(QStringLiteral("resume")));
    QCOMPARE(exam->currentIndex(), 2);
    QCOMPARE(exam->timeText(), QStringLiteral("Time: 8:25"));
}

void ExamJournalTest::detailCannotResume_data()
{
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("problem");
    // The entry holds five question ids and the backend now sends four. In the second row the
    // detail is refused with 404, and no stored copy can step in, since the database file is new
    // for each row.
    QTest::newRow("the exam has changed") << 4 << 200 << "This unfinished exam cannot be resumed: the exam has changed since.";
    QTest::newRow("no detail to be had")
        << 5 << 404 << "This unfinished exam cannot be resumed: its questions are no longer stored on this device.";
}

void ExamJournalTest::detailCannotResume()
{
    QFETCH(int, questions);
    QFETCH(int, status);
    QFETCH(QString, problem);
    JournalRun run;
    // Set before the page is opened, because the handler reads them when the request comes in.
    run.questions = questions;
    run.detailStatus = status;
    QVERIFY(QCoro::waitFor(run.journal().write(sampleEntry())));
    auto detail = run.openDetail();
    QTRY_COMPARE(detail->resumeProblem(), problem);
    QVERIFY(!detail->canResume());
    QCOMPARE(detail->failed(), status != 200);
    // "2 of 5" is told from the entry alone, so it reads the same when the exam has shrunk to four
    // questions or cannot be had at all.
    QVERIFY(detail->resumeLine().startsWith(QStringLiteral("Unfinished · 2 of 5 answered · Today ")));
    detail->resume();
    QCOMPARE(run.app->context->router().stack().size(), 2);
    // The exam page itself refuses an entry of other questions, and starts afresh.
    if (status == 200) {
        // Goes round the detail page's check, so the exam page has to compare the questions
        // itself. It does not fail on a mismatch but opens a fresh exam: first question, no
        // answers, the full 10:00.
        auto exam = JournalRun::pushExam(QVariant::fromValue(*detail->exam()), QVariant::fromValue(sampleEntry()));
        QVERIFY(exam->canRun());
        QCOMPARE(exam->currentIndex(), 0);
        QVERIFY(exam->selectedAnswers().isEmpty());
        QCOMPARE(exam->timeText(), QStringLiteral("Time: 10:00"));
        QVERIFY(run.log->lines.contains(QStringLiteral("⚠️ Unfinished exam 6 not resumed: its questions have changed")));
    }
}

void ExamJournalTest::anotherLearnersJournalIsNeverOffered()
{
    JournalRun run;
    const ExamJournal other(&run.app->context->attemptsDatabase(), run.app->context->api().learnerKeyOf(kOtherLearner),
                            run.app->context->api().baseUrl().toString());
    QVERIFY(QCoro::waitFor(other.write(sampleEntry())));
    auto detail = run.openDetail();
    // Waits for the lookup to report before anything is checked; without it "not offered" would
    // hold simply because the page had not looked yet. The spy is attached after initState(), so
    // it counts on the signal coming later from the event loop.
    QSignalSpy looked(detail.get(), &ExamDetailScreenState::journalChanged);
    QTRY_COMPARE(looked.size(), 1);
    QVERIFY(detail->canResume() == false);
    QCOMPARE(detail->resumeLine(), QString());
    QVERIFY(!detail->canResume());

    // The same learner, signed in again, is offered it.
    run.app->context->api().setLearner(kOtherLearner);
    detail = run.openDetail();
    QTRY_VERIFY(detail->canResume());
}

void ExamJournalTest::signOutDeletesTheLearnersJournal()
{
    JournalRun run;
    const ExamJournal other(&run.app->context->attemptsDatabase(), run.app->context->api().learnerKeyOf(kOtherLearner),
                            run.app->context->api().baseUrl().toString());
    QVERIFY(QCoro::waitFor(other.write(sampleEntry(3))));
    // Taken before the sign-out, so that it keeps the learner's key and can still look for the row
    // when nobody is signed in.
    const ExamJournal mine = run.journal();
    QVERIFY(QCoro::waitFor(mine.write(sampleEntry())));
    QCoro::waitFor(run.app->context->registry().lookup<AuthProvider>()->logout());
    QCOMPARE(QCoro::waitFor(mine.find(6)).found, ExamJournal::Lookup::Found::None);
    QCOMPARE(QCoro::waitFor(other.find(6)).entry.secondsOnScreen, 3);
}

void ExamJournalTest::resumesAfterAKill()
{
    // The backend lives in this process, so it outlasts the killed child and keeps its port for
    // the run that follows.
    FakeHttpServer backend;
    QVERIFY(backend.listen());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child is this same program; main() sees the switch and takes the exam instead of running
    // the tests.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--take-exam-until-killed"), QString::number(backend.port())});
    QVERIFY(child.waitForFinished(60000));
    // CrashExit proves the death by signal. Returning from takeExamUntilKilled(), even with a code
    // other than 0, would be a NormalExit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The next run, on the same backend and the same file.
    JournalRun run(kLearner, backend.port());
    // The handler has to be set on `backend`: given a port, the run has put its own on a server
    // that does not listen.
    backend.setHandler([](const RecordedRequest &request) {
        if (request.method == "POST")
            return jsonReply(JsonObject{{"id", 41}, {"score", 2}, {"percentage", 40.0}, {"passed", false}}, 201);
        return jsonReply(examDetail(5, JsonValue(10)));
    });
    auto detail = run.openDetail();
    QTRY_VERIFY(detail->canResume());
    QVERIFY(detail->resumeLine().startsWith(QStringLiteral("Unfinished · 2 of 5 answered · Today ")));
    detail->resume();
    const QVariantMap pushed = run.app->context->router().stack().last().arguments;
    auto exam = JournalRun::pushExam(pushed.value(QStringLiteral("exam")), pushed.value(QStringLiteral("resume")));

    // As it was when the process died: 37 seconds gone, two answers, two flags, question 2.
    QCOMPARE(exam->timeText(), QStringLiteral("Time: 9:23"));
    QCOMPARE(exam->currentIndex(), 1);
    QCOMPARE(exam->selectedAnswers(), (QList<std::pair<qint64, qint64>>{{questionId(1), answerId(1, 2)}, {questionId(4), answerId(4, 3)}}));
    QVERIFY(exam->navigator()->isFlagged(3));
    QVERIFY(exam->navigator()->isFlagged(1));
    QCOMPARE(exam->navigator()->flaggedCount(), 2);
    QVERIFY(exam->countdownRunning());

    // Three more seconds bring the 37 from before the kill to the 40 that must be sent as the
    // duration.
    for (int i = 0; i < 3; ++i)
        exam->tick();
    // Position 4 is the last question, where the right button submits.
    QVERIFY(exam->goToQuestion(4));
    exam->pressRightButton();
    QTRY_VERIFY(exam->isDialogOpen(QString::fromLatin1(TakeExamScreenState::kResultDialog)));
    RecordedRequest post;
    int posts = 0;
    // Counted on `backend`, as run.posts() would ask the run's own idle server. Exactly one
    // submission may arrive over the two processes.
    for (const RecordedRequest &request : backend.requests()) {
        if (request.method == "POST") {
            post = request;
            ++posts;
        }
    }
    QCOMPARE(posts, 1);
    const JsonObject sent = json::parse(post.body).as_object();
    QCOMPARE(sent.at("duration_taken_seconds").as_int64(), 40);
    QCOMPARE(sent.at("answers"), json::parse(QByteArray(R"([{"question_id":101,"selected_answer_id":1012},{"question_id":104,"selected_answer_id":1043}])")));
    QTRY_COMPARE(run.find().found, ExamJournal::Lookup::Found::None);
}

// A main of its own instead of QTEST_MAIN, because the program plays two parts: the test run, and
// the child that gets killed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Looked at before Qt Test sees the arguments, as it would refuse a switch it does not know.
    // The port is the argument after it.
    if (argc >= 3 && qstrcmp(argv[1], "--take-exam-until-killed") == 0)
        return takeExamUntilKilled(QByteArray(argv[2]).toUShort());
    ExamJournalTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_exam_journal.moc"
