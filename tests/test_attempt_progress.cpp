// Learning at a glance, without the views: the progress chart's points and
// summary from a table of histories, the exam list's standing lines from a
// table of exams and histories, and both following ExamProvider over the fake
// backend (the exam list asks for nothing more than the exams).
#include "providers/exam_provider.h"
#include "screens/exams/attempt_progress.h"
#include "screens/exams/exam_list_screen.h"
#include "screens/exams/exam_standing.h"
#include "support/exam_fixture.h"
#include "support/provider_fixture.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <ctime>
#include <limits>

using namespace qorvan;
using namespace qorvan::test;

namespace {

using Point = ProgressChart::Point;
using History = QList<AttemptModel>;
using Lines = QHash<QString, QString>;

// On a whole second and in UTC, so a date written as ISO text, which carries no milliseconds,
// reads back equal to the one computed here.
const QDateTime kStart(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// One stored attempt, `minutes` after kStart.
JsonObject attemptJson(const char *title, JsonValue percentage, bool passed, int minutes)
{
    // The score stays 0 of 10 whatever the percentage is, so a chart or a line that worked out its
    // own percentage from the score would show 0 and fail.
    return JsonObject{{"exam_title", title},
                      {"score", 0},
                      {"total_questions", 10},
                      {"percentage", std::move(percentage)},
                      {"passed", passed},
                      {"attempt_date", kStart.addSecs(60 * minutes).toString(Qt::ISODate).toStdString()}};
}

// Built through the JSON reader, not by setting members, so the history in the tables has passed
// the same parsing as one from the backend.
AttemptModel attempt(const char *title, JsonValue percentage, bool passed, int minutes)
{
    return AttemptModel::fromJson(attemptJson(title, std::move(percentage), passed, minutes));
}

// The expected counterpart of attempt(): the same `minutes` gives the same moment, so the two can
// be compared exactly.
Point point(double percentage, bool passed, int minutes)
{
    return Point{percentage, passed, kStart.addSecs(60 * minutes)};
}

// 1000 attempts, one a minute, newest first as the backend lists them:
// attempt i has i % 101 per cent and passed when i is a multiple of 3.
History thousandAttempts()
{
    // Counting down puts the newest first. The newest is attempt 999: 999 % 101 is 90 and 999 is a
    // multiple of 3, so it is a pass with 90 per cent.
    History history;
    for (int i = 999; i >= 0; --i)
        history.append(attempt("Road Signs", i % 101, i % 3 == 0, i));
    return history;
}

QList<Point> thousandAttemptsLastFifty()
{
    // Oldest first, as the chart draws them: from attempt 950 (950 % 101 = 41 per cent) to attempt
    // 999 (90 per cent).
    QList<Point> points;
    for (int i = 950; i < 1000; ++i)
        points.append(point(i % 101, i % 3 == 0, i));
    return points;
}

QString standingOf(ExamListModel &model, int row, int role = ExamListModel::StandingRole)
{
    // A row without a line gives an empty string here, which is how the tests below check that
    // nothing is shown.
    return model.data(model.index(row), role).toString();
}

JsonValue examList(std::initializer_list<const char *> titles)
{
    // Ids run from 1 in list order, so two exams with the same title still differ by id. The
    // object has the shape of a backend page, a count and the results.
    JsonArray exams;
    qint64 id = 1;
    for (const char *title : titles)
        exams.push_back(JsonObject{{"id", id++}, {"title", title}});
    return JsonObject{{"count", exams.size()}, {"results", exams}};
}

} // namespace

class AttemptProgressTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void chartOfHistory_data();
    void chartOfHistory();
    void percentagesAreHeldForDrawing_data();
    void percentagesAreHeldForDrawing();
    void chartFollowsTheProviderAtTheEndOfALoad();
    void dateLabelsCarryTheYearAcrossOne_data();
    void dateLabelsCarryTheYearAcrossOne();

    void standingLines_data();
    void standingLines();
    void examRowsTakeTheHeldHistoryWithoutAsking();
    void examRowsTakeTheStoredHistoryInANewRun();

private:
    // Lives for the whole test class. Declared before m_run, so it is also destroyed after it,
    // should a run still be held at the end.
    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
    std::unique_ptr<ExamRun> m_run;
    // Borrowed from m_run: valid only from init() to cleanup(), and set anew for each run.
    FakeHttpServer *server = nullptr;
};

void AttemptProgressTest::initTestCase()
{
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
}

void AttemptProgressTest::init()
{
    // Qt Test calls init() before each row of a data table too, so no row sees the history or the
    // queued replies of the one before.
    m_run = std::make_unique<ExamRun>();
    // A failure here makes Qt Test skip the test function, which could do nothing without its
    // server.
    QVERIFY(m_run->listening);
    server = &m_run->server;
}

void AttemptProgressTest::cleanup()
{
    m_run.reset();
}

// --- The chart ----------------------------------------------------------------

void AttemptProgressTest::chartOfHistory_data()
{
    // `history` goes in as the backend would list it; `points` is what is drawn, from left to
    // right. The other columns are kept apart because a chart may have a summary and still not be
    // shown.
    QTest::addColumn<History>("history");
    QTest::addColumn<QList<Point>>("points");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("caption");

    QTest::newRow("none") << History{} << QList<Point>{} << false << QString() << QString();
    // One attempt is counted and summed up, but a single point makes no progress to draw, so
    // `shown` is false.
    QTest::newRow("one") << History{attempt("Road Signs", 80, true, 0)} << QList<Point>{point(80, true, 0)} << false
                         << "Progress: 1 attempt, 1 passed, last 80.0%, best 80.0%"
                         << "1 attempt, 1 passed";
    // Newest first from the backend; oldest on the left of the chart.
    QTest::newRow("mixed") << History{attempt("Road Signs", 80, true, 30), attempt("Right of Way", 40, false, 20),
                                      attempt("Road Signs", 66.666, false, 10), attempt("Road Signs", 100, true, 0)}
                           << QList<Point>{point(100, true, 0), point(66.666, false, 10), point(40, false, 20), point(80, true, 30)}
                           << true << "Progress: 4 attempts, 2 passed, last 80.0%, best 100.0%"
                           << "4 attempts, 2 passed";
    // Whatever order the backend chose, the dates decide.
    QTest::newRow("out of order") << History{attempt("A", 50, false, 10), attempt("B", 90, true, 30), attempt("C", 70, true, 20)}
                                  << QList<Point>{point(50, false, 10), point(70, true, 20), point(90, true, 30)} << true
                                  << "Progress: 3 attempts, 2 passed, last 90.0%, best 90.0%"
                                  << "3 attempts, 2 passed";
    // Sorted by date the percentages are 50, 120 and -5; held to the range they become 50, 100 and
    // 0. The summary uses the held values too, hence "last 0.0%, best 100.0%" and not 120.
    QTest::newRow("out of range") << History{attempt("A", -5, false, 20), attempt("B", 120, true, 10), attempt("C", 50, false, 0)}
                                  << QList<Point>{point(50, false, 0), point(100, true, 10), point(0, false, 20)} << true
                                  << "Progress: 3 attempts, 1 passed, last 0.0%, best 100.0%"
                                  << "3 attempts, 1 passed";
    // The same moment twice: the one listed later was made first (the
    // backend lists the newest first), whichever way it is read.
    QTest::newRow("same date twice") << History{attempt("Second", 90, true, 5), attempt("First", 30, false, 5),
                                                attempt("Earlier", 60, false, 0)}
                                     << QList<Point>{point(60, false, 0), point(30, false, 5), point(90, true, 5)} << true
                                     << "Progress: 3 attempts, 1 passed, last 90.0%, best 90.0%"
                                     << "3 attempts, 1 passed";
    // The counts and the best cover all the attempts, the points only the newest 50. Multiples of
    // 3 from 0 to 999 number 334. The best of 100 lies outside the points drawn: i % 101 is 100
    // for the last time at 908, while the points from 950 on run from 41 to 90.
    QTest::newRow("1000 attempts") << thousandAttempts() << thousandAttemptsLastFifty() << true
                                   << "Progress: 1000 attempts, 334 passed, last 90.0%, best 100.0%; showing the last 50"
                                   << "Last 50 of 1000 attempts, 334 passed";
}

void AttemptProgressTest::chartOfHistory()
{
    QFETCH(History, history);
    QFETCH(QList<Point>, points);

    const ProgressChart chart = ProgressChart::of(history);
    // Has to come before the loop: a failed QCOMPARE leaves the function, so chart.points[i] is
    // never read past its end.
    QCOMPARE(chart.points.size(), points.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        // Compared point by point, so that a failure names the first point that differs with its
        // values, not just two unequal lists.
        QVERIFY2(chart.points[i] == points[i], qPrintable(QStringLiteral("point %1: %2%% %3 at %4")
                                                              .arg(i)
                                                              .arg(chart.points[i].percentage)
                                                              .arg(chart.points[i].passed ? "passed" : "not passed")
                                                              .arg(chart.points[i].date.toString(Qt::ISODate))));
    }
    // Holds for each row; the row of 1000 attempts is the one that would go over the limit.
    QVERIFY(chart.points.size() <= ProgressChart::kMaxPoints);
    QTEST(chart.shown(), "shown");
    QTEST(chart.summary, "summary");
    QTEST(chart.caption, "caption");
    // The whole history is counted, not the points: 1000 in the last row, where 50 are drawn.
    QCOMPARE(chart.attemptCount, history.size());
}

void AttemptProgressTest::percentagesAreHeldForDrawing_data()
{
    // The value goes in as JSON because the holding to 0 to 100 has to work on what the reader
    // lets through, infinity and NaN included.
    QTest::addColumn<JsonValue>("percentage");
    QTest::addColumn<double>("held");
    QTest::newRow("in range") << JsonValue(72.5) << 72.5;
    QTest::newRow("above") << JsonValue(100.01) << 100.0;
    QTest::newRow("below") << JsonValue(-0.5) << 0.0;
    QTest::newRow("infinite") << JsonValue(std::numeric_limits<double>::infinity()) << 100.0;
    // NaN compares false with both ends of the range, so a plain clamp would let it through to the
    // drawing. The chart is expected to hold it to 0.
    QTest::newRow("no number") << JsonValue(std::numeric_limits<double>::quiet_NaN()) << 0.0;
}

void AttemptProgressTest::percentagesAreHeldForDrawing()
{
    QFETCH(JsonValue, percentage);
    QFETCH(double, held);
    // The first attempt is a fixed 50 per cent; the one under test is a minute younger, which
    // makes it the last point.
    const ProgressChart chart = ProgressChart::of({attempt("A", 50, true, 0), attempt("B", percentage, false, 1)});
    QCOMPARE(chart.points.size(), 2);
    QCOMPARE(chart.points.last().percentage, held);
    QCOMPARE(chart.last, held);
    // A value held to 0 must not pull the best down: for "below" and "no number" it stays 50.
    QCOMPARE(chart.best, std::max(50.0, held));
}

void AttemptProgressTest::chartFollowsTheProviderAtTheEndOfALoad()
{
    ExamProvider *provider = m_run->app->context->registry().lookup<ExamProvider>();
    // In minutes, like the argument of attemptJson(): 2880. The two attempts then fall on
    // different days in whatever time zone the test runs, so both date labels are filled.
    constexpr int kTwoDays = 2 * 24 * 60;
    JsonArray stored{attemptJson("Road Signs", 80, true, kTwoDays), attemptJson("Road Signs", 40, false, 10)};
    server->enqueue(jsonReply(stored, 200, 100));
    // Made with no argument: it finds the provider of the running application by itself, so m_run
    // has to exist first.
    AttemptProgress progress;
    QSignalSpy changes(&progress, &AttemptProgress::changed);
    QVERIFY(!progress.shown());

    // Started, not awaited, as the attempts list starts it.
    QCoro::Task<void> loading = provider->fetchAttempts();
    // The task runs up to its first wait before fetchAttempts() returns, so loading is already
    // true here. It is held in `loading` while the event loop finishes it.
    QVERIFY(provider->isLoading());
    QVERIFY(!progress.shown());
    QTRY_VERIFY(!provider->isLoading());
    QVERIFY(progress.shown());
    // One signal for the whole load: its start, which changes nothing in the chart, is not
    // announced.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(progress.summary(), QStringLiteral("Progress: 2 attempts, 1 passed, last 80.0%, best 80.0%"));
    const QVariantList points = progress.points();
    QCOMPARE(points.size(), 2);
    // Each point reaches the view as a map, oldest first: the 40 per cent from minute 10 comes
    // before the 80 per cent made two days in.
    QCOMPARE(points[0].toMap().value(QStringLiteral("percentage")).toDouble(), 40.0);
    QCOMPARE(points[0].toMap().value(QStringLiteral("passed")).toBool(), false);
    QCOMPARE(points[1].toMap().value(QStringLiteral("passed")).toBool(), true);
    // The labels have English month names whatever the machine's locale, so the expected text is
    // written with a fixed one, but from the local date.
    const QLocale usEnglish(QLocale::English, QLocale::UnitedStates);
    QCOMPARE(progress.firstDate(), usEnglish.toString(kStart.addSecs(600).toLocalTime().date(), u"MMM d"));
    QCOMPARE(progress.lastDate(), usEnglish.toString(kStart.addSecs(60 * kTwoDays).toLocalTime().date(), u"MMM d"));

    // A new page made later starts from what the provider holds; on one
    // day, one date says it.
    AttemptProgress later;
    // No load ends after `later` is made, so its summary can only come from what the provider
    // already holds.
    QCOMPARE(later.summary(), progress.summary());
    const JsonArray sameDay{attemptJson("Road Signs", 80, true, 20), attemptJson("Road Signs", 40, false, 10)};
    server->enqueue(jsonReply(sameDay));
    QCoro::waitFor(provider->fetchAttempts());
    // Both attempts, 09:10 and 09:20 UTC, fall on one day, so the first label is left empty and
    // the last one carries the date.
    QCOMPARE(later.firstDate(), QString());
    QCOMPARE(later.lastDate(), usEnglish.toString(kStart.addSecs(1200).toLocalTime().date(), u"MMM d"));
    // `progress` was made before `later` and still follows the provider: the first load was its
    // first change, this one its second.
    QCOMPARE(changes.size(), 2);
    // The same history again: nothing to redraw.
    server->enqueue(jsonReply(sameDay));
    QCoro::waitFor(provider->fetchAttempts());
    QCOMPARE(changes.size(), 2);

    // A failed load empties the history, and the chart goes with it.
    server->enqueue(ScriptedReply::json(500, "{}"));
    // waitFor() comes back although the server answered 500, so fetchAttempts() deals with the
    // failure itself and does not raise it to its caller.
    QCoro::waitFor(provider->fetchAttempts());
    QVERIFY(!progress.shown());
    QCOMPARE(progress.points().size(), 0);
    // The third change: the chart is told of the emptied history, so it does not go on showing the
    // attempts of an earlier load.
    QCOMPARE(changes.size(), 3);
}

void AttemptProgressTest::dateLabelsCarryTheYearAcrossOne_data()
{
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<QString>("firstLabel");
    QTest::addColumn<QString>("lastLabel");
    // The trailing Z makes each text a UTC moment. The expected labels are local dates, so each
    // row also goes through the change of zone.
    const auto utc = [](const char *iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate); };
    QTest::newRow("one day") << utc("2026-03-05T04:00:00Z") << utc("2026-03-05T12:00:00Z") << "" << "Mar 5";
    QTest::newRow("within a year") << utc("2026-01-02T12:00:00Z") << utc("2026-12-30T12:00:00Z") << "Jan 2" << "Dec 30";
    QTest::newRow("over new year") << utc("2025-12-28T12:00:00Z") << utc("2026-01-03T12:00:00Z") << "Dec 28, 2025" << "Jan 3, 2026";
    // Without the year these two would be one label, "Mar 5".
    QTest::newRow("same day a year apart") << utc("2025-03-05T12:00:00Z") << utc("2026-03-05T12:00:00Z") << "Mar 5, 2025" << "Mar 5, 2026";
    // The year is written on both labels as soon as the two local years differ, however far apart
    // they are.
    QTest::newRow("years apart") << utc("2019-07-01T12:00:00Z") << utc("2026-02-01T12:00:00Z") << "Jul 1, 2019" << "Feb 1, 2026";
    // Local time decides (five and a half hours east of UTC): 20:00 UTC on
    // Dec 31 is already the new year there, 20:00 UTC on Jan 1 is not the next.
    QTest::newRow("new year in UTC only") << utc("2025-12-31T20:00:00Z") << utc("2026-01-02T12:00:00Z") << "Jan 1" << "Jan 2";
    // 12:00 UTC is 17:30 on Dec 31 there and 19:00 UTC is 00:30 on Jan 1: one year in UTC, two
    // locally, so both labels carry it.
    QTest::newRow("new year locally only") << utc("2025-12-31T12:00:00Z") << utc("2025-12-31T19:00:00Z") << "Dec 31, 2025" << "Jan 1, 2026";
    // 00:30 and 01:30 on Jan 1, local time: one day, so only the last label is filled, and no year
    // is needed.
    QTest::newRow("one day at new year") << utc("2025-12-31T19:00:00Z") << utc("2025-12-31T20:00:00Z") << "" << "Jan 1";
}

void AttemptProgressTest::dateLabelsCarryTheYearAcrossOne()
{
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, last);
    // The value and whether it was set are kept apart: an unset TZ and an empty one both read as
    // empty here, but do not mean the same to the C library.
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // A POSIX zone text counts westwards, so the minus sign means five and a half hours east of
    // UTC.
    qputenv("TZ", "IST-5:30");
    // Makes the C library read TZ again; changing the variable alone is not enough to be sure of
    // the new zone.
    tzset();
    const auto labels = AttemptProgress::dateLabels(first, last);
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
    // Checked only after the zone is put back: a failing QTEST leaves the function at once and
    // would carry the changed zone into the next tests.
    QTEST(labels.first, "firstLabel");
    QTEST(labels.second, "lastLabel");
}

// --- The exam list's lines ----------------------------------------------------

void AttemptProgressTest::standingLines_data()
{
    QTest::addColumn<QStringList>("exams");
    QTest::addColumn<History>("history");
    // Maps a title to its line. An exam that should show nothing is simply absent from the map.
    QTest::addColumn<Lines>("lines");

    // The best is 90, not the 85.25 of the other pass, and the one failed attempt between them
    // does not take the "Passed" away.
    const History roadSigns{attempt("Road Signs", 90, true, 30), attempt("Road Signs", 60, false, 20),
                            attempt("Road Signs", 85.25, true, 10)};
    QTest::newRow("never taken") << QStringList{"Road Signs"} << History{} << Lines{};
    QTest::newRow("passed") << QStringList{"Road Signs", "Right of Way"} << roadSigns
                            << Lines{{"Road Signs", "Best 90.0% · 3 attempts · Passed"}};
    // The attempt at "Parking" belongs to no exam in the list. It gets no line, and its 99 per
    // cent does not count for "Right of Way".
    QTest::newRow("one attempt, not passed")
        << QStringList{"Right of Way"} << History{attempt("Right of Way", 40, false, 0), attempt("Parking", 99, true, 1)}
        << Lines{{"Right of Way", "Best 40.0% · 1 attempt · Not passed yet"}};
    // The 140 is held to 100, and the -3 still counts as an attempt. A best of 100 does not make a
    // pass: the `passed` flag of the attempts decides.
    QTest::newRow("best held to 100") << QStringList{"A"} << History{attempt("A", 140, false, 0), attempt("A", -3, false, 1)}
                                      << Lines{{"A", "Best 100.0% · 2 attempts · Not passed yet"}};
    // The records here name their exam by title only, so attempts at two exams of one title cannot
    // be told apart. The line says so and gives no figures.
    QTest::newRow("title shared by two exams")
        << QStringList{"Road Signs", "Road Signs", "Parking"} << roadSigns + History{attempt("Parking", 70, false, 40)}
        << Lines{{"Road Signs", "2 exams share this title"}, {"Parking", "Best 70.0% · 1 attempt · Not passed yet"}};
    QTest::newRow("shared but never taken") << QStringList{"Road Signs", "Road Signs"} << History{} << Lines{};
    // Untitled attempts show as "Untitled Exam" and belong to no exam.
    QTest::newRow("no title") << QStringList{"", "Road Signs"} << History{attempt("", 50, true, 0)} << Lines{};
    // "Road signs" and "Road Signs" differ in one letter's case, and that is enough for the
    // attempts not to count.
    QTest::newRow("titles match exactly") << QStringList{"Road signs"} << roadSigns << Lines{};
}

void AttemptProgressTest::standingLines()
{
    QFETCH(QStringList, exams);
    QFETCH(History, history);
    QFETCH(Lines, lines);

    const QHash<QString, ExamStanding::Line> found = ExamStanding::linesByTitle(exams, history);
    Lines texts;
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        texts.insert(it.key(), it->text);
        // A copy, because QString::replace() changes the string it is called on. "Best 90.0% · 3
        // attempts · Passed" becomes "Best 90.0%, 3 attempts, Passed", without a dot for a screen
        // reader to say.
        QString spoken = it->text;
        QCOMPARE(it->spoken, spoken.replace(QStringLiteral(" · "), QStringLiteral(", ")));
    }
    // The whole maps are compared, so a line for a title that should have none fails as well as a
    // missing one.
    QCOMPARE(texts, lines);
}

void AttemptProgressTest::examRowsTakeTheHeldHistoryWithoutAsking()
{
    ExamProvider *provider = m_run->app->context->registry().lookup<ExamProvider>();
    server->enqueue(jsonReply(examList({"Road Signs", "Right of Way", "Parking"})));
    auto list = showRoute<ExamListScreenState>(QStringLiteral("/exams"));
    list->initState();
    QTRY_COMPARE(list->examCount(), 3);
    // Belongs to this first screen state. Once `list` is given a new one below, the rows are read
    // through list->exams() again.
    ExamListModel &rows = *list->exams();
    // Nothing loaded from the history in this run: no lines.
    for (int row = 0; row < 3; ++row)
        QCOMPARE(standingOf(rows, row), QString());

    // The history arrives (another screen loaded it): only the lines change,
    // and no row is made again.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy lineChanges(&rows, &QAbstractItemModel::dataChanged);
    server->enqueue(jsonReply(JsonArray{attemptJson("Parking", 55, false, 2), attemptJson("Road Signs", 92.5, true, 1),
                                        attemptJson("Road Signs", 70, false, 0)}));
    QCoro::waitFor(provider->fetchAttempts());
    QCOMPARE(resets.size(), 0);
    // One signal for the three rows together, not one for each.
    QCOMPARE(lineChanges.size(), 1);
    // The third argument names the roles that changed: with just these two, a view has no reason
    // to read the titles again.
    QCOMPARE(lineChanges.first().at(2).value<QList<int>>(), (QList<int>{ExamListModel::StandingRole, ExamListModel::SpokenStandingRole}));
    // The better of 92.5 and 70, and passed because one of the two attempts is.
    QCOMPARE(standingOf(rows, 0), QStringLiteral("Best 92.5% · 2 attempts · Passed"));
    QCOMPARE(standingOf(rows, 0, ExamListModel::SpokenStandingRole), QStringLiteral("Best 92.5%, 2 attempts, Passed"));
    QCOMPARE(standingOf(rows, 1), QString());
    QCOMPARE(standingOf(rows, 2), QStringLiteral("Best 55.0% · 1 attempt · Not passed yet"));

    // The next visit to the list fetches the exams, and only them; the lines
    // come from the history held, at once.
    server->clearRequests();
    // The requests were cleared just before, so the count further down covers this visit alone.
    server->enqueue(jsonReply(examList({"Road Signs", "Right of Way", "Parking"})));
    list = showRoute<ExamListScreenState>(QStringLiteral("/exams"));
    // Read before initState(): the line is there for the first frame, with no load begun.
    QCOMPARE(standingOf(*list->exams(), 0), QStringLiteral("Best 92.5% · 2 attempts · Passed"));
    list->initState();
    QTRY_VERIFY(!provider->isLoading());
    // Leaves time for a second request to arrive, if one were wrongly sent; without the wait the
    // count of 1 could be read too early.
    QTest::qWait(50);
    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(server->requests().first().path, QStringLiteral("/api/exams/"));
    QCOMPARE(standingOf(*list->exams(), 2), QStringLiteral("Best 55.0% · 1 attempt · Not passed yet"));

    // A second exam of the same title: its rows say so instead of mixing.
    server->enqueue(jsonReply(examList({"Road Signs", "Parking", "Road Signs"})));
    list->retry();
    QTRY_VERIFY(!provider->isLoading());
    // Rows 0 and 2 are now the two exams named "Road Signs". "Parking", moved to row 1, keeps its
    // own line.
    QCOMPARE(standingOf(*list->exams(), 0), QStringLiteral("2 exams share this title"));
    QCOMPARE(standingOf(*list->exams(), 2), QStringLiteral("2 exams share this title"));
    QCOMPARE(standingOf(*list->exams(), 1), QStringLiteral("Best 55.0% · 1 attempt · Not passed yet"));
}

void AttemptProgressTest::examRowsTakeTheStoredHistoryInANewRun()
{
    ApiService &api = m_run->app->context->api();
    ExamProvider *provider = m_run->app->context->registry().lookup<ExamProvider>();
    // An earlier run kept this learner's history, and another learner's.
    api.setLearner(QStringLiteral("+263771234567"));
    // Opened on the provider's own database and with the same base address, so the screen finds
    // what is written here as if an earlier run had left it.
    StoredCopies copies(provider->localDatabase(), api.baseUrl());
    const JsonArray mine{attemptJson("Road Signs", 92.5, true, 1), attemptJson("Road Signs", 70, false, 0)};
    // learnerKey() is the key of the learner set above, so that has to be done first. The save is
    // checked, because a copy that was never written would look the same as a screen that does not
    // read it.
    QVERIFY(QCoro::waitFor(copies.save(StoredCopies::Kind::Attempts, api.learnerKey(), mine, QDateTime::currentDateTime())));
    // Stored beside the first, under another learner's key. Its "Parking" attempt is what row 2
    // must not show.
    QVERIFY(QCoro::waitFor(copies.save(StoredCopies::Kind::Attempts, api.learnerKeyOf(QStringLiteral("+263779876543")),
                                       JsonArray{attemptJson("Parking", 55, false, 2)}, QDateTime::currentDateTime())));

    server->enqueue(jsonReply(examList({"Road Signs", "Right of Way", "Parking"})));
    auto list = showRoute<ExamListScreenState>(QStringLiteral("/exams"));
    list->initState();
    // Polled, since nothing in this test waits for the stored copy to be read.
    QTRY_COMPARE(standingOf(*list->exams(), 0), QStringLiteral("Best 92.5% · 2 attempts · Passed"));
    QTRY_VERIFY(!provider->isLoading());
    QCOMPARE(standingOf(*list->exams(), 2), QString()); // not this learner's
    // The exams only: the lines cost no request.
    QTest::qWait(50);
    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(server->requests().first().path, QStringLiteral("/api/exams/"));
    // The history is not taken as loaded: My Attempts still starts empty.
    QCOMPARE(provider->attemptCount(), 0);

    // Once this run loads the history, the lines follow it.
    server->enqueue(jsonReply(JsonArray{attemptJson("Parking", 60, true, 5)}));
    QCoro::waitFor(provider->fetchAttempts());
    // The loaded history takes the place of the stored one and is not merged with it: it holds no
    // "Road Signs" attempt, so that line goes.
    QCOMPARE(standingOf(*list->exams(), 0), QString());
    QCOMPARE(standingOf(*list->exams(), 2), QStringLiteral("Best 60.0% · 1 attempt · Passed"));
}

// No window or display is needed: the states and models run on a QCoreApplication.
QTEST_GUILESS_MAIN(AttemptProgressTest)
#include "test_attempt_progress.moc"
