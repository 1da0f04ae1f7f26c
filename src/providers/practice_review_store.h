#pragma once

#include "models/practice_deck.h"
#include "providers/local_database.h"

#include <QList>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>

#include <QCoroTask>

namespace qorvan {

// The learner's practice answers on this device, one row each in the table
// "practice_reviews" of the database given, keyed by the learner key. The
// table is made on first use. Practice is never sent to the backend: these
// rows are the only record of it, kept until the learner signs out.
class PracticeReviewStore
{
public:
    static constexpr auto kTable = "practice_reviews";

    // `database` may be null or unusable: nothing is then kept or found.
    explicit PracticeReviewStore(LocalDatabase *database);

    // The learner's reviews, oldest first; empty when there are none or the
    // store cannot be read (logged).
    QCoro::Task<QList<PracticeReview>> load(QString learnerKey);
    // Keeps one review; false (logged) when it could not be written.
    QCoro::Task<bool> add(QString learnerKey, PracticeReview review);
    // Removes every review of the learner (sign-out); false (logged) on failure.
    QCoro::Task<bool> forget(QString learnerKey);

    // On the database's thread: moves one learner's rows to a new key (the
    // learner key re-made at sign-in). False when the move failed.
    static bool rekey(QSqlDatabase &db, const QString &oldKey, const QString &newKey);
    // On the database's thread: the table and its index, if missing.
    static bool ensureTable(QSqlDatabase &db, QString *problem = nullptr);

private:
    QPointer<LocalDatabase> m_database;
};

} // namespace qorvan
