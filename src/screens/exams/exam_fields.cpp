/*
 * Reads single fields of an exam's JSON object, with defaults for an absent title or duration but
 * an exception for an absent id. The duration has two readers sharing one default: one gives a
 * checked count of seconds, the other the text to display, without a range check.
 */
#include "screens/exams/exam_fields.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace qorvan::exam {

namespace {
constexpr qint64 kDefaultMinutes = 8;
constexpr double kLargestExactSeconds = 9007199254740992.0; // 2^53
} // namespace

QString titleOf(const JsonObject &exam)
{
    return json::read<QString>(exam, "title", QCoreApplication::translate("ExamFields", "Exam"));
}

qint64 idOf(const JsonValue &exam)
{
    const JsonObject &object = json::asObject(exam, QStringLiteral("the exam"));
    const std::optional<qint64> id = json::read<std::optional<qint64>>(object, "id", std::nullopt);
    if (!id)
        throw JsonTypeError(QStringLiteral("Type error: \"id\" is missing, expected an integer"));
    return *id;
}

std::optional<qint64> durationSecondsOf(const JsonObject &exam)
{
    const JsonValue *minutes = exam.if_contains("duration_minutes");
    if (!minutes || minutes->is_null())
        return kDefaultMinutes * 60;
    if (minutes->is_int64()) {
        const qint64 m = minutes->get_int64();
        // Dividing the limit avoids overflow in the product: the largest m accepted is
        // 153722867280912930, which gives 9223372036854775800 seconds.
        if (m < 0 || m > std::numeric_limits<qint64>::max() / 60)
            return std::nullopt;
        return m * 60;
    }
    if (minutes->is_uint64())
        return std::nullopt; // beyond any qint64 count of seconds
    const double seconds = json::read<double>(exam, "duration_minutes", 0.0) * 60.0;
    // Fractional minutes pass only when they make whole seconds: 1.5 gives 90, while 0.01 gives
    // 0.6 and is refused.
    if (!std::isfinite(seconds) || seconds < 0 || seconds != std::trunc(seconds) || seconds > kLargestExactSeconds)
        return std::nullopt;
    return qint64(seconds);
}

QString durationMinutesText(const JsonObject &exam)
{
    const JsonValue *minutes = exam.if_contains("duration_minutes");
    if (!minutes || minutes->is_null())
        return QString::number(kDefaultMinutes);
    return json::textForm(*minutes);
}

} // namespace qorvan::exam
