/*
 * Keeps finished exam attempts as rows of a database table and delivers them to the backend. An
 * attempt is written or claimed as "sending" together with a lease, exchanged over the network,
 * and then its row is deleted or given the outcome. The SQL runs in lambdas handed to the
 * database's thread, which work on copies of what they need; the coroutines around them wait for
 * the results and write the log. After a change refresh() reads the rows again and publish()
 * derives the shown list, the retry timer and the flag that lets a later successful request start
 * a sending round. A claim comes before a delivery, so that a run that stops in between leaves a
 * trace on the disk.
 */
#include "providers/outbox.h"

#include "services/connectivity.h"
#include "services/log.h"
#include "services/tasks.h"

#include <QHostInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace qorvan {

namespace {

using State = Outbox::State;

// These words are what the state column holds. SQL statements further down write some of them as
// literals ('waiting', 'sending', 'in_doubt'), so changing a word here means changing those too,
// and rows already on the disk would no longer be recognised.
QString stateText(State state)
{
    switch (state) {
    case State::Waiting: return QStringLiteral("waiting");
    case State::Sending: return QStringLiteral("sending");
    case State::InDoubt: return QStringLiteral("in_doubt");
    case State::Refused: return QStringLiteral("refused");
    }
    // Reached by a value outside the four enumerators only.
    return QStringLiteral("waiting");
}

// Looks the text up by comparing it with stateText() of each state, so the words are spelled in
// one function. The comparison is exact: "Waiting" gives nothing. A state added to the enum must
// join this list, or readRow() would report its rows as unreadable and they would be set aside.
std::optional<State> stateOf(const QString &text)
{
    for (State state : {State::Waiting, State::Sending, State::InDoubt, State::Refused}) {
        if (stateText(state) == text)
            return state;
    }
    return std::nullopt;
}

// '"Road Signs", 5 answers': how the log names an attempt (never anything of the session).
QString named(const QString &title, qsizetype answers)
{
    return QStringLiteral("\"%1\", %2 %3").arg(title).arg(answers).arg(answers == 1 ? QStringLiteral("answer") : QStringLiteral("answers"));
}

// The lease's owner is "<host>:<pid>:<run>": a lease of a run on this
// computer whose process is gone (killed, crashed) is over, whatever its time.
QString hostName()
{
    // Looked up once per run. The constructor and ownerGone(), which works on the database's
    // thread, both come here; C++ initialises a function-local static once even when two threads
    // arrive together.
    static const QString name = QHostInfo::localHostName();
    return name;
}

bool ownerGone(const QString &owner)
{
    // "desk:4242:ab12" gives three parts and a page's "desk:4242:ab12:page1" four, hence "at least
    // three". A process on another computer cannot be looked up from here, so such a lease is over
    // by its time alone.
    const QStringList parts = owner.split(QLatin1Char(':'));
    if (parts.size() < 3 || parts[0] != hostName())
        return false;
    bool ok = false;
    const qint64 pid = parts[1].toLongLong(&ok);
    // This run's own process is plainly alive. Zero and negative numbers are kept from kill(),
    // where they stand for groups of processes instead of one.
    if (!ok || pid <= 0 || pid == qint64(::getpid()))
        return false;
    // Signal 0 delivers nothing and just asks whether the process exists. A process of another
    // user also makes the call fail, but with EPERM; ESRCH alone means that there is none.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// A text column's value: Qt binds a null QString as SQL NULL.
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Statements that failed on this (the database's) thread, and whether one
// of them met a damaged file: a write transaction commits only when none of
// its statements failed.
thread_local int t_failures = 0;
// onDatabase() clears this before a piece of work and reads it afterwards. The counter above is
// not cleared: inWriteTransaction() compares its value before and after the body.
thread_local bool t_damaged = false;

// Returns false in every case, so that run() can record the error and report failure in one
// statement.
bool failed(QSqlQuery &query, QString &problem)
{
    problem = query.lastError().text();
    ++t_failures;
    if (LocalDatabase::isDamage(query.lastError()))
        t_damaged = true;
    return false;
}

// One statement with its values bound; false (with the error in `problem`) on failure.
bool run(QSqlQuery &query, const QString &sql, const QVariantList &values, QString &problem)
{
    // Ends the previous statement's result, so one query object can serve a whole transaction.
    // Rows of a SELECT not yet read are gone after this: callers collect what they need from it
    // before they run the next statement on the same query.
    query.finish();
    if (!query.prepare(sql))
        return failed(query, problem);
    // The values go to the question marks by position, so their order must follow the SQL text.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        return failed(query, problem);
    return true;
}

// `body` in one write transaction, taken at once (BEGIN IMMEDIATE) so that
// two runs never claim the same entry: committed when it returned true and
// none of its statements failed, rolled back otherwise, whole (a failed
// COMMIT would leave the transaction open on the connection).
template<typename Body>
bool inWriteTransaction(QSqlQuery &query, QString &problem, Body &&body)
{
    // Without a transaction there is nothing to roll back, and the body does not run at all.
    if (!run(query, QStringLiteral("BEGIN IMMEDIATE"), {}, problem))
        return false;
    const int failuresBefore = t_failures;
    // The body may ignore the result of a statement, as the listing in refresh() does for its
    // updates. The counter still notices the failure, and then even a body that returned true is
    // rolled back.
    const bool went = body();
    if (went && t_failures == failuresBefore && run(query, QStringLiteral("COMMIT"), {}, problem))
        return true;
    // A body can return false, with no statement having failed, and callers rely on a text being
    // there.
    if (problem.isEmpty())
        problem = QStringLiteral("not written");
    // The rollback's own error is kept out of `problem`, which still has to tell why the
    // transaction was given up.
    QString ignored;
    run(query, QStringLiteral("ROLLBACK"), {}, ignored);
    return false;
}

// A 429's (or 408's) Retry-After: seconds, or an HTTP date; none when absent
// or unreadable. At most a day.
std::optional<qint64> retryAfterSeconds(const HttpResponse &response)
{
    const QByteArray value = response.header("Retry-After").trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    // "120" gives 120, "-5" gives 0 and "999999" is cut to 86400. Text that is not a whole number
    // is tried as a date: one 90 seconds ahead gives 90, one already past gives a negative
    // difference and so 0.
    qint64 seconds = value.toLongLong(&ok);
    if (!ok) {
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
        if (!at.isValid())
            return std::nullopt;
        seconds = QDateTime::currentDateTimeUtc().secsTo(at);
    }
    return std::clamp<qint64>(seconds, 0, 24 * 3600);
}

// readRow() takes these by position, 0 for id up to 9 for not_before, and joins all ten for the
// raw text. A column added, removed or moved here has to be followed there.
const QString kColumns = QStringLiteral(
    "id, exam_id, exam_title, answers, duration_taken_seconds, finished_at, state, reason, needs_sign_in, not_before");

// The answers as they are sent: an array of {"question_id", "selected_answer_id"}
// integer pairs. Raises on anything else.
JsonArray answersOf(const QByteArray &text)
{
    // Checks the whole array before returning it, so one bad pair refuses the attempt as a whole
    // rather than sending part of it. An empty array passes.
    const JsonValue value = json::parse(text);
    if (!value.is_array())
        throw JsonTypeError(QStringLiteral("Type error: the answers are %1, expected an array").arg(json::kindName(value)));
    for (const JsonValue &answer : value.get_array()) {
        const JsonObject &object = json::asObject(answer, QStringLiteral("an answer"));
        for (const char *key : {"question_id", "selected_answer_id"}) {
            const JsonValue *id = object.if_contains(key);
            // Both integer kinds count, signed and unsigned. A missing key and a quoted number
            // such as "5" are refused alike.
            if (!id || !(id->is_int64() || id->is_uint64()))
                throw JsonTypeError(QStringLiteral("Type error: \"%1\" is not an integer").arg(QLatin1String(key)));
        }
    }
    return value.get_array();
}

// The outcome of reading one row: either `entry` is set or `problem` says why not. `raw` is filled
// in both cases, since it is all that setAside() keeps of a row it removes.
struct RowRead
{
    std::optional<Outbox::Entry> entry;
    QString problem; // set when the row cannot be read
    QString raw;
};

// The current row of `query` (selected with kColumns) as an entry.
RowRead readRow(const QSqlQuery &query)
{
    RowRead out;
    QStringList raw;
    // Done before the first check, so that each early return below already carries the row's
    // content. A NULL column becomes an empty piece between two bars.
    for (int i = 0; i < 10; ++i)
        raw << query.value(i).toString();
    out.raw = raw.join(QLatin1Char('|'));
    Outbox::Entry entry;
    entry.id = query.value(0).toLongLong();
    const QVariant examId = query.value(1);
    const QVariant duration = query.value(4);
    // SQLite can store text in a column meant for numbers, and converting such text would quietly
    // give 0. Looking at the type of the stored value keeps an attempt from being sent for exam 0.
    // A duration of 0 is accepted, a negative one is not.
    bool examOk = examId.typeId() == QMetaType::LongLong || examId.typeId() == QMetaType::Int;
    bool durationOk = (duration.typeId() == QMetaType::LongLong || duration.typeId() == QMetaType::Int) && duration.toLongLong() >= 0;
    if (!examOk || !durationOk) {
        out.problem = QStringLiteral("the exam id or the time taken is not a whole number");
        return out;
    }
    entry.examId = examId.toLongLong();
    entry.examTitle = query.value(2).toString();
    try {
        // The exceptions of the parser and the checks end here, because work on the database's
        // thread must not throw. They become the row's problem text.
        entry.answers = answersOf(query.value(3).toByteArray());
    } catch (const std::exception &e) {
        out.problem = QString::fromUtf8(e.what());
        return out;
    }
    entry.durationTakenSeconds = duration.toLongLong();
    entry.finishedAt = QDateTime::fromMSecsSinceEpoch(query.value(5).toLongLong());
    const std::optional<State> state = stateOf(query.value(6).toString());
    if (!state) {
        out.problem = QStringLiteral("unknown state \"%1\"").arg(query.value(6).toString());
        return out;
    }
    entry.state = *state;
    entry.reason = query.value(7).toString();
    entry.needsSignIn = query.value(8).toLongLong() != 0;
    // 0 in the column means "no time to wait for" and leaves notBefore an invalid date, which is
    // what publish() tests for.
    if (const qint64 notBefore = query.value(9).toLongLong(); notBefore > 0)
        entry.notBefore = QDateTime::fromMSecsSinceEpoch(notBefore);
    out.entry = entry;
    return out;
}

// Moves an unreadable row to outbox_damaged (inside the caller's transaction).
bool setAside(QSqlQuery &query, qint64 id, const RowRead &row, qint64 now, QString &problem)
{
    // The copy is written before the row is deleted, and a failed step stops the ones after it.
    // The failure is also counted, so the caller's transaction is rolled back and the row stays
    // where it was.
    return run(query, QStringLiteral("INSERT INTO outbox_damaged (moved_at, problem, entry) VALUES (?, ?, ?)"), {now, row.problem, row.raw},
               problem)
        && run(query, QStringLiteral("DELETE FROM outbox WHERE id = ?"), {id}, problem)
        && run(query, QStringLiteral("DELETE FROM outbox_lease WHERE entry_id = ?"), {id}, problem);
}

// Whether another run holds the entry now.
bool heldByOther(QSqlQuery &query, qint64 id, const QString &owner, qint64 now, QString &problem)
{
    // An entry without a lease row is held by nobody. A failed SELECT gives the same answer, but
    // the failure is counted and the transaction around this call does not commit.
    if (!run(query, QStringLiteral("SELECT owner, expires_at FROM outbox_lease WHERE entry_id = ?"), {id}, problem) || !query.next())
        return false;
    const QString holder = query.value(0).toString();
    const qint64 expires = query.value(1).toLongLong();
    // A lease binds others while it has time left and its process may still live; one that expires
    // exactly now is over. With an empty `owner` no holder is equal to it, so the leases of this
    // run's own pages count as well: refresh(), remove() and discardAll() ask in that way.
    return holder != owner && expires > now && !ownerGone(holder);
}

// What a piece of work on the database's thread found, with its log lines
// (written on the GUI thread).
struct Work
{
    QString problem;
    QStringList logLines;
};

// `entry` stays empty when nothing could be claimed and when the claim was not committed.
struct ClaimWork : Work
{
    std::optional<Outbox::Entry> entry;
};

struct ListWork : Work
{
    QList<Outbox::Entry> entries;
};

struct QueueWork : Work
{
    std::optional<qint64> id;
};

// A finished attempt as it is first written.
struct NewEntry
{
    // Together with `base` this decides who an entry is for: listing and claiming select on both,
    // so an attempt is not sent for another learner or to another backend address.
    QString learner;
    QString base;
    qint64 examId = 0;
    QString examTitle;
    QString answers; // JSON text
    qint64 durationTakenSeconds = 0;
    QDateTime finishedAt;
};

// Writes a new entry in `state`, with the lease of `owner` unless it is empty,
// in one transaction; `step` names the moment it is on the disk (for tests
// that stop the process there). Runs on the database's thread.
QueueWork writeEntry(QSqlDatabase &db, const NewEntry &entry, const QString &state, const QString &owner, qint64 leaseMs, const char *step)
{
    QueueWork out;
    if (!db.isOpen()) {
        out.problem = QStringLiteral("no local store");
        return out;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSqlQuery query(db);
    const bool written = inWriteTransaction(query, out.problem, [&] {
        if (!run(query,
                 QStringLiteral("INSERT INTO outbox (learner_key, base_url, exam_id, exam_title, answers, duration_taken_seconds, "
                                "finished_at, state) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                 {entry.learner, entry.base, entry.examId, notNull(entry.examTitle), entry.answers, entry.durationTakenSeconds,
                  entry.finishedAt.toMSecsSinceEpoch(), state},
                 out.problem))
            return false;
        // Has to be read before the next run(), which puts the same query object to another
        // statement.
        out.id = query.lastInsertId().toLongLong();
        // With no owner the entry waits for nobody and a sending round may take it at once. With
        // one it is on the disk with its lease from the first moment, as both rows are in the same
        // transaction.
        return owner.isEmpty()
            || run(query, QStringLiteral("INSERT OR REPLACE INTO outbox_lease (entry_id, owner, expires_at) VALUES (?, ?, ?)"),
                   {*out.id, owner, now + leaseMs}, out.problem);
    });
    // The id was set before the commit. A row that was rolled back does not exist, so its id must
    // not reach the caller, who takes an id as proof that the attempt was saved.
    if (!written) {
        out.id.reset();
        return out;
    }
    LocalDatabase::step(step);
    return out;
}

QString damagedLine(const RowRead &row)
{
    return QStringLiteral("⚠️ An unsent attempt could not be read and was set aside, not sent: ") + oneLine(row.problem);
}

// The entries that `sql` (a SELECT of kColumns) finds, with their ids. Rows
// that fail the reading rules are set aside, and named in `work`'s lines.
QList<std::pair<qint64, Outbox::Entry>> readEntries(QSqlQuery &query, const QString &sql, const QVariantList &values, qint64 now,
                                                    Work &work)
{
    // All rows are read before any is set aside, because setAside() uses the same query and would
    // end the SELECT midway. The id is kept beside the row since an unreadable one has no entry to
    // take it from. Must run inside a write transaction, as it may move rows.
    QList<std::pair<qint64, RowRead>> rows;
    if (run(query, sql, values, work.problem)) {
        while (query.next())
            rows.append({query.value(0).toLongLong(), readRow(query)});
    }
    QList<std::pair<qint64, Outbox::Entry>> entries;
    for (const auto &[id, row] : rows) {
        if (row.entry) {
            entries.append({id, *row.entry});
        } else {
            setAside(query, id, row, now, work.problem);
            work.logLines << damagedLine(row);
        }
    }
    return entries;
}

} // namespace

template<typename Work>
auto Outbox::onDatabase(Work work)
{
    // The file outlives the work given to its thread (it waits for it).
    LocalDatabase *database = m_database.data();
    // Wraps the work so that a damaged file met by any of its statements leads to a recovery.
    // Callers check m_database first. The wrapper keeps the plain pointer for the work, and the
    // recovery is a queued call, so it runs later in the database object's own thread and not in
    // the middle of this work.
    return m_database->submit([database, work = std::move(work)](QSqlDatabase &db) mutable {
        // The flag belongs to the thread, which serves one piece of work after another; left set,
        // it would blame this one for earlier damage.
        t_damaged = false;
        auto out = work(db);
        if (t_damaged)
            QMetaObject::invokeMethod(database, "recoverFromDamage", Qt::QueuedConnection);
        return out;
    });
}

// The random last part of m_instance tells two runs apart that happen to get the same process id
// on the same computer.
Outbox::Outbox(ApiService *api, LocalDatabase *database, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_database(database)
    , m_instance(QStringLiteral("%1:%2:%3").arg(hostName()).arg(::getpid()).arg(QUuid::createUuid().toString(QUuid::Id128)))
{
    // Any request that gets through says the backend is back: what waits goes.
    connect(api, &ApiService::requestSucceeded, this, [this] {
        // The flag is what the last listing found, or was set since by something new to send.
        // Without it each successful request of the app would cost a write transaction on the
        // file.
        if (m_maySend)
            startDetached(sendWaiting(), QStringLiteral("Outbox"));
    });
    // A 401 / 403 kept an entry for its learner's next sign-in.
    connect(api, &ApiService::signedIn, this, [this] {
        if (!m_database)
            return;
        // The update is handed over before refresh() submits its listing, and the thread works in
        // order, so the list shows the entries as free to go. It clears the mark for this learner
        // whatever the backend address.
        m_maySend = true;
        (void)onDatabase([learner = m_api->ownerKey()](QSqlDatabase &db) {
            QSqlQuery query(db);
            QString problem;
            if (db.isOpen())
                run(query, QStringLiteral("UPDATE outbox SET needs_sign_in = 0 WHERE learner_key = ?"), {learner}, problem);
            // onDatabase() stores the work's result in a variable, so the lambda has to return
            // something; nobody reads this number.
            return 0;
        });
        startDetached(refresh(), QStringLiteral("Outbox"));
    });
    // Another learner (or none): the list is theirs.
    connect(api, &ApiService::learnerChanged, this, [this] { startDetached(refresh(), QStringLiteral("Outbox")); });
    connect(api, &ApiService::tokenChanged, this, [this] {
        if (m_api && m_api->learnerKey().isEmpty())
            startDetached(refresh(), QStringLiteral("Outbox"));
    });
    // A damaged attempts file was moved aside: the history says so.
    if (database) {
        // The first signal lets a view show damagedFileNote() at once. The list itself still holds
        // the old entries until refresh() has read the new file.
        connect(database, &LocalDatabase::damageFound, this, [this] {
            Q_EMIT changed();
            startDetached(refresh(), QStringLiteral("Outbox"));
        });
    }
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &Outbox::retryTick);
    // The first listing also gets the file opened, through usableScope(), and finds what earlier
    // runs left behind.
    startDetached(refresh(), QStringLiteral("Outbox"));
}

void Outbox::retryTick()
{
    // sendWaiting() does not look at the flag. It is set for the case that this round claims
    // nothing: the next request that gets through then tries again.
    m_maySend = true;
    startDetached(sendWaiting(), QStringLiteral("Outbox"));
}

int Outbox::waitingCount() const
{
    // Counts on the last published list, and includes the entries kept for a sign-in and those an
    // open page holds, though neither goes by itself.
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const Entry &entry) { return entry.state == State::Waiting; }));
}

int Outbox::discardableInDoubtCount() const
{
    // The part of discardableCount() that is in doubt: the same two conditions and one more, so it
    // cannot exceed that count.
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(),
                             [](const Entry &entry) { return !entry.needsSignIn && removable(entry) && entry.state == State::InDoubt; }));
}

QString Outbox::damagedFileNote() const
{
    // Empty text means there is nothing to tell. A count of -1 means the number is not known, so
    // that message names no number.
    if (!m_database || !m_database->damageReport())
        return QString();
    const LocalDatabase::DamageReport &report = *m_database->damageReport();
    if (report.attempts == 0)
        return QString(); // nothing of the learner's was in it
    if (report.attempts < 0)
        return tr("Saved attempts could not be read from this device. The damaged file was kept as %1.").arg(report.movedTo);
    // tr() puts the count in place of %n and picks the plural form for it; %1 is left for the
    // file's new place.
    return tr("%n saved attempt(s) could not be read from this device. The damaged file was kept as %1.", nullptr, report.attempts)
        .arg(report.movedTo);
}

QString Outbox::leaseOwner(const QString &holder) const
{
    // For the run "desk:4242:ab12" and the holder "page1" this gives "desk:4242:ab12:page1". It
    // differs from the run's own name, so the run's background sending respects the lease of its
    // own page, while ownerGone() still finds host and process in the first two parts.
    return holder.isEmpty() ? m_instance : m_instance + QLatin1Char(':') + holder;
}

int Outbox::discardableCount() const
{
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const Entry &entry) { return !entry.needsSignIn && removable(entry); }));
}

bool Outbox::waits(qint64 id) const
{
    // Answers from the last published list, not from the disk, so it can lag behind a change until
    // the next refresh.
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [id](const Entry &entry) { return entry.id == id && entry.state == State::Waiting; });
}

QCoro::Task<std::optional<Outbox::Scope>> Outbox::usableScope()
{
    // This object can be destroyed while the coroutine is suspended. The pointer becomes null
    // then, and it is tested before members are touched again.
    QPointer<Outbox> self(this);
    if (!m_database)
        co_return std::nullopt;
    const bool usable = co_await m_database->whenOpened(); // (not inside a condition: gcc 12)
    if (!self || !m_database || !m_api || !usable)
        co_return std::nullopt;
    // Read after the wait, so it is the learner of this moment. The address is stored and compared
    // as text, and one fixed encoding keeps the same address the same text.
    co_return Scope{m_api->ownerKey(), m_api->baseUrl().toString(QUrl::FullyEncoded)};
}

void Outbox::publish(QList<Entry> entries)
{
    m_entries = std::move(entries);
    const QDateTime at = now();
    // Timer and flag are worked out afresh from the entries at each call, so nothing of an earlier
    // list lingers. Entries that cannot go by themselves count for neither.
    m_nextRetry = QDateTime();
    m_maySend = false;
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.state != State::Waiting || entry.needsSignIn || entry.held)
            continue;
        // With two entries to wait for, in 60 and in 300 seconds, the timer gets 60; a third
        // without a time sets the flag as well. An entry due exactly now counts as ready, as it
        // does in claim(). The wait is capped at a day, 86,400,000 ms, which fits the timer's int.
        if (entry.notBefore.isValid() && entry.notBefore > at) {
            if (!m_nextRetry.isValid() || entry.notBefore < m_nextRetry)
                m_nextRetry = entry.notBefore;
        } else {
            m_maySend = true;
        }
    }
    // What the backend asked to wait for goes by itself when the time comes.
    if (m_nextRetry.isValid())
        m_retryTimer.start(int(std::clamp<qint64>(at.msecsTo(m_nextRetry), 0, 24 * 3600 * 1000)));
    else
        m_retryTimer.stop();
    Q_EMIT changed();
}

QCoro::Task<void> Outbox::refresh()
{
    QPointer<Outbox> self(this);
    const std::optional<Scope> scope = co_await usableScope();
    if (!self || !scope)
        co_return;
    // The lambda runs on another thread and takes copies, not members of this object.
    const QString learner = scope->learner;
    const QString base = scope->base;
    QFuture<ListWork> listing = onDatabase([learner, base](QSqlDatabase &db) {
        ListWork out;
        // With nobody signed in the list comes back empty, and publishing it clears what the last
        // learner saw.
        if (!db.isOpen() || learner.isEmpty())
            return out;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QSqlQuery query(db);
        // Listing can also write, for abandoned sends and unreadable rows, so it takes the write
        // lock from the start.
        inWriteTransaction(query, out.problem, [&] {
            // A send whose run is gone may have reached the backend: in doubt.
            QList<qint64> orphaned;
            // Looks at the sends of all learners, not just the one signed in. The LEFT JOIN also
            // brings a send that has no lease at all, with a NULL owner.
            if (run(query, QStringLiteral("SELECT o.id, l.owner, l.expires_at FROM outbox o LEFT JOIN outbox_lease l ON l.entry_id = o.id "
                                          "WHERE o.state = 'sending'"),
                    {}, out.problem)) {
                while (query.next()) {
                    // A send counts as going on while its lease exists, has time left and its
                    // process may be alive. This run's own sends pass the last test, so a refresh
                    // during a send does not disturb them.
                    const bool leased = !query.value(1).isNull() && query.value(2).toLongLong() > now && !ownerGone(query.value(1).toString());
                    if (!leased)
                        orphaned << query.value(0).toLongLong();
                }
            }
            for (qint64 id : orphaned) {
                run(query, QStringLiteral("UPDATE outbox SET state = 'in_doubt' WHERE id = ?"), {id}, out.problem);
                run(query, QStringLiteral("DELETE FROM outbox_lease WHERE entry_id = ?"), {id}, out.problem);
            }
            // Read after the updates, so an abandoned send already appears in the list as in
            // doubt.
            const auto entries = readEntries(
                query, QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM outbox WHERE learner_key = ? AND base_url = ? ORDER BY id"),
                {learner, base}, now, out);
            for (auto [id, entry] : entries) {
                QString ignored;
                // The empty owner makes a lease of this run's pages count too: publish() must not
                // announce an entry as ready that an open page keeps for itself.
                entry.held = heldByOther(query, id, QString(), now, ignored);
                out.entries << entry;
            }
            return true;
        });
        return out;
    });
    ListWork listed = co_await listing;
    if (!self)
        co_return;
    for (const QString &line : listed.logLines)
        logLine(lcOutbox(), line);
    if (!listed.problem.isEmpty())
        logLine(lcOutbox(), QStringLiteral("⚠️ Unsent attempts not read: ") + oneLine(listed.problem));
    // Whoever signed in meanwhile has a listing of their own under way through the signals
    // connected in the constructor.
    if (!m_api || learner != m_api->ownerKey())
        co_return; // read for someone who is no longer signed in
    publish(listed.entries);
}

QCoro::Task<std::optional<qint64>> Outbox::queue(QString holder, qint64 examId, QString examTitle, JsonArray answers,
                                                 qint64 durationTakenSeconds, QDateTime finishedAt)
{
    QPointer<Outbox> self(this);
    const QString what = named(examTitle, qsizetype(answers.size()));
    // Taken before the wait for the file: the attempt belongs to who is signed in now, even if
    // that changes while the file opens. An empty key cannot be stored usefully, since no later
    // listing would ask for it.
    const QString learner = m_api ? m_api->ownerKey() : QString();
    if (!m_database || learner.isEmpty()) {
        logLine(lcOutbox(), QStringLiteral("⚠️ Attempt not saved to send later: ") + what
                + (learner.isEmpty() ? QStringLiteral(" (the learner is not known)") : QString()));
        co_return std::nullopt;
    }
    const std::optional<Scope> scope = co_await usableScope();
    if (!self || !scope) {
        logLine(lcOutbox(), QStringLiteral("⚠️ Attempt not saved to send later: ") + what + QStringLiteral(" (no local store)"));
        co_return std::nullopt;
    }
    const QString base = scope->base;
    // A page that gives its name keeps the entry under its lease, and background sending passes it
    // by until the lease is released or runs out. Without a name the entry is free at once.
    const QString owner = holder.isEmpty() ? QString() : leaseOwner(holder);
    const qint64 leaseMs = m_leaseMs;
    QFuture<QueueWork> writing = onDatabase([=, answers = json::serialize(answers)](QSqlDatabase &db) {
        return writeEntry(db, NewEntry{learner, base, examId, examTitle, answers, durationTakenSeconds, finishedAt}, QStringLiteral("waiting"),
                          owner, leaseMs, "queued");
    });
    const QueueWork queued = co_await writing;
    if (!queued.id) {
        logLine(lcOutbox(), QStringLiteral("⚠️ Attempt not saved to send later: ") + what + QStringLiteral(" (") + oneLine(queued.problem)
                + QLatin1Char(')'));
        co_return std::nullopt;
    }
    logLine(lcOutbox(), QStringLiteral("📮 Attempt saved to send later: ") + what);
    // The row is on the disk by now, so its id is returned even if this object is gone; only the
    // list is left as it was.
    if (self) {
        m_maySend = true;
        co_await refresh();
    }
    co_return queued.id;
}

QCoro::Task<std::optional<Outbox::Claimed>> Outbox::claim(std::optional<qint64> id, QString owner, std::optional<JsonArray> answers)
{
    // Picks one entry, marks it "sending" and leases it to `owner`, all in one transaction. Given
    // an id, it takes that entry in whatever state but "sending", and also before its time or
    // without the sign-in it waits for: this is the explicit request. Without an id it takes the
    // oldest that is ready. Given answers replace the stored ones. An empty result means that
    // nothing may be sent.
    QPointer<Outbox> self(this);
    const std::optional<Scope> scope = co_await usableScope();
    if (!self || !scope)
        co_return std::nullopt;
    const QString learner = scope->learner;
    const QString base = scope->base;
    const qint64 leaseMs = m_leaseMs;
    // not_before is compared with now(), the same source deliver() computes it from. The leases
    // use the system clock inside the lambda, where another variable named `now` holds it.
    const qint64 clock = now().toMSecsSinceEpoch();
    std::optional<QByteArray> newAnswers;
    if (answers)
        newAnswers = json::serialize(*answers);
    QFuture<ClaimWork> claiming = onDatabase([=](QSqlDatabase &db) {
        ClaimWork out;
        if (!db.isOpen() || learner.isEmpty())
            return out;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QSqlQuery query(db);
        // Set-aside rows stay set aside, also when nothing is claimed.
        const bool committed = inWriteTransaction(query, out.problem, [&] {
            // The entry asked for, or the oldest that waits for nobody.
            const QString select = QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM outbox WHERE learner_key = ? AND base_url = ? ");
            const auto candidates = id ? readEntries(query, select + QStringLiteral("AND id = ?"), {learner, base, *id}, now, out)
                                       : readEntries(query,
                                                     select + QStringLiteral("AND state = 'waiting' AND needs_sign_in = 0 AND not_before <= ? ORDER BY id"),
                                                     {learner, base, clock}, now, out);
            // Goes through the candidates until one is free and stops after it, so one call claims
            // at most one entry. The pair is a copy, which lets the new answers be put into the
            // entry that is handed back.
            for (auto [candidate, entry] : candidates) {
                // One send at a time: a second tap of "Send now" finds it going.
                if (entry.state == State::Sending || heldByOther(query, candidate, owner, now, out.problem))
                    continue;
                if (newAnswers) {
                    if (!run(query, QStringLiteral("UPDATE outbox SET answers = ? WHERE id = ?"), {*newAnswers, candidate}, out.problem))
                        return false;
                    entry.answers = json::parse(*newAnswers).get_array();
                }
                // From here on the entry may reach the backend: a run that dies
                // before it records the outcome leaves it "sending", in doubt.
                if (run(query, QStringLiteral("UPDATE outbox SET state = 'sending', reason = '', not_before = 0 WHERE id = ?"), {candidate},
                        out.problem)
                    && run(query, QStringLiteral("INSERT OR REPLACE INTO outbox_lease (entry_id, owner, expires_at) VALUES (?, ?, ?)"),
                           {candidate, owner, now + leaseMs}, out.problem))
                    out.entry = entry;
                break;
            }
            return true;
        });
        // The entry was set before the commit. Without this a failed commit would let the attempt
        // be sent with no claim on the disk, and another run could send it too.
        if (!committed)
            out.entry.reset();
        if (!out.entry)
            return out;
        LocalDatabase::step("claimed");
        return out;
    });
    ClaimWork claimed = co_await claiming;
    for (const QString &line : claimed.logLines)
        logLine(lcOutbox(), line);
    if (!claimed.problem.isEmpty())
        logLine(lcOutbox(), QStringLiteral("⚠️ Unsent attempts not read: ") + oneLine(claimed.problem));
    if (!claimed.entry)
        co_return std::nullopt;
    // The learner's key goes along so that deliver() can check it against the session just before
    // sending.
    co_return Claimed{*claimed.entry, learner};
}

QCoro::Task<HttpResponse> Outbox::exchange(ApiService *api, qint64 examId, JsonArray answers, qint64 durationTakenSeconds)
{
    // deliver() takes a response returned from here as an attempt the backend has, and reads
    // refusals and broken connections from the exception.
    co_return co_await api->submitExamAttempt(examId, std::move(answers), durationTakenSeconds);
}

JsonObject Outbox::resultOf(const HttpResponse &response)
{
    // The body is one of three kinds: nothing, parsed JSON, or text. Text is parsed here, so JSON
    // that arrived as plain text still gives a result; anything but an object throws.
    if (std::holds_alternative<std::monostate>(response.body))
        throw JsonTypeError(QStringLiteral("Type error: the submission result is empty, expected an object"));
    const JsonValue body = std::holds_alternative<JsonValue>(response.body) ? std::get<JsonValue>(response.body)
                                                                              : json::parse(std::get<QString>(response.body));
    return json::asObject(body, QStringLiteral("the submission result"));
}

// True when the request left and no answer came back. A 503 is an answer and gives false here,
// although deliver() puts both cases in doubt. Exceptions of other kinds give false.
bool Outbox::cutAfterSending(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const RequestFailure &requestFailure) {
        return !requestFailure.neverSent() && !requestFailure.response();
    } catch (...) {
        return false;
    }
}

QCoro::Task<Outbox::Delivery> Outbox::deliver(Claimed claimed, QString owner, bool keepLease)
{
    // Sends one claimed attempt and records the outcome on its row. A failed send is not thrown:
    // it comes back in Delivery::failure beside the state. `sent` and `failure` can both be set,
    // when the backend took the attempt but its result could not be read. With `keepLease` the
    // entry stays with its page after a failure.
    QPointer<Outbox> self(this);
    QPointer<LocalDatabase> database = m_database;
    // A reference into the parameter, which was passed by value and lives as long as the coroutine
    // does, across its waits as well.
    const Entry &entry = claimed.entry;
    const QString what = named(entry.examTitle, qsizetype(entry.answers.size()));
    std::optional<JsonObject> result;
    std::exception_ptr failure;
    State state = State::Waiting;
    QString reason;
    bool needsSignIn = false;
    bool sent = false;
    bool putBack = false;
    std::optional<qint64> retryAfter;
    try {
        // The exceptions thrown here are caught by the last handler of this same try, where
        // putBack turns them into "waiting" instead of "in doubt".
        if (!m_api) {
            putBack = true;
            throw MessageError(QStringLiteral("The run is ending."));
        }
        // Never under another learner's session: signed out (or in as
        // someone else) since the claim, it goes back unsent.
        if (m_api->ownerKey() != claimed.ownerKey) {
            putBack = true;
            throw MessageError(tr("The learner who finished this attempt is no longer signed in."));
        }
        const HttpResponse response = co_await exchange(m_api, entry.examId, entry.answers, entry.durationTakenSeconds);
        sent = true;
        // The row still says "sending" at this point. A run that stops here leaves the attempt in
        // doubt although it was answered, which errs towards not sending it twice.
        LocalDatabase::step("answered");
        // Has a try of its own: in the outer handlers an unreadable result would count as a failed
        // send, and the row would stay with a state instead of being deleted.
        try {
            result = resultOf(response);
        } catch (...) {
            // The backend has it (a 2xx), even if its result cannot be read.
            failure = std::current_exception();
        }
    } catch (const RequestFailure &requestFailure) {
        failure = std::current_exception();
        const auto &response = requestFailure.response();
        // 0 stands for "no answer" and matches none of the ranges below, so a cut connection ends
        // as in doubt unless the request never left. That question comes first for this reason.
        const int status = response ? response->statusCode : 0;
        if (requestFailure.neverSent()) {
            state = State::Waiting;
        } else if (status == 401 || status == 403) {
            state = State::Waiting;
            needsSignIn = true;
        } else if (status == 408 || status == 429) {
            // Not taken: a time-out on the backend's side, or throttling.
            state = State::Waiting;
            retryAfter = retryAfterSeconds(*response);
        } else if (status >= 400 && status < 500) {
            // The remaining 4xx answers, a 400 or a 404 for instance. The same attempt would be
            // refused again, so background sending leaves it alone from now on.
            state = State::Refused;
            reason = refusalReason(*response);
        } else {
            state = State::InDoubt; // a time-out or a cut after sending, a 5xx, anything else
        }
    } catch (...) {
        failure = std::current_exception();
        // Nothing was sent when the learner changed first.
        state = putBack ? State::Waiting : State::InDoubt;
    }
    // A Retry-After of 120 becomes the moment two minutes from now, in milliseconds. Without one
    // it is 0 and the entry is ready again for the next round.
    const qint64 notBefore = retryAfter ? now().addSecs(*retryAfter).toMSecsSinceEpoch() : 0;
    const qint64 id = entry.id;
    // An attempt that could not be written before it went has nothing to record.
    if (!database || id <= 0)
        co_return Delivery{result, failure, state, sent, needsSignIn};
    QFuture<QString> recording = onDatabase([=](QSqlDatabase &db) -> QString {
        QString problem;
        if (!db.isOpen())
            return QStringLiteral("no local store");
        QSqlQuery query(db);
        const bool recorded = inWriteTransaction(query, problem, [&] {
            // The backend has the attempt, so row and lease go together, whoever holds the lease
            // by now. If this fails the row stays "sending" with its lease, and a later listing
            // finds it in doubt.
            if (sent)
                return run(query, QStringLiteral("DELETE FROM outbox WHERE id = ?"), {id}, problem)
                    && run(query, QStringLiteral("DELETE FROM outbox_lease WHERE entry_id = ?"), {id}, problem);
            // An entry that stays with its page keeps its lease, so background sending cannot take
            // it while the learner may try again. Otherwise the lease is removed, but only if it
            // is still the one given to this owner.
            return run(query, QStringLiteral("UPDATE outbox SET state = ?, reason = ?, needs_sign_in = ?, not_before = ? WHERE id = ?"),
                       {stateText(state), notNull(reason), needsSignIn ? 1 : 0, notBefore, id}, problem)
                && (keepLease
                    || run(query, QStringLiteral("DELETE FROM outbox_lease WHERE entry_id = ? AND owner = ?"), {id, owner}, problem));
        });
        if (!recorded)
            return problem.isEmpty() ? QStringLiteral("not recorded") : problem;
        LocalDatabase::step(sent ? "removed" : "recorded");
        return QString();
    });
    const QString problem = co_await recording;
    if (!problem.isEmpty())
        logLine(lcOutbox(), QStringLiteral("⚠️ The outcome of an unsent attempt was not recorded: ") + oneLine(problem));
    if (sent) {
        // (A fresh submission that went at once never waited.)
        if (entry.state != State::Sending)
            logLine(lcOutbox(), QStringLiteral("✅ Waiting attempt sent: ") + what);
    } else if (needsSignIn)
        logLine(lcOutbox(), QStringLiteral("⚠️ Waiting attempt kept for the next sign-in: ") + what);
    else if (retryAfter)
        logLine(lcOutbox(), QStringLiteral("⚠️ Waiting attempt not taken now; it goes again in %1 s or later: ").arg(*retryAfter) + what);
    else if (state == State::Waiting && entry.state == State::Sending && failure)
        logLine(lcOutbox(), QStringLiteral("📮 Attempt saved to send later: ") + what);
    else if (state == State::Refused)
        logLine(lcOutbox(), QStringLiteral("⚠️ Waiting attempt refused: ") + what + QStringLiteral(": ") + reason);
    else if (state == State::InDoubt)
        logLine(lcOutbox(), QStringLiteral("⚠️ Waiting attempt may have been sent: ") + what + QStringLiteral(" (") + oneLine(errorText(failure))
                + QLatin1Char(')'));
    if (self) {
        // The list is renewed before the signals, so whoever receives them already finds the new
        // state. The wait can outlive this object, hence the second look at `self`.
        co_await refresh();
        if (self && sent)
            Q_EMIT attemptSent();
        else if (self && state == State::InDoubt)
            Q_EMIT attemptMayHaveBeenSent();
    }
    co_return Delivery{result, failure, state, sent, needsSignIn};
}

// Unlike queue(), writes the attempt as "sending" from the start and with a lease in each case. If
// the run dies during the send the attempt is found as in doubt rather than waiting, and does not
// go again by itself. An empty result means it is not on the disk.
QCoro::Task<std::optional<Outbox::Claimed>> Outbox::writeSending(QString owner, qint64 examId, QString examTitle, JsonArray answers,
                                                                 qint64 durationTakenSeconds, QDateTime finishedAt)
{
    QPointer<Outbox> self(this);
    const QString what = named(examTitle, qsizetype(answers.size()));
    const QString learner = m_api ? m_api->ownerKey() : QString();
    std::optional<Scope> scope;
    if (!learner.isEmpty())
        scope = co_await usableScope();
    if (!self)
        co_return std::nullopt;
    // The learner may have changed while the file was opening. The attempt is then not written,
    // neither under the old key nor under the new one.
    if (!scope || scope->learner != learner) {
        logLine(lcOutbox(), QStringLiteral("⚠️ Attempt not saved before sending: ") + what
                + (learner.isEmpty() ? QStringLiteral(" (the learner is not known)") : QStringLiteral(" (no local store)")));
        co_return std::nullopt;
    }
    const QString base = scope->base;
    const qint64 leaseMs = m_leaseMs;
    // Whole, with its lease, before a byte of it leaves.
    QFuture<QueueWork> writing = onDatabase([=, text = json::serialize(answers)](QSqlDatabase &db) {
        return writeEntry(db, NewEntry{learner, base, examId, examTitle, text, durationTakenSeconds, finishedAt}, QStringLiteral("sending"),
                          owner, leaseMs, "written");
    });
    const QueueWork queued = co_await writing;
    if (!queued.id) {
        logLine(lcOutbox(), QStringLiteral("⚠️ Attempt not saved before sending: ") + what + QStringLiteral(" (") + oneLine(queued.problem)
                + QLatin1Char(')'));
        co_return std::nullopt;
    }
    // Built from the arguments rather than read back from the disk. The Sending state is what
    // marks it as a fresh submission in deliver().
    Entry entry;
    entry.id = *queued.id;
    entry.examId = examId;
    entry.examTitle = examTitle;
    entry.answers = answers;
    entry.durationTakenSeconds = durationTakenSeconds;
    entry.finishedAt = finishedAt;
    entry.state = State::Sending;
    entry.held = true;
    co_return Claimed{entry, learner};
}

QCoro::Task<Outbox::Outcome> Outbox::submitFromPage(QString holder, std::optional<qint64> held, qint64 examId, QString examTitle,
                                                    JsonArray answers, qint64 durationTakenSeconds, QDateTime finishedAt,
                                                    std::function<void()> whenOnDisk)
{
    // Puts the attempt on the disk, sends it, and reports what became of it. A page that already
    // has an entry passes it in `held`, and that one is claimed again; otherwise a new one is
    // written. Being unable to store the attempt does not stop the send.
    QPointer<Outbox> self(this);
    const QString owner = leaseOwner(holder);
    std::optional<Claimed> claimed;
    // The page's current answers go along and replace those stored at the earlier try.
    if (held)
        claimed = co_await claim(*held, owner, answers);
    // The page's entry could not be claimed (logged): while it is still on
    // the disk the outcome is recorded on it, never on a second entry that
    // would go again later; gone (a damaged file made anew), a new one is
    // written.
    std::optional<qint64> unclaimed;
    if (self && held && !claimed) {
        co_await refresh();
        if (self && std::any_of(m_entries.cbegin(), m_entries.cend(), [&held](const Entry &entry) { return entry.id == *held; }))
            unclaimed = held;
    }
    if (self && !claimed && !unclaimed)
        claimed = co_await writeSending(owner, examId, examTitle, answers, durationTakenSeconds, finishedAt);
    Outcome out;
    if (!self) {
        out.failure = std::make_exception_ptr(MessageError(QStringLiteral("The run is ending.")));
        co_return out;
    }
    // Only for a newly written entry, and before the send begins, so the page can tell the learner
    // early that the attempt is kept. The callback may be empty, and calling an empty
    // std::function would throw.
    if (claimed && !held) {
        if (whenOnDisk)
            whenOnDisk();
        Q_EMIT changed(); // it is on the disk: the history may show it
    }
    Claimed sending;
    if (claimed) {
        sending = *claimed;
    } else {
        // Not on the disk (logged): it goes all the same.
        sending.entry.id = unclaimed.value_or(0);
        // An id of 0 tells deliver() that there is no row to record the outcome on.
        sending.entry.examId = examId;
        sending.entry.examTitle = examTitle;
        sending.entry.answers = answers;
        sending.entry.durationTakenSeconds = durationTakenSeconds;
        sending.entry.finishedAt = finishedAt;
        sending.ownerKey = m_api ? m_api->ownerKey() : QString();
    }
    // A named page keeps its lease after a failure; a submission without a page gives it up, so
    // the attempt can go in the background.
    const Delivery delivery = co_await deliver(sending, owner, !holder.isEmpty());
    out.sent = delivery.sent;
    out.needsSignIn = delivery.needsSignIn;
    out.result = delivery.result;
    out.failure = delivery.failure;
    out.state = delivery.state;
    // Narrower than the state: a 5xx answer is in doubt too, but here only a request that left and
    // got no answer counts.
    out.mayHaveBeenSent = !delivery.sent && cutAfterSending(delivery.failure);
    // Once sent the row is deleted and there is no id to give. Otherwise a page can pass this one
    // as `held` at its next try, so that one attempt keeps one row.
    if (!delivery.sent && sending.entry.id > 0)
        out.entry = sending.entry.id;
    // One that was not written and never left: one more try to keep it.
    if (self && !delivery.sent && sending.entry.id <= 0 && delivery.state == State::Waiting && neverReachedBackend(delivery.failure)) {
        // Restricted to a request that did not reach the backend: one that may have arrived must
        // not be put in line to go again by itself.
        const std::optional<qint64> queued = co_await queue(holder, examId, examTitle, answers, durationTakenSeconds, finishedAt);
        out.entry = queued;
    }
    co_return out;
}

QCoro::Task<JsonObject> Outbox::submit(qint64 examId, QString examTitle, JsonArray answers, qint64 durationTakenSeconds)
{
    // No page and no earlier entry: the lease is in the run's own name and is dropped if the send
    // fails.
    const Outcome outcome = co_await submitFromPage(QString(), std::nullopt, examId, std::move(examTitle), std::move(answers),
                                                    durationTakenSeconds, QDateTime::currentDateTime());
    // Also throws for an attempt that was taken but whose result could not be read. Past this line
    // the result is set, as deliver() fills either the result or the failure.
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return *outcome.result;
}

bool Outbox::rekey(QSqlDatabase &db, const QString &oldKey, const QString &newKey)
{
    QSqlQuery query(db);
    QString problem;
    // Works on the connection it is given and opens no transaction, so the caller must be on the
    // database's thread and decides what else belongs to the same step. True also when no row had
    // the old key.
    return run(query, QStringLiteral("UPDATE outbox SET learner_key = ? WHERE learner_key = ?"), {newKey, oldKey}, problem);
}

void Outbox::renew(qint64 id, const QString &holder)
{
    if (!m_database)
        return;
    (void)onDatabase([id, owner = leaseOwner(holder), until = QDateTime::currentMSecsSinceEpoch() + m_leaseMs](QSqlDatabase &db) {
        QSqlQuery query(db);
        QString problem;
        if (db.isOpen())
            run(query, QStringLiteral("UPDATE outbox_lease SET expires_at = ? WHERE entry_id = ? AND owner = ?"), {until, id, owner}, problem);
        return 0;
    });
}

void Outbox::release(qint64 id, const QString &holder)
{
    if (!m_database)
        return;
    // A send the page started goes on under the run's own name, so that
    // nothing takes the entry for an abandoned one meanwhile.
    (void)onDatabase([id, owner = leaseOwner(holder), instance = m_instance](QSqlDatabase &db) {
        // The order of the two statements matters. If the entry is being sent, the first renames
        // the lease, and the second finds none under the page's name. If not, the first changes
        // nothing and the second removes the lease. The renamed lease keeps its time.
        QSqlQuery query(db);
        QString problem;
        if (db.isOpen()
            && run(query,
                   QStringLiteral("UPDATE outbox_lease SET owner = ? WHERE entry_id = ? AND owner = ? "
                                  "AND entry_id IN (SELECT id FROM outbox WHERE state = 'sending')"),
                   {instance, id, owner}, problem))
            run(query, QStringLiteral("DELETE FROM outbox_lease WHERE entry_id = ? AND owner = ?"), {id, owner}, problem);
        return 0;
    });
    // The listing is submitted after the release, so it already sees the entry as free.
    m_maySend = true;
    startDetached(refresh(), QStringLiteral("Outbox"));
}

QCoro::Task<void> Outbox::sendWaiting()
{
    QPointer<Outbox> self(this);
    // One send at a time; a request meanwhile asks for another round.
    if (m_sending) {
        // The running round looks at this when it ends. Without it an entry added just after the
        // last claim would wait for another occasion.
        m_sendAgain = true;
        co_return;
    }
    m_sending = true;
    do {
        // Cleared before the round and not after it, so that a request arriving during the round
        // is not lost.
        m_sendAgain = false;
        while (self && m_api && !m_api->ownerKey().isEmpty()) {
            // Asks anew for the oldest ready entry each time instead of working through a list, so
            // entries added or removed during a send are taken into account. The loop ends when
            // there is none.
            const std::optional<Claimed> claimed = co_await claim(std::nullopt, m_instance, std::nullopt);
            if (!self || !claimed)
                break;
            const Delivery delivery = co_await deliver(*claimed, m_instance, false);
            // The next one goes only after a success or a refusal of this
            // one alone: out of reach, signed out, in doubt (the backend in
            // trouble), the rest wait too.
            if (!self || (delivery.failure && delivery.state != State::Refused))
                break;
        }
    } while (self && m_sendAgain);
    if (self)
        m_sending = false;
}

QCoro::Task<void> Outbox::sendNow(qint64 id)
{
    QPointer<Outbox> self(this);
    // Claims by id, so the learner's wish overrides a Retry-After time, and an attempt refused or
    // in doubt can be sent again. This is the way for those states to leave the list by sending,
    // since background rounds take waiting entries alone.
    const std::optional<Claimed> claimed = co_await claim(id, m_instance, std::nullopt);
    if (!self)
        co_return;
    if (!claimed) {
        // Nothing was claimed, so deliver() will not renew the list. It is done here, because what
        // the learner saw was probably out of date.
        co_await refresh();
        co_return;
    }
    co_await deliver(*claimed, m_instance, false);
}

QCoro::Task<void> Outbox::remove(qint64 id)
{
    QPointer<Outbox> self(this);
    if (!m_database)
        co_return;
    if (!m_api)
        co_return;
    // The key is part of the SELECT below, so an id from a list shown to an earlier learner
    // removes nothing.
    const QString learner = m_api->ownerKey();
    QFuture<QString> removing = onDatabase([id, learner](QSqlDatabase &db) -> QString {
        QSqlQuery query(db);
        QString problem;
        if (!db.isOpen())
            return QStringLiteral("no local store");
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Set by the body and read after the commit: being in use is no failure of the database,
        // so it is told apart from one.
        bool inFlight = false;
        const bool removed = inWriteTransaction(query, problem, [&] {
            // Never one that is being sent, or that an open page holds.
            if (!run(query, QStringLiteral("SELECT state FROM outbox WHERE id = ? AND learner_key = ?"), {id, learner}, problem))
                return false;
            // An entry that is already gone is what the caller wanted, and counts as removed
            // without a message.
            if (!query.next())
                return true; // gone already
            // Asked inside the write transaction, so no other run can claim the entry between this
            // look and the deletion. The empty owner makes a page of this run count as a holder
            // too.
            inFlight = query.value(0).toString() == stateText(State::Sending) || heldByOther(query, id, QString(), now, problem);
            if (inFlight)
                return true;
            return run(query, QStringLiteral("DELETE FROM outbox WHERE id = ?"), {id}, problem)
                && run(query, QStringLiteral("DELETE FROM outbox_lease WHERE entry_id = ?"), {id}, problem);
        });
        if (removed && inFlight)
            return QStringLiteral("it is being sent or held by an open exam page");
        return removed ? QString() : problem;
    });
    const QString problem = co_await removing;
    if (!problem.isEmpty())
        logLine(lcOutbox(), QStringLiteral("⚠️ Unsent attempt not removed: ") + oneLine(problem));
    if (self)
        co_await refresh();
}

QCoro::Task<void> Outbox::discardAll()
{
    QPointer<Outbox> self(this);
    const std::optional<Scope> scope = co_await usableScope();
    if (!self || !scope)
        co_return;
    const QString learner = scope->learner;
    const QString base = scope->base;
    struct Discarded
    {
        QString problem;
        int count = 0;
    };
    // Those kept for the learner's next sign-in stay for it; those being
    // sent or held by an open page are not touched.
    QFuture<Discarded> discarding = onDatabase([learner, base](QSqlDatabase &db) -> Discarded {
        Discarded out;
        QSqlQuery query(db);
        if (!db.isOpen()) {
            out.problem = QStringLiteral("no local store");
            return out;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const bool discarded = inWriteTransaction(query, out.problem, [&] {
            if (!run(query, QStringLiteral("SELECT id FROM outbox WHERE learner_key = ? AND base_url = ? AND needs_sign_in = 0 AND state <> 'sending'"),
                     {learner, base}, out.problem))
                return false;
            // Collected first, because the checks and deletions below use the same query object.
            QList<qint64> ids;
            while (query.next())
                ids << query.value(0).toLongLong();
            for (qint64 id : std::as_const(ids)) {
                if (heldByOther(query, id, QString(), now, out.problem))
                    continue;
                // One failed deletion gives up the whole transaction, so either all the free
                // entries go or none does.
                if (!run(query, QStringLiteral("DELETE FROM outbox_lease WHERE entry_id = ?"), {id}, out.problem)
                    || !run(query, QStringLiteral("DELETE FROM outbox WHERE id = ?"), {id}, out.problem))
                    return false;
                ++out.count;
            }
            return true;
        });
        if (!discarded) {
            // The count ran along inside the body. If three were deleted and the fourth failed,
            // the rollback brought the three back, and the number has to say so.
            out.count = 0;
            if (out.problem.isEmpty())
                out.problem = QStringLiteral("not discarded");
        } else {
            out.problem.clear();
        }
        return out;
    });
    const Discarded done = co_await discarding;
    if (!done.problem.isEmpty())
        logLine(lcOutbox(), QStringLiteral("⚠️ Unsent attempts not discarded: ") + oneLine(done.problem));
    else
        logLine(lcOutbox(), QStringLiteral("🗑️ %1 unsent %2 discarded at sign-out").arg(done.count).arg(done.count == 1 ? QStringLiteral("attempt") : QStringLiteral("attempts")));
    if (self)
        co_await refresh();
}

QString Outbox::refusalReason(const HttpResponse &response)
{
    // Takes the "detail" text if there is one, then the first usable message of another field,
    // then a plain text body, and last the status code. In {"code": 7, "exam": ["Closed."]} the
    // number is passed over and "Closed." is the reason.
    const JsonValue *body = std::get_if<JsonValue>(&response.body);
    QString reason;
    if (body && body->is_object()) {
        const JsonObject &object = body->get_object();
        if (const JsonValue *detail = object.if_contains("detail"); detail && detail->is_string())
            reason = json::toText(detail->get_string());
        // Else the first message a field names: {"exam": ["This exam is closed."]}.
        for (auto it = object.begin(); reason.isEmpty() && it != object.end(); ++it) {
            const JsonValue &value = it->value();
            if (value.is_string())
                reason = json::toText(value.get_string());
            else if (value.is_array() && !value.get_array().empty() && value.get_array().front().is_string())
                reason = json::toText(value.get_array().front().get_string());
        }
    } else if (const QString *text = std::get_if<QString>(&response.body)) {
        reason = text->trimmed();
    }
    // Also covers a "detail" that is an empty string and a body of blanks: a 404 with nothing to
    // say becomes "the server answered 404".
    if (reason.isEmpty())
        reason = tr("the server answered %1").arg(response.statusCode);
    reason = oneLine(reason);
    // The reason is stored in the row and shown in the log, so its length is bounded: 199
    // characters and the ellipsis make 200, and a text of exactly 200 stays whole.
    return reason.size() > 200 ? reason.left(199) + QChar(0x2026) : reason;
}

} // namespace qorvan
