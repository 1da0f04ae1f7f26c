#pragma once

#include "providers/local_database.h"
#include "services/api_service.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>

#include <exception>
#include <optional>

namespace qorvan {

// Finished attempts that the backend does not have yet, kept in the local
// database until it does, and never sent twice.
//
// An attempt waits only when its submission certainly never reached the
// backend (RequestFailure::neverSent). The exam page that wrote it holds it
// (a lease row) until the page is left; the page's own "Submit" sends it
// again. Once left, the outbox sends it: when asked (the home screen after
// sign-in, "Send now"), and after any backend request that succeeds; one at
// a time, each under a lease, so that two running copies of the app never
// send the same one. Before a send the entry is marked "sending" and, after a
// 2xx, removed in the transaction that records the outcome: an entry found
// "sending" by a later run may have reached the backend, and is marked in
// doubt rather than sent again. Outcomes in doubt (a time-out after sending,
// a connection cut after sending, a 5xx) are never retried by themselves; a
// 4xx other than 401 / 403 is a refusal with the backend's reason; a 401 /
// 403 keeps the entry for the same learner's next sign-in. Entries belong to
// the learner who finished them (ApiService::ownerKey) and to the backend
// they were meant for, and are sent only under that learner's session.
class Outbox : public QObject
{
    Q_OBJECT
    // The signed-in learner's entries on this backend, as last read.
    Q_PROPERTY(int count READ count NOTIFY changed)
public:
    enum class State { Waiting, Sending, InDoubt, Refused };

    struct Entry
    {
        qint64 id = 0;
        qint64 examId = 0;
        QString examTitle;
        JsonArray answers;
        qint64 durationTakenSeconds = 0;
        QDateTime finishedAt;
        State state = State::Waiting;
        QString reason; // the backend's, for a refusal
        bool needsSignIn = false; // a 401 / 403: it goes after the learner signs in again
        bool held = false; // an exam page or a send has it now
    };

    // How long a lease lasts; a page renews its own while it is open, and a
    // send's outlasts the backend client's longest exchange.
    static constexpr int kDefaultLeaseMs = 5 * 60 * 1000;

    Outbox(ApiService *api, LocalDatabase *database, QObject *parent = nullptr);

    const QList<Entry> &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    // The entries a sign-out would discard: all but those kept for the
    // learner's next sign-in.
    int discardableCount() const;
    // The run's name in lease rows.
    const QString &instance() const { return m_instance; }

    // Writes a finished attempt that was never sent, held by `holder` (the
    // page; empty: nobody, it waits for the next send). Done before the page
    // shows anything. The entry's id, or none when it could not be written
    // (logged).
    QCoro::Task<std::optional<qint64>> queue(QString holder, qint64 examId, QString examTitle, JsonArray answers,
                                             qint64 durationTakenSeconds, QDateTime finishedAt);
    // The page sends its entry again, with its answers of now (the time
    // taken stays): the backend's result object, the entry removed; or the
    // failure, raised, with the entry marked by it.
    QCoro::Task<JsonObject> sendHeld(qint64 id, QString holder, JsonArray answers);
    // Whether the entry still waits after the page's own send failed (and
    // was not found in doubt or refused).
    bool waits(qint64 id) const;
    // The page is still open: its hold goes on.
    void renew(qint64 id, const QString &holder);
    // The page is left: the entry is the outbox's to send.
    void release(qint64 id, const QString &holder);

    // Sends the waiting entries, one at a time, until one cannot reach the
    // backend. Never fails; each outcome is logged.
    QCoro::Task<void> sendWaiting();
    // "Send now" / "Send again" on one entry.
    QCoro::Task<void> sendNow(qint64 id);
    // "Remove": the entry is dropped, unsent.
    QCoro::Task<void> remove(qint64 id);
    // Sign-out: the learner's entries on this backend are dropped, but for
    // those kept for the learner's next sign-in.
    QCoro::Task<void> discardAll();
    // Reads the entries again (and finds the sends a killed run left behind).
    QCoro::Task<void> refresh();

    int leaseMs() const { return m_leaseMs; }
    void setLeaseMs(int ms) { m_leaseMs = ms; }

    // "Could not be sent: <reason>": the backend's words for a refusal, from
    // the body of its answer ("detail", else the first message it names).
    static QString refusalReason(const HttpResponse &response);

Q_SIGNALS:
    void changed();
    // An entry reached the backend: the history has a new attempt.
    void attemptSent();

private:
    struct Claimed
    {
        Entry entry;
        QString ownerKey; // the learner it was claimed for
    };
    // Whose entries, on which backend: once the store can be used.
    struct Scope
    {
        QString learner;
        QString base;
    };
    QCoro::Task<std::optional<Scope>> usableScope();
    QString leaseOwner(const QString &holder) const;
    QCoro::Task<std::optional<Claimed>> claim(std::optional<qint64> id, QString owner, std::optional<JsonArray> answers);
    struct Delivery
    {
        std::optional<JsonObject> result;
        std::exception_ptr failure;
        State state; // where the entry stands after a failure (a sent one is gone)
    };
    // Sends a claimed entry and records the outcome: the result, or the failure.
    QCoro::Task<Delivery> deliver(Claimed claimed, QString owner, bool keepLease);
    void publish(QList<Entry> entries);

    QPointer<ApiService> m_api;
    QPointer<LocalDatabase> m_database;
    QString m_instance;
    QList<Entry> m_entries;
    int m_leaseMs = kDefaultLeaseMs;
    bool m_sending = false;
    bool m_sendAgain = false;
    // False once a read found nothing this run could send now: a request that
    // succeeds then costs no work on the database.
    bool m_maySend = true;
};

} // namespace qorvan
