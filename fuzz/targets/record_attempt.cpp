// AttemptModel (with its student answers) from one attempt object.
#include "fuzz_support.h"

#include "models/attempt_model.h"

using namespace qorvan;

QORVAN_FUZZ_TARGET(record_attempt)
{
    const AttemptModel attempt = AttemptModel::fromJson(json::asObject(fuzz::jsonFromInput(input), QStringLiteral("the attempt")));
    (void)attempt.formattedDuration();
    (void)attempt.durationTakenSecondsValue();
    // A record always has a date it can show.
    if (!attempt.attemptDate().isValid())
        __builtin_trap();
    (void)attempt.attemptDate().toString(Qt::ISODate);
    for (const QVariant &answer : attempt.studentAnswerValues())
        (void)answer.value<StudentAnswer>().questionText();
}
