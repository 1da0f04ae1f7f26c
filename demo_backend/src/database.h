#pragma once

#include <QSqlDatabase>
#include <QString>

namespace qorvan::backend {

// The SQLite file of the stand-in backend: one connection, used from the
// one thread that serves requests.
class Database
{
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (creating if needed) the file and makes sure every table exists.
    // On failure returns false and leaves the reason in errorString().
    bool open(const QString &filePath);

    QSqlDatabase connection() const;
    QString errorString() const { return m_error; }

    static constexpr const char *kFileName = "data.db";

private:
    bool createSchema();
    // Data folders from before attempts could lack a duration hold the
    // column as NOT NULL; this lifts that, keeping every row.
    bool allowAttemptsWithoutDuration();

    QString m_connectionName;
    QString m_error;
};

} // namespace qorvan::backend
