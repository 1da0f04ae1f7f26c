/*
 * Builds exam questions and their answer options from JSON objects, with a question's fromJson
 * calling the answer's for each element, and hands the optional image and the answers to QML as
 * QVariants.
 */
#include "models/exam.h"

#include "models/records.h"

namespace qorvan {

AnswerModel AnswerModel::fromJson(const JsonObject &json)
{
    AnswerModel answer;
    answer.m_id = json::read<qint64>(json, "id", 0);
    answer.m_text = json::read<QString>(json, "text", QString());
    return answer;
}

QuestionModel QuestionModel::fromJson(const JsonObject &json)
{
    QuestionModel question;
    // The answers are read first, so a bad answer is reported before a bad "id" of its question,
    // and it rejects the whole question.
    question.m_answers = recordsOf<AnswerModel>(json::read<JsonArray>(json, "answers", JsonArray()), QStringLiteral("answer"));
    question.m_id = json::read<qint64>(json, "id", 0);
    question.m_text = json::read<QString>(json, "text", QString());
    question.m_image = json::read<std::optional<QString>>(json, "image", std::nullopt);
    return question;
}

QVariant QuestionModel::imageValue() const
{
    return optionalValue(m_image);
}

QVariantList QuestionModel::answerValues() const
{
    return recordValues(m_answers);
}

} // namespace qorvan
