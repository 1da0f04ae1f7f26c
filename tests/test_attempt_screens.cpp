// The attempts list and attempt detail screens' states, driven without their
// views against the fake backend; and the list's date line, with "now" given.
#include "providers/exam_provider.h"
#include "screens/exams/exam_attempt_detail_screen.h"
#include "screens/exams/exam_attempts_screen.h"
#include "services/request_failure.h"
#include "support/provider_fixture.h"

#include <QSignalSpy>
#include <QtTest>

#include <ctime>

using namespace qorvan;
using namespace qorvan::test;

namespace {

using Fixture = ProviderFixture<ExamProvider>;
using Body = ExamAttemptsScreenState::Body;

// Tests below make bad records by replacing exact pieces of this text, such as "score":8 or
// "is_correct":false. If a piece is reworded here, the replacement finds nothing and the record
// stays good.
const QByteArray kRoadSigns =
    R"({"id":31,"exam_title":"Road Signs","score":8,"total_questions":10,"percentage":80.0,"passed":true,)"
    R"("attempt_date":"2025-03-05T14:05:00Z","duration_taken_seconds":125,"student_answers":[)"
    R"({"question_text":"What does a red octagon mean?","selected_answer_text":"Stop","correct_answer_text":"Stop","is_correct":true},)"
    R"({"question_text":"Who goes first?","selected_answer_text":"Me","correct_answer_text":"The car on the right","is_correct":false}]})";
// Leaves out the duration and the answers and has an empty title, so it serves for the fallback
// texts; its 66.666 shows the rounding to one decimal. The date is one of the pieces replaced
// further down.
const QByteArray kUntitled =
    R"({"id":32,"exam_title":"","score":2,"total_questions":3,"percentage":66.666,"passed":false,"attempt_date":"2025-02-10T08:00:00Z"})";
// Within one file, globals are initialized in the order they are written, so this has to stay
// below the two records it joins. The newer record comes first.
const QByteArray kBoth = "[" + kRoadSigns + "," + kUntitled + "]";

// Uses the model's own parser, so a date without a zone is read here as it would be in a record. A
// mistyped date in a table stops the run at once, and cannot pass for the "invalid date" case.
QDateTime at(const char *iso)
{
    const std::optional<QDateTime> date = AttemptModel::parseDate(QString::fromLatin1(iso));
    if (!date)
        qFatal("not a date: %s", iso);
    return *date;
}

// Works on its own copy of the reply. The delay keeps a load open long enough for a test to look
// at the screen while it runs.
ScriptedReply delayed(ScriptedReply reply, int ms)
{
    reply.delayMs = ms;
    return reply;
}

// Shows "/attempts" the way the window does: the router announces the page,
// then the screen's state object is made for it.
std::unique_ptr<ExamAttemptsScreenState> showAttempts(TestApp &app)
{
    // The route comes first: a state whose page is not the one shown refuses to load, as
    // loadNotStartedOnceGone() checks.
    app->router().go(QStringLiteral("/attempts"));
    return std::make_unique<ExamAttemptsScreenState>();
}

QStringList column(const AttemptListModel &model, int role)
{
    // One value for each card, from top to bottom, so a whole column can be compared in one step.
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.data(model.index(row), role).toString();
    return values;
}

// Loads the history through a screen and waits for the load to end.
void loadThrough(ExamAttemptsScreenState &screen, ExamProvider *provider)
{
    // The provider is loading by the time initState() returns, so the wait below cannot end before
    // the load has begun.
    screen.initState();
    QTRY_VERIFY(!provider->isLoading());
}

// Wraps an exception object without throwing it. The helper of the same name in the test support
// takes a task and runs it; the type of the argument picks between the two.
template<typename E>
std::exception_ptr failureOf(E error)
{
    return std::make_exception_ptr(std::move(error));
}

// Carries nothing but the status, so the kind of failure it gives can come from the status alone.
HttpResponse withStatus(int status)
{
    HttpResponse response;
    response.statusCode = status;
    return response;
}

} // namespace

// Qt Test needs both types known to the meta-type system before they can be table columns. The
// macro has to stand outside any namespace and above the first use.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(ExamProvider::AttemptsFailure)

class AttemptScreensTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void historyAgainKeepsTheCards_data();
    void historyAgainKeepsTheCards();

    void relativeDate_data();
    void relativeDate();

    void bodyFollowsTheProvider();
    void cardTexts_data();
    void cardTexts();
    void badHistoryLeavesNoHalfList_data();
    void badHistoryLeavesNoHalfList();
    void failureKinds_data();
    void failureKinds();
    void failureSaysWhatHappened_data();
    void failureSaysWhatHappened();
    void loadOutlivesTheScreen();
    void loadNotStartedOnceGone();
    void backAlwaysGoesHome_data();
    void backAlwaysGoesHome();
    void cardOpensTheDetailWithItsRecord();
    void detailTexts_data();
    void detailTexts();

private:
    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
};

namespace {
// `question` is found only inside the answers, so it changes the record without changing a text on
// its card. In these records a pass starts at 75, and daysAgo counts back from March 20, 2025: 1
// gives March 19.
AttemptModel cardRecord(const char *title, double percentage, int daysAgo, const char *question = "Stop?")
{
    return AttemptModel::fromJson(JsonObject{
        {"exam_title", title},
        {"score", 8},
        {"total_questions", 10},
        {"percentage", percentage},
        {"passed", percentage >= 75},
        {"attempt_date", QDateTime(QDate(2025, 3, 20).addDays(-daysAgo), QTime(9, 30), Qt::UTC).toString(Qt::ISODate).toStdString()},
        {"student_answers", JsonArray{JsonObject{{"question_text", question}, {"correct_answer_text", "Yes"}}}}});
}
} // namespace

void AttemptScreensTest::historyAgainKeepsTheCards_data()
{
    QTest::addColumn<QList<AttemptModel>>("next");
    // A reset makes a view build its cards anew and lose its place. The table says when that is
    // allowed and when new rows are inserted above the cards that stay.
    QTest::addColumn<int>("resets");
    QTest::addColumn<int>("inserted");
    // Has to match the two cards that historyAgainKeepsTheCards() puts in the model first; the
    // rows below are changes from that list.
    const QList<AttemptModel> shown{cardRecord("Road Signs", 80, 1), cardRecord("Parking", 50, 2)};
    // Another answer inside a record is no other card; the detail gets the new record.
    QTest::newRow("the same again") << QList<AttemptModel>{cardRecord("Road Signs", 80, 1, "Go?"), cardRecord("Parking", 50, 2)} << 0 << 0;
    // The old list is found whole at the end of the new one, so the two new cards go in above it
    // and the old ones stay.
    QTest::newRow("two new before it") << QList<AttemptModel>{cardRecord("Mock", 90, 0), cardRecord("Mock", 70, 0), shown[0], shown[1]}
                                       << 0 << 2;
    // One changed text on a card is enough for a reset, even when the number of cards is the same.
    QTest::newRow("a score changed") << QList<AttemptModel>{cardRecord("Road Signs", 81, 1), shown[1]} << 1 << 0;
    QTest::newRow("a date changed") << QList<AttemptModel>{shown[0], cardRecord("Parking", 50, 3)} << 1 << 0;
    // The only difference is a space after the title; titles are compared exactly.
    QTest::newRow("a title changed") << QList<AttemptModel>{shown[0], cardRecord("Parking ", 50, 2)} << 1 << 0;
    QTest::newRow("the oldest gone") << QList<AttemptModel>{shown[0]} << 1 << 0;
    // Rows are not removed one by one: once the old list is no longer whole at the end of the new
    // one, the model resets, although one card is in both.
    QTest::newRow("one new, the oldest gone") << QList<AttemptModel>{cardRecord("Mock", 90, 0), shown[0]} << 1 << 0;
    QTest::newRow("none") << QList<AttemptModel>{} << 1 << 0;
}

void AttemptScreensTest::historyAgainKeepsTheCards()
{
    QFETCH(QList<AttemptModel>, next);
    QFETCH(int, resets);
    QFETCH(int, inserted);
    AttemptListModel model;
    // Done before the spies are set, so this first reset is not counted.
    model.reset({cardRecord("Road Signs", 80, 1), cardRecord("Parking", 50, 2)});
    QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
    QSignalSpy insertSpy(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changeSpy(&model, &QAbstractItemModel::dataChanged);
    model.reset(next);
    QCOMPARE(resetSpy.size(), resets);
    // All new rows are announced together, in one signal.
    QCOMPARE(insertSpy.size(), inserted > 0 ? 1 : 0);
    if (inserted > 0) {
        // The arguments are the parent, the first and the last row. Two new cards give 0 and 1.
        QCOMPARE(insertSpy.first().at(1).toInt(), 0);
        QCOMPARE(insertSpy.first().at(2).toInt(), inserted - 1);
    }
    if (resets == 0) {
        // Every card read again.
        QCOMPARE(changeSpy.size(), 1);
        // The range covers the whole list, inserted rows included: rows 0 to 3 when two are added
        // to two. A kept card can hold a changed record, as in "the same again", so it is not
        // enough to announce the new ones.
        QCOMPARE(changeSpy.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(changeSpy.first().at(1).toModelIndex().row(), int(next.size()) - 1);
    }
    // Whatever the way, the rows are the new history's, records and texts.
    QCOMPARE(model.attempts(), next);
    QCOMPARE(model.rowCount(), int(next.size()));
    for (int row = 0; row < next.size(); ++row) {
        // Each text is read back through the model, so rows left over from the old history or
        // shifted by an insertion would show here.
        QCOMPARE(model.data(model.index(row), AttemptListModel::TitleRole).toString(), next[row].examTitle());
        QCOMPARE(model.data(model.index(row), AttemptListModel::ScoreLineRole).toString(), AttemptListModel::scoreLine(next[row]));
    }
}

void AttemptScreensTest::initTestCase()
{
    // Made before any test builds an application, and held until the test object goes.
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
    // Five and a half hours east of UTC all year: a time written in UTC, or a
    // date taken from the UTC calendar, shows.
    qputenv("TZ", "IST-5:30");
    // The C library takes up TZ only on this call. The zone is left in place, as the expected
    // times of all the tables below count on it.
    tzset();
    // 5.5 hours of 3600 seconds. Checked here, because a zone that was not taken up would show
    // further down only as a crowd of wrong times.
    QCOMPARE(QDateTime(QDate(2025, 3, 5), QTime(14, 5), Qt::LocalTime).offsetFromUtc(), 19800);
    // A default locale with other digits and month names: what the screens
    // write must not depend on it.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    // Proves that the default locale really writes other digits. If its data were missing, "09:05"
    // would come out either way and the setting would test nothing.
    QVERIFY(QLocale().toString(QTime(9, 5), QStringLiteral("HH:mm")) != QStringLiteral("09:05"));
}

// --- The date line --------------------------------------------------------------

void AttemptScreensTest::relativeDate_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("line");

    const QDateTime now = at("2025-03-05T12:00:00Z"); // 17:30 local
    // A positive number of seconds lies in the past, a negative one ahead. The line is read as
    // UTF-8 because of its bullet.
    auto row = [&now](const char *name, qint64 secondsAgo, const char *line) {
        QTest::newRow(name) << now << now.addSecs(-secondsAgo) << QString::fromUtf8(line);
    };
    const qint64 h = 3600;
    const qint64 d = 24 * h;
    // 12:00 UTC less three hours is 09:00 UTC, shown as 14:30 local time.
    row("3 hours ago", 3 * h, "Today • 14:30");
    row("just now", 0, "Today • 17:30");
    // 17:31 of the day before by the local calendar, yet "Today": less than 24 hours have gone by.
    row("23h59m ago", d - 60, "Today • 17:31");
    // The limit belongs to the later form: exactly 24 hours is already "Yesterday", and exactly 48
    // hours is "2d".
    row("exactly a day ago", d, "Yesterday • 17:30");
    row("30 hours ago", 30 * h, "Yesterday • 11:30");
    row("47h59m ago", 2 * d - 60, "Yesterday • 17:31");
    row("exactly 2 days ago", 2 * d, "2d");
    row("2 days 11 hours ago", 2 * d + 11 * h, "2d");
    // 60 hours are 2.5 days. The number is rounded, not cut off, so 2.5 gives 3, while the 2 days
    // 11 hours above stay "2d".
    row("2 days 12 hours ago: half rounds up", 2 * d + 12 * h, "3d");
    row("3 days ago", 3 * d, "3d");
    row("6 days 11h59m ago", 6 * d + 12 * h - 60, "6d");
    // 6.5 days round up to 7, so "7d" appears while fewer than seven days have gone by. One minute
    // less gives "6d".
    row("6 days 12 hours ago", 6 * d + 12 * h, "7d");
    row("6 days 13 hours ago", 6 * d + 13 * h, "7d");
    // The change to a calendar date goes by the elapsed time before rounding: it starts at seven
    // full days, where "7d" ends.
    row("exactly 7 days ago", 7 * d, "Feb 26, 2025");
    row("10 days ago", 10 * d, "Feb 23, 2025");
    // Comes out at 00:00 UTC, or 05:30 local time, on January 5, 2023; the day is written without
    // a leading zero.
    row("years ago, one-digit day", 790 * d + 12 * h, "Jan 5, 2023");
    // A date ahead, as from a server whose clock runs fast, is treated by its distance: less than
    // a day reads "Today" with its time, a full day or more reads "now".
    row("5 hours ahead", -5 * h, "Today • 22:30");
    row("23h59m ahead", -(d - 60), "Today • 17:29");
    row("exactly a day ahead", -d, "now");
    row("2 days ahead", -2 * d, "now");

    // Elapsed time decides, not the calendar: 23:00 seen at 08:00 next morning.
    QTest::newRow("late evening, seen next morning") << at("2025-03-06T08:00:00+05:30") << at("2025-03-05T23:00:00+05:30")
                                                     << QStringLiteral("Today • 23:00");
    // The calendar form in local time: 20:00 UTC is already the next day here.
    QTest::newRow("local calendar day") << now << at("2025-02-23T20:00:00Z") << QStringLiteral("Feb 24, 2025");
    // 10:00 at two hours east is 08:00 UTC, shown as 13:30 local time: the offset in the text is
    // used, not dropped.
    QTest::newRow("another offset") << now << at("2025-03-05T10:00:00+02:00") << QStringLiteral("Today • 13:30");
    // Without an offset the time is taken as local already and comes out unchanged.
    QTest::newRow("no zone: local") << now << at("2025-03-05T09:15:00") << QStringLiteral("Today • 09:15");
    // A missing date gives a dash, not an empty line or a wrong distance.
    QTest::newRow("invalid date") << now << QDateTime() << QStringLiteral("-");
}

void AttemptScreensTest::relativeDate()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, date);
    QFETCH(QString, line);
    // "Now" is passed in, so the limits can be hit to the minute; the cards use the form without
    // it, which takes the clock.
    QCOMPARE(ExamAttemptsScreenState::_formatRelativeDate(date, now), line);
}

// --- The list ---------------------------------------------------------------------

void AttemptScreensTest::bodyFollowsTheProvider()
{
    // Brings its own application, server and provider, so no history is held from another test.
    Fixture f;
    // First visit: nothing loaded yet, so the first frame shows the empty text.
    auto screen = showAttempts(*f.app);
    // Set before initState(), so the change to loading is counted as well as the one to the list.
    QSignalSpy body(screen.get(), &ExamAttemptsScreenState::bodyChanged);
    QCOMPARE(screen->body(), Body::Empty);
    QCOMPARE(screen->attempts()->rowCount(), 0);
    QVERIFY(f.server.requests().isEmpty()); // nothing before the first frame

    // The 300 ms let the test see the loading state before the answer arrives.
    f.server.enqueue(delayed(ScriptedReply::json(200, kBoth), 300));
    screen->initState();
    QCOMPARE(screen->body(), Body::Loading); // announced at once
    // Exactly one signal for the start and, further down, one for the end: the view is not asked
    // to build the same body twice.
    QCOMPARE(body.size(), 1);
    QTRY_COMPARE(screen->body(), Body::List);
    QCOMPARE(body.size(), 2);
    QCOMPARE(column(*screen->attempts(), AttemptListModel::TitleRole), (QStringList{"Road Signs", "Untitled Exam"}));
    QCOMPARE(f.server.lastRequest().path, QStringLiteral("/api/my-exam-attempts/"));

    // Next visit: the first frame shows the last visit's cards; while the load
    // runs only the spinner, though the cards are still held.
    screen = showAttempts(*f.app);
    // Read before initState(), so these cards come from the provider, which outlives the first
    // screen state.
    QCOMPARE(screen->body(), Body::List);
    QCOMPARE(screen->attempts()->rowCount(), 2);
    f.server.enqueue(delayed(ScriptedReply::json(200, "[]"), 300));
    screen->initState();
    QCOMPARE(screen->body(), Body::Loading);
    QCOMPARE(f.provider->attemptCount(), 2);
    // The old rows are kept until the answer is in; `body` is what hides them behind the spinner.
    QCOMPARE(screen->attempts()->rowCount(), 2);
    QTRY_COMPARE(screen->body(), Body::Empty);
    QCOMPARE(screen->attempts()->rowCount(), 0);
    // One request for each visit: the cards already held do not save the load, and making the
    // state alone sends nothing.
    QCOMPARE(f.server.requests().size(), 2);
}

void AttemptScreensTest::cardTexts_data()
{
    QTest::addColumn<QByteArray>("attempt");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("scoreLine");

    // The percentage is printed with one decimal even when it is whole: 80.0%.
    QTest::newRow("full record") << kRoadSigns << "Road Signs" << true << "Score: 8/10 • 80.0%";
    QTest::newRow("empty title, 66.666") << kUntitled << "Untitled Exam" << false << "Score: 2/3 • 66.7%";
    // Only the date is given. The title, the counts, the percentage and the pass all fall back to
    // defaults, and a date without a time is accepted.
    QTest::newRow("title absent, defaults") << QByteArray(R"({"attempt_date":"2025-03-05"})") << "Untitled Exam" << false
                                            << "Score: 0/0 • 0.0%";
    QTest::newRow("title null") << QByteArray(R"({"exam_title":null,"attempt_date":"2025-03-05"})") << "Untitled Exam" << false
                                << "Score: 0/0 • 0.0%";
    // Only an empty or missing title is replaced; a single space counts as a title and is shown as
    // it is.
    QTest::newRow("blank title kept") << QByteArray(R"({"exam_title":" ","attempt_date":"2025-03-05"})") << " " << false
                                      << "Score: 0/0 • 0.0%";
    // The percentage may come as text: "85.50" is read as a number and printed as 85.5%. The score
    // has no such freedom, as badHistoryLeavesNoHalfList() shows.
    QTest::newRow("percentage as text") << QByteArray(R"({"exam_title":"Parking","score":17,"total_questions":20,"percentage":"85.50","passed":true,"attempt_date":"2025-03-05"})")
                                        << "Parking" << true << "Score: 17/20 • 85.5%";
    // Rounding can reach 100 without a full percentage: 99.96 is printed as 100.0%.
    QTest::newRow("100 and more digits") << QByteArray(R"({"exam_title":"Signs","score":25,"total_questions":25,"percentage":99.96,"passed":true,"attempt_date":"2025-03-05"})")
                                         << "Signs" << true << "Score: 25/25 • 100.0%";
}

void AttemptScreensTest::cardTexts()
{
    QFETCH(QByteArray, attempt);
    QFETCH(QString, title);
    QFETCH(bool, passed);
    QFETCH(QString, scoreLine);
    Fixture f;
    auto screen = showAttempts(*f.app);
    // The record is sent in a list of one, so its texts pass through the whole way from the reply
    // to the card.
    f.server.enqueue(ScriptedReply::json(200, "[" + attempt + "]"));
    loadThrough(*screen, f.provider);

    const AttemptListModel &model = *screen->attempts();
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex card = model.index(0);
    QCOMPARE(model.data(card, AttemptListModel::TitleRole).toString(), title);
    QCOMPARE(model.data(card, AttemptListModel::PassedRole).toBool(), passed);
    QCOMPARE(model.data(card, AttemptListModel::ScoreLineRole).toString(), scoreLine);
    // The date line is that of the record's date, now.
    const QString dateLine = screen->_formatRelativeDate(f.provider->attempts().first().attemptDate());
    QCOMPARE(model.data(card, AttemptListModel::DateLineRole).toString(), dateLine);
    // A record from 2025 is long past seven days, so its line is a calendar date and cannot change
    // between the two readings of the clock.
    QVERIFY(dateLine.endsWith(QLatin1String(", 2025")));
    // Said as one sentence, without the bullet.
    const QString spoken = model.data(card, AttemptListModel::SpokenTextRole).toString();
    // mid(7) drops "Score: ". "Score: 8/10 • 80.0%" becomes "8 of 10, 80.0%", and the sentence
    // starts "Road Signs, passed. Score 8 of 10, 80.0%."
    QCOMPARE(spoken, QStringLiteral("%1, %2. Score %3. %4.")
                         .arg(title, passed ? QStringLiteral("passed") : QStringLiteral("not passed"),
                              scoreLine.mid(7).replace(QStringLiteral("/"), QStringLiteral(" of ")).replace(QStringLiteral(" • "), QStringLiteral(", ")),
                              dateLine));
    // The view asks for the line by this name, so renaming the role would leave the card without
    // it.
    QCOMPARE(model.roleNames().value(AttemptListModel::ScoreLineRole), QByteArray("scoreLine"));
}

void AttemptScreensTest::badHistoryLeavesNoHalfList_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    // Put first in several of the lists, ahead of the faulty part: a reader that added attempts as
    // it went would leave this one on the screen.
    const QByteArray good = kRoadSigns;
    // The score is the text "2" where a whole number is wanted. One wrong member spoils the entire
    // history, not just its own attempt.
    QTest::newRow("member of the wrong kind, second attempt")
        << 200 << QByteArray("application/json") << QByteArray("[" + good + "," + QByteArray(kUntitled).replace(R"("score":2)", R"("score":"2")") + "]");
    // 0 is not taken for false, even deep inside an answer that the card does not show.
    QTest::newRow("answer of the wrong kind")
        << 200 << QByteArray("application/json") << QByteArray("[" + QByteArray(good).replace(R"("is_correct":false)", R"("is_correct":0)") + "]");
    // The date is well formed for a person but is no ISO date, and it is in the last record, after
    // a good one.
    QTest::newRow("bad date, last attempt")
        << 200 << QByteArray("application/json") << QByteArray("[" + good + "," + QByteArray(kUntitled).replace("2025-02-10", "10/02/2025") + "]");
    // The results are an object keyed by "0", not a list; its members are not picked out as
    // attempts.
    QTest::newRow("results not a list") << 200 << QByteArray("application/json") << QByteArray(R"({"results":{"0":)" + good + "}}");
    QTest::newRow("not JSON") << 200 << QByteArray("text/html") << QByteArray("<html>Bad Gateway</html>");
    QTest::newRow("truncated JSON") << 200 << QByteArray("application/json") << QByteArray("[" + good + ",{\"exam_title\":");
    QTest::newRow("server error") << 500 << QByteArray("application/json") << QByteArray(R"({"detail":"boom"})");
}

void AttemptScreensTest::badHistoryLeavesNoHalfList()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    Fixture f;
    // A good history first, so that a half-replaced list would show.
    auto screen = showAttempts(*f.app);
    f.server.enqueue(ScriptedReply::json(200, kBoth));
    loadThrough(*screen, f.provider);
    QCOMPARE(screen->attempts()->rowCount(), 2);

    screen = showAttempts(*f.app);
    f.server.enqueue(ScriptedReply::text(status, body, contentType));
    // Starts after the good load, so the lines it holds belong to the failing one.
    LogCapture log;
    loadThrough(*screen, f.provider);

    // Not "No attempts yet.": the failure view with "Retry".
    QCOMPARE(screen->body(), Body::Failed);
    // The two cards of the good history are gone as well: after a failure neither the list nor the
    // provider keeps old rows.
    QCOMPARE(screen->attempts()->rowCount(), 0);
    QCOMPARE(f.provider->attemptCount(), 0);
    // Checked before last(), which must not be called on an empty list.
    QVERIFY(!log.lines.isEmpty());
    QVERIFY2(log.lines.last().startsWith(QStringLiteral("❌ Fetch attempts error: ")), qPrintable(log.lines.join(QLatin1Char('\n'))));

    // "Retry" loads it again.
    f.server.enqueue(ScriptedReply::json(200, kBoth));
    screen->retry();
    // Loading is shown as soon as retry() returns, in place of the failure view.
    QCOMPARE(screen->body(), Body::Loading);
    QTRY_COMPARE(screen->body(), Body::List);
    QCOMPARE(screen->attempts()->rowCount(), 2);
}

void AttemptScreensTest::failureKinds_data()
{
    using Failure = ExamProvider::AttemptsFailure;
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<Failure>("kind");
    // A null pointer stands for a load that did not fail.
    QTest::newRow("none") << std::exception_ptr() << Failure::None;
    QTest::newRow("connection error") << failureOf(RequestFailure::connectionError(QStringLiteral("Connection refused"), QString()))
                                      << Failure::Unreachable;
    QTest::newRow("connect time-out") << failureOf(RequestFailure::connectionTimeout(Milliseconds(40000))) << Failure::Unreachable;
    QTest::newRow("receive time-out") << failureOf(RequestFailure::receiveTimeout(Milliseconds(40000))) << Failure::Unreachable;
    QTest::newRow("certificate refused") << failureOf(RequestFailure::badCertificate(QStringLiteral("self-signed"))) << Failure::Unreachable;
    // A cancelled request counts as unreachable, like a refused certificate: no usable answer
    // came, so the learner is told to check the connection.
    QTest::newRow("cancelled") << failureOf(RequestFailure::cancelled()) << Failure::Unreachable;
    // Also a RequestFailure, but the server was reached, so the advice to check the connection
    // would be wrong.
    QTest::newRow("redirect loop") << failureOf(RequestFailure::unknown(QStringLiteral("RedirectException: more than 5 redirects")))
                                   << Failure::Unreadable;
    // The JSON errors are separate exception types, so the sorting has to look beyond
    // RequestFailure; a body that is no JSON and a member of the wrong kind come out the same.
    QTest::newRow("not JSON") << failureOf(JsonFormatError(QStringLiteral("FormatException: the text is not JSON"))) << Failure::Unreadable;
    QTest::newRow("wrong member") << failureOf(JsonTypeError(QStringLiteral("Type error: \"score\" is a real"))) << Failure::Unreadable;
    // Only 401 and 403 ask the learner to sign in again.
    QTest::newRow("401") << failureOf(RequestFailure::badResponse(withStatus(401))) << Failure::SessionEnded;
    QTest::newRow("403") << failureOf(RequestFailure::badResponse(withStatus(403))) << Failure::SessionEnded;
    QTest::newRow("500") << failureOf(RequestFailure::badResponse(withStatus(500))) << Failure::ServerProblem;
    QTest::newRow("502") << failureOf(RequestFailure::badResponse(withStatus(502))) << Failure::ServerProblem;
    // Statuses of the 400 range other than those two count as the server's problem, 429 included.
    QTest::newRow("404") << failureOf(RequestFailure::badResponse(withStatus(404))) << Failure::ServerProblem;
    QTest::newRow("429") << failureOf(RequestFailure::badResponse(withStatus(429))) << Failure::ServerProblem;
}

void AttemptScreensTest::failureKinds()
{
    QFETCH(std::exception_ptr, failure);
    QTEST(ExamProvider::attemptsFailureOf(failure), "kind");
}

void AttemptScreensTest::failureSaysWhatHappened_data()
{
    QTest::addColumn<int>("status"); // 0: the connection is cut before any answer
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon");

    // Written out in full and not taken from the screen's code, so a change of wording there has
    // to be made here as well.
    const QString unreachable = QStringLiteral("Check your connection and try again.");
    const QString unreadable = QStringLiteral("The school's server sent an answer this app cannot read.");
    const QString server = QStringLiteral("The school's server has a problem. Try again in a few minutes.");
    const QString session = QStringLiteral("Your session has ended. Sign out and sign in again.");
    const QByteArray json("application/json");
    QTest::newRow("cut before any answer") << 0 << json << QByteArray() << unreachable << "cloud_off";
    // The status says success, but the page of a public network is no history; the body decides
    // here.
    QTest::newRow("not JSON") << 200 << QByteArray("text/html") << QByteArray("<html>Welcome to the hotel Wi-Fi</html>") << unreadable
                              << "report_problem";
    // The first 40 characters end inside the record, as when a connection breaks off during the
    // answer.
    QTest::newRow("truncated JSON") << 200 << json << QByteArray("[" + kRoadSigns.left(40)) << unreadable << "report_problem";
    // 8.0 is equal to 8 but is a real number in JSON, and the score has to be an integer.
    QTest::newRow("member of the wrong kind") << 200 << json << QByteArray("[" + QByteArray(kRoadSigns).replace(R"("score":8)", R"("score":8.0)") + "]")
                                              << unreadable << "report_problem";
    QTest::newRow("500") << 500 << json << QByteArray(R"({"detail":"boom"})") << server << "dns";
    // A page and not JSON, yet not "cannot read": with an error status the status comes before the
    // body.
    QTest::newRow("503 as a page") << 503 << QByteArray("text/html") << QByteArray("<h1>Service Unavailable</h1>") << server << "dns";
    QTest::newRow("404") << 404 << json << QByteArray(R"({"detail":"Not found."})") << server << "dns";
    QTest::newRow("401") << 401 << json << QByteArray(R"({"detail":"Invalid token."})") << session << "lock";
    QTest::newRow("403") << 403 << json << QByteArray(R"({"detail":"You do not have permission."})") << session << "lock";
}

void AttemptScreensTest::failureSaysWhatHappened()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    Fixture f;
    auto screen = showAttempts(*f.app);
    QSignalSpy bodyChanges(screen.get(), &ExamAttemptsScreenState::bodyChanged);
    ScriptedReply reply = ScriptedReply::text(status, body, contentType);
    // The status of 0 is never sent; it only marks the row whose connection is closed without an
    // answer.
    if (status == 0)
        reply.behaviour = ScriptedReply::Behaviour::CloseAtOnce;
    // Every time (the network layer sends a GET once more after a cut).
    f.server.setHandler([reply](const RecordedRequest &) { return reply; });
    // Before the first load the list is empty but nothing went wrong, so there must be no failure
    // text.
    QCOMPARE(screen->failureText(), QString()); // nothing failed yet
    loadThrough(*screen, f.provider);

    QCOMPARE(screen->body(), Body::Failed);
    QTEST(screen->failureText(), "text");
    QTEST(screen->failureIcon(), "icon");
    // The view learns of it with the body.
    QVERIFY(!bodyChanges.isEmpty());

    // "Retry" asks again: while it loads, and once loaded, no failure line is left.
    const qsizetype asked = f.server.requests().size();
    // The handler with the failing answer stays set; this queued reply has to be used ahead of it
    // for the retry to succeed.
    f.server.enqueue(ScriptedReply::json(200, kBoth));
    screen->retry();
    QCOMPARE(screen->body(), Body::Loading);
    // Cleared when the retry starts, not when it ends, so the old text does not stand beside the
    // spinner.
    QCOMPARE(screen->failureText(), QString());
    QTRY_COMPARE(screen->body(), Body::List);
    QCOMPARE(screen->failureText(), QString());
    QCOMPARE(screen->failureIcon(), QString());
    // Counted from `asked`, because the requests made before differ from row to row: a cut
    // connection is tried twice.
    QCOMPARE(f.server.requests().size(), asked + 1);
}

void AttemptScreensTest::loadOutlivesTheScreen()
{
    Fixture f;
    auto screen = showAttempts(*f.app);
    // The delay has to be longer than it takes to leave the screen, so the answer arrives when its
    // state is already gone.
    f.server.enqueue(delayed(ScriptedReply::json(200, kBoth), 300));
    screen->initState();
    QVERIFY(f.provider->isLoading());

    // Left before the load ends: the history still lands in the provider, and
    // the next visit's first frame shows it.
    f.app->context->router().go(QStringLiteral("/home"));
    // Destroyed with the request still open. The load must belong to the provider and touch
    // nothing of the screen when it goes on.
    screen.reset();
    QTRY_VERIFY(!f.provider->isLoading());
    QCOMPARE(f.provider->attemptCount(), 2);
    screen = showAttempts(*f.app);
    // No initState() was called on this second state, so the list can only come from the load the
    // first one started.
    QCOMPARE(screen->body(), Body::List);
    QCOMPARE(column(*screen->attempts(), AttemptListModel::TitleRole), (QStringList{"Road Signs", "Untitled Exam"}));
}

void AttemptScreensTest::loadNotStartedOnceGone()
{
    Fixture f;
    auto screen = showAttempts(*f.app);
    f.app->context->router().go(QStringLiteral("/home"));
    LogCapture log;
    // Asked to start after its route was replaced: the state still exists, but its page is no
    // longer the one shown.
    screen->initState();
    // The whole log is compared: the refusal is caught and logged once, not raised to the caller,
    // and no error of the provider follows it.
    QCOMPARE(log.lines, QStringList{"❌ Failed to fetch attempts: Exception: the attempts screen is no longer shown"});
    QVERIFY(!f.provider->isLoading());
    // Time for a request to reach the server, if one had been sent after all.
    QTest::qWait(50);
    QVERIFY(f.server.requests().isEmpty());
}

void AttemptScreensTest::backAlwaysGoesHome_data()
{
    QTest::addColumn<QStringList>("before"); // routes under the list, bottom first
    QTest::newRow("opened directly") << QStringList{};
    QTest::newRow("from the hub") << QStringList{"/home"};
    QTest::newRow("pushed over another screen") << QStringList{"/about"};
    // The list already lies in the stack once. Going back one step, or to the nearest known page,
    // would not end at home.
    QTest::newRow("pushed over a deep stack") << QStringList{"/login", "/about", "/attempts"};
}

void AttemptScreensTest::backAlwaysGoesHome()
{
    QFETCH(QStringList, before);
    Fixture f;
    Router &router = f.app->context->router();
    // The first route replaces the stack and the others are laid on top. The last row gives
    // /login, /about, /attempts, and then the list under test as the fourth.
    for (int i = 0; i < before.size(); ++i) {
        if (i == 0)
            router.go(before[i]);
        else
            router.pushRoute(before[i]);
    }
    if (before.isEmpty())
        router.go(QStringLiteral("/attempts"));
    else
        router.pushRoute(QStringLiteral("/attempts"));
    // Never started: the back control has to work without a load.
    ExamAttemptsScreenState screen;

    screen._handleBack();
    QCOMPARE(router.location(), QStringLiteral("/home"));
    // Home is alone on the stack, so it was reached by replacing the stack and not by pushing it
    // on top; nothing of the earlier pages is left to return to.
    QCOMPARE(router.depth(), 1);
}

void AttemptScreensTest::cardOpensTheDetailWithItsRecord()
{
    Fixture f;
    Router &router = f.app->context->router();
    auto screen = showAttempts(*f.app);
    f.server.enqueue(ScriptedReply::json(200, kBoth));
    loadThrough(*screen, f.provider);

    // Row 1 is the untitled record, so opening the first card by mistake would be noticed.
    screen->openAttempt(1);
    QCOMPARE(router.depth(), 2);
    QCOMPARE(router.location(), QString::fromLatin1(ExamAttemptsScreenState::kDetailScreen));
    // The record itself travels with the page, not its row number, which a later load could make
    // point to another attempt.
    const QVariant passed = router.stack().last().arguments.value(QStringLiteral("attempt"));
    QVERIFY(passed.canConvert<AttemptModel>());
    QCOMPARE(passed.value<AttemptModel>(), f.provider->attempts().at(1));

    // Covered now: a second tap while the detail slides in opens nothing more.
    screen->openAttempt(0);
    QCOMPARE(router.depth(), 2);

    // The detail's back control returns to the list, once.
    ExamAttemptDetailScreenState detail;
    // Does what the view does with the page's argument.
    detail.setAttempt(passed.value<AttemptModel>());
    detail.goBack();
    QCOMPARE(router.location(), QStringLiteral("/attempts"));
    QCOMPARE(router.depth(), 1);
    // A second tap on the back control, when the detail is no longer on top, must not take the
    // list away as well.
    detail.goBack();
    QCOMPARE(router.location(), QStringLiteral("/attempts"));

    // Rows outside the list open nothing.
    screen->openAttempt(2);
    // Two cards mean rows 0 and 1. The list is on top again here, so it is the row number that
    // stops these calls, not the check for a covered page.
    screen->openAttempt(-1);
    QCOMPARE(router.depth(), 1);
}

void AttemptScreensTest::detailTexts_data()
{
    QTest::addColumn<QByteArray>("attempt");
    QTest::addColumn<QString>("score");
    QTest::addColumn<QString>("percentage");
    QTest::addColumn<QString>("duration");

    // 125 seconds are 2 minutes and 5 seconds.
    QTest::newRow("full record") << kRoadSigns << "8/10" << "80.0%" << "2m 5s";
    // The record has no duration, which is shown as a dash and not as "0m 0s".
    QTest::newRow("no duration, 66.666") << kUntitled << "2/3" << "66.7%" << "-";
    // The pass is taken from the record even against a high percentage. 3725 seconds stay in
    // minutes, 62 times 60 and 5 over, with no hours split off.
    QTest::newRow("not passed with 95") << QByteArray(R"({"score":19,"total_questions":20,"percentage":95,"passed":false,"attempt_date":"2025-03-05","duration_taken_seconds":3725})")
                                        << "19/20" << "95.0%" << "62m 5s";
}

void AttemptScreensTest::detailTexts()
{
    QFETCH(QByteArray, attempt);
    QFETCH(QString, score);
    QFETCH(QString, percentage);
    QFETCH(QString, duration);
    // An address on this machine is enough, as the record is handed over directly and no server is
    // set up.
    TestApp app(QUrl(QStringLiteral("http://127.0.0.1:9/api/")));
    app->router().go(QStringLiteral("/attempts"));
    // Puts the detail on the stack above the list, as a tap on a card would, before its state is
    // made.
    app->router().push(QString::fromLatin1(ExamAttemptsScreenState::kDetailScreen));
    ExamAttemptDetailScreenState detail;
    QSignalSpy changed(&detail, &ExamAttemptDetailScreenState::attemptChanged);
    const AttemptModel record = AttemptModel::fromJson(jsonOf(attempt).as_object());
    detail.setAttempt(record);
    // One signal for the record as a whole, after which the view reads all the texts again.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(detail.attempt(), record);
    QCOMPARE(detail.scoreText(), score);
    QCOMPARE(detail.percentageText(), percentage);
    QCOMPARE(detail.durationText(), duration);
}

// Unlike QTEST_GUILESS_MAIN, this makes a GUI application object when Qt Gui is linked, so a
// platform plugin has to be available, if only the offscreen one.
QTEST_MAIN(AttemptScreensTest)
#include "test_attempt_screens.moc"
