#include "providers/local_database.h"

#include "services/log.h"
#include "services/tasks.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>

namespace qorvan {

namespace {

int nextConnectionNumber()
{
    static std::atomic<int> counter{0};
    return ++counter;
}

// The tables of each file's current schema. Each statement may run again on a
// file that has them already.
const char *const kCopiesSchema[] = {
    // The last good answer of a list or detail request, per backend and key
    // (the exam's id, the learner's key, or empty), as JSON text.
    "CREATE TABLE IF NOT EXISTS stored_copy ("
    " kind TEXT NOT NULL,"
    " base_url TEXT NOT NULL,"
    " item_key TEXT NOT NULL,"
    " fetched_at INTEGER NOT NULL,"
    " body BLOB NOT NULL,"
    " UNIQUE (kind, base_url, item_key))",
    // Where each learner left each document (page from 1, zoom 1 = fit to
    // width), and the SHA-256 of the cached file that place is in (version 4).
    "CREATE TABLE IF NOT EXISTS reading_place ("
    " learner_key TEXT NOT NULL,"
    " document_url TEXT NOT NULL,"
    " file_sha256 TEXT NOT NULL,"
    " page INTEGER NOT NULL,"
    " zoom REAL NOT NULL,"
    " saved_at INTEGER NOT NULL,"
    " UNIQUE (learner_key, document_url))",
};

const char *const kAttemptsSchema[] = {
    // Finished attempts that the backend does not have yet, oldest first:
    // state "waiting", "sending" (a send is under way; found so after a
    // crash, it may have reached the backend), "in_doubt", "refused"; held
    // back from sending until the learner signs in again after a 401 / 403,
    // and from an automatic send until not_before (a 429's Retry-After).
    // moved_from: the row's id in the copies file of an earlier version.
    "CREATE TABLE IF NOT EXISTS outbox ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " learner_key TEXT NOT NULL,"
    " base_url TEXT NOT NULL,"
    " exam_id INTEGER NOT NULL,"
    " exam_title TEXT NOT NULL,"
    " answers TEXT NOT NULL,"
    " duration_taken_seconds INTEGER NOT NULL,"
    " finished_at INTEGER NOT NULL,"
    " state TEXT NOT NULL DEFAULT 'waiting',"
    " reason TEXT NOT NULL DEFAULT '',"
    " needs_sign_in INTEGER NOT NULL DEFAULT 0,"
    " not_before INTEGER NOT NULL DEFAULT 0,"
    " moved_from INTEGER UNIQUE)",
    // Who may touch an outbox entry until when: the exam page that wrote it
    // while it is open, or the copy of the app that is sending it. A row, not
    // a held transaction, so that another copy of the app is never blocked.
    "CREATE TABLE IF NOT EXISTS outbox_lease ("
    " entry_id INTEGER PRIMARY KEY,"
    " owner TEXT NOT NULL,"
    " expires_at INTEGER NOT NULL)",
    // Entries that could not be read, kept as they were found, never sent.
    "CREATE TABLE IF NOT EXISTS outbox_damaged ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " moved_at INTEGER NOT NULL,"
    " problem TEXT NOT NULL,"
    " entry TEXT NOT NULL)",
};

QString labelOf(LocalDatabase::Role role)
{
    return role == LocalDatabase::Role::Copies ? QStringLiteral("Local database") : QStringLiteral("Attempts database");
}

int versionOf(LocalDatabase::Role role)
{
    return role == LocalDatabase::Role::Copies ? LocalDatabase::kSchemaVersion : LocalDatabase::kAttemptsSchemaVersion;
}

// A path may be an SQLite URI ("file:…?vfs=…"), for tests of file systems
// that refuse the write-ahead log.
bool isUri(const QString &path)
{
    return path.startsWith(QLatin1String("file:"));
}

QString folderOf(const QString &path)
{
    return QFileInfo(isUri(path) ? QUrl(path).path() : path).path();
}

void closeConnection(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

// Moves the file (and its journal files) aside, never deleting it: it may
// still hold what somebody wants back. The new name says when.
QString moveAside(const QString &path)
{
    const QString file = isUri(path) ? QUrl(path).path() : path;
    const QString aside = file + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFile::rename(file, aside);
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        const QString part = file + QLatin1String(suffix);
        if (QFile::exists(part))
            QFile::rename(part, aside + QLatin1String(suffix));
    }
    return aside;
}


} // namespace

LocalDatabase::LocalDatabase(QString path, QObject *parent) : LocalDatabase(Role::Copies, std::move(path), parent) {}

LocalDatabase::LocalDatabase(Role role, QString path, QObject *parent)
    : QObject(parent)
    , m_role(role)
    , m_path(path.isEmpty() ? (role == Role::Copies ? filePath() : attemptsFilePath()) : std::move(path))
    // Unique for the process: a later run (or test) makes a new store while
    // the old connection may still be named.
    , m_connectionName(QStringLiteral("qorvan_local.%1").arg(nextConnectionNumber()))
{
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(-1);
    if (m_role == Role::Attempts && !isUri(m_path))
        m_migrationSource = QFileInfo(m_path).dir().filePath(QString::fromLatin1(kFileName));
}

LocalDatabase::~LocalDatabase()
{
    // The connection is closed and removed on the thread that made it.
    (void)QtConcurrent::run(&m_thread, [name = m_connectionName] { closeConnection(name); });
    m_thread.waitForDone();
}

QString LocalDatabase::filePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QString::fromLatin1(kFileName));
}

QString LocalDatabase::attemptsFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QString::fromLatin1(kAttemptsFileName));
}

void LocalDatabase::openLater()
{
    if (m_state != State::NotOpened)
        return;
    m_state = State::Opening;
    finishOpening(QtConcurrent::run(&m_thread, &LocalDatabase::openOnThread, m_connectionName, setup()));
}

void LocalDatabase::finishOpening(QFuture<OpenOutcome> future)
{
    [](QPointer<LocalDatabase> self, QFuture<OpenOutcome> future) -> QCoro::Task<void> {
        const OpenOutcome outcome = co_await future;
        if (!self)
            co_return;
        // Logged here, on the GUI thread, in the order the lines were made.
        for (const QString &line : outcome.logLines)
            logLine(lcStore(), line);
        self->m_state = outcome.state;
        self->m_foundVersion = outcome.foundVersion;
        self->m_journalMode = outcome.journalMode;
        if (outcome.damage)
            self->m_damage = outcome.damage;
        Q_EMIT self->opened();
        if (self && outcome.damage)
            Q_EMIT self->damageFound();
    }(this, std::move(future));
}

QCoro::Task<bool> LocalDatabase::whenOpened()
{
    openLater();
    if (m_state == State::Opening) {
        // (Awaited in a statement of its own: gcc 12 mishandles an awaiter
        // made inside a short-circuit condition.)
        const bool opened = co_await signalOrGone(this, &LocalDatabase::opened);
        if (!opened)
            co_return false; // the store went away first
    }
    co_return m_state == State::Open;
}

bool LocalDatabase::isDamage(const QSqlError &error)
{
    // SQLite's own codes for a file that is not (or no longer) a database.
    const int code = error.nativeErrorCode().toInt();
    return (code & 0xff) == 11 /* SQLITE_CORRUPT */ || (code & 0xff) == 26 /* SQLITE_NOTADB */;
}

namespace {

struct Attempt
{
    LocalDatabase::State state = LocalDatabase::State::Unavailable;
    int foundVersion = -1;
    QString journalMode;
    QStringList logLines;
    // Set when the file turned out to be damaged; nothing else is then set.
    std::optional<QString> damage;
};

// How many attempts a damaged attempts file still lets SQLite count: -1 when
// it cannot. Over the connection `name` if it is open, else a read-only one.
int countAttempts(const QString &name, const QString &path)
{
    int count = -1;
    const auto countOver = [&count](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM outbox")) && query.next())
            count = query.value(0).toInt();
    };
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen()) {
            countOver(db);
            return count;
        }
    }
    const QString probe = name + QStringLiteral(".count");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probe);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY") + (isUri(path) ? QStringLiteral(";QSQLITE_OPEN_URI") : QString()));
        if (db.open())
            countOver(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(probe);
    return count;
}

// Earlier versions kept the attempts in the copies file: they move here, in
// one transaction, before anything is sent. A row keeps its old id in
// moved_from, so a move cut short (the two files commit one after the other)
// never brings a row twice: the next open finishes it. Problems are logged;
// the rows then stay where they were, for the next open.
void moveAttemptsFrom(QSqlDatabase &db, const QString &source, QStringList &logLines)
{
    if (source.isEmpty() || !QFileInfo::exists(source))
        return;
    QSqlQuery query(db);
    const auto failed = [&](const QString &what) {
        logLines << QStringLiteral("⚠️ Unsent attempts not moved from %1: %2: %3").arg(source, what, query.lastError().text());
        query.finish();
    };
    query.prepare(QStringLiteral("ATTACH DATABASE ? AS earlier"));
    query.addBindValue(source);
    if (!query.exec())
        return failed(QStringLiteral("not attached"));
    query.finish();
    int moved = 0;
    bool hasTable = false;
    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM earlier.sqlite_master WHERE type = 'table' AND name = 'outbox'")) && query.next())
        hasTable = query.value(0).toInt() > 0;
    query.finish();
    if (hasTable && query.exec(QStringLiteral("SELECT COUNT(*) FROM earlier.outbox")) && query.next())
        moved = query.value(0).toInt();
    query.finish();
    if (hasTable && moved > 0) {
        const char *const steps[] = {
            "BEGIN IMMEDIATE",
            "INSERT OR IGNORE INTO outbox (learner_key, base_url, exam_id, exam_title, answers, duration_taken_seconds, finished_at,"
            " state, reason, needs_sign_in, moved_from)"
            " SELECT learner_key, base_url, exam_id, exam_title, answers, duration_taken_seconds, finished_at, state, reason,"
            " needs_sign_in, id FROM earlier.outbox ORDER BY id",
            "INSERT INTO outbox_damaged (moved_at, problem, entry) SELECT moved_at, problem, entry FROM earlier.outbox_damaged",
            "DELETE FROM earlier.outbox_damaged",
            "DELETE FROM earlier.outbox_lease",
            "DELETE FROM earlier.outbox",
        };
        bool ok = true;
        for (const char *step : steps) {
            if (!query.exec(QString::fromLatin1(step))) {
                failed(QStringLiteral("not moved"));
                ok = false;
                break;
            }
            query.finish();
        }
        if (ok && query.exec(QStringLiteral("COMMIT"))) {
            logLines << QStringLiteral("📦 Moved %1 unsent %2 from %3 into this file").arg(moved).arg(moved == 1 ? QStringLiteral("attempt") : QStringLiteral("attempts"), source);
        } else {
            if (ok)
                failed(QStringLiteral("not committed"));
            query.finish();
            query.exec(QStringLiteral("ROLLBACK"));
        }
        query.finish();
    }
    query.exec(QStringLiteral("DETACH DATABASE earlier"));
}

Attempt tryOpen(const QString &connectionName, LocalDatabase::Role role, const QString &path, const QString &migrationSource)
{
    Attempt out;
    const QString label = labelOf(role);
    const int schemaVersion = versionOf(role);
    const QString failed = QStringLiteral("❌ %1 not opened: ").arg(label);
    const bool existed = QFileInfo::exists(isUri(path) ? QUrl(path).path() : path);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    // A second copy of the app may hold the file for a moment.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000") + (isUri(path) ? QStringLiteral(";QSQLITE_OPEN_URI") : QString()));
    if (!db.open()) {
        out.logLines << failed + db.lastError().text();
        return out;
    }
    QSqlQuery query(db);
    const auto fail = [&](const QString &what) {
        if (LocalDatabase::isDamage(query.lastError()))
            out.damage = what + QStringLiteral(": ") + query.lastError().text();
        else
            out.logLines << failed + what + QStringLiteral(": ") + query.lastError().text();
        query.finish();
        db.close();
        out.state = LocalDatabase::State::Unavailable;
        return out;
    };
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return fail(QStringLiteral("schema version not readable"));
    out.foundVersion = query.value(0).toInt();
    query.finish();
    if (out.foundVersion > schemaVersion) {
        // Written by a later version of the app: not ours to change.
        out.logLines << QStringLiteral("⚠️ %4 has schema version %1, newer than this app's %2; left untouched, "
                                       "and this run keeps no local store: %3")
                            .arg(out.foundVersion)
                            .arg(schemaVersion)
                            .arg(path, label);
        db.close();
        return out;
    }
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next())
        return fail(QStringLiteral("check failed"));
    if (const QString verdict = query.value(0).toString(); verdict != QLatin1String("ok")) {
        out.damage = QStringLiteral("check failed: ") + verdict;
        query.finish();
        db.close();
        return out;
    }
    query.finish();

    // SQLite answers with the mode it is in: anything but "wal" is a refusal.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next())
        return fail(QStringLiteral("journal mode not set"));
    out.journalMode = query.value(0).toString().toLower();
    query.finish();
    if (out.journalMode != QLatin1String("wal")) {
        const QString refused = out.journalMode;
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) || !query.next())
            return fail(QStringLiteral("journal mode not set"));
        out.journalMode = query.value(0).toString().toLower();
        query.finish();
        out.logLines << QStringLiteral("⚠️ %2: the write-ahead log is not available here (journal mode %1); "
                                       "using the rollback journal")
                            .arg(refused, label);
    }
    // What is deleted (a learner's history at sign-out) is overwritten, not
    // just unlinked from the file's pages.
    if (!query.exec(QStringLiteral("PRAGMA secure_delete=ON")))
        return fail(QStringLiteral("secure delete not set"));
    query.finish();

    if (!db.transaction())
        return fail(QStringLiteral("transaction not started"));
    const auto statements = role == LocalDatabase::Role::Copies ? QList<const char *>(std::begin(kCopiesSchema), std::end(kCopiesSchema))
                                                                : QList<const char *>(std::begin(kAttemptsSchema), std::end(kAttemptsSchema));
    for (const char *statement : statements) {
        if (!query.exec(QString::fromLatin1(statement))) {
            db.rollback();
            return fail(QStringLiteral("schema not created"));
        }
    }
    if (out.foundVersion < schemaVersion && !query.exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion))) {
        db.rollback();
        return fail(QStringLiteral("schema version not written"));
    }
    if (!db.commit()) {
        db.rollback();
        return fail(QStringLiteral("schema not committed"));
    }
    query.finish();
    out.state = LocalDatabase::State::Open;
    const QString version = QString::number(schemaVersion);
    if (!existed)
        out.logLines << QStringLiteral("✅ %4 created (schema version %1, journal %2): %3").arg(version, out.journalMode, path, label);
    else if (out.foundVersion < schemaVersion)
        out.logLines << QStringLiteral("✅ %5 migrated from schema version %1 to %2 (journal %3): %4")
                            .arg(QString::number(out.foundVersion), version, out.journalMode, path, label);
    else
        out.logLines << QStringLiteral("✅ %4 opened (schema version %1, journal %2): %3").arg(version, out.journalMode, path, label);
    if (role == LocalDatabase::Role::Attempts)
        moveAttemptsFrom(db, migrationSource, out.logLines);
    return out;
}

} // namespace

LocalDatabase::OpenOutcome LocalDatabase::openOnThread(const QString &connectionName, const Setup &setup)
{
    OpenOutcome out;
    const QString label = labelOf(setup.role);
    const QString &path = setup.path;
    const QString folder = folderOf(path);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        out.logLines << QStringLiteral("❌ %1 not opened: could not create the folder ").arg(label) + folder;
        return out;
    }
    Attempt attempt = tryOpen(connectionName, setup.role, path, setup.migrationSource);
    if (attempt.damage) {
        // The app works on with a new file; the old one is kept aside.
        const int attempts = setup.role == Role::Attempts ? countAttempts(connectionName, path) : -1;
        closeConnection(connectionName);
        const QString aside = moveAside(path);
        out.damage = DamageReport{aside, attempts};
        out.logLines << QStringLiteral("⚠️ %3 is damaged (%1); moved aside to %2, and a new one is made").arg(*attempt.damage, aside, label);
        attempt = tryOpen(connectionName, setup.role, path, setup.migrationSource);
        if (attempt.damage) {
            closeConnection(connectionName);
            out.logLines << QStringLiteral("❌ %1 not opened: ").arg(label) + *attempt.damage;
            return out;
        }
    }
    out.state = attempt.state;
    out.foundVersion = attempt.foundVersion;
    out.journalMode = attempt.journalMode;
    out.logLines += attempt.logLines;
    return out;
}

void LocalDatabase::recoverFromDamage()
{
    if (m_state != State::Open)
        return;
    m_state = State::Opening;
    QFuture<OpenOutcome> future = QtConcurrent::run(&m_thread, [name = m_connectionName, setup = setup()] {
        const int attempts = setup.role == Role::Attempts ? countAttempts(name, setup.path) : -1;
        closeConnection(name);
        const QString aside = moveAside(setup.path);
        OpenOutcome out = openOnThread(name, setup);
        out.logLines.prepend(QStringLiteral("⚠️ %2 is damaged; moved aside to %1, and a new one is made").arg(aside, labelOf(setup.role)));
        out.damage = DamageReport{aside, attempts};
        return out;
    });
    finishOpening(std::move(future));
}

LocalDatabase::StepHook &LocalDatabase::stepHook()
{
    static StepHook hook;
    return hook;
}

void LocalDatabase::step(const char *name)
{
    if (const StepHook &hook = stepHook())
        hook(name);
}

} // namespace qorvan
