/*
 * Remembers the page and zoom at which each learner left a document, with the digest of the file
 * they apply to. load, save and fileWritten each submit one statement and deal with its result
 * after the wait; the two writers share finishWrite for that. load may take the digest from
 * another learner's row, so fileWritten has to run whenever the cached file is replaced. The table
 * reading_place is not made here and must exist before the first call.
 */
#include "providers/reading_places.h"

#include "services/log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace qorvan {

namespace {

// A job's result: an empty problem counts as success in finishWrite, and damaged asks for the
// file's recovery.
struct PlaceOutcome
{
    QString problem;
    bool damaged = false;
};

// The end of a write: a damaged file is moved aside, a failure logged.
bool finishWrite(LocalDatabase *database, const PlaceOutcome &outcome, const QString &failureLine)
{
    if (outcome.damaged && database)
        database->recoverFromDamage();
    if (outcome.problem.isEmpty())
        return true;
    // The caller's text ends with its own separator, so the error is simply added to it.
    logLine(lcPdf(), failureLine + oneLine(outcome.problem));
    return false;
}

PlaceOutcome placeFailure(const QSqlQuery &query, const QSqlDatabase &db)
{
    const QSqlError error = query.lastError().isValid() ? query.lastError() : db.lastError();
    return {error.text(), LocalDatabase::isDamage(error)};
}

} // namespace

QString ReadingPlaces::sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read that breaks off gives an empty string, never the digest of a part. An empty file
    // still has a digest, so it is not mistaken for a failure.
    if (!hash.addData(&file))
        return QString();
    // 32 bytes become 64 lower-case hex digits. fileWritten compares digests as text, so every
    // digest stored should have this form.
    return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<ReadingPlaces::Found> ReadingPlaces::load(QString learner, QString documentUrl)
{
    if (!m_database)
        co_return Found{};
    const bool usable = co_await m_database->whenOpened(); // (not inside a condition: gcc 12)
    if (!usable || !m_database)
        co_return Found{};
    struct Read
    {
        Found found;
        PlaceOutcome outcome;
    };
    // (Named, not awaited as a temporary: gcc 12.)
    QFuture<Read> reading = m_database->submit([learner, documentUrl](QSqlDatabase &db) {
        Read out;
        if (!db.isOpen())
            return out;
        QSqlQuery query(db);
        // This learner's place first, else any other's (for the file's digest).
        query.prepare(QStringLiteral("SELECT learner_key = ?, page, zoom, file_sha256 FROM reading_place WHERE document_url = ? "
                                     "ORDER BY learner_key = ? DESC LIMIT 1"));
        // The learner is bound twice, for the first column and for the sort. The comparison gives
        // 1 for this learner's row and 0 for others, so descending order puts it first. If A and B
        // have places and B asks, B's row wins; if C asks, one of the two is taken for its digest.
        query.addBindValue(learner);
        query.addBindValue(documentUrl);
        query.addBindValue(learner);
        if (!query.exec()) {
            out.outcome = placeFailure(query, db);
            return out;
        }
        if (query.next()) {
            // Filled from whichever row came, while the page and zoom below are passed on only if
            // the row is this learner's.
            out.found.fileSha256 = query.value(3).toString();
            if (query.value(0).toBool())
                out.found.mine = Place{query.value(1).toInt(), query.value(2).toDouble(), out.found.fileSha256};
        }
        return out;
    });
    const Read read = co_await reading;
    if (read.outcome.damaged && m_database)
        m_database->recoverFromDamage();
    // After a failure the caller gets the same empty Found as for a document without places; only
    // the log tells them apart.
    if (!read.outcome.problem.isEmpty())
        logLine(lcPdf(), QStringLiteral("⚠️ Reading place not read: ") + oneLine(read.outcome.problem));
    co_return read.found;
}

QCoro::Task<bool> ReadingPlaces::save(QString learner, QString documentUrl, Place place)
{
    if (!m_database)
        co_return false;
    const bool usable = co_await m_database->whenOpened();
    if (!usable || !m_database)
        co_return false;
    QFuture<PlaceOutcome> writing = m_database->submit([learner, documentUrl, place](QSqlDatabase &db) {
        PlaceOutcome out;
        if (!db.isOpen())
            return out;
        QSqlQuery query(db);
        // One row per learner and document: saving page 3 and then page 7 leaves a single row with
        // 7. The conflict clause needs a unique key on exactly these two columns, or SQLite
        // rejects the statement; "excluded" names the values just offered.
        query.prepare(QStringLiteral("INSERT INTO reading_place (learner_key, document_url, file_sha256, page, zoom, saved_at) "
                                     "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (learner_key, document_url) DO UPDATE SET "
                                     "file_sha256 = excluded.file_sha256, page = excluded.page, zoom = excluded.zoom, "
                                     "saved_at = excluded.saved_at"));
        query.addBindValue(learner);
        query.addBindValue(documentUrl);
        query.addBindValue(place.fileSha256);
        query.addBindValue(place.page);
        query.addBindValue(place.zoom);
        query.addBindValue(QDateTime::currentMSecsSinceEpoch());
        if (!query.exec())
            return placeFailure(query, db);
        return out;
    });
    co_return finishWrite(m_database, co_await writing, QStringLiteral("⚠️ Reading place not kept: "));
}

QCoro::Task<bool> ReadingPlaces::fileWritten(QString documentUrl, QString fileSha256)
{
    if (!m_database)
        co_return false;
    const bool usable = co_await m_database->whenOpened();
    if (!usable || !m_database)
        co_return false;
    QFuture<PlaceOutcome> writing = m_database->submit([documentUrl, fileSha256](QSqlDatabase &db) {
        PlaceOutcome out;
        if (!db.isOpen())
            return out;
        QSqlQuery query(db);
        // Covers all learners, since a new file makes everyone's page doubtful. Rows with the same
        // digest stay, so writing an identical file again loses no place.
        query.prepare(QStringLiteral("DELETE FROM reading_place WHERE document_url = ? AND file_sha256 <> ?"));
        query.addBindValue(documentUrl);
        query.addBindValue(fileSha256);
        if (!query.exec())
            return placeFailure(query, db);
        return out;
    });
    co_return finishWrite(m_database, co_await writing, QStringLiteral("⚠️ Reading places of a changed document not removed: "));
}

} // namespace qorvan
