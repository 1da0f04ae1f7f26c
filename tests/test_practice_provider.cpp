// Where the deck comes from: the history ExamProvider holds, else its stored
// copy read from the disk (no request for it, from here or any screen's
// behalf), nothing without either; the practice answers of this learner
// only; a change of learner empties the deck.
#include "providers/exam_provider.h"
#include "providers/practice_provider.h"
#include "support/fake_http_server.h"
#include "support/provider_fixture.h"
#include "support/session_fixture.h"

#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

const QString kLearner = QStringLiteral("+263771234567");

// Dated an hour before the call, so the attempt is past whenever the test runs: the wrong answer
// is due now, the right one in three days, which gives 1 due and 1 learned.
QByteArray history()
{
    const QString date = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
    return QStringLiteral(R"([{"exam_title":"Road Signs","attempt_date":"%1","student_answers":[
        {"question_text":"Stop?","selected_answer_text":"Go","correct_answer_text":"Stop","is_correct":false},
        {"question_text":"Yield?","selected_answer_text":"Give way","correct_answer_text":"Give way","is_correct":true}]}])")
        .arg(date)
        .toUtf8();
}

// Counts the requests for the history alone, by their exact path.
int attemptRequests(const FakeHttpServer &server)
{
    int count = 0;
    for (const RecordedRequest &request : server.requests())
        count += request.path == QLatin1String("/api/my-exam-attempts/") ? 1 : 0;
    return count;
}

} // namespace

class PracticeProviderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each test gets a data folder of its own, so no test finds a history or practice answers
    // stored by another.
    void init() { m_data = std::make_unique<ThrowAwayDataFolder>(); }
    void cleanup() { m_data.reset(); }

    void fromTheLoadedHistory();
    void fromTheStoredCopyWithoutARequest();
    void nothingWithoutAHistory();
    void anotherLearnerSeesNone();

private:
    std::unique_ptr<ThrowAwayDataFolder> m_data;
};

void PracticeProviderTest::fromTheLoadedHistory()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, history()); });
    TestApp app(server.url(QStringLiteral("/api/")), QStringLiteral("tok"));
    app->api().setLearner(kLearner);
    PracticeProvider &practice = app->practice();
    QVERIFY(!practice.shown());
    QCoro::waitFor(app->registry().lookup<ExamProvider>()->fetchAttempts());
    // The deck may be built after the fetch has returned, so shown() is polled.
    QVERIFY(QTest::qWaitFor([&] { return practice.shown(); }, 5000));
    QCOMPARE(practice.dueCount(), 1);
    QCOMPARE(practice.learnedCount(), 1);
    QCOMPARE(practice.summaryLine(), QStringLiteral("1 question due · 1 learned"));
    QCOMPARE(practice.examLine(QStringLiteral("Road Signs")), QStringLiteral("1 question from this exam to practise"));
    QCOMPARE(practice.examLine(QStringLiteral("Other")), QString());

    // A practice answer moves the card out of today.
    QCoro::waitFor(practice.addReview(PracticeReview{QStringLiteral("Road Signs"), QStringLiteral("Stop?"), practice.now(), true}));
    QCOMPARE(practice.dueCount(), 0);
    QVERIFY(practice.summaryLine().startsWith(QStringLiteral("Nothing due today · next on ")));
    // The one request is the fetch above: building the deck and adding a review asked for the
    // history no second time.
    QCOMPARE(attemptRequests(server), 1);
}

void PracticeProviderTest::fromTheStoredCopyWithoutARequest()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, history()); });
    {
        // An earlier run loaded the history, which was kept.
        TestApp earlier(server.url(QStringLiteral("/api/")), QStringLiteral("tok"));
        // The copy is looked up by learner key, so both runs set the same learner.
        earlier->api().setLearner(kLearner);
        ExamProvider *exams = earlier->registry().lookup<ExamProvider>();
        QCoro::waitFor(exams->fetchAttempts());
        // Reads through the same database and base URL as the earlier app, since the check has to
        // find the very copy kept there.
        StoredCopies copies(exams->localDatabase(), earlier->api().baseUrl());
        // The copy may reach the database after the fetch returns. Leaving the scope before it can
        // be read back could let the second run start without one.
        QVERIFY(QTest::qWaitFor([&] {
            auto stored = QCoro::waitFor(copies.load<QList<AttemptModel>>(StoredCopies::Kind::Attempts, earlier->api().learnerKey(),
                                                                           &ExamProvider::storedAttemptsOf, QStringLiteral("attempts")));
            return stored && stored->value.size() == 1;
        }, 5000));
    }
    // Drops the earlier run's own fetch from the log, so the count of 0 at the end speaks for the
    // second run only.
    server.clearRequests();
    TestApp app(server.url(QStringLiteral("/api/")), QStringLiteral("tok"));
    app->api().setLearner(kLearner);
    PracticeProvider &practice = app->practice();
    // Nothing in this second run calls fetchAttempts(), so the deck has to come from the stored
    // copy.
    QVERIFY(QTest::qWaitFor([&] { return practice.shown(); }, 5000));
    QCOMPARE(practice.dueCount(), 1);
    QCOMPARE(attemptRequests(server), 0);
}

void PracticeProviderTest::nothingWithoutAHistory()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(500, R"({"detail":"down"})"); });
    TestApp app(server.url(QStringLiteral("/api/")), QStringLiteral("tok"));
    app->api().setLearner(kLearner);
    PracticeProvider &practice = app->practice();
    QCoro::waitFor(app->registry().lookup<ExamProvider>()->fetchAttempts());
    // Without waiting for the build to finish, shown() could be false merely because nothing had
    // been tried yet, and the test would prove nothing.
    QCoro::waitFor(practice.whenBuilt());
    QVERIFY(!practice.shown());
    QCOMPARE(practice.summaryLine(), QString());
    QCOMPARE(practice.examLine(QStringLiteral("Road Signs")), QString());
}

void PracticeProviderTest::anotherLearnerSeesNone()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, history()); });
    TestApp app(server.url(QStringLiteral("/api/")), QStringLiteral("tok"));
    app->api().setLearner(kLearner);
    PracticeProvider &practice = app->practice();
    QCoro::waitFor(app->registry().lookup<ExamProvider>()->fetchAttempts());
    QVERIFY(QTest::qWaitFor([&] { return practice.shown(); }, 5000));
    // The right answer takes "Stop?" out of today for this learner, which is what must not carry
    // over to the next.
    QCoro::waitFor(practice.addReview(PracticeReview{QStringLiteral("Road Signs"), QStringLiteral("Stop?"), practice.now(), true}));
    QCOMPARE(practice.reviews().size(), 1);

    app->api().setLearner(QStringLiteral("+263770000000"));
    // Checked before the event loop is run again: the old learner's cards have to go at once,
    // while the reviews may take a moment.
    QVERIFY(!practice.shown());
    QVERIFY(QTest::qWaitFor([&] { return practice.reviews().isEmpty(); }, 2000));
    // Their own history, without the first learner's practice.
    QCoro::waitFor(app->registry().lookup<ExamProvider>()->fetchAttempts());
    QVERIFY(QTest::qWaitFor([&] { return practice.shown(); }, 5000));
    // The server sends the same history to both learners. A leaked review would make this 0, as
    // the learner's own does in fromTheLoadedHistory().
    QCOMPARE(practice.dueCount(), 1);
    QVERIFY(practice.reviews().isEmpty());
}

QTEST_GUILESS_MAIN(PracticeProviderTest)
#include "test_practice_provider.moc"
