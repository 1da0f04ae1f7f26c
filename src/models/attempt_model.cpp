/*
 * Turns the JSON of exam attempts into value objects, checking each member as it is read.
 * listFromJson makes one SharedTexts and hands it through each attempt down to its student
 * answers, so equal texts across the whole list share one string. Absent members fall back to
 * defaults, except the attempt's date, which must be there and pass parseDate. Errors are thrown
 * and not caught here, so one bad date fails the whole list.
 */
#include "models/attempt_model.h"

#include "models/records.h"

#include <QRegularExpression>

#include <cmath>

namespace qorvan {

QString SharedTexts::read(const JsonObject &json, std::string_view key)
{
    const JsonValue *value = json.if_contains(key);
    // Absent, null and wrongly typed members go to the common reader, which settles between the
    // default and an error; only real strings reach the table.
    if (!value || !value->is_string())
        return json::read<QString>(json, key, QString());
    const boost::json::string &utf8 = value->get_string();
    // The lookup key wraps the JSON's own bytes without copying them, so finding a known text
    // allocates no key. The key inserted below is a deep copy, because the table may outlive the
    // JSON it was filled from.
    const auto found = m_texts.constFind(QByteArray::fromRawData(utf8.data(), qsizetype(utf8.size())));
    if (found != m_texts.cend())
        return *found;
    QString text = json::toText(utf8);
    m_texts.insert(QByteArray(utf8.data(), qsizetype(utf8.size())), text);
    return text;
}

StudentAnswer StudentAnswer::fromJson(const JsonObject &json)
{
    SharedTexts texts;
    return fromJson(json, texts);
}

StudentAnswer StudentAnswer::fromJson(const JsonObject &json, SharedTexts &texts)
{
    StudentAnswer answer;
    answer.m_questionText = texts.read(json, "question_text");
    answer.m_selectedAnswerText = texts.read(json, "selected_answer_text");
    answer.m_correctAnswerText = texts.read(json, "correct_answer_text");
    answer.m_isCorrect = json::read<bool>(json, "is_correct", false);
    return answer;
}

namespace {

// Any JSON number; a string holding a decimal number (white space around it
// allowed); 0.0 for anything else. Never fails.
double freePercentage(const JsonObject &json)
{
    const JsonValue *value = json.if_contains("percentage");
    if (!value)
        return 0.0;
    if (value->is_number())
        return value->to_number<double>();
    if (value->is_string()) {
        bool ok = false;
        const double parsed = json::toText(value->get_string()).trimmed().toDouble(&ok);
        return ok && std::isfinite(parsed) ? parsed : 0.0;
    }
    return 0.0;
}

QDateTime requiredDate(const JsonObject &json)
{
    const JsonValue *value = json.if_contains("attempt_date");
    // json::read gives the default in both cases, so without this check a missing date would be
    // reported as a malformed empty one.
    if (!value || value->is_null())
        throw JsonTypeError(QStringLiteral("Type error: \"attempt_date\" is %1, expected a string")
                                .arg(value ? QStringLiteral("null") : QStringLiteral("missing")));
    // Its kind is checked by the one reading rule.
    const QString text = json::read<QString>(json, "attempt_date", QString());
    const std::optional<QDateTime> date = AttemptModel::parseDate(text);
    if (!date)
        throw DateFormatError(QStringLiteral("FormatException: \"attempt_date\" is not an ISO 8601 date: ") + text);
    return *date;
}

} // namespace

std::optional<QDateTime> AttemptModel::parseDate(const QString &text)
{
    // Groups 1 to 3 are the date, 4 to 7 the time with its fraction, 8 the whole zone, 9 to 11 the
    // zone's sign, hours and minutes. The zone sits inside the optional time, so a date alone
    // cannot carry one.
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
        "(Z|([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&match](int group) { return match.captured(group).toInt(); };

    const QDate date(number(1), number(2), number(3));
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    if (match.hasCaptured(4)) {
        // The fraction is kept to the millisecond, the rest cut off.
        const QString fraction = (match.captured(7) + QStringLiteral("00")).left(3);
        // Padding before the cut gives the digits their place value: "5" becomes "500" and
        // "123456" becomes "123". Without a fraction the text is "00", so 0 ms.
        time = QTime(number(4), number(5), match.hasCaptured(6) ? number(6) : 0, fraction.toInt());
        // The pattern checks digits, not ranges; hour 24 and second 60 are refused here, as QTime
        // holds neither.
        if (!time.isValid())
            return std::nullopt;
    }
    if (!match.hasCaptured(8)) {
        const QDateTime local(date, time, Qt::LocalTime);
        if (local.isValid())
            return local;
        // A wall-clock time the clocks skipped (the hour lost to summer
        // time), which Qt leaves invalid: read with the offset in force just
        // before, as the time it became (02:30 in the lost hour is 03:30).
        const int offsetBefore = QDateTime(date.addDays(-1), time, Qt::LocalTime).offsetFromUtc();
        // With clocks going from +01:00 to +02:00, 02:30 less the earlier hour is 01:30 UTC, which
        // local time shows as 03:30.
        const QDateTime shifted = QDateTime(date, time, Qt::UTC).addSecs(-offsetBefore).toLocalTime();
        if (!shifted.isValid())
            return std::nullopt;
        return shifted;
    }
    int offsetSeconds = 0;
    if (match.captured(8) != QLatin1String("Z")) {
        const int hours = number(10);
        const int minutes = match.hasCaptured(11) ? number(11) : 0;
        // The pattern lets any two digits through, so an offset such as +99:99 has to be stopped
        // here.
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    // The offset is subtracted to reach UTC: 10:00+02:00 is 7200 seconds back, 08:00, and
    // 10:00-05:30 is 19800 seconds on, 15:30.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

AttemptModel AttemptModel::fromJson(const JsonObject &json)
{
    // A table for this call alone: the attempt's answers share texts with each other, not with
    // other attempts.
    SharedTexts texts;
    return fromJson(json, texts);
}

QList<AttemptModel> AttemptModel::listFromJson(const JsonArray &items)
{
    SharedTexts texts;
    QList<AttemptModel> attempts;
    attempts.reserve(qsizetype(items.size()));
    // The index in the error counts from 0, so the first item is "attempt 0".
    for (std::size_t i = 0; i < items.size(); ++i)
        attempts.append(fromJson(json::asObject(items[i], QStringLiteral("attempt %1").arg(i)), texts));
    return attempts;
}

AttemptModel AttemptModel::fromJson(const JsonObject &json, SharedTexts &texts)
{
    // Checked like every integer, then dropped: nothing uses an attempt's id.
    json::read<std::optional<qint64>>(json, "id", std::nullopt);

    AttemptModel attempt;
    attempt.m_examTitle = texts.read(json, "exam_title");
    attempt.m_score = json::read<qint64>(json, "score", 0);
    attempt.m_totalQuestions = json::read<qint64>(json, "total_questions", 0);
    attempt.m_percentage = freePercentage(json);
    attempt.m_passed = json::read<bool>(json, "passed", false);
    attempt.m_attemptDate = requiredDate(json);
    attempt.m_durationTakenSeconds = json::read<std::optional<qint64>>(json, "duration_taken_seconds", std::nullopt);
    const JsonArray answers = json::read<JsonArray>(json, "student_answers", JsonArray());
    attempt.m_studentAnswers.reserve(qsizetype(answers.size()));
    for (std::size_t i = 0; i < answers.size(); ++i)
        attempt.m_studentAnswers.append(
            StudentAnswer::fromJson(json::asObject(answers[i], QStringLiteral("student answer %1").arg(i)), texts));
    return attempt;
}

QString AttemptModel::formattedDuration() const
{
    if (!m_durationTakenSeconds)
        return QStringLiteral("-");
    const qint64 seconds = *m_durationTakenSeconds;
    const qint64 minutes = seconds / 60; // truncated toward zero
    // % keeps the sign of the dividend, so -5 % 60 is -5; adding 60 and taking the remainder again
    // gives 55. A positive duration is unchanged by this: 125 gives 2 minutes and 5 seconds.
    const qint64 rest = (seconds % 60 + 60) % 60;
    return tr("%1m %2s").arg(minutes).arg(rest);
}

QVariant AttemptModel::durationTakenSecondsValue() const
{
    return optionalValue(m_durationTakenSeconds);
}

QVariantList AttemptModel::studentAnswerValues() const
{
    return recordValues(m_studentAnswers);
}

} // namespace qorvan
