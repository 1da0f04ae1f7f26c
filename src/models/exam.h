#pragma once

#include "services/json.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qorvan {

// One answer option of a question. Which option is right is the backend's
// business; the record does not say.
class AnswerModel
{
    Q_GADGET
    QML_VALUE_TYPE(answerModel)
    Q_PROPERTY(qint64 id READ id CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
public:
    AnswerModel() = default;

    // "id" (0 when absent or null) and "text" (empty when absent or null);
    // a member of another kind raises JsonTypeError.
    static AnswerModel fromJson(const JsonObject &json);

    qint64 id() const { return m_id; }
    QString text() const { return m_text; }

    friend bool operator==(const AnswerModel &, const AnswerModel &) = default;

private:
    qint64 m_id = 0;
    QString m_text;
};

// One question of an exam, built from an element of the detail's "questions".
class QuestionModel
{
    Q_GADGET
    QML_VALUE_TYPE(questionModel)
    Q_PROPERTY(qint64 id READ id CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    // The illustration's URL, or undefined when the question has none.
    Q_PROPERTY(QVariant image READ imageValue CONSTANT)
    // The answer options as a list of answerModel values.
    Q_PROPERTY(QVariantList answers READ answerValues CONSTANT)
public:
    QuestionModel() = default;

    // Raises JsonTypeError on a member of the wrong kind, an "answers" that is
    // not an array or an answer that is not an object.
    static QuestionModel fromJson(const JsonObject &json);

    qint64 id() const { return m_id; }
    QString text() const { return m_text; }
    const std::optional<QString> &image() const { return m_image; }
    const QList<AnswerModel> &answers() const { return m_answers; }

    QVariant imageValue() const;
    QVariantList answerValues() const;

    friend bool operator==(const QuestionModel &, const QuestionModel &) = default;

private:
    qint64 m_id = 0;
    QString m_text;
    std::optional<QString> m_image;
    QList<AnswerModel> m_answers;
};

} // namespace qorvan

Q_DECLARE_METATYPE(qorvan::AnswerModel)
Q_DECLARE_METATYPE(qorvan::QuestionModel)
