// AnswerModel from one answer object.
#include "fuzz_support.h"

#include "models/exam.h"

using namespace qorvan;

QORVAN_FUZZ_TARGET(record_answer)
{
    // A value that is no object throws here, and runOne takes it as refused.
    const AnswerModel answer = AnswerModel::fromJson(json::asObject(fuzz::jsonFromInput(input), QStringLiteral("the answer")));
    (void)answer.text();
}
