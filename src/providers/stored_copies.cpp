/*
 * Writes, reads, re-keys and deletes the rows of the stored_copy table, where a backend answer is
 * kept as JSON text under its kind, base URL and item key. save() and forget() wait for the
 * database to open, submit a job that does the SQL, and log a problem once the job's result is
 * back. readRow() and rekey() work directly on the connection they are handed, so the caller must
 * already be on its thread. The remaining functions turn a copy's fetch time into banner and log
 * text.
 */
#include "providers/stored_copies.h"

#include "services/log.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace qorvan {

namespace {

// Fixed, so that month names and digits in banners and log lines do not follow the device's
// language.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// An empty key is bound as empty text, not as NULL (which the table refuses).
QString keyText(const QString &key)
{
    return key.isNull() ? QStringLiteral("") : key;
}

// The statement's own error comes first. A transaction() or commit() that fails leaves none on the
// query, so the connection's error is used then.
QString failureOf(const QSqlQuery &query, const QSqlDatabase &db)
{
    const QSqlError error = query.lastError().isValid() ? query.lastError() : db.lastError();
    return error.text();
}

} // namespace

// The URL is kept as fully encoded text because rows are matched on it exactly: a base URL spelled
// differently finds none of the earlier copies.
StoredCopies::StoredCopies(LocalDatabase *database, QUrl baseUrl)
    : m_database(database), m_baseUrl(baseUrl.toString(QUrl::FullyEncoded))
{
}

// These texts are stored in the kind column, so changing one leaves the rows written before
// unreachable. The detail of one exam is "exam", the list is "exams".
QString StoredCopies::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Tutorials: return QStringLiteral("tutorials");
    case Kind::Exams: return QStringLiteral("exams");
    case Kind::ExamDetail: return QStringLiteral("exam");
    case Kind::Attempts: return QStringLiteral("attempts");
    }
    return QString();
}

QCoro::Task<bool> StoredCopies::save(Kind kind, QString key, JsonValue value, QDateTime fetchedAt)
{
    if (!m_database)
        co_return false;
    const bool usable = co_await m_database->whenOpened(); // (not inside a condition: gcc 12)
    if (!usable)
        co_return false;
    struct Outcome
    {
        QString problem;
        bool damaged = false;
    };
    // (The future is named, not awaited as a temporary: gcc 12 destroys some
    // temporaries of an await expression twice.)
    QFuture<Outcome> writing = m_database->submit(
        [kindText = kindName(kind), base = m_baseUrl, key, value = std::move(value), at = fetchedAt.toMSecsSinceEpoch()](QSqlDatabase &db) {
            Outcome out;
            if (!db.isOpen())
                return out;
            // Serialized here, off the GUI thread.
            const QByteArray body = json::serialize(value);
            QSqlQuery query(db);
            // Shared way out for a failed step. The errors are read before finish() and
            // rollback(), which may change what lastError() gives; the rollback then leaves the
            // previous copy as it was.
            const auto fail = [&] {
                out.problem = failureOf(query, db);
                out.damaged = LocalDatabase::isDamage(query.lastError()) || LocalDatabase::isDamage(db.lastError());
                query.finish();
                db.rollback();
                return out;
            };
            if (!db.transaction())
                return fail();
            LocalDatabase::step("begun");
            // One statement both inserts and replaces: saving exam "6" twice for one backend
            // leaves a single row, with the second body and time. This relies on the three key
            // columns being unique together.
            query.prepare(QStringLiteral("INSERT INTO stored_copy (kind, base_url, item_key, fetched_at, body) VALUES (?, ?, ?, ?, ?) "
                                         "ON CONFLICT (kind, base_url, item_key) DO UPDATE SET fetched_at = excluded.fetched_at, "
                                         "body = excluded.body"));
            query.addBindValue(kindText);
            query.addBindValue(base);
            query.addBindValue(keyText(key));
            query.addBindValue(at);
            query.addBindValue(body);
            if (!query.exec())
                return fail();
            query.finish();
            LocalDatabase::step("written");
            if (!db.commit())
                return fail();
            LocalDatabase::step("committed");
            return out;
        });
    const Outcome outcome = co_await writing;
    // The pointer is tested again because the database object may have gone while the write was
    // awaited.
    if (outcome.damaged && m_database)
        m_database->recoverFromDamage();
    if (!outcome.problem.isEmpty()) {
        logLine(lcStore(), QStringLiteral("⚠️ Stored copy of %1 not written: %2").arg(kindName(kind), oneLine(outcome.problem)));
        co_return false;
    }
    co_return true;
}

// A row that is not there gives neither value nor problem, which load() treats as no copy and does
// not log. A failed query or a body that does not parse gives a problem and no value.
StoredCopies::Row StoredCopies::readRow(QSqlDatabase &db, const QString &kind, const QString &baseUrl, const QString &key)
{
    Row row;
    if (!db.isOpen())
        return row;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT fetched_at, body FROM stored_copy WHERE kind = ? AND base_url = ? AND item_key = ?"));
    query.addBindValue(kind);
    query.addBindValue(baseUrl);
    query.addBindValue(keyText(key));
    if (!query.exec()) {
        row.problem = failureOf(query, db);
        row.damaged = LocalDatabase::isDamage(query.lastError());
        return row;
    }
    if (!query.next())
        return row;
    row.fetchedAt = QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong());
    const QByteArray body = query.value(1).toByteArray();
    // The parse error stays inside the row as text. `damaged` is left false, so a bad body alone
    // does not start a recovery of the whole database.
    try {
        row.value = json::parse(body);
    } catch (const std::exception &e) {
        row.problem = QString::fromUtf8(e.what());
    }
    return row;
}

// Works across all base URLs. If the old key has rows for backends X and Y and the new key has one
// for X, the update moves Y's row and skips X's, and the delete then removes the old X row.
bool StoredCopies::rekey(QSqlDatabase &db, const QString &oldKey, const QString &newKey)
{
    QSqlQuery query(db);
    // A copy kept under the new key already is the newer one.
    query.prepare(QStringLiteral("UPDATE OR IGNORE stored_copy SET item_key = ? WHERE kind = ? AND item_key = ?"));
    query.addBindValue(newKey);
    query.addBindValue(kindName(Kind::Attempts));
    query.addBindValue(oldKey);
    if (!query.exec())
        return false;
    query.prepare(QStringLiteral("DELETE FROM stored_copy WHERE kind = ? AND item_key = ?"));
    query.addBindValue(kindName(Kind::Attempts));
    query.addBindValue(oldKey);
    return query.exec();
}

void StoredCopies::logStoredProblem(const QString &what, const QString &problem)
{
    logLine(lcStore(), QStringLiteral("⚠️ Stored copy of %1 not shown: %2").arg(what, oneLine(problem)));
}

QCoro::Task<bool> StoredCopies::forget(Kind kind, QString key)
{
    if (!m_database)
        co_return true; // nothing kept, nothing to remove
    const bool usable = co_await m_database->whenOpened(); // (not inside a condition: gcc 12)
    if (!usable)
        co_return true;
    QFuture<QString> removing = m_database->submit([kindText = kindName(kind), key](QSqlDatabase &db) -> QString {
        if (!db.isOpen())
            return QString();
        QSqlQuery query(db);
        // Every backend's copy of it: the learner is signing out of this device.
        query.prepare(QStringLiteral("DELETE FROM stored_copy WHERE kind = ? AND item_key = ?"));
        query.addBindValue(kindText);
        query.addBindValue(keyText(key));
        if (!query.exec())
            return failureOf(query, db);
        // The delete ran outside an explicit transaction and is committed by now, which the
        // checkpoint needs: it cannot run within an open write transaction.
        query.finish();
        // The deleted pages are zeroed (secure_delete); the log that still
        // holds them is written back and emptied.
        if (!query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) || !query.next())
            return failureOf(query, db);
        // The checkpoint reports being blocked in the first column of its row, not as an SQL
        // error. The copy's row is gone by then, but forget() still gives false because the log
        // was not emptied.
        if (query.value(0).toInt() != 0)
            return QStringLiteral("the write-ahead log is in use by another copy of the app");
        return QString();
    });
    const QString problem = co_await removing;
    if (!problem.isEmpty()) {
        logLine(lcStore(), QStringLiteral("⚠️ Stored copy of %1 not removed: %2").arg(kindName(kind), oneLine(problem)));
        co_return false;
    }
    co_return true;
}

namespace {
// Compares calendar days, not elapsed time: a copy fetched at 23:50 and looked at 00:10 shows its
// date, although it is 20 minutes old.
QString lastUpdated(const QDateTime &fetchedAt, const QDateTime &now)
{
    const QDateTime local = fetchedAt.toLocalTime();
    return local.date() == now.toLocalTime().date() ? kEnglish.toString(local, QStringLiteral("HH:mm"))
                                                    : kEnglish.toString(local, QStringLiteral("MMM d, yyyy"));
}
} // namespace

QString StoredCopies::bannerText(const QDateTime &fetchedAt, const QDateTime &now)
{
    return tr("Offline · last updated %1").arg(lastUpdated(fetchedAt, now));
}

QString StoredCopies::connectingBannerText(const QDateTime &fetchedAt, const QDateTime &now)
{
    return tr("Connecting… · last updated %1").arg(lastUpdated(fetchedAt, now));
}

QString StoredCopies::logTime(const QDateTime &fetchedAt)
{
    return kEnglish.toString(fetchedAt.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace qorvan
