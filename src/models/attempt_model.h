#pragma once

#include "services/errors.h"
#include "services/json.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qorvan {

// An "attempt_date" that is not an ISO 8601 date.
class DateFormatError : public AppError
{
public:
    using AppError::AppError;
};

// The texts of a history read at once, each distinct text held once: the same
// questions, answers and titles come back attempt after attempt, and a
// history of 50,000 answers would otherwise hold (and free) 150,000 strings.
class SharedTexts
{
public:
    // `key` of `json` as json::read<QString> reads it (absent or null: ""),
    // sharing the string of an equal text read before.
    QString read(const JsonObject &json, std::string_view key);

private:
    QHash<QByteArray, QString> m_texts;
};

// One answered question inside a stored attempt.
class StudentAnswer
{
    Q_GADGET
    QML_VALUE_TYPE(studentAnswer)
    Q_PROPERTY(QString questionText READ questionText CONSTANT)
    Q_PROPERTY(QString selectedAnswerText READ selectedAnswerText CONSTANT)
    Q_PROPERTY(QString correctAnswerText READ correctAnswerText CONSTANT)
    Q_PROPERTY(bool isCorrect READ isCorrect CONSTANT)
public:
    StudentAnswer() = default;

    // Absent or null members give "" / false; another kind raises JsonTypeError.
    static StudentAnswer fromJson(const JsonObject &json);
    static StudentAnswer fromJson(const JsonObject &json, SharedTexts &texts);

    QString questionText() const { return m_questionText; }
    QString selectedAnswerText() const { return m_selectedAnswerText; }
    QString correctAnswerText() const { return m_correctAnswerText; }
    bool isCorrect() const { return m_isCorrect; }

    friend bool operator==(const StudentAnswer &, const StudentAnswer &) = default;

private:
    QString m_questionText;
    QString m_selectedAnswerText;
    QString m_correctAnswerText;
    bool m_isCorrect = false;
};

// One stored exam attempt of the learner.
class AttemptModel
{
    Q_GADGET
    Q_DECLARE_TR_FUNCTIONS(AttemptModel)
    QML_VALUE_TYPE(attemptModel)
    Q_PROPERTY(QString examTitle READ examTitle CONSTANT)
    Q_PROPERTY(qint64 score READ score CONSTANT)
    Q_PROPERTY(qint64 totalQuestions READ totalQuestions CONSTANT)
    Q_PROPERTY(double percentage READ percentage CONSTANT)
    Q_PROPERTY(bool passed READ passed CONSTANT)
    Q_PROPERTY(QDateTime attemptDate READ attemptDate CONSTANT)
    // Whole seconds, or undefined when the backend gave none.
    Q_PROPERTY(QVariant durationTakenSeconds READ durationTakenSecondsValue CONSTANT)
    // The answers as a list of studentAnswer values.
    Q_PROPERTY(QVariantList studentAnswers READ studentAnswerValues CONSTANT)
    Q_PROPERTY(QString formattedDuration READ formattedDuration CONSTANT)
public:
    AttemptModel() = default;

    // Integers only as JSON numbers without fraction or exponent; "percentage"
    // read freely (any number, or a decimal in a string, else 0.0);
    // "attempt_date" required, an ISO 8601 date with optional time. An "id",
    // when present, must be an integer and is then dropped. Raises
    // JsonTypeError or DateFormatError.
    static AttemptModel fromJson(const JsonObject &json);
    // The same, its texts shared through `texts` with the other attempts read with it.
    static AttemptModel fromJson(const JsonObject &json, SharedTexts &texts);
    // A history: every item an attempt object ("attempt N" in the error otherwise).
    static QList<AttemptModel> listFromJson(const JsonArray &items);

    // An ISO 8601 date with optional time after "T" or a space: fractions of a
    // second of any length (kept to the millisecond), then "Z", an offset
    // (±HH:MM, ±HHMM, ±HH) or no zone (local time). A zoned text gives the
    // instant in UTC. Empty when the text is no such date.
    static std::optional<QDateTime> parseDate(const QString &text);

    QString examTitle() const { return m_examTitle; }
    qint64 score() const { return m_score; }
    qint64 totalQuestions() const { return m_totalQuestions; }
    double percentage() const { return m_percentage; }
    bool passed() const { return m_passed; }
    QDateTime attemptDate() const { return m_attemptDate; }
    std::optional<qint64> durationTakenSeconds() const { return m_durationTakenSeconds; }
    const QList<StudentAnswer> &studentAnswers() const { return m_studentAnswers; }

    // "-" without a duration; otherwise minutes (truncated toward zero) and the
    // remaining seconds (0 to 59): "2m 5s", "62m 5s".
    QString formattedDuration() const;

    QVariant durationTakenSecondsValue() const;
    QVariantList studentAnswerValues() const;

    friend bool operator==(const AttemptModel &, const AttemptModel &) = default;

private:
    QString m_examTitle;
    qint64 m_score = 0;
    qint64 m_totalQuestions = 0;
    double m_percentage = 0.0;
    bool m_passed = false;
    QDateTime m_attemptDate;
    std::optional<qint64> m_durationTakenSeconds;
    QList<StudentAnswer> m_studentAnswers;
};

} // namespace qorvan

Q_DECLARE_METATYPE(qorvan::StudentAnswer)
Q_DECLARE_METATYPE(qorvan::AttemptModel)
