// What fetchAttempts makes of a response body: the first page (an array or a
// page object, anything else refused) and, the same bytes, a later page.
#include "fuzz_support.h"

#include "providers/exam_provider.h"
#include "services/errors.h"

using namespace qorvan;

QORVAN_FUZZ_TARGET(attempts_body)
{
    const ResponseBody body = fuzz::bodyFromInput(input);
    try {
        if (const auto page = ExamProvider::firstAttemptPage(body)) {
            for (const AttemptModel &attempt : page->attempts)
                (void)attempt.formattedDuration();
        }
    } catch (const AppError &) {
    }
    (void)ExamProvider::laterAttemptPage(body, 2);
}
