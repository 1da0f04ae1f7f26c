#include "providers/local_database.h"

#include "services/log.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <atomic>

namespace qorvan {

namespace {
int nextConnectionNumber()
{
    static std::atomic<int> counter{0};
    return ++counter;
}
} // namespace

LocalDatabase::LocalDatabase(QString owner, int schemaVersion)
    : m_owner(std::move(owner))
    , m_schemaVersion(schemaVersion)
    // One connection per object: the registry of a later run (or test) makes
    // new state objects while the old connection may still be named.
    , m_connectionName(QStringLiteral("qorvan_local.%1.%2").arg(m_owner).arg(nextConnectionNumber()))
{
}

LocalDatabase::~LocalDatabase()
{
    if (!m_added)
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString LocalDatabase::filePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QString::fromLatin1(kFileName));
}

bool LocalDatabase::isOpen() const
{
    return m_added && QSqlDatabase::database(m_connectionName, false).isOpen();
}

bool LocalDatabase::open()
{
    const QString failed = QStringLiteral("❌ Local database not opened (%1): ").arg(m_owner);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) {
        logLine(failed + QStringLiteral("no application data folder"));
        return false;
    }
    if (!QDir().mkpath(folder)) {
        logLine(failed + QStringLiteral("could not create the folder ") + folder);
        return false;
    }
    const QString path = filePath();
    if (!m_added) {
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        m_added = true;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.setDatabaseName(path);
    if (!db.open()) {
        logLine(failed + db.lastError().text());
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        logLine(failed + query.lastError().text());
        db.close();
        return false;
    }
    const int found = query.value(0).toInt();
    query.finish();
    if (found == 0) {
        if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(m_schemaVersion))) {
            logLine(failed + query.lastError().text());
            db.close();
            return false;
        }
    } else if (found != m_schemaVersion) {
        logLine(QStringLiteral("⚠️ Local database opened (%1) with schema version %2, not %3; left unchanged: %4")
                    .arg(m_owner)
                    .arg(found)
                    .arg(m_schemaVersion)
                    .arg(path));
        return true;
    }
    logLine(QStringLiteral("✅ Local database opened (%1, schema version %2): %3").arg(m_owner).arg(m_schemaVersion).arg(path));
    return true;
}

} // namespace qorvan
