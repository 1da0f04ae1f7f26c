#pragma once

#include <QString>

namespace qorvan {

// The local database file "qorvan_local.db" in the application's data folder.
// Two state objects open it at creation, each over a connection of its own and
// with the schema version it declares; nothing reads or writes it yet, so an
// open that fails is only logged.
class LocalDatabase
{
public:
    static constexpr auto kFileName = "qorvan_local.db";

    // `owner` names the connection and the log line ("exams", "tutorials").
    LocalDatabase(QString owner, int schemaVersion);
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase &) = delete;
    LocalDatabase &operator=(const LocalDatabase &) = delete;

    // Opens (creating the folder and the file when missing) and writes one log
    // line with the outcome. A file of schema version 0 takes the declared
    // version; another version is reported and left as it is, since the file is
    // shared with a store that declares a different one.
    bool open();

    const QString &connectionName() const { return m_connectionName; }
    bool isOpen() const;

    // Where the file is: the application data folder joined with kFileName.
    static QString filePath();

private:
    QString m_owner;
    int m_schemaVersion;
    QString m_connectionName;
    bool m_added = false;
};

} // namespace qorvan
