#pragma once

#include "providers/local_database.h"
#include "providers/stored_copies.h"
#include "services/api_service.h"

#include "services/http_types.h"
#include "services/tasks.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace qorvan {

// Why a fetch failed, as far as the learner can act on it.
enum class FetchFailure {
    None,
    Unreachable, // no connection, a time-out, a connection cut
    Unreadable, // an answer that is not what this app can read
    ServerProblem, // the backend answered with an error status
    SessionEnded, // 401 / 403: the session is no longer accepted
};
// The kind of a failure that ended a fetch.
FetchFailure fetchFailureOf(const std::exception_ptr &failure);

// Where what a screen shows of one thing the backend gives comes from, as its
// state object says: fresh (or nothing yet); the stored copy, with the time
// it was fetched (`connecting` while the fetch still runs); or failed, with
// the failure's kind and nothing stored in its place.
struct CopyState
{
    enum class Source { Fresh, Stored, Failed };
    Source source = Source::Fresh;
    QDateTime storedAt; // valid while Stored
    bool connecting = false;
    FetchFailure failure = FetchFailure::None; // while Failed

    bool isStored() const { return source == Source::Stored; }
    // "Connecting… · last updated 09:12" while the fetch runs on, "Offline ·
    // last updated 09:12" once it could not reach the backend; empty unless
    // a stored copy is shown.
    QString bannerText() const;
};

// How a fetch ended: its failure, none when it was answered and read.
// (A struct: a task's value cannot itself be an exception_ptr.)
struct FetchEnd
{
    std::exception_ptr failure;
};

// Where a stored copy goes, given by the one who shows it.
template<typename T>
struct CopyTarget
{
    // Whether a copy may go in now (nothing fresher shown, the same learner,
    // the page still there).
    std::function<bool()> mayShow;
    // The same, while the fetch still runs; mayShow when not given.
    std::function<bool()> mayShowMeanwhile;
    // Puts the copy in place; false when it cannot be shown after all.
    std::function<bool(const T &)> show;
    // Takes a copy shown meanwhile away again (the fetch was answered with a
    // failure the copy must not hide).
    std::function<void()> withdraw;
    // What the log line names: "2 stored exams".
    std::function<QString(const T &)> shownText;
    // Told when a copy was put in place or taken away while the fetch runs.
    std::function<void()> changed;
};

// What the shared state objects have in common: the one ApiService (not
// owned), the local database when they use it (opened as the first of them is
// made), a busy flag and one change notification, changed(), which carries no
// data: listeners read the fields again. (Subclasses name it qorvan::SharedState
// in full, so that QML's type registrar finds the base of a foreign type.)
class SharedState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
public:
    bool isLoading() const { return m_isLoading; }
    // Null for a state object that keeps nothing on the disk.
    LocalDatabase *localDatabase() const { return m_database; }

    // How long a fetch runs before a stored copy is shown meanwhile.
    static constexpr Milliseconds kDefaultStoredCopyDelay{3000};
    Milliseconds storedCopyDelay() const { return m_storedCopyDelay; }
    void setStoredCopyDelay(Milliseconds delay) { m_storedCopyDelay = delay; }
    // Ends the wait of every fetch that is still waiting to show its copy, as
    // if the delay had passed: each shows it on the event loop's next turn.
    void endStoredCopyDelays();

Q_SIGNALS:
    void changed();

protected:
    SharedState(ApiService *api, LocalDatabase *database, QObject *parent);

    void _initDb();
    void notifyListeners() { Q_EMIT changed(); }
    void setLoading(bool loading);

    // Busy for as long as it lives: isLoading goes true (with a notification)
    // when it is made and false (with another) when it goes, on every way out
    // of an operation, a raised failure included; nothing once the object is
    // gone.
    class LoadingScope
    {
    public:
        explicit LoadingScope(SharedState *owner) : m_owner(owner) { owner->setLoading(true); }
        ~LoadingScope()
        {
            if (m_owner)
                m_owner->setLoading(false);
        }
        LoadingScope(const LoadingScope &) = delete;
        LoadingScope &operator=(const LoadingScope &) = delete;

    private:
        QPointer<SharedState> m_owner;
    };

    // The stored copies of this backend's answers in the local database.
    StoredCopies storedCopies() const { return StoredCopies(m_database, m_api->baseUrl()); }
    // Keeps a copy of a good answer, written off the GUI thread; nothing waits for it.
    void keepCopy(StoredCopies::Kind kind, QString key, JsonValue value);
    // "📦 Showing 8 stored tutorials from 2026-12-16 09:12"
    static void logShowingStored(const QString &what, const QDateTime &fetchedAt);

    // Which stored copy stands in for a fetch, and how it is read.
    template<typename T>
    struct CopyLookup
    {
        StoredCopies::Kind kind;
        QString key;
        QString what; // names the copy in a line about a problem with it: "exams", "exam 6"
        std::function<T(JsonValue)> read;
    };

    // The one rule for everything the app keeps a copy of: `fetch` asks the
    // backend (it puts a good answer in place, keeps its copy, logs its own
    // failure and gives it back). When it has not answered within
    // storedCopyDelay() and there is a copy, the copy is shown meanwhile
    // (connecting). At its end: an answer replaces the copy; a backend that
    // cannot be reached shows the copy (offline); any other failure takes a
    // copy shown meanwhile away again. `state` says which it came to; the
    // failure is given back.
    template<typename T>
    QCoro::Task<FetchEnd> fetchWithCopy(std::shared_ptr<CopyState> state, CopyLookup<T> lookup, CopyTarget<T> target,
                                                  QCoro::Task<FetchEnd> fetch);

    ApiService *m_api;
    LocalDatabase *m_database;

private:
    struct Pending
    {
        bool ended = false;
        bool shownMeanwhile = false;
    };
    template<typename T>
    QCoro::Task<void> showCopyMeanwhile(std::shared_ptr<CopyState> state, CopyLookup<T> lookup, CopyTarget<T> target,
                                        std::shared_ptr<Pending> pending);
    template<typename T>
    bool putCopy(CopyState &state, CopyTarget<T> &target, const StoredCopies::Copy<T> &copy, bool connecting);
    // Runs `then` once the delay has passed (or endStoredCopyDelays() is called).
    QTimer *startDelay(std::function<void()> then);

    bool m_isLoading = false;
    Milliseconds m_storedCopyDelay = kDefaultStoredCopyDelay;
};

template<typename T>
bool SharedState::putCopy(CopyState &state, CopyTarget<T> &target, const StoredCopies::Copy<T> &copy, bool connecting)
{
    if (!target.show(copy.value))
        return false;
    state.source = CopyState::Source::Stored;
    state.storedAt = copy.fetchedAt;
    state.connecting = connecting;
    state.failure = FetchFailure::None;
    logShowingStored(target.shownText(copy.value), copy.fetchedAt);
    return true;
}

template<typename T>
QCoro::Task<void> SharedState::showCopyMeanwhile(std::shared_ptr<CopyState> state, CopyLookup<T> lookup, CopyTarget<T> target,
                                                 std::shared_ptr<Pending> pending)
{
    QPointer<SharedState> self(this);
    if (pending->ended)
        co_return;
    // A copy shown already (by a fetch before this one) stays, now
    // connecting.
    if (state->isStored()) {
        state->connecting = true;
        if (target.changed)
            target.changed();
        co_return;
    }
    const auto &may = target.mayShowMeanwhile ? target.mayShowMeanwhile : target.mayShow;
    if (!may())
        co_return;
    StoredCopies copies = storedCopies();
    auto copy = co_await copies.load<T>(lookup.kind, lookup.key, lookup.read, lookup.what);
    if (!self || !copy || pending->ended || !may())
        co_return;
    if (!putCopy(*state, target, *copy, true))
        co_return;
    pending->shownMeanwhile = true;
    if (target.changed)
        target.changed();
}

template<typename T>
QCoro::Task<FetchEnd> SharedState::fetchWithCopy(std::shared_ptr<CopyState> state, CopyLookup<T> lookup,
                                                           CopyTarget<T> target, QCoro::Task<FetchEnd> fetch)
{
    QPointer<SharedState> self(this);
    auto pending = std::make_shared<Pending>();
    const bool storedBefore = state->isStored();
    QPointer<QTimer> delay = startDelay([this, state, lookup, target, pending] {
        startDetached(showCopyMeanwhile<T>(state, lookup, target, pending), QStringLiteral("StoredCopies"));
    });
    // (Named first: gcc 12 cannot take a member of an await expression.)
    const FetchEnd end = co_await std::move(fetch);
    const std::exception_ptr failure = end.failure;
    pending->ended = true;
    if (delay)
        delay->deleteLater();
    if (!self)
        co_return FetchEnd{failure};
    state->connecting = false;
    if (!failure) {
        *state = CopyState{};
        co_return FetchEnd{failure};
    }
    const FetchFailure kind = fetchFailureOf(failure);
    if (kind == FetchFailure::Unreachable) {
        // Shown meanwhile, or by a fetch before, and nothing to put instead.
        if (state->isStored() && (pending->shownMeanwhile || !target.mayShow()))
            co_return FetchEnd{failure};
        if (target.mayShow()) {
            StoredCopies copies = storedCopies();
            auto copy = co_await copies.load<T>(lookup.kind, lookup.key, lookup.read, lookup.what);
            if (!self)
                co_return FetchEnd{failure};
            if (copy && target.mayShow() && putCopy(*state, target, *copy, false))
                co_return FetchEnd{failure};
        }
    } else if (pending->shownMeanwhile && state->isStored()) {
        // An answer that says no: the copy does not hide it.
        target.withdraw();
    } else if (storedBefore && state->isStored()) {
        // A copy the learner was reading before this fetch stays as it was.
        co_return FetchEnd{failure};
    }
    *state = CopyState{CopyState::Source::Failed, QDateTime(), false, kind};
    co_return FetchEnd{failure};
}

} // namespace qorvan
