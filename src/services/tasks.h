#pragma once

#include <QString>

#include <QCoroTask>

namespace qorvan {

// Starts a task that nothing awaits (a button's action, a first-frame fetch).
// It runs to its end; a failure that escapes it is written as one log line,
// "❌ <owner> failed: <error>", instead of being lost, and nothing else changes.
void startDetached(QCoro::Task<void> task, QString owner);

} // namespace qorvan
