/*
 * Keeps practice answers as rows of an SQLite table, each under its learner's key. load, add and
 * forget take the same path: wait for the database to open, submit a job that holds copies of the
 * arguments, then act on the ReviewRows it brings back. Each job makes the table first if it is
 * missing, so callers need no set-up step. rekey works directly on the connection it is given,
 * without waiting or logging.
 */
#include "providers/practice_review_store.h"

#include "services/log.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace qorvan {

namespace {

// What a job hands back to the waiting coroutine, which does the logging and the recovery. An
// empty problem means that no failure was reported.
struct ReviewRows
{
    QList<PracticeReview> reviews;
    QString problem;
    bool damaged = false;
};

ReviewRows reviewFailure(const QSqlQuery &query, const QSqlDatabase &db)
{
    // The query's own error comes first; the connection's is used when the query carries none.
    const QSqlError error = query.lastError().isValid() ? query.lastError() : db.lastError();
    return ReviewRows{{}, error.text(), LocalDatabase::isDamage(error)};
}

} // namespace

PracticeReviewStore::PracticeReviewStore(LocalDatabase *database) : m_database(database) {}

bool PracticeReviewStore::ensureTable(QSqlDatabase &db, QString *problem)
{
    QSqlQuery query(db);
    // The index is tried only once the table is there, so lastError() belongs to the statement
    // that failed. IF NOT EXISTS lets this run before every job.
    const bool made = query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS practice_reviews ("
                                                "id INTEGER PRIMARY KEY, learner_key TEXT NOT NULL, exam_title TEXT NOT NULL, "
                                                "question_text TEXT NOT NULL, reviewed_at INTEGER NOT NULL, correct INTEGER NOT NULL)"))
                      && query.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS practice_reviews_learner ON practice_reviews (learner_key)"));
    // rekey passes no problem pointer and goes by the result alone.
    if (!made && problem)
        *problem = query.lastError().text();
    return made;
}

QCoro::Task<QList<PracticeReview>> PracticeReviewStore::load(QString learnerKey)
{
    if (!m_database || learnerKey.isEmpty())
        co_return {};
    const bool usable = co_await m_database->whenOpened(); // (not inside a condition: gcc 12)
    // m_database is tested again after the wait, as the database object may have been destroyed
    // meanwhile.
    if (!usable || !m_database)
        co_return {};
    QFuture<ReviewRows> reading = m_database->submit([learnerKey](QSqlDatabase &db) {
        ReviewRows out;
        if (!db.isOpen())
            return out;
        if (!ensureTable(db, &out.problem))
            return out;
        QSqlQuery query(db);
        // Has to be set before the query runs; the rows are read once, in order, so the driver
        // need not cache them.
        query.setForwardOnly(true);
        // The id settles equal times: two answers stored with the same millisecond come back in
        // the order of their ids. The columns are read below by position, 0 to 3.
        query.prepare(QStringLiteral("SELECT exam_title, question_text, reviewed_at, correct FROM practice_reviews "
                                     "WHERE learner_key = ? ORDER BY reviewed_at, id"));
        query.addBindValue(learnerKey);
        if (!query.exec())
            return reviewFailure(query, db);
        while (query.next())
            out.reviews.append(PracticeReview{query.value(0).toString(), query.value(1).toString(),
                                              QDateTime::fromMSecsSinceEpoch(query.value(2).toLongLong()), query.value(3).toInt() != 0});
        return out;
    });
    ReviewRows outcome = co_await reading;
    if (outcome.damaged && m_database)
        m_database->recoverFromDamage();
    // A failed read is logged and gives an empty list, which the caller cannot tell from a learner
    // without answers.
    if (!outcome.problem.isEmpty())
        logLine(lcExams(), QStringLiteral("⚠️ Practice reviews not read: ") + oneLine(outcome.problem));
    co_return outcome.reviews;
}

QCoro::Task<bool> PracticeReviewStore::add(QString learnerKey, PracticeReview review)
{
    if (!m_database || learnerKey.isEmpty())
        co_return false;
    const bool usable = co_await m_database->whenOpened(); // (not inside a condition: gcc 12)
    if (!usable || !m_database)
        co_return false;
    QFuture<ReviewRows> writing = m_database->submit([learnerKey, review](QSqlDatabase &db) {
        ReviewRows out;
        // Named as a problem, where load just returns no rows: add must answer false when the row
        // was not written.
        if (!db.isOpen())
            return ReviewRows{{}, QStringLiteral("the database is not open"), false};
        if (!ensureTable(db, &out.problem))
            return out;
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO practice_reviews (learner_key, exam_title, question_text, reviewed_at, correct) "
                                     "VALUES (?, ?, ?, ?, ?)"));
        // Bound in the order of the column list above; a new column needs its place in both.
        query.addBindValue(learnerKey);
        // Empty, not NULL, which the table refuses.
        query.addBindValue(review.examTitle.isNull() ? QStringLiteral("") : review.examTitle);
        query.addBindValue(review.questionText.isNull() ? QStringLiteral("") : review.questionText);
        // Milliseconds since the epoch, the unit load turns back into a QDateTime, so the time
        // zone does not matter to the order.
        query.addBindValue(review.reviewedAt.toMSecsSinceEpoch());
        query.addBindValue(review.correct ? 1 : 0);
        if (!query.exec())
            return reviewFailure(query, db);
        return out;
    });
    const ReviewRows outcome = co_await writing;
    if (outcome.damaged && m_database)
        m_database->recoverFromDamage();
    if (!outcome.problem.isEmpty()) {
        logLine(lcExams(), QStringLiteral("⚠️ Practice review not kept: ") + oneLine(outcome.problem));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> PracticeReviewStore::forget(QString learnerKey)
{
    if (!m_database || learnerKey.isEmpty())
        co_return true; // nothing kept
    const bool usable = co_await m_database->whenOpened(); // (not inside a condition: gcc 12)
    if (!usable || !m_database)
        co_return true;
    QFuture<ReviewRows> removing = m_database->submit([learnerKey](QSqlDatabase &db) {
        ReviewRows out;
        if (!db.isOpen())
            return out;
        if (!ensureTable(db, &out.problem))
            return out;
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM practice_reviews WHERE learner_key = ?"));
        query.addBindValue(learnerKey);
        if (!query.exec())
            return reviewFailure(query, db);
        // Ends the DELETE before the checkpoint, which SQLite refuses while a statement on the
        // same connection still holds its transaction open.
        query.finish();
        // As with the stored history: the log that still holds the rows is
        // written back and emptied.
        if (!query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
            return reviewFailure(query, db);
        return out;
    });
    const ReviewRows outcome = co_await removing;
    // A failed checkpoint also ends here: the rows may be deleted already, yet the answer is
    // false.
    if (!outcome.problem.isEmpty()) {
        logLine(lcExams(), QStringLiteral("⚠️ Practice reviews not removed: ") + oneLine(outcome.problem));
        co_return false;
    }
    co_return true;
}

bool PracticeReviewStore::rekey(QSqlDatabase &db, const QString &oldKey, const QString &newKey)
{
    // Making the table first lets a database without any review pass: the UPDATE then matches no
    // row and still succeeds.
    if (!db.isOpen() || !ensureTable(db))
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE practice_reviews SET learner_key = ? WHERE learner_key = ?"));
    // The new key is bound first because SET stands before WHERE; swapped, the rows would not
    // move. Rows already under the new key stay, and the moved ones join them, since learner_key
    // is not unique.
    query.addBindValue(newKey);
    query.addBindValue(oldKey);
    return query.exec();
}

} // namespace qorvan
