/*
 * Opens the SQLite file under a connection name of its own, creates the tables and the index that
 * are absent, and rebuilds an attempts table that still demands a duration. The connection name is
 * the shared state: open() sets it, and connection() and the destructor use it to find the
 * connection in Qt's registry. So open() has to succeed before connection() is of use. A step that
 * fails leaves its reason in m_error and makes open() return false.
 */
#include "database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace qorvan::backend {

Database::~Database()
{
    // The name is empty when open() was never called, so there is nothing to remove.
    if (m_connectionName.isEmpty())
        return;
    {
        // The inner scope ends the life of this handle before removeDatabase(), which warns about
        // a connection still in use if a handle or query on it is alive. The same goes for handles
        // that callers got from connection(). `false` keeps the lookup from opening the database.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool Database::open(const QString &filePath)
{
    // A random part keeps two Database objects in one process apart: addDatabase() with a name
    // already in use replaces the earlier connection. The name is set before the file is opened,
    // so the destructor also cleans up after a failed open.
    m_connectionName = QStringLiteral("qorvan-demo-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(filePath);
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    return createSchema();
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

namespace {

// The same columns in the same order as in attemptsTable(). The copy below inserts by position,
// without naming the target columns, so a change to one needs the same change in the other.
const char *const kAttemptsColumns =
    "id, student_id, exam_id, score, total_questions, percentage, passed, attempt_date_ms,"
    " duration_taken_seconds";

// Serves one student's attempts newest first, with the higher id first when two share a
// millisecond.
const QString kAttemptsIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS attempts_by_student ON attempts(student_id, attempt_date_ms DESC, id DESC)");

// The attempts table after `create` ("CREATE TABLE name"); a duration may be
// missing (null) for attempts the school recorded without one.
QString attemptsTable(const QString &create)
{
    // One definition for both the regular table and its rebuilt copy, so the two cannot drift
    // apart.
    return create
        + QStringLiteral(" ("
                         " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                         " student_id INTEGER NOT NULL REFERENCES students(id),"
                         " exam_id INTEGER NOT NULL REFERENCES exams(id),"
                         " score INTEGER NOT NULL,"
                         " total_questions INTEGER NOT NULL,"
                         " percentage TEXT NOT NULL,"
                         " passed INTEGER NOT NULL,"
                         " attempt_date_ms INTEGER NOT NULL,"
                         " duration_taken_seconds INTEGER)");
}

} // namespace

// Runs on every open: IF NOT EXISTS leaves existing tables and their rows alone. It also leaves
// their columns alone, which is why an older attempts table needs the extra step at the end.
bool Database::createSchema()
{
    const QString statements[] = {
        QStringLiteral("PRAGMA foreign_keys = ON"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS meta ("
                       " key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS students ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " phone_number TEXT NOT NULL UNIQUE,"
                       " first_name TEXT NOT NULL,"
                       " last_name TEXT NOT NULL,"
                       " password_hash TEXT NOT NULL,"
                       " signin_token TEXT,"
                       " is_active INTEGER NOT NULL DEFAULT 0,"
                       " created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS auth_tokens ("
                       " key TEXT PRIMARY KEY,"
                       " student_id INTEGER NOT NULL UNIQUE REFERENCES students(id),"
                       " created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS exams ("
                       " id INTEGER PRIMARY KEY,"
                       " title TEXT NOT NULL,"
                       " description TEXT NOT NULL,"
                       " duration_minutes INTEGER NOT NULL,"
                       " position INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS questions ("
                       " id INTEGER PRIMARY KEY,"
                       " exam_id INTEGER NOT NULL REFERENCES exams(id),"
                       " position INTEGER NOT NULL,"
                       " text TEXT NOT NULL,"
                       " image_name TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS answers ("
                       " id INTEGER PRIMARY KEY,"
                       " question_id INTEGER NOT NULL REFERENCES questions(id),"
                       " position INTEGER NOT NULL,"
                       " text TEXT NOT NULL,"
                       " is_correct INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS tutorials ("
                       " id INTEGER PRIMARY KEY,"
                       " title TEXT NOT NULL,"
                       " description TEXT,"
                       " category_name TEXT NOT NULL,"
                       // The document's file name under media/tutorials/: a PDF, or
                       // a web page where the school links one instead; null: none.
                       " pdf_name TEXT,"
                       " absolute_url INTEGER NOT NULL,"
                       " position INTEGER NOT NULL)"),
        attemptsTable(QStringLiteral("CREATE TABLE IF NOT EXISTS attempts")),
        QStringLiteral("CREATE TABLE IF NOT EXISTS attempt_answers ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " attempt_id INTEGER NOT NULL REFERENCES attempts(id),"
                       " question_id INTEGER NOT NULL REFERENCES questions(id),"
                       " selected_answer_id INTEGER REFERENCES answers(id),"
                       " is_correct INTEGER NOT NULL)"),
        kAttemptsIndex,
    };
    QSqlQuery query(connection());
    for (const QString &statement : statements) {
        if (!query.exec(statement)) {
            m_error = query.lastError().text();
            return false;
        }
    }
    return allowAttemptsWithoutDuration();
}

bool Database::allowAttemptsWithoutDuration()
{
    QSqlDatabase db = connection();
    QSqlQuery columns(db);
    // Gives one row per column of the table; field 1 is its name and field 3 is nonzero when it is
    // NOT NULL.
    if (!columns.exec(QStringLiteral("PRAGMA table_info(attempts)"))) {
        m_error = columns.lastError().text();
        return false;
    }
    bool required = false;
    while (columns.next()) {
        if (columns.value(1).toString() == QLatin1String("duration_taken_seconds"))
            required = columns.value(3).toInt() != 0;
    }
    // The usual way out: a table made by attemptsTable() has a nullable duration.
    if (!required)
        return true;

    // SQLite cannot drop NOT NULL from a column: copy the table into one
    // without it. Foreign keys are off while the old table is gone, and are
    // checked once the new one stands in its place.
    QSqlQuery query(db);
    // The statements share one query object, so after a successful run() its result rows can still
    // be read from `query`. m_error changes only on failure.
    auto run = [&](const QString &statement) {
        if (query.exec(statement))
            return true;
        m_error = query.lastError().text();
        return false;
    };
    if (!run(QStringLiteral("PRAGMA foreign_keys = OFF")))
        return false;
    if (!db.transaction()) {
        m_error = db.lastError().text();
        return false;
    }
    // Stops at the first step that fails. Ids are copied unchanged, so attempt_answers rows still
    // point at the right attempts after the rename. The index disappears with the old table and is
    // made again on the new one.
    bool ok = run(attemptsTable(QStringLiteral("CREATE TABLE attempts_upgraded")))
        && run(QStringLiteral("INSERT INTO attempts_upgraded SELECT ") + QLatin1String(kAttemptsColumns)
               + QStringLiteral(" FROM attempts"))
        && run(QStringLiteral("DROP TABLE attempts"))
        && run(QStringLiteral("ALTER TABLE attempts_upgraded RENAME TO attempts"))
        && run(kAttemptsIndex);
    if (ok) {
        ok = run(QStringLiteral("PRAGMA foreign_key_check"));
        if (ok && query.next()) {
            m_error = QStringLiteral("the copied attempts break a foreign key");
            ok = false;
        }
    }
    if (!ok) {
        db.rollback();
        run(QStringLiteral("PRAGMA foreign_keys = ON"));
        return false;
    }
    if (!db.commit()) {
        m_error = db.lastError().text();
        return false;
    }
    return run(QStringLiteral("PRAGMA foreign_keys = ON"));
}

} // namespace qorvan::backend
