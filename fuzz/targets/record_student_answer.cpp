// StudentAnswer from one answered-question object.
#include "fuzz_support.h"

#include "models/attempt_model.h"

using namespace qorvan;

QORVAN_FUZZ_TARGET(record_student_answer)
{
    // asObject throws for arrays, strings and other non-objects, so fromJson is only ever given an
    // object.
    const StudentAnswer answer = StudentAnswer::fromJson(json::asObject(fuzz::jsonFromInput(input), QStringLiteral("the answer")));
    (void)answer.correctAnswerText();
}
