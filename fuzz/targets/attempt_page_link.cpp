// The "next" link of a paged attempt history: resolved against the page it
// came from, followed only on the backend's origin. Input: page URL, NUL,
// link, NUL, backend base URL.
#include "fuzz_support.h"

#include "providers/exam_provider.h"

using namespace qorvan;

QORVAN_FUZZ_TARGET(attempt_page_link)
{
    const QList<QByteArray> parts = fuzz::splitInput(input, 3);
    const QUrl pageUrl(QString::fromUtf8(parts[0]));
    const QUrl backend = parts[2].isEmpty() ? QUrl(QStringLiteral("https://api.qorvan.app/api/")) : QUrl(QString::fromUtf8(parts[2]));
    if (const auto next = ExamProvider::attemptPageLink(pageUrl, QString::fromUtf8(parts[1]), backend)) {
        if (!sameOrigin(*next, backend))
            __builtin_trap();
    }
}
