#include "services/tasks.h"

#include "services/errors.h"
#include "services/log.h"

namespace qorvan {

namespace {
QCoro::Task<void> guarded(QCoro::Task<void> task, QString owner)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logLine(lcApp(), QStringLiteral("❌ ") + owner + QStringLiteral(" failed: ") + oneLine(errorText(std::current_exception())));
    }
}
} // namespace

void startDetached(QCoro::Task<void> task, QString owner)
{
    // The wrapper starts at once and frees itself when it ends.
    guarded(std::move(task), std::move(owner));
}

} // namespace qorvan
