/*
 * Carries a learner's rows from one key to another, in the attempts file or the copies file. Each
 * list must go with the database of its own file, since its functions run on that connection.
 * rekeyLearner() runs them as one job, whose answer is an error text: empty means success,
 * anything else is logged and becomes false.
 */
#include "providers/learner_rekey.h"

#include "providers/exam_journal.h"
#include "providers/outbox.h"
#include "providers/practice_review_store.h"
#include "providers/stored_copies.h"
#include "services/log.h"

#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>

namespace qorvan {

QList<RekeyFunction> attemptsFileRekeys()
{
    return {
        &Outbox::rekey,
        &ExamJournal::rekey,
        &PracticeReviewStore::rekey,
    };
}

QList<RekeyFunction> copiesFileRekeys()
{
    return {
        &StoredCopies::rekey,
    };
}

QCoro::Task<bool> rekeyLearner(LocalDatabase *database, QList<RekeyFunction> functions, QString oldKey, QString newKey)
{
    // True means nothing is left to do, so a missing database, an empty key or an unchanged key
    // counts as success.
    if (!database || oldKey.isEmpty() || newKey.isEmpty() || oldKey == newKey)
        co_return true;
    const QString label = database->role() == LocalDatabase::Role::Attempts ? QStringLiteral("attempts") : QStringLiteral("copies");
    QFuture<QString> rekeying = database->submit([functions, oldKey, newKey](QSqlDatabase &db) -> QString {
        if (!db.isOpen())
            return QString(); // no store: nothing kept to move
        // IMMEDIATE takes the write lock up front, so a competing writer shows here, before any
        // row has changed.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return query.lastError().text();
        for (RekeyFunction rekey : functions) {
            if (!rekey(db, oldKey, newKey)) {
                // Read before the ROLLBACK, which could replace it; it may be empty, as a query
                // keeps its own error.
                const QString problem = db.lastError().text();
                query.exec(QStringLiteral("ROLLBACK"));
                return problem.isEmpty() ? QStringLiteral("a statement failed") : problem;
            }
        }
        if (!query.exec(QStringLiteral("COMMIT"))) {
            // A failed COMMIT can leave the transaction open, which would block the next BEGIN on
            // this connection.
            const QString problem = query.lastError().text();
            query.exec(QStringLiteral("ROLLBACK"));
            return problem;
        }
        return QString();
    });
    const QString problem = co_await rekeying;
    if (!problem.isEmpty()) {
        logLine(lcStore(), QStringLiteral("⚠️ The learner's %1 were not moved to this installation's key: %2").arg(label, oneLine(problem)));
        co_return false;
    }
    co_return true;
}

} // namespace qorvan
