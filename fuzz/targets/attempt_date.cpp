// The date reading of attempts ("attempt_date").
#include "fuzz_support.h"

#include "models/attempt_model.h"

using namespace qorvan;

QORVAN_FUZZ_TARGET(attempt_date)
{
    // The same bytes are tried in both encodings, so malformed UTF-8 still reaches the parser as
    // distinct characters through Latin-1.
    for (const QString &text : {QString::fromUtf8(input), QString::fromLatin1(input)}) {
        if (const auto date = AttemptModel::parseDate(text)) {
            if (!date->isValid())
                __builtin_trap();
            (void)date->toMSecsSinceEpoch();
        }
    }
}
