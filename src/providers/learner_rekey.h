#pragma once

#include "providers/local_database.h"

#include <QCoroTask>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace qorvan {

// Moves one learner's rows of one table from an old key to a new one, inside
// the transaction rekeyLearner() runs it in; false when a statement failed.
using RekeyFunction = bool (*)(QSqlDatabase &db, const QString &oldKey, const QString &newKey);

// The tables keyed by the learner, per file: a table of its own adds its
// function here, one line.
QList<RekeyFunction> attemptsFileRekeys();
QList<RekeyFunction> copiesFileRekeys();

// Runs `functions` over the file in one write transaction: all of them, or
// (a statement failed) none, logged. Given to the file's thread at once, so
// that it runs before any work given after it.
QCoro::Task<bool> rekeyLearner(LocalDatabase *database, QList<RekeyFunction> functions, QString oldKey, QString newKey);

} // namespace qorvan
