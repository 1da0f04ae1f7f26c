/*
 * Keeps the state of unfinished exams as rows of an SQLite table and paces how often they are
 * written. ExamJournal's lookups, writes and removals wait for the database to open, do their SQL
 * on its thread with copied values, then log a failure and start recovery if the file is damaged.
 * ExamJournalWriter sits in front of it: record() holds only the latest state, a single-shot timer
 * turns that into flush(), and remove() closes the writer for good. The SQL work makes sure of the
 * table first, so it does not matter which call comes first on a new file.
 */
#include "providers/exam_journal.h"

#include "services/json.h"
#include "services/log.h"
#include "services/tasks.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <stdexcept>

namespace qorvan {

namespace {

// Fixed, so the month names and digits from whenText() do not follow the system's locale; the
// words around them go through tr() instead.
const QLocale kJournalLocale(QLocale::English, QLocale::UnitedStates);

// Runs again on a file that has the table: every piece of work starts with it,
// so the journal needs nothing of the database's own schema.
bool ensureJournalTable(QSqlDatabase &db, QString *problem = nullptr)
{
    QSqlQuery query(db);
    // The three-column primary key is also the conflict target that writeIn() names in its upsert;
    // SQLite refuses that statement without a matching unique key.
    if (query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS exam_journal ("
                                  " learner_key TEXT NOT NULL,"
                                  " base_url TEXT NOT NULL,"
                                  " exam_id INTEGER NOT NULL,"
                                  " format INTEGER NOT NULL,"
                                  " saved_at INTEGER NOT NULL,"
                                  " body BLOB NOT NULL,"
                                  " PRIMARY KEY (learner_key, base_url, exam_id))")))
        return true;
    // deleteLearner() and rekey() pass no `problem`, since they report success or failure only.
    if (problem)
        *problem = query.lastError().text();
    return false;
}

// What database work hands back to the thread that asked for it: an empty `problem` means success,
// and `damaged` makes finishJournalWork() start the recovery.
struct JournalDone
{
    QString problem;
    bool damaged = false;
};

// The query's own error comes first; the connection's is used only when the query has none.
JournalDone journalFailureOf(const QSqlQuery &query, const QSqlDatabase &db)
{
    const QSqlError error = query.lastError().isValid() ? query.lastError() : db.lastError();
    return {error.text(), LocalDatabase::isDamage(error)};
}

// Accepts only a value held as a signed 64-bit integer. 3.0, "3" and null raise instead of being
// converted, and so make decode() refuse the whole row.
qint64 journalIntegerOf(const JsonValue &value, const char *what)
{
    if (!value.is_int64())
        throw std::runtime_error(std::string(what) + " is not an integer");
    return value.get_int64();
}

// The reference points into `object`, which must outlive the loop that walks the array. A missing
// key and a value of another kind raise the same error.
const JsonArray &journalArrayOf(const JsonObject &object, const char *key)
{
    const JsonValue *value = object.if_contains(key);
    if (!value || !value->is_array())
        throw std::runtime_error(std::string("\"") + key + "\" is not an array");
    return value->get_array();
}

void runJournalWork(QCoro::Task<bool> task)
{
    // The task goes in as the lambda's parameter, not as a capture: captures live in the closure,
    // which dies with this statement, while parameters are moved into the coroutine's frame. The
    // bool result is dropped here; failures are logged by the work itself.
    startDetached([](QCoro::Task<bool> work) -> QCoro::Task<void> { co_await work; }(std::move(task)), QStringLiteral("Exam journal"));
}

// What the GUI thread does with a failure the database thread reported.
void finishJournalWork(QPointer<LocalDatabase> &database, const JournalDone &done, const QString &what)
{
    // The database may have been destroyed during the wait, in which case the QPointer is null and
    // there is nothing left to recover.
    if (done.damaged && database)
        database->recoverFromDamage();
    if (!done.problem.isEmpty())
        logLine(lcExams(), QStringLiteral("⚠️ Unfinished exam %1: %2").arg(what, oneLine(done.problem)));
}

} // namespace

// Learner and backend are fixed for the journal's life, so a writer that holds it keeps addressing
// the same learner's rows after a change of session.
ExamJournal::ExamJournal(LocalDatabase *database, QString ownerKey, QString baseUrl)
    : m_database(database), m_ownerKey(std::move(ownerKey)), m_baseUrl(std::move(baseUrl))
{
}

// The member names must match those decode() asks for. savedAt is left out on purpose: it has a
// column of its own, from which findIn() restores it.
QByteArray ExamJournal::encode(const ExamJournalEntry &entry)
{
    JsonArray questions;
    for (qint64 id : entry.questionIds)
        questions.push_back(id);
    JsonArray answers;
    // Pairs in an array keep the order of first answering: question 7 with answer 31, then 5 with
    // 22, becomes [[7,31],[5,22]].
    for (const auto &[question, answer] : entry.answers)
        answers.push_back(JsonArray{question, answer});
    JsonArray flagged;
    for (int index : entry.flagged)
        flagged.push_back(index);
    return json::serialize(JsonObject{{"exam_id", entry.examId},
                                      {"question_ids", questions},
                                      {"answers", answers},
                                      {"flagged", flagged},
                                      {"current_index", entry.currentIndex},
                                      {"seconds_on_screen", entry.secondsOnScreen}});
}

// Gives a complete entry or raises, so a caller never sees one that is half filled. savedAt stays
// unset here.
ExamJournalEntry ExamJournal::decode(const QByteArray &body)
{
    const std::optional<JsonValue> parsed = json::parseIfJson(body);
    if (!parsed || !parsed->is_object())
        throw std::runtime_error("the row is no JSON object");
    const JsonObject &object = parsed->get_object();
    // For members that must be present; the reference points into `parsed`, which lives until the
    // function returns.
    const auto member = [&](const char *key) -> const JsonValue & {
        const JsonValue *value = object.if_contains(key);
        if (!value)
            throw std::runtime_error(std::string("\"") + key + "\" is missing");
        return *value;
    };
    ExamJournalEntry entry;
    entry.examId = journalIntegerOf(member("exam_id"), "\"exam_id\"");
    for (const JsonValue &id : journalArrayOf(object, "question_ids"))
        entry.questionIds.append(journalIntegerOf(id, "a question id"));
    for (const JsonValue &pair : journalArrayOf(object, "answers")) {
        if (!pair.is_array() || pair.get_array().size() != 2)
            throw std::runtime_error("an answer is not a pair");
        entry.answers.append({journalIntegerOf(pair.get_array()[0], "a question id"), journalIntegerOf(pair.get_array()[1], "an answer id")});
    }
    // Taken after question_ids is read, because it bounds both the flags and the current index:
    // with 3 questions the positions 0 to 2 pass and 3 raises.
    const qint64 count = entry.questionIds.size();
    for (const JsonValue &index : journalArrayOf(object, "flagged")) {
        const qint64 flagged = journalIntegerOf(index, "a flag");
        if (flagged < 0 || flagged >= count)
            throw std::runtime_error("a flag is no question");
        entry.flagged.append(int(flagged));
    }
    const qint64 current = journalIntegerOf(member("current_index"), "\"current_index\"");
    // An entry without questions always fails here: the count is 0, so no index is below it.
    if (current < 0 || current >= count)
        throw std::runtime_error("\"current_index\" is no question");
    entry.currentIndex = int(current);
    entry.secondsOnScreen = journalIntegerOf(member("seconds_on_screen"), "\"seconds_on_screen\"");
    if (entry.secondsOnScreen < 0)
        throw std::runtime_error("\"seconds_on_screen\" is negative");
    return entry;
}

QString ExamJournal::whenText(const QDateTime &savedAt, const QDateTime &now)
{
    const QDateTime local = savedAt.toLocalTime();
    const QString time = kJournalLocale.toString(local.time(), QStringLiteral("HH:mm"));
    // Counts calendar days, not spans of 24 hours: saved at 23:50 and asked about at 00:10 the
    // next day gives 1, hence "Yesterday 23:50". A save dated after `now` gives a negative count
    // and falls through to the full date.
    const qint64 daysAgo = local.date().daysTo(now.toLocalTime().date());
    if (daysAgo == 0)
        return tr("Today %1").arg(time);
    if (daysAgo == 1)
        return tr("Yesterday %1").arg(time);
    return kJournalLocale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QLatin1Char(' ') + time;
}

QCoro::Task<ExamJournal::Lookup> ExamJournal::find(qint64 examId) const
{
    return findIn(m_database, m_ownerKey, m_baseUrl, examId);
}

QCoro::Task<bool> ExamJournal::write(ExamJournalEntry entry) const
{
    return writeIn(m_database, m_ownerKey, m_baseUrl, std::move(entry));
}

QCoro::Task<bool> ExamJournal::remove(qint64 examId) const
{
    return removeIn(m_database, m_ownerKey, m_baseUrl, examId);
}

// A failed read is logged but comes back as Found::None, like a row that does not exist.
// Unreadable is kept for a row that is there and cannot be used.
QCoro::Task<ExamJournal::Lookup> ExamJournal::findIn(QPointer<LocalDatabase> database, QString ownerKey, QString baseUrl, qint64 examId)
{
    Lookup lookup;
    // No learner, no journal: rows are only ever a learner's own.
    if (!database || ownerKey.isEmpty())
        co_return lookup;
    const bool usable = co_await database->whenOpened(); // (not inside a condition: gcc 12)
    // Tested again because the database can go away while the coroutine is suspended.
    if (!usable || !database)
        co_return lookup;
    // Keeps the answer for the caller apart from the report on the database work, so that an
    // unreadable row does not count as a database failure.
    struct Outcome
    {
        Lookup lookup;
        JournalDone done;
    };
    QFuture<Outcome> reading = database->submit([=](QSqlDatabase &db) {
        Outcome out;
        // A closed database reads as no row, without a problem; writeIn() reports the same case as
        // a failure.
        if (!db.isOpen())
            return out;
        if (!ensureJournalTable(db, &out.done.problem))
            return out;
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT format, saved_at, body FROM exam_journal WHERE learner_key = ? AND base_url = ? AND exam_id = ?"));
        query.addBindValue(ownerKey);
        query.addBindValue(baseUrl);
        query.addBindValue(examId);
        if (!query.exec()) {
            out.done = journalFailureOf(query, db);
            return out;
        }
        if (!query.next())
            return out;
        const int format = query.value(0).toInt();
        out.lookup.savedAt = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong());
        // Set before anything is decoded. Only the end of the try block lifts it to Readable, so
        // every way out in between leaves an unreadable row with its saved time.
        out.lookup.found = Lookup::Found::Unreadable;
        // Compared before decode() runs, since a body of another layout could pass its checks and
        // be misread. The message shows the column's own text, because toInt() gives 0 for a value
        // that is no number.
        if (format != kFormat) {
            out.lookup.problem = QStringLiteral("format %1 is not known to this version").arg(query.value(0).toString());
            return out;
        }
        try {
            out.lookup.entry = decode(query.value(2).toByteArray());
            // The exam id stands both in the key column and in the body; when they disagree, the
            // row is not resumed under either.
            if (out.lookup.entry.examId != examId)
                throw std::runtime_error("the row names another exam");
            out.lookup.entry.savedAt = out.lookup.savedAt;
            out.lookup.found = Lookup::Found::Readable;
        } catch (const std::exception &e) {
            out.lookup.problem = QString::fromUtf8(e.what());
        }
        return out;
    });
    Outcome outcome = co_await reading;
    finishJournalWork(database, outcome.done, QStringLiteral("%1 not read").arg(examId));
    if (outcome.lookup.found == Lookup::Found::Unreadable)
        logLine(lcExams(), QStringLiteral("⚠️ Unfinished exam %1 cannot be resumed: %2").arg(examId).arg(oneLine(outcome.lookup.problem)));
    co_return outcome.lookup;
}

QCoro::Task<bool> ExamJournal::writeIn(QPointer<LocalDatabase> database, QString ownerKey, QString baseUrl, ExamJournalEntry entry)
{
    if (!database || ownerKey.isEmpty())
        co_return false;
    const bool usable = co_await database->whenOpened();
    if (!usable || !database)
        co_return false;
    // flush() has set the time already; this serves direct callers. It is done before submit(), so
    // the time is that of the request and not of the moment the database thread got to it.
    if (!entry.savedAt.isValid())
        entry.savedAt = QDateTime::currentDateTime();
    QFuture<JournalDone> writing = database->submit([=](QSqlDatabase &db) {
        JournalDone out;
        if (!db.isOpen())
            return JournalDone{QStringLiteral("the database is not open"), false};
        if (!ensureJournalTable(db, &out.problem))
            return out;
        // Encoded here, off the GUI thread. One statement: it is whole or not at all.
        QSqlQuery query(db);
        // "excluded" is the row the INSERT tried to add, so a second write for the same learner,
        // backend and exam replaces format, time and body together. The placeholders are
        // positional: the binds below must follow the column list.
        query.prepare(QStringLiteral("INSERT INTO exam_journal (learner_key, base_url, exam_id, format, saved_at, body) VALUES (?, ?, ?, ?, ?, ?) "
                                     "ON CONFLICT (learner_key, base_url, exam_id) DO UPDATE SET format = excluded.format, "
                                     "saved_at = excluded.saved_at, body = excluded.body"));
        query.addBindValue(ownerKey);
        query.addBindValue(baseUrl);
        query.addBindValue(entry.examId);
        query.addBindValue(kFormat);
        query.addBindValue(entry.savedAt.toMSecsSinceEpoch());
        query.addBindValue(encode(entry));
        if (!query.exec())
            return journalFailureOf(query, db);
        LocalDatabase::step("journal-written");
        return out;
    });
    const JournalDone done = co_await writing;
    finishJournalWork(database, done, QStringLiteral("%1 not written").arg(entry.examId));
    co_return done.problem.isEmpty();
}

QCoro::Task<bool> ExamJournal::removeIn(QPointer<LocalDatabase> database, QString ownerKey, QString baseUrl, qint64 examId)
{
    if (!database || ownerKey.isEmpty())
        co_return true; // nothing kept, nothing to remove
    const bool usable = co_await database->whenOpened();
    if (!usable || !database)
        co_return true;
    QFuture<JournalDone> removing = database->submit([=](QSqlDatabase &db) {
        JournalDone out;
        // With a closed database `problem` stays empty and the caller gets true; a failed table
        // creation or DELETE gives false. Deleting a row that does not exist succeeds as well.
        if (!db.isOpen() || !ensureJournalTable(db, &out.problem))
            return out;
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM exam_journal WHERE learner_key = ? AND base_url = ? AND exam_id = ?"));
        query.addBindValue(ownerKey);
        query.addBindValue(baseUrl);
        query.addBindValue(examId);
        if (!query.exec())
            return journalFailureOf(query, db);
        LocalDatabase::step("journal-removed");
        return out;
    });
    const JournalDone done = co_await removing;
    finishJournalWork(database, done, QStringLiteral("%1 not removed").arg(examId));
    co_return done.problem.isEmpty();
}

QCoro::Task<bool> ExamJournal::forgetLearner() const
{
    // Captures nothing and takes both members as parameters, so the suspended coroutine needs
    // neither this journal nor the closure, which is gone after the return.
    return [](QPointer<LocalDatabase> database, QString ownerKey) -> QCoro::Task<bool> {
        if (!database || ownerKey.isEmpty())
            co_return true;
        const bool usable = co_await database->whenOpened();
        if (!usable || !database)
            co_return true;
        QFuture<bool> removing = database->submit([ownerKey](QSqlDatabase &db) { return !db.isOpen() || deleteLearner(db, ownerKey); });
        const bool removed = co_await removing;
        if (!removed)
            logLine(lcExams(), QStringLiteral("⚠️ Unfinished exams not removed at sign-out"));
        co_return removed;
    }(m_database, m_ownerKey);
}

// Starts no transaction, so it joins one the caller has open. A learner without rows counts as
// success.
bool ExamJournal::deleteLearner(QSqlDatabase &db, const QString &ownerKey)
{
    if (!ensureJournalTable(db))
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM exam_journal WHERE learner_key = ?"));
    query.addBindValue(ownerKey);
    return query.exec();
}

// Two steps, because the primary key forbids two rows of one exam under the same key: colliding
// old rows are dropped, then the rest are renamed. If the old key has exams 4 and 9 and the new
// key has 9 on the same backend, the old 9 goes, 4 moves, and the new key ends with 4 and its own
// 9.
bool ExamJournal::rekey(QSqlDatabase &db, const QString &oldKey, const QString &newKey)
{
    // Equal keys must stop here: in the DELETE below each row would match itself, and the
    // learner's whole journal would be wiped.
    if (oldKey == newKey)
        return true;
    if (!ensureJournalTable(db))
        return false;
    // One transaction when the caller has none open; inside the caller's
    // otherwise (SQLite refuses a nested BEGIN, which tells the two apart).
    const bool own = db.transaction();
    QSqlQuery query(db);
    // Undoes only a transaction begun here. Inside the caller's transaction, a false result leaves
    // the rollback to the caller.
    const auto fail = [&] {
        if (own)
            db.rollback();
        return false;
    };
    // The newer key's row of an exam wins over the older one's.
    query.prepare(QStringLiteral("DELETE FROM exam_journal WHERE learner_key = ? AND EXISTS (SELECT 1 FROM exam_journal AS mine "
                                 "WHERE mine.learner_key = ? AND mine.base_url = exam_journal.base_url AND mine.exam_id = exam_journal.exam_id)"));
    query.addBindValue(oldKey);
    query.addBindValue(newKey);
    if (!query.exec())
        return fail();
    query.prepare(QStringLiteral("UPDATE exam_journal SET learner_key = ? WHERE learner_key = ?"));
    // The new key is bound first here, the reverse of the DELETE above.
    query.addBindValue(newKey);
    query.addBindValue(oldKey);
    if (!query.exec())
        return fail();
    // A failed commit is rolled back too, so the connection is not left inside an open
    // transaction.
    if (own && !db.commit())
        return fail();
    return true;
}

ExamJournalWriter::ExamJournalWriter(ExamJournal journal, qint64 examId, bool ownsRow, QObject *parent)
    : QObject(parent), m_journal(std::move(journal)), m_examId(examId), m_ownsRow(ownsRow)
{
    // Single shot: the timer is started by record() and rests while nothing changes.
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDefaultIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ExamJournalWriter::flushLater);
}

ExamJournalWriter::~ExamJournalWriter()
{
    // flush() hands the entry to a journal coroutine that owns copies of all it needs, so the
    // write can finish after this object is gone.
    if (m_pending && !m_closed)
        flushLater();
}

void ExamJournalWriter::flushLater()
{
    runJournalWork(flush());
}

void ExamJournalWriter::removeLater()
{
    runJournalWork(remove());
}

void ExamJournalWriter::record(ExamJournalEntry entry)
{
    // A late change must not bring back the row that remove() deleted.
    if (m_closed)
        return;
    // The writer's own id overrides the one in the entry, so writes go to the same row that
    // remove() deletes.
    entry.examId = m_examId;
    // Replaces an earlier pending state whole. At the default 1000 ms, changes at 0, 300 and 900
    // ms give one write at about 1000 ms with the last state; the timer is not restarted, so
    // steady changes cannot keep putting the write off.
    m_pending = std::move(entry);
    // From now on the row is this page's, whatever an earlier exam left.
    m_ownsRow = true;
    // Changes meanwhile join this write: at most one per interval.
    if (!m_timer.isActive())
        m_timer.start();
}

QCoro::Task<bool> ExamJournalWriter::flush()
{
    // Stopped first, so that an early flush leaves no timer to fire with nothing to write; the
    // next record() starts a full interval.
    m_timer.stop();
    if (m_closed || !m_pending)
        return []() -> QCoro::Task<bool> { co_return false; }();
    // Taken out before the write starts: a record() during the write then sets a new pending
    // state, which this one's completion does not clear.
    ExamJournalEntry entry = std::move(*m_pending);
    m_pending.reset();
    entry.savedAt = QDateTime::currentDateTime();
    ++m_writes;
    return m_journal.write(std::move(entry));
}

QCoro::Task<bool> ExamJournalWriter::remove()
{
    m_timer.stop();
    m_pending.reset();
    // Read before m_closed is set, since the flag is part of the condition. A second remove()
    // therefore owns nothing and completes with true without touching the database.
    const bool owned = m_ownsRow && !m_closed;
    m_closed = true;
    // A page that changed nothing leaves an earlier exam's row alone.
    if (!owned)
        return []() -> QCoro::Task<bool> { co_return true; }();
    return m_journal.remove(m_examId);
}

} // namespace qorvan
