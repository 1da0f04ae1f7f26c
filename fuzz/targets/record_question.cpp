// QuestionModel (with its answers) from one question object.
#include "fuzz_support.h"

#include "models/exam.h"

using namespace qorvan;

QORVAN_FUZZ_TARGET(record_question)
{
    const QuestionModel question = QuestionModel::fromJson(json::asObject(fuzz::jsonFromInput(input), QStringLiteral("the question")));
    (void)question.imageValue();
    // The answers come wrapped in QVariants; value would give a default-built AnswerModel for
    // another type, so text has an object either way.
    for (const QVariant &answer : question.answerValues())
        (void)answer.value<AnswerModel>().text();
}
