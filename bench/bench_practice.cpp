// What the practice deck costs with a long history (1000 attempts of 50
// answers, 400 distinct questions over 20 exams): the deck built on a thread
// of its own, as the app builds it, its memory, and My Attempts from
// ExamProvider's second notification (the end of a load of that history) to
// the next frame drawn; and on My Attempts opened before the history came,
// from its arrival to the first frame that shows the practice card.
//
//   QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build-bench/bench/bench_practice
#include "app/startup.h"
#include "models/practice_deck.h"
#include "providers/exam_provider.h"
#include "providers/practice_provider.h"
#include "services/log.h"
#include "support/fake_http_server.h"
#include "support/session_fixture.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {

constexpr int kAttempts = 1000;
constexpr int kAnswers = 50;

// Newest first, one attempt an hour, as the backend sends the history.
QByteArray historyJson(double percentage = 66.0)
{
    JsonArray attempts;
    const QDateTime newest = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kAttempts; ++i) {
        JsonArray answers;
        for (int q = 0; q < kAnswers; ++q) {
            const int question = (i * 7 + q) % 400;
            const bool right = (i + q) % 3 != 0;
            answers.push_back(JsonObject{
                {"question_text", json::fromText(QStringLiteral("Question %1: what does this road sign ask of you at a junction?").arg(question))},
                {"selected_answer_text", right ? "Give way to traffic from the right" : "Drive on"},
                {"correct_answer_text", "Give way to traffic from the right"},
                {"is_correct", right}});
        }
        attempts.push_back(JsonObject{{"exam_title", json::fromText(QStringLiteral("Practice Exam %1").arg(i % 20))},
                                      {"score", 33},
                                      {"total_questions", kAnswers},
                                      {"percentage", percentage},
                                      {"passed", false},
                                      {"attempt_date", newest.addSecs(-3600 * i).toString(Qt::ISODate).toStdString()},
                                      {"student_answers", std::move(answers)}});
    }
    return json::serialize(attempts);
}

} // namespace

class PracticeBench : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    // First: its peak is measured against the process before any build.
    void deckMemory();
    void deckOnItsOwnThread();
    void historyFreed();
    void attemptsScreenAfterSecondNotification();
    void practiceCardFromTheHistory();

private:
    QTemporaryDir m_data;
    QByteArray m_history;
    QList<AttemptModel> m_attempts;
    LogSink m_previousSink;
};

void PracticeBench::initTestCase()
{
    tuneMemoryAllocator();
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    qputenv("XDG_CACHE_HOME", (m_data.path() + QStringLiteral("/cache")).toUtf8());
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    m_previousSink = setLogSink([](const QString &) {});
    m_history = historyJson();
    m_attempts = ExamProvider::storedAttemptsOf(json::parse(m_history));
    QCOMPARE(m_attempts.size(), kAttempts);
    qInfo("history: %d attempts × %d answers, %lld bytes of JSON", kAttempts, kAnswers, qint64(m_history.size()));
}

void PracticeBench::cleanupTestCase()
{
    setLogSink(std::move(m_previousSink));
}

namespace {
// Resident size now, from /proc/self/statm.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// My Attempts as the router shows it, on `window` (400 × 780, not yet shown).
std::unique_ptr<QQuickItem> attemptsScreen(QQmlEngine &engine, QQuickWindow &window)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Qorvan/screens/exams/ExamAttemptsScreen.qml")));
    if (!component.isReady())
        qFatal("%s", qPrintable(component.errorString()));
    window.resize(400, 780);
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(component.create()));
    if (!page)
        qFatal("My Attempts was not made");
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(400, 780));
    return page;
}
} // namespace

void PracticeBench::deckMemory()
{
    // The resident size sampled every 200 µs while the deck is built on a
    // thread of its own: its peak over the size before, and what the deck
    // keeps afterwards (heap in use).
    malloc_trim(0);
    const double before = residentMb();
    const size_t heapBefore = mallinfo2().uordblks;
    std::atomic<bool> done{false};
    double peak = before;
    std::thread sampler([&] {
        while (!done.load()) {
            peak = std::max(peak, residentMb());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    PracticeDeck deck;
    std::thread worker([&] { deck = PracticeDeck::build(m_attempts, {}, QDateTime::currentDateTime()); });
    worker.join();
    done = true;
    sampler.join();
    const size_t heapAfter = mallinfo2().uordblks;
    QVERIFY(!deck.cards.isEmpty());
    // Parsed by bench/run_benchmarks.py.
    qInfo("RESULT-MEMORY peak-rss-growth: %.1f MB, deck kept: %.1f MB, cards: %lld", peak - before,
          double(heapAfter - heapBefore) / (1024.0 * 1024.0), qint64(deck.cards.size()));
}

void PracticeBench::historyFreed()
{
    // (For information) what dropping a replaced history of this size costs
    // the thread that drops the last reference to it.
    QList<double> times;
    for (int run = 0; run < 5; ++run) {
        QList<AttemptModel> copy = ExamProvider::storedAttemptsOf(json::parse(m_history));
        QElapsedTimer timer;
        timer.start();
        copy = {};
        times << timer.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    qInfo("RESULT-MEDIAN historyFreed: %.2f ms", times[times.size() / 2]);
}

void PracticeBench::deckOnItsOwnThread()
{
    PracticeDeck deck;
    QBENCHMARK {
        std::thread worker([&] { deck = PracticeDeck::build(m_attempts, {}, QDateTime::currentDateTime()); });
        worker.join();
    }
    // 400 question texts in each of 20 exams' titles that ask them.
    QVERIFY(deck.cards.size() >= 400);
}

void PracticeBench::attemptsScreenAfterSecondNotification()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    // The same history each time; for the second series, every other load one
    // whose every record differs (another percentage): the list made anew.
    const QByteArray otherHistory = historyJson(67.0);
    bool alternate = false;
    int loads = 0;
    server.setHandler([&](const RecordedRequest &) {
        return ScriptedReply::json(200, alternate && ++loads % 2 == 0 ? otherHistory : m_history);
    });
    TestApp app(server.url(QStringLiteral("/api/")), QStringLiteral("tok"));
    app->api().setLearner(QStringLiteral("+263771234567"));
    ExamProvider *provider = app->registry().lookup<ExamProvider>();
    // The stamp comes first among the listeners (the practice provider, made
    // at its first use below, and the screen connect after it): everything
    // done on the notification is inside the time.
    QElapsedTimer sinceNotification;
    // The end of the first frame drawn after the stamp, whether the event
    // loop draws it while the load ends or grabWindow draws it afterwards.
    bool waitingForFrame = false;
    double frameDrawnAt = 0;
    connect(provider, &ExamProvider::changed, this, [&] {
        if (!provider->isLoading()) {
            sinceNotification.start();
            waitingForFrame = true;
        }
    });
    QCoro::waitFor(provider->fetchAttempts());
    app->router().go(QStringLiteral("/attempts"));
    QQmlEngine engine;
    QQuickWindow window;
    const std::unique_ptr<QQuickItem> page = attemptsScreen(engine, window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The practice card is there (its deck built) before the runs.
    PracticeProvider &practice = app->practice();
    QVERIFY(QTest::qWaitFor([&] { return practice.shown(); }, 10000));
    window.grabWindow();

    connect(
        &window, &QQuickWindow::afterRendering, this,
        [&] {
            if (waitingForFrame) {
                frameDrawnAt = sinceNotification.nsecsElapsed() / 1e6;
                waitingForFrame = false;
            }
        },
        Qt::DirectConnection);

    const auto series = [&](QList<double> &times, QList<double> &beforeFrame, int &framesInTheLoop) {
        for (int run = 0; run < 15; ++run) {
            sinceNotification.invalidate();
            QCoro::waitFor(provider->fetchAttempts());
            QVERIFY(sinceNotification.isValid());
            beforeFrame << sinceNotification.nsecsElapsed() / 1e6;
            if (waitingForFrame) {
                // The next frame: polished, laid out, synchronised and drawn.
                (void)window.grabWindow();
                times << (waitingForFrame ? sinceNotification.nsecsElapsed() / 1e6 : frameDrawnAt);
            } else {
                // Drawn by the event loop before the load's task returned.
                ++framesInTheLoop;
                times << frameDrawnAt;
            }
            waitingForFrame = false;
            // The deck built again off the GUI thread, before the next run.
            QCoro::waitFor(practice.whenBuilt());
        }
        std::sort(times.begin(), times.end());
        std::sort(beforeFrame.begin(), beforeFrame.end());
    };
    QList<double> times;
    QList<double> beforeFrame;
    int framesInTheLoop = 0;
    series(times, beforeFrame, framesInTheLoop);
    qInfo("of which the listeners, before the frame: median %.2f ms; frames drawn by the event loop: %d of %lld",
          beforeFrame[beforeFrame.size() / 2], framesInTheLoop, qint64(times.size()));
    qInfo("RESULT-MEDIAN attemptsScreenAfterSecondNotification: %.2f ms (min %.2f, max %.2f)", times[times.size() / 2],
          times.first(), times.last());

    // (For information) a history that differs from the one shown at every load.
    alternate = true;
    QList<double> otherTimes;
    QList<double> otherBeforeFrame;
    int otherFramesInTheLoop = 0;
    series(otherTimes, otherBeforeFrame, otherFramesInTheLoop);
    qInfo("a different history at every load: median %.2f ms (min %.2f, max %.2f), listeners %.2f ms", otherTimes[otherTimes.size() / 2],
          otherTimes.first(), otherTimes.last(), otherBeforeFrame[otherBeforeFrame.size() / 2]);
}

void PracticeBench::practiceCardFromTheHistory()
{
    // Each run a fresh run of the app on My Attempts, its list still empty:
    // the history of 1000 × 50 arrives (the provider's second notification),
    // the list takes it, the deck is built off the GUI thread, and the
    // practice card is drawn. Timed to the end of the first frame that shows it.
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([this](const RecordedRequest &) { return ScriptedReply::json(200, m_history); });
    QList<double> times;
    for (int run = 0; run < 7; ++run) {
        TestApp app(server.url(QStringLiteral("/api/")), QStringLiteral("tok"));
        app->api().setLearner(QStringLiteral("+263771234567"));
        ExamProvider *provider = app->registry().lookup<ExamProvider>();
        QElapsedTimer sinceHistory;
        connect(provider, &ExamProvider::changed, this, [&] {
            if (!provider->isLoading() && provider->attempts().size() == kAttempts && !sinceHistory.isValid())
                sinceHistory.start();
        });
        app->router().go(QStringLiteral("/attempts"));
        QQmlEngine engine;
        QQuickWindow window;
        const std::unique_ptr<QQuickItem> page = attemptsScreen(engine, window);
        bool cardDrawn = false;
        double drawnAt = -1;
        connect(&window, &QQuickWindow::afterFrameEnd, this, [&] {
            if (cardDrawn || !sinceHistory.isValid())
                return;
            const auto card = page->findChild<QQuickItem *>(QStringLiteral("practiceSummaryCard"));
            if (card && card->isVisible() && card->width() > 0) {
                cardDrawn = true;
                drawnAt = sinceHistory.nsecsElapsed() / 1e6;
            }
        }, Qt::DirectConnection);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The screen asks for the history once it is shown.
        QVERIFY(QTest::qWaitFor([&] { return cardDrawn; }, 20000));
        times << drawnAt;
    }
    std::sort(times.begin(), times.end());
    qInfo("RESULT-MEDIAN practiceCardFromTheHistory: %.2f ms (min %.2f, max %.2f)", times[times.size() / 2], times.first(),
          times.last());
}

QTEST_MAIN(PracticeBench)
#include "bench_practice.moc"
