/*
 * Builds attempt records from JSON literals and loads attempt histories from a scripted HTTP
 * server, then compares what comes out. The record tests call AttemptModel and StudentAnswer
 * directly. The loading tests queue replies or install a handler on the fixture's server, run
 * fetchAttempts to its end, and check the log lines, the attempts the provider then holds, and in
 * most cases the notifications and requests. Slots ending in _data supply the rows for the slot of
 * the same name. The TZ variable set in initTestCase is shared by the whole process, so a test
 * that changes it has to put it back before the next one runs.
 */
#include "models/attempt_model.h"
#include "providers/exam_provider.h"
#include "support/provider_fixture.h"

#include <QtTest>

#include <ctime>

using namespace qorvan;
using namespace qorvan::test;

namespace {

using Fixture = ProviderFixture<ExamProvider>;

// The full record: two answers, one right and one wrong, and a duration of 125 seconds. Several
// tests compare these exact texts and numbers, so a change here has to be carried into them.
const QByteArray kRoadSigns =
    R"({"id":31,"exam":3,"exam_title":"Road Signs","score":8,"total_questions":10,"percentage":80.0,"passed":true,)"
    R"("attempt_date":"2025-03-05T14:05:00Z","duration_taken_seconds":125,"student_answers":[)"
    R"({"question_text":"What does a red octagon mean?","selected_answer_text":"Stop","correct_answer_text":"Stop","is_correct":true},)"
    R"({"question_text":"Who goes first?","selected_answer_text":"Me","correct_answer_text":"The car on the right","is_correct":false}]})";
// The sparse record: no duration, no answers, the percentage as text, and a date with a space,
// microseconds and an offset. The body shape rows edit this literal by replacing "score":4 and
// "2025-03-06 ". If those pieces change, the replacement finds nothing and the rows send a valid
// record instead of a broken one.
const QByteArray kRightOfWay =
    R"({"id":32,"exam_title":"Right of Way","score":4,"total_questions":10,"percentage":"40.00","passed":false,)"
    R"("attempt_date":"2025-03-06 09:30:15.123456+02:00"})";
// Must stay below the two records: globals of one source file are initialised from top to bottom,
// and this one reads both.
const QByteArray kBothAttempts = "[" + kRoadSigns + "," + kRightOfWay + "]";

// An attempt with one member set (or added) over a minimal valid record.
JsonObject attemptWith(const char *key, const QByteArray &value)
{
    // The date is the one member a record cannot be built without, so this base is valid on its
    // own and a failure comes from the member a test adds or removes.
    JsonObject attempt{{"exam_title", "Parking"}, {"attempt_date", "2025-03-05T14:05:00Z"}};
    // A null key returns the base record as it is, and the value is then not parsed. Otherwise the
    // value is JSON text, so a string needs its own quotes inside it.
    if (key)
        attempt[key] = jsonOf(value);
    return attempt;
}

// Keeps the order of the list, so comparing titles also checks the order in which records and
// pages were joined.
QStringList titlesOf(const QList<AttemptModel> &attempts)
{
    QStringList titles;
    for (const AttemptModel &attempt : attempts)
        titles << attempt.examTitle();
    return titles;
}

// A line that the table gives as "<start>\n" is that start followed by a stack
// trace; every other line is compared as it is.
void compareLines(const QStringList &actual, const QStringList &expected)
{
    // The sizes are compared first because the loop indexes both lists by the expected size. A
    // failed check returns from this helper and not from the test that called it.
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (expected[i].endsWith(QLatin1Char('\n'))) {
            QVERIFY2(actual[i].startsWith(expected[i]), qPrintable(actual[i]));
            // The expected text ends with the line break, so the rest starts right at the first
            // frame. For "X\n#0 a\n#1 b\n" against "X\n" the trace is "#0 a\n#1 b\n", which has
            // the two line breaks asked for below.
            const QString trace = actual[i].mid(expected[i].size());
            QVERIFY2(trace.startsWith(QLatin1String("#0 ")) && trace.count(QLatin1Char('\n')) >= 2, qPrintable(trace));
        } else {
            QCOMPARE(actual[i], expected[i]);
        }
    }
}

// Fills the history with one attempt, then forgets the lines and notifications of that.
void seedAttempts(Fixture &f)
{
    // With one attempt already held, an empty list after a failed load shows that the old history
    // was dropped, and not merely that nothing was stored.
    f.server.enqueue(ScriptedReply::json(200, "[" + kRightOfWay + "]"));
    QCoro::waitFor(f.provider->fetchAttempts());
    QCOMPARE(f.provider->attemptCount(), 1);
    // Without this the {true, false} that tests expect from their own load would be preceded by
    // the notifications of the seeding. The seeding's log lines stay out because callers create
    // their LogCapture after this call.
    f.notifications.clear();
}

// Dates with different zones or offsets become one text for the same instant, with milliseconds,
// so expected values can be written in UTC.
QString utc(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

// A paged history served by the fake server: page n of `pages` under
// /api/my-exam-attempts/?page=n, two attempts each, "next" built by `next`.
struct PagedHistory
{
    int pages = 3;
    // Gets a page number counted from 1 and returns the link text, which goes between quotes
    // without JSON escaping. It has to be set before a page that is not the last is served, since
    // calling an empty std::function throws.
    std::function<QByteArray(int page)> next;

    ScriptedReply page(const RecordedRequest &request) const
    {
        // The first request of a load carries no query, so a missing page parameter means page 1.
        const int n = request.query.hasQueryItem(QStringLiteral("page")) ? request.query.queryItemValue(QStringLiteral("page")).toInt() : 1;
        // The last page has a null link, which ends the reading. With three pages, page 1 links to
        // 2, page 2 links to 3, and page 3 links to nothing.
        const QByteArray link = n < pages ? "\"" + next(n + 1) + "\"" : QByteArray("null");
        QByteArray results;
        for (int i = 1; i <= 2; ++i) {
            // The title is JSON text, hence the inner quotes. Page 2, attempt 1 becomes "Page 2
            // attempt 1", which lets a test see both a missing page and a wrong order.
            JsonObject attempt = attemptWith("exam_title", QByteArray("\"Page %1 attempt %2\"").replace("%1", QByteArray::number(n)).replace("%2", QByteArray::number(i)));
            results += (i > 1 ? "," : "") + json::serialize(attempt);
        }
        // The count covers the whole history and not this page: with three pages it says 6 while
        // each page holds 2 results.
        return ScriptedReply::json(200, R"({"count":)" + QByteArray::number(2 * pages) + R"(,"next":)" + link + R"(,"results":[)" + results + "]}");
    }
};

} // namespace

// QtTest runs the private slots in the order they are declared, with initTestCase before the
// others. The loading tests each build their own Fixture, so no provider or server is carried from
// one test or row to the next.
class ExamAttemptsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void attemptFields();
    void memberKinds_data();
    void memberKinds();
    void dates_data();
    void dates();
    void localTimeInTheSummerTimeGap();
    void formattedDuration_data();
    void formattedDuration();
    void recordsReadableFromQml();
    void historyTextsShared();
    void replacedHistoryOutlivesTheProvider();
    void fetchAttemptsBodyShapes_data();
    void fetchAttemptsBodyShapes();
    void pagedHistoryIsReadWhole_data();
    void pagedHistoryIsReadWhole();
    void pageLinkOffTheBackendIsNotFollowed_data();
    void pageLinkOffTheBackendIsNotFollowed();
    void pageBound();
    void laterPageFailure_data();
    void laterPageFailure();
    void loadedLineAlsoWhenTheLearnerChanged_data();
    void loadedLineAlsoWhenTheLearnerChanged();

private:
    // Held by the test object, so the folder exists before the first Fixture is built and stays
    // until the last test has ended.
    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
};

void ExamAttemptsTest::initTestCase()
{
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
    // Two hours east of UTC all year, so that a date without a zone shows
    // whether it is read as local time.
    qputenv("TZ", "CAT-2");
    // Makes the C library read TZ again after the change to the environment.
    tzset();
    // The sign in a POSIX zone is reversed: CAT-2 is two hours ahead of UTC, hence 7200 seconds.
    // If the zone did not take hold, the expected instants of dates without a zone would all be
    // wrong; a failure here makes QtTest skip the tests instead.
    QCOMPARE(QDateTime(QDate(2025, 3, 5), QTime(14, 5), Qt::LocalTime).offsetFromUtc(), 7200);
}

void ExamAttemptsTest::attemptFields()
{
    const AttemptModel full = AttemptModel::fromJson(jsonOf(kRoadSigns).as_object());
    QCOMPARE(full.examTitle(), QStringLiteral("Road Signs"));
    QCOMPARE(full.score(), 8);
    QCOMPARE(full.totalQuestions(), 10);
    QCOMPARE(full.percentage(), 80.0);
    QCOMPARE(full.passed(), true);
    QCOMPARE(utc(full.attemptDate()), QStringLiteral("2025-03-05T14:05:00.000Z"));
    QCOMPARE(full.durationTakenSeconds(), std::optional<qint64>(125));
    QCOMPARE(full.formattedDuration(), QStringLiteral("2m 5s"));
    QCOMPARE(full.studentAnswers().size(), 2);
    // The wrong answer is the one looked at because its selected and correct texts differ, so
    // swapping the two members would show.
    const StudentAnswer &wrong = full.studentAnswers()[1];
    QCOMPARE(wrong.questionText(), QStringLiteral("Who goes first?"));
    QCOMPARE(wrong.selectedAnswerText(), QStringLiteral("Me"));
    QCOMPARE(wrong.correctAnswerText(), QStringLiteral("The car on the right"));
    QCOMPARE(wrong.isCorrect(), false);

    // Without answers and duration; percentage as a string.
    const AttemptModel bare = AttemptModel::fromJson(jsonOf(kRightOfWay).as_object());
    QCOMPARE(bare.percentage(), 40.0);
    // 09:30:15.123456 at +02:00 is 07:30:15 UTC, and the microseconds are cut to .123.
    QCOMPARE(utc(bare.attemptDate()), QStringLiteral("2025-03-06T07:30:15.123Z"));
    QVERIFY(bare.studentAnswers().isEmpty());
    // An absent duration stays distinct from a duration of 0: it is nullopt and prints as "-",
    // where 0 prints as "0m 0s".
    QCOMPARE(bare.durationTakenSeconds(), std::nullopt);
    QCOMPARE(bare.formattedDuration(), QStringLiteral("-"));

    // Defaults of an almost empty record.
    const AttemptModel minimal = AttemptModel::fromJson(JsonObject{{"attempt_date", "2025-03-05"}});
    // Every member read from here on is absent from the record, so each check shows the value that
    // stands in for a missing one.
    QCOMPARE(minimal.examTitle(), QString());
    QCOMPARE(minimal.score(), 0);
    QCOMPARE(minimal.totalQuestions(), 0);
    QCOMPARE(minimal.percentage(), 0.0);
    QCOMPARE(minimal.passed(), false);

    const StudentAnswer onlyCorrect = StudentAnswer::fromJson(JsonObject{{"is_correct", true}});
    // An absent, an empty and a null text give equal answers, so nothing that compares records can
    // tell the three apart.
    QCOMPARE(onlyCorrect, StudentAnswer::fromJson(JsonObject{{"question_text", ""}, {"selected_answer_text", nullptr}, {"is_correct", true}}));
    QCOMPARE(onlyCorrect.questionText(), QString());
    QCOMPARE(onlyCorrect.selectedAnswerText(), QString());
    QCOMPARE(onlyCorrect.correctAnswerText(), QString());
    QVERIFY(onlyCorrect.isCorrect());
}

void ExamAttemptsTest::memberKinds_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value"); // JSON; empty: the member is left out
    QTest::addColumn<QString>("failure"); // empty: the record is built
    QTest::addColumn<double>("percentage");

    // A row that must build a record. Its failure text is empty, which is what memberKinds uses to
    // tell the two kinds of row apart.
    auto ok = [](const char *name, const char *key, const char *value, double percentage = 0.0) {
        QTest::newRow(name) << QByteArray(key) << QByteArray(value) << QString() << percentage;
    };
    // A row that must throw. The percentage is a filler, as no record exists to compare it with.
    auto fails = [](const char *name, const char *key, const char *value, const char *failure) {
        QTest::newRow(name) << QByteArray(key) << QByteArray(value) << QString::fromUtf8(failure) << 0.0;
    };
    // The check goes by the JSON kind and not by the value: 8.0 and 8e0 equal 8 but are written as
    // reals, so they are refused where an integer is due.
    fails("score 8.0", "score", "8.0", R"(Type error: "score" is a real, expected an integer)");
    fails("score 8e0", "score", "8e0", R"(Type error: "score" is a real, expected an integer)");
    fails("score as text", "score", R"("8")", R"(Type error: "score" is a string, expected an integer)");
    fails("total_questions boolean", "total_questions", "true", R"(Type error: "total_questions" is a boolean, expected an integer)");
    fails("passed as text", "passed", R"("true")", R"(Type error: "passed" is a string, expected a boolean)");
    fails("passed as 1", "passed", "1", R"(Type error: "passed" is an integer, expected a boolean)");
    fails("exam_title number", "exam_title", "5", R"(Type error: "exam_title" is an integer, expected a string)");
    // The id is checked for its kind like the other members, yet it may be null, as two rows below
    // show.
    fails("id as text", "id", R"("31")", R"(Type error: "id" is a string, expected an integer)");
    fails("id 31.0", "id", "31.0", R"(Type error: "id" is a real, expected an integer)");
    ok("id integer", "id", "31");
    ok("id null", "id", "null");
    fails("duration 125.0", "duration_taken_seconds", "125.0", R"(Type error: "duration_taken_seconds" is a real, expected an integer)");
    ok("duration null", "duration_taken_seconds", "null");
    // Null is accepted here as it is for the id and the duration, while an object in the same
    // place is an error.
    ok("student_answers null", "student_answers", "null");
    fails("student_answers object", "student_answers", "{}", R"(Type error: "student_answers" is an object, expected an array)");
    // The number in the message is the position counted from 0: the text "x" is the second
    // element, so it is answer 1.
    fails("student answer not an object", "student_answers", R"([{"is_correct":true},"x"])",
          "Type error: student answer 1 is a string, expected an object");
    fails("is_correct as text", "student_answers", R"([{"is_correct":"yes"}])", R"(Type error: "is_correct" is a string, expected a boolean)");
    fails("question_text number", "student_answers", R"([{"question_text":1}])", R"(Type error: "question_text" is an integer, expected a string)");
    // The empty value makes memberKinds erase the member, which sets "missing" apart from the
    // "null" of the next row.
    fails("attempt_date missing", "attempt_date", "", R"(Type error: "attempt_date" is missing, expected a string)");
    fails("attempt_date null", "attempt_date", "null", R"(Type error: "attempt_date" is null, expected a string)");
    // The kind is checked before the text is read as a date, so a number that looks like one is
    // reported as an integer.
    fails("attempt_date number", "attempt_date", "20250305", R"(Type error: "attempt_date" is an integer, expected a string)");
    // A string that is no date gives a format error with the text in it, where a value of the
    // wrong kind gives a type error.
    fails("attempt_date not a date", "attempt_date", R"("yesterday")", R"(FormatException: "attempt_date" is not an ISO 8601 date: yesterday)");
    // The percentage is the lenient member: numbers and numeric text are read, with spaces around
    // the text allowed, and the other values tried below give 0 and do not throw.
    ok("percentage text", "percentage", R"("85.50")", 85.5);
    ok("percentage text with spaces", "percentage", R"(" 72.5 ")", 72.5);
    ok("percentage integer", "percentage", "85", 85.0);
    ok("percentage exponent", "percentage", "8.55e1", 85.5);
    ok("percentage text not a number", "percentage", R"("high")", 0.0);
    // Number parsers commonly accept "nan" as a valid number. It has to end as 0 here, like text
    // that is no number at all.
    ok("percentage text nan", "percentage", R"("nan")", 0.0);
    ok("percentage boolean", "percentage", "true", 0.0);
    ok("percentage array", "percentage", "[85]", 0.0);
    ok("percentage object", "percentage", R"({"value":85})", 0.0);
    ok("percentage null", "percentage", "null", 0.0);
    // The value holds a real where another title would be a string. It passes because a member the
    // record does not use is not checked.
    ok("other keys ignored", "exam", R"({"id":3,"title":8.0})");
}

void ExamAttemptsTest::memberKinds()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QString, failure);
    QFETCH(double, percentage);
    JsonObject json = attemptWith(nullptr, {});
    // An empty value stands for an absent member, since JSON has no text for that. The erase also
    // removes attempt_date from the base record, which the "attempt_date missing" row needs.
    if (value.isEmpty())
        json.erase(key.constData());
    else
        json[key.constData()] = jsonOf(value);

    try {
        const AttemptModel attempt = AttemptModel::fromJson(json);
        // Reached when nothing was thrown, so a row that expects a failure stops here and goes no
        // further to the percentage.
        QVERIFY2(failure.isEmpty(), "built a record that should fail");
        QCOMPARE(attempt.percentage(), percentage);
    } catch (const AppError &e) {
        // Rows that should build a record have an empty failure text, so an unexpected exception
        // fails this comparison and shows its message.
        QCOMPARE(e.text(), failure);
    }
}

void ExamAttemptsTest::dates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("instant"); // in UTC; empty: not a date
    QTest::addColumn<bool>("local");

    QTest::newRow("Z") << "2025-03-05T14:05:00Z" << "2025-03-05T14:05:00.000Z" << false;
    // 14:05 at +02:00 is 12:05 UTC.
    QTest::newRow("space, microseconds, +HH:MM") << "2025-03-05 14:05:00.123456+02:00" << "2025-03-05T12:05:00.123Z" << false;
    // An offset without a colon and with minutes: 14:05 less 5:30 is 08:35.
    QTest::newRow("+HHMM") << "2025-03-05T14:05:00+0530" << "2025-03-05T08:35:00.000Z" << false;
    // A negative offset is added on the way to UTC: 14:05 plus 5 hours is 19:05.
    QTest::newRow("-HH") << "2025-03-05T14:05:00-05" << "2025-03-05T19:05:00.000Z" << false;
    // 23:30 plus one hour is 00:30 on the next day, so the date has to move with the time.
    QTest::newRow("offset crossing midnight") << "2025-03-05T23:30:00-01:00" << "2025-03-06T00:30:00.000Z" << false;
    QTest::newRow("one digit of fraction") << "2025-03-05T14:05:00.5Z" << "2025-03-05T14:05:00.500Z" << false;
    // Digits beyond the milliseconds are cut and not rounded. Rounding would turn .999999999 into
    // the next second.
    QTest::newRow("nine digits of fraction") << "2025-03-05T14:05:00.999999999Z" << "2025-03-05T14:05:00.999Z" << false;
    QTest::newRow("comma fraction") << "2025-03-05T14:05:00,25Z" << "2025-03-05T14:05:00.250Z" << false;
    QTest::newRow("no seconds") << "2025-03-05T14:05Z" << "2025-03-05T14:05:00.000Z" << false;
    // Without a zone the text is local time. In the zone set by initTestCase, 14:05 is 12:05 UTC;
    // read as UTC it would stay 14:05 and the row would fail.
    QTest::newRow("no zone: local") << "2025-03-05T14:05:00" << "2025-03-05T12:05:00.000Z" << true;
    QTest::newRow("no zone with microseconds") << "2025-03-05 14:05:00.000001" << "2025-03-05T12:05:00.000Z" << true;
    // Local midnight on 5 March is 22:00 UTC on the day before.
    QTest::newRow("date alone: local midnight") << "2025-03-05" << "2025-03-04T22:00:00.000Z" << true;
    QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << "2024-02-29T00:00:00.000Z" << false;
    // From here on the texts are refused, by the calendar, by the range of a part, or by the way
    // they are written. A date that does not exist is not moved to a neighbouring day.
    QTest::newRow("no leap day in 2025") << "2025-02-29" << "" << false;
    QTest::newRow("month 13") << "2025-13-01" << "" << false;
    QTest::newRow("hour 25") << "2025-03-05T25:00:00Z" << "" << false;
    QTest::newRow("single-digit month") << "2025-3-5" << "" << false;
    QTest::newRow("one-digit offset hour") << "2025-03-05T14:05:00+2:00" << "" << false;
    QTest::newRow("dangling offset colon") << "2025-03-05T14:05:00+02:" << "" << false;
    // Offset minutes end at 59, so this is refused and not carried over into +03:00.
    QTest::newRow("offset minutes 60") << "2025-03-05T14:05:00+02:60" << "" << false;
    // A zone needs a time before it; a date alone takes none.
    QTest::newRow("zone on a date alone") << "2025-03-05Z" << "" << false;
    QTest::newRow("T without time") << "2025-03-05T" << "" << false;
    QTest::newRow("two zones") << "2025-03-05T14:05:00ZZ" << "" << false;
    QTest::newRow("empty fraction") << "2025-03-05T14:05:00.Z" << "" << false;
    QTest::newRow("day first") << "05/03/2025" << "" << false;
    // Dates are not trimmed, unlike the percentage text, which may have spaces around it.
    QTest::newRow("trailing space") << "2025-03-05 " << "" << false;
    QTest::newRow("empty") << "" << "" << false;
}

void ExamAttemptsTest::dates()
{
    QFETCH(QString, text);
    QFETCH(QString, instant);
    QFETCH(bool, local);
    const std::optional<QDateTime> date = AttemptModel::parseDate(text);
    if (instant.isEmpty()) {
        // The message is evaluated only when the check fails, and shows the instant that was
        // wrongly read.
        QVERIFY2(!date, qPrintable(date ? utc(*date) : QString()));
        // And the record fails on it.
        QVERIFY_THROWS_EXCEPTION(DateFormatError, AttemptModel::fromJson(JsonObject{{"attempt_date", text.toStdString()}}));
        return;
    }
    QVERIFY(date && date->isValid());
    QCOMPARE(utc(*date), instant);
    // Equal instants do not show how a text was read, so this checks that dates without a zone are
    // kept as local time and dates with one are not.
    QCOMPARE(date->timeSpec() == Qt::LocalTime, local);
    // Reads the same text through a whole record, so parseDate and fromJson have to agree on the
    // instant.
    QCOMPARE(utc(AttemptModel::fromJson(JsonObject{{"attempt_date", text.toStdString()}}).attemptDate()), instant);
}

// Where local time has summer time, the hour the clocks skip exists on no
// clock: Qt leaves such a time invalid, and the history would carry an
// invalid date. It is read as the time it became.
void ExamAttemptsTest::localTimeInTheSummerTimeGap()
{
    // One hour ahead of UTC in winter, two in summer, changing on the last Sunday in March at
    // 02:00. In 2025 that is 30 March, when the clocks go from 02:00 straight to 03:00.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    // A failed check returns from the middle of the test. The guard still puts the first zone
    // back, on which the date tests rely.
    const auto restore = qScopeGuard([] {
        qputenv("TZ", "CAT-2");
        tzset();
    });
    // 02:30 was skipped and counts as 03:30 summer time, so both texts are 01:30 UTC. The second
    // one has no seconds and a space, which must not matter.
    for (const char *text : {"2025-03-30T02:30:00", "2025-03-30 03:30"}) {
        const std::optional<QDateTime> date = AttemptModel::parseDate(QString::fromLatin1(text));
        QVERIFY2(date && date->isValid(), text);
        QCOMPARE(utc(*date), QStringLiteral("2025-03-30T01:30:00.000Z"));
    }
    // Either side of the gap, as before.
    QCOMPARE(utc(*AttemptModel::parseDate(QStringLiteral("2025-03-30T01:59:00"))), QStringLiteral("2025-03-30T00:59:00.000Z"));
    // 01:59 is still an hour ahead of UTC and 03:00 is already two, so they give 00:59 and 01:00
    // UTC: one minute apart, though the clock shows 61.
    QCOMPARE(utc(*AttemptModel::parseDate(QStringLiteral("2025-03-30T03:00:00"))), QStringLiteral("2025-03-30T01:00:00.000Z"));
}

void ExamAttemptsTest::formattedDuration_data()
{
    QTest::addColumn<QByteArray>("seconds");
    QTest::addColumn<QString>("text");
    // An empty value leaves the member out, while the next row sends an explicit null. Both print
    // as "-".
    QTest::newRow("absent") << QByteArray() << "-";
    QTest::newRow("null") << QByteArray("null") << "-";
    QTest::newRow("0") << QByteArray("0") << "0m 0s";
    QTest::newRow("59") << QByteArray("59") << "0m 59s";
    QTest::newRow("60") << QByteArray("60") << "1m 0s";
    QTest::newRow("125") << QByteArray("125") << "2m 5s";
    // Minutes are not carried into hours: 3725 seconds are 62 times 60 plus 5.
    QTest::newRow("3725") << QByteArray("3725") << "62m 5s";
    // The minutes are cut toward zero and the seconds are a remainder from 0 to 59. For -1 that is
    // 0 minutes and 59 seconds; for -61 below it is -1 and 59.
    QTest::newRow("-1") << QByteArray("-1") << "0m 59s";
    QTest::newRow("-60") << QByteArray("-60") << "-1m 0s";
    QTest::newRow("-61") << QByteArray("-61") << "-1m 59s";
    QTest::newRow("largest") << QByteArray("9223372036854775807") << "153722867280912930m 7s";
    // The smallest 64-bit value has no positive counterpart, so a calculation that first negates
    // it would overflow. Dividing by 60 leaves -8, which as a remainder from 0 to 59 is 52.
    QTest::newRow("smallest") << QByteArray("-9223372036854775808") << "-153722867280912930m 52s";
}

void ExamAttemptsTest::formattedDuration()
{
    QFETCH(QByteArray, seconds);
    QFETCH(QString, text);
    const JsonObject json = seconds.isEmpty() ? attemptWith(nullptr, {}) : attemptWith("duration_taken_seconds", seconds);
    QCOMPARE(AttemptModel::fromJson(json).formattedDuration(), text);
}

void ExamAttemptsTest::historyTextsShared()
{
    // Texts that differ only a little (a space, an accent, an escape, empty,
    // null, absent) stay apart; equal ones, across answers and attempts, are
    // one string.
    const QList<AttemptModel> attempts = AttemptModel::listFromJson(jsonOf(R"([
        {"exam_title":"Road Signs","attempt_date":"2025-03-05T14:05:00Z","student_answers":[
            {"question_text":"Stop?","selected_answer_text":"Yes","correct_answer_text":"Yes"},
            {"question_text":"Stop? ","selected_answer_text":"","correct_answer_text":"St\u00f6p"},
            {"question_text":"Stöp","selected_answer_text":null,"correct_answer_text":"Yes"}]},
        {"exam_title":"Road Signs ","attempt_date":"2025-03-04T14:05:00Z","student_answers":[
            {"question_text":"Stop?","correct_answer_text":"Stöp"}]}])").as_array());
    QCOMPARE(attempts.size(), 2);
    QCOMPARE(attempts[0].examTitle(), QStringLiteral("Road Signs"));
    QCOMPARE(attempts[1].examTitle(), QStringLiteral("Road Signs "));
    const QList<StudentAnswer> &first = attempts[0].studentAnswers();
    const StudentAnswer &later = attempts[1].studentAnswers()[0];
    const QStringList questions{first[0].questionText(), first[1].questionText(), first[2].questionText(), later.questionText()};
    QCOMPARE(questions, (QStringList{"Stop?", "Stop? ", QStringLiteral("Stöp"), "Stop?"}));
    const QStringList selected{first[0].selectedAnswerText(), first[1].selectedAnswerText(), first[2].selectedAnswerText(),
                               later.selectedAnswerText()};
    // The four are a plain text, an empty one, a null and an absent member. The last three read as
    // the same empty text.
    QCOMPARE(selected, (QStringList{"Yes", "", "", ""}));
    const QStringList correct{first[0].correctAnswerText(), first[1].correctAnswerText(), first[2].correctAnswerText(),
                              later.correctAnswerText()};
    QCOMPARE(correct, (QStringList{"Yes", QStringLiteral("Stöp"), "Yes", QStringLiteral("Stöp")}));
    // constData returns the address of the characters, so these three checks pass when both texts
    // use the same storage and not merely when they are equal.
    QCOMPARE(later.questionText().constData(), first[0].questionText().constData());
    // Sharing crosses members as well: a selected answer and a correct answer with the same text
    // are one string.
    QCOMPARE(first[0].selectedAnswerText().constData(), first[2].correctAnswerText().constData());
    QCOMPARE(later.correctAnswerText().constData(), first[1].correctAnswerText().constData());
    // A text of another kind is still refused, with its place.
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, AttemptModel::listFromJson(jsonOf(R"([{"attempt_date":"2025-03-05",
        "student_answers":[{"question_text":"Stop?"},{"question_text":7}]}])").as_array()));
}

void ExamAttemptsTest::replacedHistoryOutlivesTheProvider()
{
    // The replaced history is dropped on a pooled thread; the provider, and
    // the whole app, may be gone before that thread runs. ASan checks it.
    QList<AttemptModel> kept;
    {
        Fixture f;
        f.server.enqueue(ScriptedReply::json(200, "[" + kRoadSigns + "," + kRoadSigns + "]"));
        QCoro::waitFor(f.provider->fetchAttempts());
        QCOMPARE(f.provider->attempts().size(), 2);
        // QList is implicitly shared, so this copy and the provider's list use the same data until
        // one of them lets go. The next two loads replace the provider's list while the copy is
        // still held.
        kept = f.provider->attempts();
        f.server.enqueue(ScriptedReply::json(200, "[" + kRoadSigns + "]"));
        QCoro::waitFor(f.provider->fetchAttempts());
        QCOMPARE(f.provider->attempts().size(), 1);
        // Replaces the history once more, this time by an empty one, and the fixture is destroyed
        // right after. Release work may therefore still be pending when the provider is gone.
        f.server.enqueue(ScriptedReply::json(200, "[]"));
        QCoro::waitFor(f.provider->fetchAttempts());
        QVERIFY(f.provider->attempts().isEmpty());
    }
    // Waits outside the fixture's scope on purpose: work still queued runs after the provider was
    // destroyed, and has finished before the copy is read.
    QThreadPool::globalInstance()->waitForDone();
    // A copy held elsewhere is untouched by the release of the provider's.
    QCOMPARE(kept.size(), 2);
    // Goes down to a text inside an answer of the second attempt, so the nested data is read and
    // not just the size of the list.
    QCOMPARE(kept[1].studentAnswers()[1].correctAnswerText(), QStringLiteral("The car on the right"));
}

void ExamAttemptsTest::recordsReadableFromQml()
{
    const AttemptModel full = AttemptModel::fromJson(jsonOf(kRoadSigns).as_object());
    const AttemptModel bare = AttemptModel::fromJson(jsonOf(kRightOfWay).as_object());
    // As the attempt detail screen gets it: inside the push's argument map.
    const QVariantMap scope{{"args", QVariantMap{{"attempt", QVariant::fromValue(full)}}}, {"bare", QVariant::fromValue(bare)}};

    // JavaScript's join turns the real 80.0 into "80" and the boolean into "true". A property QML
    // could not read would leave an empty place between the bars.
    QCOMPARE(evaluateInQml(QStringLiteral("[args.attempt.examTitle, args.attempt.score, args.attempt.totalQuestions, "
                                          "args.attempt.percentage, args.attempt.passed, args.attempt.formattedDuration, "
                                          "args.attempt.durationTakenSeconds].join('|')"),
                           scope)
                 .toString(),
             QStringLiteral("Road Signs|8|10|80|true|2m 5s|125"));
    QCOMPARE(evaluateInQml(QStringLiteral("args.attempt.studentAnswers.length + '|' + args.attempt.studentAnswers[1].correctAnswerText"
                                          " + '|' + args.attempt.studentAnswers[1].isCorrect"),
                           scope)
                 .toString(),
             QStringLiteral("2|The car on the right|false"));
    // A JavaScript date counts milliseconds since the epoch, so the instant is compared as a
    // number and no time zone comes into it.
    QCOMPARE(evaluateInQml(QStringLiteral("args.attempt.attemptDate.getTime()"), scope).toDouble(),
             double(full.attemptDate().toMSecsSinceEpoch()));
    // A missing duration has to arrive as undefined, as a 0 would look like a real duration. The
    // missing answers must still be a list with a length.
    QCOMPARE(evaluateInQml(QStringLiteral("bare.durationTakenSeconds === undefined && bare.studentAnswers.length === 0"), scope).toBool(),
             true);
}

void ExamAttemptsTest::fetchAttemptsBodyShapes_data()
{
    QTest::addColumn<QByteArray>("contentType"); // empty: application/json
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("titles");

    const QStringList both{"Road Signs", "Right of Way"};
    const QString loaded2 = QStringLiteral("✅ Loaded 2 attempts successfully.");
    const QString loaded0 = QStringLiteral("✅ Loaded 0 attempts successfully.");
    const QString error = QStringLiteral("❌ Fetch attempts error: ");
    // The two accepted shapes are an object with the records under "results" and a bare array.
    // Both end in the same line and the same titles.
    QTest::newRow("page object") << QByteArray() << 200 << QByteArray(R"({"count":2,"next":null,"results":)" + kBothAttempts + "}")
                                 << QStringList{loaded2} << both;
    QTest::newRow("bare array") << QByteArray() << 200 << kBothAttempts << QStringList{loaded2} << both;
    QTest::newRow("array as text") << QByteArray("text/plain") << 200 << kBothAttempts << QStringList{loaded2} << both;
    // The body is a JSON string whose content is itself the array, so it has to be decoded a
    // second time.
    QTest::newRow("array as a JSON string") << QByteArray() << 200 << json::serialize(JsonValue(kBothAttempts.toStdString()))
                                            << QStringList{loaded2} << both;
    QTest::newRow("empty array") << QByteArray() << 200 << QByteArray("[]") << QStringList{loaded0} << QStringList{};
    // A shape that is not known is no error: it gives a warning with the kind of value, then the
    // usual line for 0 attempts. The seeded attempt is still replaced by an empty list.
    QTest::newRow("object without results") << QByteArray() << 200 << QByteArray(R"({"detail":"nothing here"})")
                                            << QStringList{"⚠️ Unexpected attempts format: object", loaded0} << QStringList{};
    QTest::newRow("number") << QByteArray() << 200 << QByteArray("5")
                            << QStringList{"⚠️ Unexpected attempts format: integer", loaded0} << QStringList{};
    QTest::newRow("no body") << QByteArray() << 200 << QByteArray()
                             << QStringList{"⚠️ Unexpected attempts format: null", loaded0} << QStringList{};
    // Sent as text, the body is decoded once and gives a string. It is not decoded again, so this
    // ends as an unexpected format, unlike the JSON string above.
    QTest::newRow("text holding a JSON string") << QByteArray("text/plain") << 200 << QByteArray(R"("[]")")
                                                << QStringList{"⚠️ Unexpected attempts format: string", loaded0} << QStringList{};
    // Once "results" is present it has to be an array. Null or text there is an error, whereas an
    // object without the member gives just a warning. The line break at the end tells compareLines
    // to expect a trace.
    QTest::newRow("results null") << QByteArray() << 200 << QByteArray(R"({"results":null})")
                                  << QStringList{error + R"(Type error: "results" is null, expected an array)" + "\n"} << QStringList{};
    QTest::newRow("results text") << QByteArray() << 200 << QByteArray(R"({"results":"[]"})")
                                  << QStringList{error + R"(Type error: "results" is a string, expected an array)" + "\n"} << QStringList{};
    QTest::newRow("text that is not JSON") << QByteArray("text/html") << 200 << QByteArray("<h1>Server Error</h1>")
                                           << QStringList{error + "FormatException: the text is not JSON (syntax error)\n"} << QStringList{};
    // One bad record fails the whole load: the first attempt is valid, and still no titles are
    // expected.
    QTest::newRow("score 8.0 in the second attempt")
        << QByteArray() << 200 << QByteArray("[" + kRoadSigns + "," + QByteArray(kRightOfWay).replace(R"("score":4)", R"("score":8.0)") + "]")
        << QStringList{error + R"(Type error: "score" is a real, expected an integer)" + "\n"} << QStringList{};
    QTest::newRow("attempt without a date")
        << QByteArray() << 200 << QByteArray(R"({"results":[)" + kRoadSigns + R"(,{"exam_title":"x"}]})")
        << QStringList{error + R"(Type error: "attempt_date" is missing, expected a string)" + "\n"} << QStringList{};
    // The separator between date and time becomes an x, which is neither the T nor the space that
    // dates may have.
    QTest::newRow("bad date in the last attempt")
        << QByteArray() << 200 << QByteArray("[" + kRoadSigns + "," + QByteArray(kRightOfWay).replace("2025-03-06 ", "2025-03-06x") + "]")
        << QStringList{error + R"(FormatException: "attempt_date" is not an ISO 8601 date: 2025-03-06x09:30:15.123456+02:00)" + "\n"}
        << QStringList{};
    QTest::newRow("attempt not an object") << QByteArray() << 200 << QByteArray("[" + kRoadSigns + ",7]")
                                           << QStringList{error + "Type error: attempt 1 is an integer, expected an object\n"} << QStringList{};
    QTest::newRow("request refused") << QByteArray() << 401 << QByteArray(R"({"detail":"Invalid token."})")
                                     << QStringList{error + "RequestFailure [bad response]: "} << QStringList{};
}

void ExamAttemptsTest::fetchAttemptsBodyShapes()
{
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, titles);
    Fixture f;
    // Seeded before the reply is queued and the log is captured, so the row's own load is the one
    // observed.
    seedAttempts(f);
    ScriptedReply reply = contentType.isEmpty() ? ScriptedReply::json(status, body) : ScriptedReply::text(status, body, contentType);
    f.server.enqueue(reply);
    LogCapture log;

    QCoro::waitFor(f.provider->fetchAttempts());

    if (status != 200) {
        // The request failure's own text, then the trace; the client logs nothing for this request.
        QCOMPARE(log.lines.size(), 1);
        // The failure's full wording is not fixed here; the line has to begin as the table says
        // and to name the status.
        QVERIFY2(log.lines[0].startsWith(lines[0]) && log.lines[0].contains(QStringLiteral("401")), qPrintable(log.lines[0]));
        QVERIFY(log.lines[0].contains(QStringLiteral("\n#0 ")));
    } else {
        compareLines(log.lines, lines);
    }
    QCOMPARE(titlesOf(f.provider->attempts()), titles);
    // One true and one false whatever the outcome, so a failed load finishes its notifications
    // just as a good one does.
    QCOMPARE(f.notifications, (QList<bool>{true, false}));
    QVERIFY(!f.provider->isLoading());
    const RecordedRequest request = f.server.lastRequest();
    QCOMPARE(request.path, QStringLiteral("/api/my-exam-attempts/"));
    // The first page is asked for without a page parameter, which PagedHistory relies on when it
    // answers such a request with page 1.
    QVERIFY(request.query.isEmpty());
    QCOMPARE(request.header("Authorization"), QByteArray("Token tok-1"));
    // For the rows that load both records, the whole attempts are compared with ones built
    // directly from the same JSON, so members other than the title have to survive the loading
    // too.
    if (titles == QStringList{"Road Signs", "Right of Way"})
        QCOMPARE(f.provider->attempts(), (QList<AttemptModel>{AttemptModel::fromJson(jsonOf(kRoadSigns).as_object()),
                                                              AttemptModel::fromJson(jsonOf(kRightOfWay).as_object())}));
}

void ExamAttemptsTest::pagedHistoryIsReadWhole_data()
{
    QTest::addColumn<bool>("relativeLinks");
    QTest::newRow("absolute links") << false;
    QTest::newRow("server-relative links") << true;
}

void ExamAttemptsTest::pagedHistoryIsReadWhole()
{
    QFETCH(bool, relativeLinks);
    Fixture f;
    seedAttempts(f);
    // Drops the seeding's request, which would otherwise make four requests out of the three
    // expected below.
    f.server.clearRequests();
    const QUrl base = f.server.url(QStringLiteral("/api/my-exam-attempts/"));
    PagedHistory history;
    // For page 2 this gives either /api/my-exam-attempts/?page=2 or the same with the server's
    // scheme, host and port in front. Both must lead to the same requests.
    history.next = [base, relativeLinks](int page) {
        const QByteArray path = "/api/my-exam-attempts/?page=" + QByteArray::number(page);
        return relativeLinks ? path : base.resolved(QUrl(QString::fromLatin1(path))).toEncoded();
    };
    // The handler refers to the local history and does not copy it, so history has to stay alive
    // until the load has ended.
    f.server.setHandler([&history](const RecordedRequest &request) { return history.page(request); });
    LogCapture log;

    QCoro::waitFor(f.provider->fetchAttempts());

    // Three pages of two attempts give one line with the total, and none for the single pages.
    QCOMPARE(log.lines, QStringList{"✅ Loaded 6 attempts successfully."});
    QCOMPARE(titlesOf(f.provider->attempts()),
             (QStringList{"Page 1 attempt 1", "Page 1 attempt 2", "Page 2 attempt 1", "Page 2 attempt 2", "Page 3 attempt 1", "Page 3 attempt 2"}));
    // Published once, whole.
    QCOMPARE(f.notifications, (QList<bool>{true, false}));
    QCOMPARE(f.server.requests().size(), 3);
    QStringList queries;
    for (const RecordedRequest &request : f.server.requests()) {
        QCOMPARE(request.path, QStringLiteral("/api/my-exam-attempts/"));
        QCOMPARE(request.header("Authorization"), QByteArray("Token tok-1"));
        queries << request.query.toString();
    }
    // Each page is asked for once and in order; the first has an empty query.
    QCOMPARE(queries, (QStringList{"", "page=2", "page=3"}));
}

void ExamAttemptsTest::pageLinkOffTheBackendIsNotFollowed_data()
{
    QTest::addColumn<QString>("link"); // %1: the fake backend's port, %2: another server's port
    // Each of the first three rows differs from the backend's address in one part: the port, the
    // scheme or the host name.
    QTest::newRow("another port") << "http://127.0.0.1:%2/api/my-exam-attempts/?page=2";
    QTest::newRow("https where the backend is http") << "https://127.0.0.1:%1/api/my-exam-attempts/?page=2";
    // The name may well lead to the same machine, but a link counts as the backend's by its
    // written host, so this one is refused.
    QTest::newRow("another host name") << "http://localhost:%1/api/my-exam-attempts/?page=2";
    // The bracket of the IPv6 address is not closed, so the text does not parse as a URL.
    QTest::newRow("not a URL") << "http://[::1/x";
}

void ExamAttemptsTest::pageLinkOffTheBackendIsNotFollowed()
{
    QFETCH(QString, link);
    Fixture f;
    FakeHttpServer elsewhere;
    QVERIFY(elsewhere.listen());
    // Answers with a valid empty last page, so a followed link would not end in an error. The
    // request count at the end would show it.
    elsewhere.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, R"({"next":null,"results":[]})"); });
    // A row without a placeholder passes through unchanged. The ports are known only now, since
    // both servers are already listening.
    link.replace(QLatin1String("%1"), QString::number(f.server.port())).replace(QLatin1String("%2"), QString::number(elsewhere.port()));
    PagedHistory history;
    history.next = [&link](int) { return link.toUtf8(); };
    f.server.setHandler([&history](const RecordedRequest &request) { return history.page(request); });
    LogCapture log;

    QCoro::waitFor(f.provider->fetchAttempts());

    QCOMPARE(log.lines.size(), 2);
    QCOMPARE(log.lines[0], QStringLiteral("⚠️ Attempts page link leaves the backend, not followed: ") + link);
    QCOMPARE(log.lines[1], QStringLiteral("✅ Loaded 2 attempts successfully."));
    // A refused link ends the reading but is no failure: the attempts of the first page are kept
    // and shown.
    QCOMPARE(titlesOf(f.provider->attempts()), (QStringList{"Page 1 attempt 1", "Page 1 attempt 2"}));
    QCOMPARE(f.server.requests().size(), 1);
    QCOMPARE(elsewhere.requests().size(), 0);
    QCOMPARE(f.notifications, (QList<bool>{true, false}));
}

void ExamAttemptsTest::pageBound()
{
    Fixture f;
    QCOMPARE(f.provider->maxAttemptPages(), ExamProvider::kDefaultMaxAttemptPages);
    // Low enough to be reached after two small pages, so the test need not go through the default
    // number of them.
    f.provider->setMaxAttemptPages(2);
    // A history that never ends (every page links to one more).
    const QUrl base = f.server.url(QStringLiteral("/api/my-exam-attempts/"));
    PagedHistory history;
    // Far more pages than the limit, so it is the limit that ends the reading and not a null link.
    history.pages = 1000;
    history.next = [base](int page) { return base.toEncoded() + "?page=" + QByteArray::number(page); };
    f.server.setHandler([&history](const RecordedRequest &request) { return history.page(request); });
    LogCapture log;

    QCoro::waitFor(f.provider->fetchAttempts());

    // The warning comes because page 2 still has a link when the limit is reached. What was read
    // up to then, 2 pages of 2 attempts, is kept.
    QCOMPARE(log.lines, (QStringList{"⚠️ Attempt history has more than 2 pages; only the first 2 are shown",
                                     "✅ Loaded 4 attempts successfully."}));
    QCOMPARE(f.provider->attemptCount(), 4);
    QCOMPARE(f.server.requests().size(), 2);
    QCOMPARE(f.notifications, (QList<bool>{true, false}));
}

void ExamAttemptsTest::laterPageFailure_data()
{
    QTest::addColumn<ScriptedReply>("secondPage");
    QTest::addColumn<QString>("error"); // the start of the error line, before the trace

    const QString prefix = QStringLiteral("❌ Fetch attempts error: ");
    QTest::newRow("status 500") << ScriptedReply::json(500, R"({"detail":"boom"})") << prefix + "RequestFailure [bad response]: ";
    // A bare array is fine as the answer to the first request, but a later page has to be an
    // object. The number in the message is the page, counted from 1.
    QTest::newRow("bare array") << ScriptedReply::json(200, "[" + kRoadSigns + "]")
                                << prefix + "Type error: attempts page 2 is an array, expected an object\n";
    // On the first page a missing "results" gives a warning and an empty list; on a later page it
    // is an error.
    QTest::newRow("object without results") << ScriptedReply::json(200, R"({"next":null})")
                                            << prefix + "Type error: attempts page 2 has no \"results\"\n";
    QTest::newRow("not JSON") << ScriptedReply::text(200, "<html>proxy error</html>", "text/html")
                              << prefix + "FormatException: the text is not JSON (syntax error)\n";
    QTest::newRow("bad record") << ScriptedReply::json(200, R"({"next":null,"results":[{"exam_title":"x","attempt_date":"soon"}]})")
                                << prefix + "FormatException: \"attempt_date\" is not an ISO 8601 date: soon\n";
    // A lambda called on the spot, so the reply's behaviour can be set within the row's
    // expression.
    QTest::newRow("connection closed") << []() {
        ScriptedReply r;
        r.behaviour = ScriptedReply::Behaviour::CloseAtOnce;
        return r;
    }() << prefix + "RequestFailure [connection error]: ";
}

void ExamAttemptsTest::laterPageFailure()
{
    QFETCH(ScriptedReply, secondPage);
    QFETCH(QString, error);
    Fixture f;
    seedAttempts(f);
    const QUrl base = f.server.url(QStringLiteral("/api/my-exam-attempts/"));
    PagedHistory history;
    history.next = [base](int page) { return base.toEncoded() + "?page=" + QByteArray::number(page); };
    // Any request with a page parameter gets the row's reply, so page 1 succeeds and the failure
    // falls on the link it gave.
    f.server.setHandler([&history, secondPage](const RecordedRequest &request) {
        return request.query.hasQueryItem(QStringLiteral("page")) ? secondPage : history.page(request);
    });
    LogCapture log;

    QCoro::waitFor(f.provider->fetchAttempts());

    // One line: no failure lines of the client, and the history is emptied.
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines[0].startsWith(error), qPrintable(log.lines[0]));
    QVERIFY(log.lines[0].contains(QStringLiteral("\n#0 ")));
    // Neither the seeded attempt nor the two already read from page 1 remain: a history is not
    // published in part.
    QVERIFY(f.provider->attempts().isEmpty());
    // Nothing after the page that failed. (Qt sends a GET once more when
    // the connection closes without an answer.)
    QStringList queries;
    for (const RecordedRequest &request : f.server.requests())
        queries << request.query.toString();
    // Removes the repeated request, so the row with the closed connection gives the same two
    // queries as the others.
    queries.removeDuplicates();
    QCOMPARE(queries, (QStringList{"", "page=2"}));
    QCOMPARE(f.notifications, (QList<bool>{true, false}));
}

void ExamAttemptsTest::loadedLineAlsoWhenTheLearnerChanged_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("learnerChanges"); // while the answer is on its way
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("shown"); // attempts the provider holds after
    const QString loaded2 = QStringLiteral("✅ Loaded 2 attempts successfully.");
    const QStringList unexpected{"⚠️ Unexpected attempts format: object", "✅ Loaded 0 attempts successfully."};
    QTest::newRow("kept") << kBothAttempts << false << QStringList{loaded2} << 2;
    // The line reports what was received, so it says 2 although the provider ends up with 0
    // because the learner changed meanwhile.
    QTest::newRow("dropped") << kBothAttempts << true << QStringList{loaded2} << 0;
    QTest::newRow("unexpected shape, kept") << QByteArray(R"({"detail":"x"})") << false << unexpected << 0;
    QTest::newRow("unexpected shape, dropped") << QByteArray(R"({"detail":"x"})") << true << unexpected << 0;
}

void ExamAttemptsTest::loadedLineAlsoWhenTheLearnerChanged()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, learnerChanges);
    QFETCH(QStringList, lines);
    Fixture f;
    ApiService &api = f.app->context->api();
    // Set before the load starts, so the later call is a change from one learner to another.
    api.setLearner(QStringLiteral("+263771234567"));
    // The body is held back until the test lets it go.
    bool release = false;
    ScriptedReply reply = ScriptedReply::json(200, body);
    // The piece is as large as the whole body, so the body goes out at once when the gate opens
    // and nothing of it before.
    reply.dripBytes = int(body.size());
    reply.dripIntervalMs = 5;
    // Reads the local flag by reference, so setting release below opens the gate for a reply that
    // is already queued.
    reply.dripGate = [&release](int) { return release; };
    f.server.enqueue(reply);
    LogCapture log;
    // A QCoro task starts running when it is called, so the request is on its way while the test
    // goes on.
    QCoro::Task<void> loading = f.provider->fetchAttempts();
    // The learner must change after the request was made and before its answer is read. Waiting
    // for the request ensures the first, the closed gate the second.
    QVERIFY(f.server.waitForRequests(1));
    if (learnerChanges)
        api.setLearner(QStringLiteral("+263779876543"));
    // Has to come after the change of learner and before the wait, as the load cannot finish while
    // the gate is closed.
    release = true;
    QCoro::waitFor(std::move(loading));

    // (The attempts file opens beside the load, with a line of its own.)
    QStringList said = log.lines;
    // When that line appears relative to the load is not fixed, so it is taken out before the
    // lines are compared in order.
    said.removeIf([](const QString &line) { return line.contains(QLatin1String("Attempts database")); });
    QCOMPARE(said, lines);
    // Compares with the "shown" column of the row. A changed learner must not be given the
    // attempts loaded for the one before.
    QTEST(f.provider->attemptCount(), "shown");
    // A dropped history is no failure either.
    QVERIFY(!f.provider->attemptsFailed());
    QVERIFY(!f.provider->isLoading());
}

QTEST_MAIN(ExamAttemptsTest)
#include "test_exam_attempts.moc"
