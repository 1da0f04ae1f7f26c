#pragma once

#include "providers/local_database.h"
#include "services/api_service.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <functional>
#include <optional>

namespace qorvan {

// Finished attempts that the backend does not have yet, kept in the attempts
// file until it does, and never sent twice. The one way an attempt reaches
// the backend: exchange() is the only caller of ApiService::submitExamAttempt
// and the one reader of its answer.
//
// From the moment the learner submits, the attempt is an entry in state
// "sending", written whole (and held by the exam page) before the request
// starts, so that closing the window or a killed process mid-request leaves
// it on the disk. How a send ends: a 2xx removes it in the transaction that
// records the outcome; a failure that certainly never reached the backend
// (RequestFailure::neverSent), a 408 or a 429 make it wait (a later automatic
// send honours the 429's Retry-After); a 401 / 403 keeps it for the same
// learner's next sign-in; another 4xx is a refusal with the backend's reason;
// a time-out or cut after sending, a 5xx, or a run that died mid-send (found
// "sending" with its lease lapsed) leave it in doubt, shown and never resent
// by itself. The page holds its entry (a lease row) until it is left, and its
// own "Submit" sends that entry again. Once left, the outbox sends what
// waits: when asked (the home screen after sign-in, "Send now"), and after
// any backend request that succeeds; one at a time, each under a lease, so
// that two running copies of the app never send the same one. Nothing that is
// being sent or held is removed. Entries belong to the learner who finished
// them (ApiService::ownerKey) and to the backend they were meant for, and are
// sent only under that learner's session.
class Outbox : public QObject
{
    Q_OBJECT
    // The signed-in learner's entries on this backend, as last read.
    Q_PROPERTY(int count READ count NOTIFY changed)
    // Of them, those that wait to be sent (the home badge).
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY changed)
    // Set when the attempts file was found damaged and moved aside: what the
    // history says about it ("Saved attempts could not be read …").
    Q_PROPERTY(QString damagedFileNote READ damagedFileNote NOTIFY changed)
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
        QDateTime notBefore; // a 429's Retry-After: no automatic send before
    };

    // How a submission from the page ended.
    struct Outcome
    {
        bool sent = false; // a 2xx: the backend has it
        std::optional<JsonObject> result; // its verdict, when it could be read
        std::exception_ptr failure; // else (or an unreadable verdict) the failure
        std::optional<qint64> entry; // the entry kept on the device, held by the page
        State state = State::Waiting; // where that entry stands
        bool needsSignIn = false; // a 401 / 403: it waits for the next sign-in
        // The request went out and no answer came (a cut, a time-out).
        bool mayHaveBeenSent = false;
    };

    // How long a lease lasts; a page renews its own while it is open, and a
    // send's outlasts the backend client's longest exchange.
    static constexpr int kDefaultLeaseMs = 5 * 60 * 1000;

    Outbox(ApiService *api, LocalDatabase *database, QObject *parent = nullptr);

    const QList<Entry> &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    int waitingCount() const;
    QString damagedFileNote() const;
    // The entries a sign-out would discard: all but those kept for the
    // learner's next sign-in and those being sent or held by a page.
    int discardableCount() const;
    // Of those, the ones that may have reached the backend.
    int discardableInDoubtCount() const;
    // Whether "Remove" may touch it: not while it is being sent or held.
    static bool removable(const Entry &entry) { return !entry.held && entry.state != State::Sending; }
    // The run's name in lease rows.
    const QString &instance() const { return m_instance; }

    // The exam page submits: the attempt is written as an entry "sending"
    // held by `holder` before the request starts (or, when `held` names the
    // page's entry already kept, that entry is sent again with the answers of
    // now; the time taken stays). A write that fails is logged and the
    // attempt still goes. Never raises: the outcome says how it ended.
    // `whenOnDisk` runs once a new entry is committed, before the request starts.
    QCoro::Task<Outcome> submitFromPage(QString holder, std::optional<qint64> held, qint64 examId, QString examTitle,
                                        JsonArray answers, qint64 durationTakenSeconds, QDateTime finishedAt,
                                        std::function<void()> whenOnDisk = {});
    // A submission with no page behind it (ExamProvider::submitAttempt): kept
    // the same way until its outcome is known; the result, or the failure raised.
    QCoro::Task<JsonObject> submit(qint64 examId, QString examTitle, JsonArray answers, qint64 durationTakenSeconds);
    // Sends one attempt: the one place that does (the body as ever: the
    // exam, the answers, the time taken).
    static QCoro::Task<HttpResponse> exchange(ApiService *api, qint64 examId, JsonArray answers, qint64 durationTakenSeconds);
    // The answer of a submission, decoded once: the result object; raises
    // on any other body.
    static JsonObject resultOf(const HttpResponse &response);
    // Whether a failure means the request went out and no answer came.
    static bool cutAfterSending(const std::exception_ptr &failure);

    // Moves one learner's entries to a new key (inside the caller's
    // transaction), for the re-keying at sign-in.
    static bool rekey(QSqlDatabase &db, const QString &oldKey, const QString &newKey);

    // Writes a finished attempt that was never sent, held by `holder` (the
    // page; empty: nobody, it waits for the next send). The entry's id, or
    // none when it could not be written (logged).
    QCoro::Task<std::optional<qint64>> queue(QString holder, qint64 examId, QString examTitle, JsonArray answers,
                                             qint64 durationTakenSeconds, QDateTime finishedAt);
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
    // The clock a Retry-After is measured on (tests move it on instead of waiting).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    // The earliest time a held-back entry may go by itself (invalid: none).
    QDateTime nextRetry() const { return m_nextRetry; }
    // Its timer's tick: sends what waits (tests call it).
    void retryTick();

    // "Could not be sent: <reason>": the backend's words for a refusal, from
    // the body of its answer ("detail", else the first message it names).
    static QString refusalReason(const HttpResponse &response);

Q_SIGNALS:
    void changed();
    // An entry reached the backend: the history has a new attempt.
    void attemptSent();
    // A send ended in doubt: the history may have a new attempt.
    void attemptMayHaveBeenSent();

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
        bool sent = false; // a 2xx: the entry is gone
        bool needsSignIn = false;
    };
    // Sends a claimed entry and records the outcome: the result, or the failure.
    QCoro::Task<Delivery> deliver(Claimed claimed, QString owner, bool keepLease);
    // Writes a new entry "sending" under the lease `owner`; none when it failed (logged).
    QCoro::Task<std::optional<Claimed>> writeSending(QString owner, qint64 examId, QString examTitle, JsonArray answers,
                                                     qint64 durationTakenSeconds, QDateTime finishedAt);
    void publish(QList<Entry> entries);
    // Work on the attempts file's thread; damage met there has the file moved aside.
    template<typename Work>
    auto onDatabase(Work work);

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
    std::function<QDateTime()> m_clock;
    QDateTime m_nextRetry;
    QTimer m_retryTimer;
};

} // namespace qorvan
