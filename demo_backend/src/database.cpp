#include "database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace qorvan::backend {

Database::~Database()
{
    if (m_connectionName.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool Database::open(const QString &filePath)
{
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

bool Database::createSchema()
{
    static const char *const statements[] = {
        "PRAGMA foreign_keys = ON",
        "CREATE TABLE IF NOT EXISTS meta ("
        " key TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS students ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " phone_number TEXT NOT NULL UNIQUE,"
        " first_name TEXT NOT NULL,"
        " last_name TEXT NOT NULL,"
        " password_hash TEXT NOT NULL,"
        " signin_token TEXT,"
        " is_active INTEGER NOT NULL DEFAULT 0,"
        " created_at TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS auth_tokens ("
        " key TEXT PRIMARY KEY,"
        " student_id INTEGER NOT NULL UNIQUE REFERENCES students(id),"
        " created_at TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS exams ("
        " id INTEGER PRIMARY KEY,"
        " title TEXT NOT NULL,"
        " description TEXT NOT NULL,"
        " duration_minutes INTEGER NOT NULL,"
        " position INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS questions ("
        " id INTEGER PRIMARY KEY,"
        " exam_id INTEGER NOT NULL REFERENCES exams(id),"
        " position INTEGER NOT NULL,"
        " text TEXT NOT NULL,"
        " image_name TEXT)",
        "CREATE TABLE IF NOT EXISTS answers ("
        " id INTEGER PRIMARY KEY,"
        " question_id INTEGER NOT NULL REFERENCES questions(id),"
        " position INTEGER NOT NULL,"
        " text TEXT NOT NULL,"
        " is_correct INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS tutorials ("
        " id INTEGER PRIMARY KEY,"
        " title TEXT NOT NULL,"
        " description TEXT,"
        " category_name TEXT NOT NULL,"
        " pdf_name TEXT,"
        " absolute_url INTEGER NOT NULL,"
        " position INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS attempts ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " student_id INTEGER NOT NULL REFERENCES students(id),"
        " exam_id INTEGER NOT NULL REFERENCES exams(id),"
        " score INTEGER NOT NULL,"
        " total_questions INTEGER NOT NULL,"
        " percentage TEXT NOT NULL,"
        " passed INTEGER NOT NULL,"
        " attempt_date_ms INTEGER NOT NULL,"
        " duration_taken_seconds INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS attempt_answers ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " attempt_id INTEGER NOT NULL REFERENCES attempts(id),"
        " question_id INTEGER NOT NULL REFERENCES questions(id),"
        " selected_answer_id INTEGER REFERENCES answers(id),"
        " is_correct INTEGER NOT NULL)",
        "CREATE INDEX IF NOT EXISTS attempts_by_student"
        " ON attempts(student_id, attempt_date_ms DESC, id DESC)",
    };
    QSqlQuery query(connection());
    for (const char *statement : statements) {
        if (!query.exec(QString::fromLatin1(statement))) {
            m_error = query.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace qorvan::backend
