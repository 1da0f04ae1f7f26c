// What the learner has seen stays readable without a connection: the stored
// copies of the tutorial list, the exam list, an exam's detail and the
// learner's attempt history, shown when (and only when) the backend cannot be
// reached; whose copy is whose; the banner; a damaged file.
#include "providers/auth_provider.h"
#include "providers/exam_provider.h"
#include "providers/stored_copies.h"
#include "providers/tutorial_provider.h"
#include "screens/exams/exam_attempts_screen.h"
#include "screens/exams/exam_detail_screen.h"
#include "screens/exams/exam_list_screen.h"
#include "screens/exams/take_exam_screen.h"
#include "support/exam_fixture.h"
#include "support/provider_fixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>

using namespace qorvan;
using namespace qorvan::test;

namespace {

using Kind = StoredCopies::Kind;

// A bare list of two rows, the second without a PDF. It serves both as an answer from the backend
// and as a seeded copy.
const QByteArray kTutorials = R"([{"id":1,"title":"Road Signs","pdf_file_url":"/media/a.pdf"},{"id":2,"title":"Parking"}])";
// The same kind of list wrapped in "results". The seeded copies and the later fresh answer for
// exams are bare lists, so the provider is tested with both forms.
const QByteArray kExams = R"({"results":[{"id":6,"title":"One-Minute Drill"},{"id":7,"title":"Full Mock Test"}]})";
// One attempt. The odd answer text with hyphens is a mark that can be searched for in the raw
// bytes of the database, and "score" is a whole number because 8.0 would break the record rules.
const QByteArray kAttempts =
    R"([{"id":1,"exam_title":"Roundabouts Quiz","score":8,"total_questions":10,"percentage":80.0,"passed":true,)"
    R"("attempt_date":"2026-12-04T09:12:00Z","student_answers":[{"question_text":"Who yields first?",)"
    R"("selected_answer_text":"Traffic-from-the-right-zebra","correct_answer_text":"Traffic on the roundabout","is_correct":false}]}])";

// Waits until the database's thread has done all the work given so far.
void flush(LocalDatabase &db)
{
    // Opening comes first, then an empty task is submitted and awaited; as tasks run in the order
    // given, its end means the earlier ones have ended too. The coroutine gets the database as a
    // parameter, which lives in its own frame, and not as a capture, which would go with the
    // lambda.
    QCoro::waitFor(db.whenOpened());
    // (Not QFuture::waitForFinished, which would run a task not yet started
    // on this thread, away from the database's connection.)
    QCoro::waitFor([](LocalDatabase *db) -> QCoro::Task<void> { co_await db->submit([](QSqlDatabase &) { return 0; }); }(&db));
}

// How a fetch that has not been answered ends after all.
enum class End { Fresh, Unreachable, Unauthorized, Forbidden, ServerError, Unreadable };

// A way of not reaching the backend (or of reaching one that says no).
enum class Backend { Refused, LookupFails, TimesOut, Unauthorized, ServerError };

// One run of the app over a fresh data folder of its own.
struct Run
{
    // Everything has a default but the address. Passing `std::nullopt` as the learner leaves the
    // app without one; otherwise the learner is set before any provider is made, since attempts
    // are stored under the learner's key.
    explicit Run(const QUrl &base, ApiTimeouts timeouts = {}, std::optional<QString> learner = QStringLiteral("+263771234567"))
        : app(base, QStringLiteral("tok-1"), timeouts)
    {
        if (learner)
            app->api().setLearner(*learner);
    }
    // Gives access to the database without making a provider, for tests that only seed or look at
    // the file.
    LocalDatabase &db() { return app->localDatabase(); }
    // Makes the provider on first use and waits for the database, so that a fetch started
    // afterwards does not race with the opening of the file.
    template<typename P>
    P *provider()
    {
        P *p = app->registry().template lookup<P>();
        QCoro::waitFor(p->localDatabase()->whenOpened());
        return p;
    }
    // Stores a copy the way the app does, under this run's base address, with a chosen time of
    // fetching. The key is empty for the tutorial and exam lists, the learner's key for attempts
    // and the exam's id for a detail. It returns once the copy is saved, so a fetch may follow at
    // once.
    void seed(Kind kind, const QString &key, const QByteArray &json, const QDateTime &at)
    {
        QVERIFY(QCoro::waitFor(StoredCopies(&db(), app->api().baseUrl()).save(kind, key, json::parse(json), at)));
    }
    TestApp app;
};

// A data folder of its own for each test function: no copy survives from one to the next.
struct FreshDataFolder
{
    // `previous` is read in the initialiser list, before the body overwrites the variable. Declare
    // this object before any Run, so that it is destroyed after it and the folder outlives the
    // open database.
    FreshDataFolder() : previous(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", dir.path().toUtf8()); }
    // A variable that was not set comes back empty, which the XDG rules treat as not set.
    ~FreshDataFolder() { qputenv("XDG_DATA_HOME", previous); }
    QTemporaryDir dir;
    QByteArray previous;
};

// Every byte the database keeps on the disk (the file and its journals).
QByteArray databaseBytes()
{
    QByteArray all;
    const QFileInfo file(LocalDatabase::filePath());
    // The star after the file name also takes in what SQLite puts beside it, such as "-wal" and
    // "-journal"; text gone from the main file could still stand there.
    QDirIterator it(file.path(), {file.fileName() + QLatin1Char('*')}, QDir::Files);
    while (it.hasNext()) {
        QFile part(it.next());
        // A file that cannot be opened adds nothing, so a test looking for missing text should
        // first show that the text can be found.
        if (part.open(QIODevice::ReadOnly))
            all += part.readAll();
    }
    return all;
}

} // namespace

// Lets QTest hold these enums as column values. The macro has to stand outside every namespace, so
// it comes after the unnamed one has closed.
Q_DECLARE_METATYPE(Backend)
Q_DECLARE_METATYPE(StoredCopies::Kind)

class OfflineCopiesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aGoodFetchKeepsACopyThatStandsInOffline_data();
    void aGoodFetchKeepsACopyThatStandsInOffline();
    void shownOnlyWhenTheBackendCannotBeReached_data();
    void shownOnlyWhenTheBackendCannotBeReached();
    void anotherBackendsCopyIsNeverShown();
    void aStoredListDoesNotCountAsFetched();
    void bannerText_data();
    void bannerText();
    void examStartedOfflineFromItsStoredDetail();
    void signOutRemovesTheHistoryFromTheDisk();
    void anotherLearnerNeverSeesTheCopy();
    void aCopyThatFailsTheRecordRulesIsDropped();
    void aDamagedFileIsMovedAside();
    void killedAtEachStepOfAWrite_data();
    void killedAtEachStepOfAWrite();
    void aSlowBackendShowsTheCopyMeanwhile_data();
    void aSlowBackendShowsTheCopyMeanwhile();
};

void OfflineCopiesTest::aGoodFetchKeepsACopyThatStandsInOffline_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("tutorials") << Kind::Tutorials;
    QTest::newRow("exams") << Kind::Exams;
    QTest::newRow("attempts") << Kind::Attempts;
}

// Goes through one copy's whole life with the same backend address: fetched online, shown by a
// second run while the server is gone, then replaced in that same run when the server is back.
void OfflineCopiesTest::aGoodFetchKeepsACopyThatStandsInOffline()
{
    QFETCH(Kind, kind);
    FreshDataFolder folder;
    // The `true` forces the tutorial fetch, which would otherwise return at once for a list
    // already fetched in the run.
    const auto fetch = [kind](Run &run) {
        switch (kind) {
        case Kind::Tutorials: QCoro::waitFor(run.provider<TutorialProvider>()->fetchTutorials(true)); break;
        case Kind::Exams: QCoro::waitFor(run.provider<ExamProvider>()->fetchExams()); break;
        default: QCoro::waitFor(run.provider<ExamProvider>()->fetchAttempts()); break;
        }
    };
    // Row count and banner together tell the cases apart: the same count with an empty banner is a
    // fresh list, with a text it is the copy.
    const auto shown = [kind](Run &run) -> QPair<int, QString> {
        if (kind == Kind::Tutorials) {
            auto *p = run.provider<TutorialProvider>();
            return {p->tutorialCount(), p->offlineBanner()};
        }
        auto *p = run.provider<ExamProvider>();
        return kind == Kind::Exams ? qMakePair(p->examCount(), p->examsOfflineBanner())
                                   : qMakePair(p->attemptCount(), p->attemptsOfflineBanner());
    };
    const QByteArray body = kind == Kind::Tutorials ? kTutorials : kind == Kind::Exams ? kExams : kAttempts;
    const QString what = kind == Kind::Tutorials ? QStringLiteral("tutorials") : kind == Kind::Exams ? QStringLiteral("exams")
                                                                                                      : QStringLiteral("attempts");
    // Must agree with the bodies above: one attempt, two tutorials, two exams.
    const int count = kind == Kind::Attempts ? 1 : 2;

    auto server = std::make_unique<FakeHttpServer>();
    QVERIFY(server->listen());
    const QUrl base = server->url(QStringLiteral("/api/"));
    // Remembered because copies belong to a base address, port included. The server that comes
    // back must listen on the same port for the running app to reach it.
    const quint16 port = server->port();
    {
        // The block ends this run completely, so the next one can know the rows only from the
        // disk.
        Run online(base);
        server->enqueue(ScriptedReply::json(200, body));
        fetch(online);
        QCOMPARE(shown(online), qMakePair(count, QString()));
        // The answer is shown without waiting for the copy to be written; this makes sure that the
        // write is done before the run ends.
        flush(online.db());
    }
    // The backend goes away: the next run shows what the last one saw.
    server.reset();
    // Two seconds do not slow the offline part, where the connection is refused, and leave time
    // for the real answer that this same run gets later.
    Run offline(base, ApiTimeouts{Milliseconds(2000), Milliseconds(2000), Milliseconds(2000)});
    LogCapture log;
    fetch(offline);
    const auto [rows, banner] = shown(offline);
    QCOMPARE(rows, count);
    QVERIFY2(banner.startsWith(QStringLiteral("Offline · last updated ")), qPrintable(banner));
    // For exams the line begins "📦 Showing 2 stored exams from "; exactly one such line means that
    // the copy was put up once.
    QCOMPARE(log.lines.filter(QStringLiteral("📦 Showing %1 stored %2 from ").arg(count).arg(what)).size(), 1);

    // Back online: the fresh answer replaces it, and the banner goes.
    server = std::make_unique<FakeHttpServer>();
    QVERIFY(server->listen(port));
    server->enqueue(ScriptedReply::json(200, body));
    // The same provider still shows the copy here, so the fetch has to replace the rows and clear
    // the banner, not just fill an empty list.
    fetch(offline);
    QCOMPARE(shown(offline), qMakePair(count, QString()));
}

// Five backends times three kinds give 15 rows. The first three give no answer at all and let the
// copy show; 401 and 500 are answers, and an answer rules it out.
void OfflineCopiesTest::shownOnlyWhenTheBackendCannotBeReached_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("shown");
    const QList<std::tuple<const char *, Backend, bool>> backends = {
        {"refused", Backend::Refused, true},        {"host lookup fails", Backend::LookupFails, true},
        {"times out", Backend::TimesOut, true},     {"401", Backend::Unauthorized, false},
        {"500", Backend::ServerError, false},
    };
    for (const auto &[name, backend, shown] : backends) {
        QTest::addRow("tutorials, %s", name) << Kind::Tutorials << backend << shown;
        QTest::addRow("exams, %s", name) << Kind::Exams << backend << shown;
        QTest::addRow("attempts, %s", name) << Kind::Attempts << backend << shown;
    }
}

void OfflineCopiesTest::shownOnlyWhenTheBackendCannotBeReached()
{
    QFETCH(Kind, kind);
    QFETCH(Backend, backend);
    QFETCH(bool, shown);
    FreshDataFolder folder;
    FakeHttpServer server;
    QVERIFY(server.listen());
    // Takes part only in the "times out" row; the other backends never use its port.
    SilentHost silent;
    QVERIFY(silent.isReady());
    QUrl base = server.url(QStringLiteral("/api/"));
    // Short, so that the row which runs into the time limit ends soon.
    ApiTimeouts timeouts{Milliseconds(300), Milliseconds(300), Milliseconds(300)};
    switch (backend) {
    // Nothing listens on this port, so the connection fails at once and no time limit is involved.
    case Backend::Refused: base = QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(closedPort())); break;
    // Names under "invalid" are reserved and do not resolve, so the lookup fails on any network.
    case Backend::LookupFails: base = QUrl(QStringLiteral("http://qorvan-offline.invalid/api/")); break;
    case Backend::TimesOut: base = QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(silent.port())); break;
    // A handler and not a queued reply, so that every request gets the same refusal, however many
    // are made.
    case Backend::Unauthorized: server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(401, R"({"detail":"Invalid token."})"); }); break;
    case Backend::ServerError: server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(500, "{}"); }); break;
    }
    Run run(base, timeouts);
    // Yesterday, to have a copy that is plainly older than the fetch. It is stored in every row,
    // also where it must not show, so the zeros below are a decision and not an empty store.
    const QDateTime at = QDateTime::currentDateTime().addDays(-1);
    LogCapture log;
    if (kind == Kind::Tutorials) {
        run.seed(kind, QString(), kTutorials, at);
        auto *tutorials = run.provider<TutorialProvider>();
        QCoro::waitFor(tutorials->fetchTutorials());
        QCOMPARE(tutorials->tutorialCount(), shown ? 2 : 0);
        QCOMPARE(tutorials->offlineBanner().isEmpty(), !shown);
        // The fetch's failure line is logged once, copy or not.
        QCOMPARE(log.lines.filter(QStringLiteral("⚠️ Error fetching tutorials from API: ")).size(), 1);
    } else if (kind == Kind::Exams) {
        run.seed(kind, QString(), R"([{"id":6,"title":"One-Minute Drill"},{"id":7,"title":"Full Mock Test"}])", at);
        auto *exams = run.provider<ExamProvider>();
        QCoro::waitFor(exams->fetchExams());
        QCOMPARE(exams->examCount(), shown ? 2 : 0);
        QCOMPARE(exams->examsOfflineBanner().isEmpty(), !shown);
        QCOMPARE(log.lines.filter(QStringLiteral("⚠️ Fetch exams failed: ")).size(), 1);
    } else {
        // Unlike the two lists, the history is stored under the learner's key; with another key
        // the fetch below would not find it.
        run.seed(kind, run.app->api().learnerKey(), kAttempts, at);
        auto *exams = run.provider<ExamProvider>();
        run.app->router().go(QStringLiteral("/attempts"));
        // The screen's state exists before the fetch, so its body follows the provider to the end
        // result.
        ExamAttemptsScreenState screen;
        QCoro::waitFor(exams->fetchAttempts());
        QCOMPARE(exams->attemptCount(), shown ? 1 : 0);
        QCOMPARE(exams->attemptsOfflineBanner().isEmpty(), !shown);
        // Never "No attempts yet." for a failure: the copy, or the failure view.
        QCOMPARE(screen.body(), shown ? ExamAttemptsScreenState::List : ExamAttemptsScreenState::Failed);
        QCOMPARE(log.lines.filter(QStringLiteral("❌ Fetch attempts error: ")).size(), 1);
    }
    // Counted over all kinds: a refused copy must not even be announced in the log.
    QCOMPARE(log.lines.filter(QStringLiteral("📦 Showing")).size(), shown ? 1 : 0);
}

void OfflineCopiesTest::anotherBackendsCopyIsNeverShown()
{
    FreshDataFolder folder;
    {
        // This run only seeds. It shares the data folder, and therefore the file, with the run
        // below; nothing but the base address differs.
        Run elsewhere(QUrl(QStringLiteral("https://another-school.example/api/")));
        elsewhere.seed(Kind::Exams, QString(), R"([{"id":6,"title":"One-Minute Drill"}])", QDateTime::currentDateTime());
    }
    Run run(QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(closedPort())));
    auto *exams = run.provider<ExamProvider>();
    QCoro::waitFor(exams->fetchExams());
    // The file does hold an exam list at this point, so zero rows means that the address was
    // compared.
    QCOMPARE(exams->examCount(), 0);
    QVERIFY(exams->examsOfflineBanner().isEmpty());
}

void OfflineCopiesTest::aStoredListDoesNotCountAsFetched()
{
    FreshDataFolder folder;
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, kTutorials); });
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/api/").arg(closedPort()));
    Run run(refused);
    run.seed(Kind::Tutorials, QString(), kTutorials, QDateTime::currentDateTime());
    auto *tutorials = run.provider<TutorialProvider>();
    QCoro::waitFor(tutorials->fetchTutorials());
    // Two rows are on show now although no fetch has succeeded, which is the state that must not
    // be taken for a finished one.
    QCOMPARE(tutorials->tutorialCount(), 2);
    // The next visit (not forced) asks the backend again, and tells it
    // failed again; a list fetched in this run would have returned at once.
    QSignalSpy notified(tutorials, &TutorialProvider::changed);
    QCoro::waitFor(tutorials->fetchTutorials());
    QCOMPARE(notified.size(), 2);
}

void OfflineCopiesTest::bannerText_data()
{
    QTest::addColumn<QDateTime>("fetched");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("text");
    // A fixed "now", so the expected texts do not depend on the day the test runs.
    const QDateTime now(QDate(2026, 12, 16), QTime(18, 30));
    QTest::newRow("this morning") << QDateTime(QDate(2026, 12, 16), QTime(9, 12)) << now << "Offline · last updated 09:12";
    // The calendar day decides, not the hours passed: 00:01 lies 18 hours and 29 minutes back and
    // still shows the time.
    QTest::newRow("just after midnight") << QDateTime(QDate(2026, 12, 16), QTime(0, 1)) << now << "Offline · last updated 00:01";
    // Only two minutes earlier than the row above, but on the day before, so the date takes the
    // place of the time.
    QTest::newRow("late yesterday") << QDateTime(QDate(2026, 12, 15), QTime(23, 59)) << now << "Offline · last updated Dec 15, 2026";
    // The day of the month has no leading zero: "Dec 4", not "Dec 04".
    QTest::newRow("earlier") << QDateTime(QDate(2026, 12, 4), QTime(9, 12)) << now << "Offline · last updated Dec 4, 2026";
    QTest::newRow("last year") << QDateTime(QDate(2025, 3, 5), QTime(14, 5)) << now << "Offline · last updated Mar 5, 2025";
}

void OfflineCopiesTest::bannerText()
{
    QFETCH(QDateTime, fetched);
    QFETCH(QDateTime, now);
    QFETCH(QString, text);
    QCOMPARE(StoredCopies::bannerText(fetched, now), text);
    // While the fetch runs on, the same time after "Connecting…".
    QString connecting = text;
    // Only the beginning differs: "Offline · last updated 09:12" becomes "Connecting… · last
    // updated 09:12".
    connecting.replace(QStringLiteral("Offline · "), QStringLiteral("Connecting… · "));
    QCOMPARE(StoredCopies::connectingBannerText(fetched, now), connecting);
    // Whatever the default locale says.
    const QLocale before;
    // French month names differ from "Dec" and "Mar", so a text made with the default locale would
    // fail here. The default holds for the whole process and is put back at the end for the tests
    // that follow.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QCOMPARE(StoredCopies::bannerText(fetched, now), text);
    QCOMPARE(StoredCopies::connectingBannerText(fetched, now), connecting);
    QLocale::setDefault(before);
}

void OfflineCopiesTest::examStartedOfflineFromItsStoredDetail()
{
    FreshDataFolder folder;
    Run run(QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(closedPort())));
    // The key "6" is the exam id as text and has to match the `examId` argument given to the
    // screen below.
    run.seed(Kind::ExamDetail, QStringLiteral("6"), json::serialize(examDetail(3)), QDateTime::currentDateTime().addDays(-2));
    // The result is not needed: the call makes the provider and waits for the database before the
    // screen asks for the exam.
    run.provider<ExamProvider>();
    Router &router = run.app->router();
    router.go(QStringLiteral("/exams"));
    LogCapture log;
    auto detail = showPushed<ExamDetailScreenState>(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), 6}});
    detail->initState();
    // The screen starts its own load and hands out no task to wait for, so the event loop runs
    // until the loading has ended.
    QTRY_VERIFY(!detail->loading());
    QVERIFY(!detail->failed());
    QCOMPARE(detail->title(), QStringLiteral("One-Minute Drill"));
    QVERIFY(detail->offlineBanner().startsWith(QStringLiteral("Offline · last updated ")));
    QCOMPARE(log.lines.filter(QStringLiteral("⚠️ Exam detail 6 not loaded: ")).size(), 1);
    // Together with the line before: the failed load is logged even though the copy stands in for
    // it.
    QCOMPARE(log.lines.filter(QStringLiteral("📦 Showing the stored exam \"One-Minute Drill\" from ")).size(), 1);

    detail->startExam();
    QCOMPARE(router.location(), QStringLiteral("TakeExamScreen"));
    TakeExamScreenState exam;
    // One tick per day, 86,400,000 ms, so the countdown cannot move while the test runs.
    exam.setTickIntervalMs(24 * 3600 * 1000);
    // Started with the very argument the detail screen passed on, so the exam taken is the one
    // read from the stored copy.
    exam.start(router.stack().last().arguments.value(QStringLiteral("exam")));
    QVERIFY(exam.canRun());
    // The three questions come from `examDetail(3)` above; no request has succeeded in this run.
    QCOMPARE(exam.questionCount(), 3);
    QVERIFY(exam.pickAnswerAt(1));
    QCOMPARE(exam.progressText(), QStringLiteral("Q 1/3"));
}

void OfflineCopiesTest::signOutRemovesTheHistoryFromTheDisk()
{
    FreshDataFolder folder;
    FakeHttpServer server;
    QVERIFY(server.listen());
    Run run(server.url(QStringLiteral("/api/")));
    auto *exams = run.provider<ExamProvider>();
    server.enqueue(ScriptedReply::json(200, kAttempts));
    QCoro::waitFor(exams->fetchAttempts());
    QCOMPARE(exams->attemptCount(), 1);
    flush(run.db());
    // Shows first that the text can be found in the raw bytes. Without this the checks after
    // signing out would pass for any form of storage that hides it.
    QVERIFY(databaseBytes().contains("Traffic-from-the-right-zebra"));

    auto *auth = run.app->registry().lookup<AuthProvider>();
    // Signing out starts from the loaded session, so loading must be over first.
    QCoro::waitFor(auth->whenLoaded());
    // Set up after the fetch, so that it counts only the notices that signing out causes.
    QSignalSpy examsChanged(exams, &ExamProvider::changed);
    LogCapture log;
    QCoro::waitFor(auth->logout());
    // Gone from memory at once (the next learner's first frame shows nothing of it) …
    QCOMPARE(exams->attemptCount(), 0);
    // Clearing the list is not enough for a screen that is open; it learns of it through this
    // signal.
    QVERIFY(examsChanged.size() >= 1);
    // … and from every byte on the disk: the file, its log.
    flush(run.db());
    // Searched as bytes and not by a query, because a row deleted in SQLite can leave its content
    // in free pages or in the log, where no query would show it.
    QVERIFY(!databaseBytes().contains("Traffic-from-the-right-zebra"));
    QVERIFY(!databaseBytes().contains("Roundabouts Quiz"));
    QVERIFY2(log.lines.filter(QStringLiteral("not removed")).isEmpty(), qPrintable(log.lines.join('\n')));
    // With no learner key left, nothing read or stored after this can be filed under the one who
    // signed out.
    QVERIFY(run.app->api().learnerKey().isEmpty());
}

void OfflineCopiesTest::anotherLearnerNeverSeesTheCopy()
{
    FreshDataFolder folder;
    FakeHttpServer server;
    QVERIFY(server.listen());
    Run run(server.url(QStringLiteral("/api/")), {}, QStringLiteral("+263771234567"));
    auto *exams = run.provider<ExamProvider>();
    server.enqueue(ScriptedReply::json(200, kAttempts));
    QCoro::waitFor(exams->fetchAttempts());
    flush(run.db());

    // Another learner signs in on this device (the first did not sign out).
    run.app->api().setLearner(QStringLiteral(" +263779876543 "));
    // Checked right after `setLearner`, with no event loop in between, so the rows must be cleared
    // within that call and not by a later event.
    QCOMPARE(exams->attemptCount(), 0); // not for a single frame
    // The connection drops before any answer.
    server.setHandler([](const RecordedRequest &) {
        // A cut connection counts as not reaching the backend, the very case where a stored copy
        // may show. The empty list below therefore comes from the learner's key alone.
        ScriptedReply cut;
        cut.behaviour = ScriptedReply::Behaviour::CloseAtOnce;
        return cut;
    });
    QCoro::waitFor(exams->fetchAttempts());
    QCOMPARE(exams->attemptCount(), 0);
    // Having no copy of one's own ends in the failure state, not in an empty history.
    QVERIFY(exams->attemptsFailed());

    // The first learner again, still offline: their own copy.
    run.app->api().setLearner(QStringLiteral("+263771234567"));
    // The handler still cuts every connection, so the one attempt found next can come only from
    // the disk; changing the learner had not deleted it.
    QCoro::waitFor(exams->fetchAttempts());
    QCOMPARE(exams->attemptCount(), 1);
}

void OfflineCopiesTest::aCopyThatFailsTheRecordRulesIsDropped()
{
    FreshDataFolder folder;
    Run run(QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(closedPort())));
    // An attempt whose "score" is 8.0 fails the record rules, fresh or stored.
    run.seed(Kind::Attempts, run.app->api().learnerKey(),
             R"([{"exam_title":"A","score":8.0,"attempt_date":"2026-12-04T09:12:00Z"}])", QDateTime::currentDateTime());
    // The first record is good and the second lacks its id. One bad record rejects the whole copy,
    // so the good one does not show either.
    run.seed(Kind::Tutorials, QString(), R"([{"id":1,"title":"Road Signs"},{"title":"no id"}])", QDateTime::currentDateTime());
    LogCapture log;
    auto *exams = run.provider<ExamProvider>();
    QCoro::waitFor(exams->fetchAttempts());
    QCOMPARE(exams->attemptCount(), 0);
    // A rejected copy leaves the fetch's own failure standing, as if nothing had been stored.
    QVERIFY(exams->attemptsFailed());
    auto *tutorials = run.provider<TutorialProvider>();
    QCoro::waitFor(tutorials->fetchTutorials());
    QCOMPARE(tutorials->tutorialCount(), 0); // never half a list
    QCOMPARE(log.lines.filter(QStringLiteral("⚠️ Stored copy of attempts not shown: ")).size(), 1);
    QCOMPARE(log.lines.filter(QStringLiteral("⚠️ Stored copy of tutorials not shown: ")).size(), 1);
    // Neither copy may be announced as shown once it has been rejected.
    QVERIFY(log.lines.filter(QStringLiteral("📦")).isEmpty());
}

void OfflineCopiesTest::aDamagedFileIsMovedAside()
{
    FreshDataFolder folder;
    const QString path = LocalDatabase::filePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // 37 bytes repeated 200 times, 7,400 in all. The text does not begin with SQLite's header, so
    // the file cannot be read as a database.
    const QByteArray garbage = QByteArray("not a database, but somebody's bytes ").repeated(200);
    {
        // The block closes the file, so all its bytes are written before the app opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    LogCapture log;
    Run run(QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(closedPort())));
    // Resolves to true although the file was unusable: by then the damaged one is out of the way
    // and a new one is open.
    QVERIFY(QCoro::waitFor(run.db().whenOpened()));
    const QStringList damaged = log.lines.filter(QStringLiteral("⚠️ Local database is damaged ("));
    QCOMPARE(damaged.size(), 1);
    // Renamed, never deleted.
    const QStringList aside = QDir(QFileInfo(path).path()).entryList({QStringLiteral("qorvan_local.db.damaged-*")});
    QCOMPARE(aside.size(), 1);
    // `entryList` gives bare names, so the folder has to be put in front again.
    QFile kept(QDir(QFileInfo(path).path()).filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), garbage);
    // The app works on with a new one.
    run.seed(Kind::Exams, QString(), R"([{"id":6,"title":"One-Minute Drill"}])", QDateTime::currentDateTime());
    auto *exams = run.provider<ExamProvider>();
    QCoro::waitFor(exams->fetchExams());
    // The count shows that the new file both took the copy and gave it back.
    QCOMPARE(exams->examCount(), 1);
}

void OfflineCopiesTest::killedAtEachStepOfAWrite_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("newCopy"); // which copy the next run finds
    // Only the commit decides: a writer killed before it leaves the old copy whole, one killed
    // after it leaves the new one, and nothing in between can be found.
    QTest::newRow("begun") << "begun" << false;
    QTest::newRow("written, not committed") << "written" << false;
    QTest::newRow("committed") << "committed" << true;
}

void OfflineCopiesTest::killedAtEachStepOfAWrite()
{
    QFETCH(QString, step);
    QFETCH(bool, newCopy);
    FreshDataFolder folder;
    // One address for all three parts. The writer gets it as an argument, because under another
    // address its copy would not replace the first.
    const QUrl base(QStringLiteral("http://127.0.0.1:%1/api/").arg(closedPort()));
    {
        Run run(base);
        // The run ends with this block, so the other process starts from a file that this one has
        // closed.
        run.seed(Kind::Exams, QString(), R"([{"id":1,"title":"Previous Copy"}])", QDateTime::currentDateTime());
    }
    // Another process writes the next copy and is killed at `step`.
    QProcess writer;
    writer.start(QStringLiteral(QORVAN_COPY_WRITER),
                 {LocalDatabase::filePath(), base.toString(), step, QStringLiteral(R"([{"id":2,"title":"Next Copy"}])")});
    QVERIFY(writer.waitForFinished(30000));
    // The writer has to die at the step itself. A normal exit would mean that it got past it, and
    // the checks below would prove nothing.
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit); // killed, not finished
    // For a process ended by a signal, QProcess gives the signal's number as the exit code on
    // Unix.
    QCOMPARE(writer.exitCode(), int(SIGKILL));

    // Opening the file is where SQLite recovers: it keeps what was committed and ignores the rest
    // of the log.
    Run next(base);
    LogCapture log;
    auto *exams = next.provider<ExamProvider>();
    QCoro::waitFor(exams->fetchExams());
    // One exam in every row: a new copy takes the place of the old one and is not added to it.
    QCOMPARE(exams->examCount(), 1);
    QCOMPARE(ExamListModel::titleOf(exams->exams().front()), newCopy ? QStringLiteral("Next Copy") : QStringLiteral("Previous Copy"));
    // An interrupted write must not be taken for damage, which would move the file aside and lose
    // the previous copy.
    QVERIFY2(log.lines.filter(QStringLiteral("damaged")).isEmpty(), qPrintable(log.lines.join('\n')));
}

// A QCoreApplication is enough, as the tests use the state objects of the screens and draw
// nothing. The functions defined below are declared in the class, so they belong to this run too.
QTEST_GUILESS_MAIN(OfflineCopiesTest)
#include "test_offline_copies.moc"

void OfflineCopiesTest::aSlowBackendShowsTheCopyMeanwhile_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<End>("end");
    const QList<std::pair<const char *, Kind>> kinds = {
        {"tutorials", Kind::Tutorials}, {"exams", Kind::Exams}, {"attempts", Kind::Attempts}, {"exam detail", Kind::ExamDetail}};
    const QList<std::pair<const char *, End>> ends = {
        {"fresh rows", End::Fresh}, {"unreachable", End::Unreachable}, {"401", End::Unauthorized},
        {"403", End::Forbidden},    {"500", End::ServerError},       {"unreadable", End::Unreadable}};
    // Every kind meets every end: 4 times 6, or 24 rows.
    for (const auto &[kindName, kind] : kinds) {
        for (const auto &[endName, end] : ends)
            QTest::addRow("%s, %s", kindName, endName) << kind << end;
    }
}

// A backend that takes the request and does not answer: after the delay (its
// end driven by the test, not waited for) the stored copy shows under
// "Connecting…", and the answer that finally comes decides what stays.
void OfflineCopiesTest::aSlowBackendShowsTheCopyMeanwhile()
{
    QFETCH(Kind, kind);
    QFETCH(End, end);
    FreshDataFolder folder;
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const RecordedRequest &) { return ScriptedReply::silent(); });
    // With the default time limits, not the short ones used elsewhere, because the request must
    // stay open while the copy is looked at.
    Run run(server.url(QStringLiteral("/api/")));
    const QDateTime at = QDateTime::currentDateTime().addDays(-1);
    auto *exams = run.provider<ExamProvider>();
    auto *tutorials = run.provider<TutorialProvider>();
    // Pins the real delay of three seconds; the test itself ends it by hand further down.
    QCOMPARE(exams->storedCopyDelay(), Milliseconds(3000));

    // The stored copy has 2 rows (3 questions for the detail); a fresh answer 3 (4).
    QByteArray fresh;
    // Valid JSON whose "results" is not a list, so it can be parsed but not read as rows. The
    // detail expects an object and gets a list instead.
    QByteArray unreadable = R"({"results":5})";
    switch (kind) {
    case Kind::Tutorials:
        run.seed(kind, QString(), kTutorials, at);
        fresh = R"([{"id":1,"title":"Road Signs"},{"id":2,"title":"Parking"},{"id":3,"title":"Night Driving"}])";
        break;
    case Kind::Exams:
        run.seed(kind, QString(), R"([{"id":6,"title":"One-Minute Drill"},{"id":7,"title":"Full Mock Test"}])", at);
        fresh = R"([{"id":6,"title":"One-Minute Drill"},{"id":7,"title":"Full Mock Test"},{"id":8,"title":"Signs"}])";
        break;
    case Kind::Attempts: {
        // Built from the single attempt: one push makes the two that are stored, another the three
        // of the fresh answer. They are alike down to the id, and the checks count them
        // separately.
        JsonArray two = json::parse(kAttempts).as_array();
        two.push_back(two.front());
        run.seed(kind, run.app->api().learnerKey(), json::serialize(two), at);
        two.push_back(two.front());
        fresh = json::serialize(two);
        break;
    }
    case Kind::ExamDetail:
        run.seed(kind, QStringLiteral("6"), json::serialize(examDetail(3)), at);
        fresh = json::serialize(examDetail(4));
        unreadable = "[1]";
        break;
    }
    // Stored and fresh always differ by one, 2 and 3 or 3 and 4, so the count alone says which of
    // them is on show.
    const int storedRows = kind == Kind::ExamDetail ? 3 : 2;
    const int freshRows = storedRows + 1;

    LogCapture log;
    // Declared outside the switch, so that the screens and the running fetch last until the end of
    // the test.
    std::unique_ptr<ExamAttemptsScreenState> attemptsScreen;
    std::unique_ptr<ExamDetailScreenState> detail;
    // Stays empty for the detail, whose request is started by its screen and gives the test no
    // task.
    std::optional<QCoro::Task<void>> fetch;
    // The common base is enough for what is needed here, ending the delays and asking whether it
    // is loading. The cast gives both branches of the expression one type.
    SharedState *provider = kind == Kind::Tutorials ? static_cast<SharedState *>(tutorials) : exams;
    switch (kind) {
    // A QCoro task starts running when it is called, so the request goes out although nothing
    // waits for the task yet.
    case Kind::Tutorials: fetch = tutorials->fetchTutorials(); break;
    case Kind::Exams: fetch = exams->fetchExams(); break;
    case Kind::Attempts:
        run.app->router().go(QStringLiteral("/attempts"));
        attemptsScreen = std::make_unique<ExamAttemptsScreenState>();
        fetch = exams->fetchAttempts();
        break;
    case Kind::ExamDetail:
        run.app->router().go(QStringLiteral("/exams"));
        detail = showPushed<ExamDetailScreenState>(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), 6}});
        // Sends the request for exam 6, the id under which the detail was seeded.
        detail->initState();
        break;
    }
    // What the screen shows: rows (questions of the detail), the banner, and
    // whether it waits with nothing to show.
    const auto rows = [&]() -> int {
        // The detail has no row count of its own, so its questions are counted, with 0 as long as
        // there is no exam.
        switch (kind) {
        case Kind::Tutorials: return tutorials->tutorialCount();
        case Kind::Exams: return exams->examCount();
        case Kind::Attempts: return exams->attemptCount();
        default: return detail->exam() ? int(json::read<JsonArray>(*detail->exam(), "questions", JsonArray()).size()) : 0;
        }
    };
    const auto banner = [&]() -> QString {
        switch (kind) {
        case Kind::Tutorials: return tutorials->offlineBanner();
        case Kind::Exams: return exams->examsOfflineBanner();
        case Kind::Attempts: return exams->attemptsOfflineBanner();
        default: return detail->offlineBanner();
        }
    };
    const auto waiting = [&]() -> bool {
        switch (kind) {
        // The provider goes on loading while the copy is on show, so loading alone does not mean
        // an empty wait; `connecting` tells the two apart.
        case Kind::Tutorials: return tutorials->isLoading() && !tutorials->connecting();
        case Kind::Exams: return exams->isLoading() && !exams->examsConnecting();
        case Kind::Attempts: return attemptsScreen->body() == ExamAttemptsScreenState::Loading;
        default: return detail->loading();
        }
    };

    // The request must have arrived before anything is checked, or the empty view could simply be
    // one where no fetch has begun.
    QVERIFY(server.waitForRequests(1));
    // Within the delay: the loading view, nothing of the copy yet.
    QCoreApplication::processEvents();
    QVERIFY(waiting());
    QCOMPARE(rows(), 0);
    QVERIFY(banner().isEmpty());

    // Ends the delay now. The copy is still read on the database's thread, so the next line tries
    // until the rows are there.
    provider->endStoredCopyDelays();
    QTRY_COMPARE(rows(), storedRows);
    QVERIFY(!waiting());
    QVERIFY2(banner().startsWith(QStringLiteral("Connecting… · last updated ")), qPrintable(banner()));
    QCOMPARE(log.lines.filter(QStringLiteral("📦 Showing")).size(), 1);
    // The fetch runs on (the detail's request belongs to its page).
    const auto fetching = [&] { return kind == Kind::ExamDetail ? detail->copyState().connecting : provider->isLoading(); };
    QVERIFY(fetching());

    switch (end) {
    case End::Fresh: QCOMPARE(server.answerSilenced(ScriptedReply::json(200, fresh)), 1); break;
    case End::Unreachable: {
        // The connection cut, and so is the one the network layer tries again with.
        ScriptedReply cut;
        cut.behaviour = ScriptedReply::Behaviour::CloseAtOnce;
        server.setHandler([cut](const RecordedRequest &) { return cut; });
        QCOMPARE(server.answerSilenced(cut), 1);
        break;
    }
    case End::Unauthorized: QCOMPARE(server.answerSilenced(ScriptedReply::json(401, R"({"detail":"Invalid token."})")), 1); break;
    case End::Forbidden: QCOMPARE(server.answerSilenced(ScriptedReply::json(403, R"({"detail":"Forbidden."})")), 1); break;
    case End::ServerError: QCOMPARE(server.answerSilenced(ScriptedReply::json(503, "{}")), 1); break;
    case End::Unreadable: QCOMPARE(server.answerSilenced(ScriptedReply::json(200, unreadable)), 1); break;
    }
    if (fetch)
        QCoro::waitFor(std::move(*fetch));
    QTRY_VERIFY(!fetching());
    QVERIFY(!waiting());

    switch (end) {
    case End::Fresh:
        QCOMPARE(rows(), freshRows);
        QVERIFY(banner().isEmpty());
        break;
    case End::Unreachable:
        // Still the copy, now said to be offline; shown once.
        QCOMPARE(rows(), storedRows);
        QVERIFY2(banner().startsWith(QStringLiteral("Offline · last updated ")), qPrintable(banner()));
        QCOMPARE(log.lines.filter(QStringLiteral("📦 Showing")).size(), 1);
        break;
    default:
        // The copy does not hide an answer that says no: the view of a
        // failure follows.
        QCOMPARE(rows(), 0);
        QVERIFY(banner().isEmpty());
        if (kind == Kind::Attempts) {
            QCOMPARE(attemptsScreen->body(), ExamAttemptsScreenState::Failed);
            const ExamProvider::AttemptsFailure expected = end == End::Unreadable ? ExamProvider::AttemptsFailure::Unreadable
                                                           : end == End::ServerError ? ExamProvider::AttemptsFailure::ServerProblem
                                                                                     : ExamProvider::AttemptsFailure::SessionEnded;
            QCOMPARE(exams->attemptsFailure(), expected);
        }
        if (kind == Kind::ExamDetail) {
            QVERIFY(detail->failed());
            QVERIFY(detail->title().isEmpty());
        }
        break;
    }
}
