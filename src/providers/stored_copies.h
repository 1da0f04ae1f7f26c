#pragma once

#include "providers/local_database.h"
#include "services/json.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace qorvan {

// The last good answers of the backend, kept in the local database so that
// what the learner has seen stays readable without a connection: the tutorial
// list, the exam list, each exam's detail and (per learner) the attempt
// history. A copy belongs to the backend it came from (its base URL) and is
// never shown for another.
//
// Every read and write runs on the database's thread: a copy is written
// whole in one transaction, so the previous one stays until the new one is
// complete, and read back through the same record rules as a fresh answer,
// so a copy that fails them is dropped, never half shown.
class StoredCopies
{
    Q_DECLARE_TR_FUNCTIONS(StoredCopies)

public:
    enum class Kind { Tutorials, Exams, ExamDetail, Attempts };

    template<typename T>
    struct Copy
    {
        T value;
        QDateTime fetchedAt;
    };

    // `database` may be null or unusable: nothing is then kept or found.
    StoredCopies(LocalDatabase *database, QUrl baseUrl);

    // Keeps `value` as the copy of (kind, key), replacing the one before once
    // it is written whole. Serialized and written off the GUI thread; not
    // awaited by the fetches (the task is for tests).
    QCoro::Task<bool> save(Kind kind, QString key, JsonValue value, QDateTime fetchedAt);

    // The copy of (kind, key), turned into a T by `read` on the database's
    // thread (which raises on a copy that fails the record rules; it must not
    // log). None when there is no copy, or it cannot be read (one log line,
    // naming `what`).
    template<typename T>
    QCoro::Task<std::optional<Copy<T>>> load(Kind kind, QString key, std::function<T(JsonValue)> read, QString what);

    // Removes the copy from the file, its bytes overwritten, and the
    // write-ahead log emptied. False (with a log line) when it could not be.
    QCoro::Task<bool> forget(Kind kind, QString key);

    // "Offline · last updated 09:12" for a copy fetched today (local time),
    // "Offline · last updated Dec 4, 2026" for one fetched before.
    static QString bannerText(const QDateTime &fetchedAt, const QDateTime &now);
    static QString bannerText(const QDateTime &fetchedAt) { return bannerText(fetchedAt, QDateTime::currentDateTime()); }
    // "Connecting… · last updated 09:12": the copy shown while a fetch runs on.
    static QString connectingBannerText(const QDateTime &fetchedAt, const QDateTime &now);
    static QString connectingBannerText(const QDateTime &fetchedAt)
    {
        return connectingBannerText(fetchedAt, QDateTime::currentDateTime());
    }
    // "2026-12-16 09:12", local time, for the log.
    static QString logTime(const QDateTime &fetchedAt);

    static QString kindName(Kind kind);

    // One row as stored, on the database's thread (no value and no problem:
    // there is none).
    struct Row
    {
        std::optional<JsonValue> value;
        QDateTime fetchedAt;
        QString problem;
        bool damaged = false;
    };
    static Row readRow(QSqlDatabase &db, const QString &kind, const QString &baseUrl, const QString &key);
    // Moves one learner's history copies to a new key (inside the caller's
    // transaction), for the re-keying at sign-in.
    static bool rekey(QSqlDatabase &db, const QString &oldKey, const QString &newKey);
    static void logStoredProblem(const QString &what, const QString &problem);

private:
    // The run's database, which may end before a copy's write does.
    QPointer<LocalDatabase> m_database;
    QString m_baseUrl;
};

template<typename T>
QCoro::Task<std::optional<StoredCopies::Copy<T>>> StoredCopies::load(Kind kind, QString key, std::function<T(JsonValue)> read,
                                                                       QString what)
{
    // Decoding happens with the read, on the database's thread: a large
    // copy never holds up the GUI thread.
    if (!m_database)
        co_return std::nullopt;
    const bool usable = co_await m_database->whenOpened(); // (not inside a condition: gcc 12)
    if (!usable)
        co_return std::nullopt;
    const QString base = m_baseUrl;
    const QString kindText = kindName(kind);
    struct Outcome
    {
        std::optional<T> value;
        QDateTime fetchedAt;
        QString problem;
        bool damaged = false;
    };
    // (Named, not awaited as a temporary: gcc 12 destroys some temporaries of
    // an await expression twice.)
    QFuture<Outcome> reading = m_database->submit([=](QSqlDatabase &db) {
        Outcome out;
        Row row = readRow(db, kindText, base, key);
        out.problem = row.problem;
        out.damaged = row.damaged;
        out.fetchedAt = row.fetchedAt;
        if (row.value) {
            try {
                out.value = read(std::move(*row.value));
            } catch (const std::exception &e) {
                out.problem = QString::fromUtf8(e.what());
            } catch (...) {
                out.problem = QStringLiteral("unreadable");
            }
        }
        return out;
    });
    Outcome outcome = co_await reading;
    if (outcome.damaged && m_database)
        m_database->recoverFromDamage();
    if (!outcome.problem.isEmpty())
        logStoredProblem(what, outcome.problem);
    if (!outcome.value)
        co_return std::nullopt;
    co_return Copy<T>{std::move(*outcome.value), outcome.fetchedAt};
}

} // namespace qorvan
