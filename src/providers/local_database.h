#pragma once

#include <QFuture>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace qorvan {

// One of the two local database files in the application's data folder, one
// object per file and run:
// - the copies file "qorvan_local.db" (Role::Copies): the school's content and
//   the learner's history as last fetched, which the app can fetch again;
// - the attempts file "qorvan_attempts.db" (Role::Attempts): what only this
//   device has (finished attempts that wait to be sent, and the like).
// Each file has its own schema, thread, connection and damage handling, so a
// damaged copies file, moved aside and made anew, never takes an attempt with
// it. A file is opened when the first object that keeps something there is
// made, never at start-up, and all its work runs on its thread, so the GUI
// thread never waits on the disk.
//
// Opening migrates the files of earlier versions (copies file: 0, 1 and 2 held
// no tables; 3 also held the attempts, which the attempts file takes over at
// its open, in one transaction, before anything is sent; 4 adds the reading
// places); a file of a newer version is left untouched and the run goes on
// without that store. The write-ahead log is asked for and the answer checked:
// where it is refused (a home folder on a network file system) the rollback
// journal stays.
class LocalDatabase : public QObject
{
    Q_OBJECT
public:
    enum class Role { Copies, Attempts };
    static constexpr auto kFileName = "qorvan_local.db";
    static constexpr auto kAttemptsFileName = "qorvan_attempts.db";
    // The copies file's schema version (the attempts file has its own).
    static constexpr int kSchemaVersion = 4;
    static constexpr int kAttemptsSchemaVersion = 1;

    enum class State { NotOpened, Opening, Open, Unavailable };

    // `path`: the copies file; the application data folder's by default (filePath()).
    explicit LocalDatabase(QString path = filePath(), QObject *parent = nullptr);
    // A file of the given role; `path` empty: the application data folder's.
    LocalDatabase(Role role, QString path, QObject *parent = nullptr);
    // Waits for the work in hand, then closes the connection on its thread.
    ~LocalDatabase() override;

    // Where the files are by default: the application data folder joined with
    // kFileName or kAttemptsFileName.
    static QString filePath();
    static QString attemptsFilePath();
    QString path() const { return m_path; }
    Role role() const { return m_role; }
    int schemaVersion() const { return m_role == Role::Copies ? kSchemaVersion : kAttemptsSchemaVersion; }
    // The attempts file takes the attempts that the copies file of earlier
    // versions held from this file at its open: "qorvan_local.db" beside it
    // by default.
    void setMigrationSource(QString copiesPath) { m_migrationSource = std::move(copiesPath); }

    // What the last damage found in this file left behind: where the file was
    // moved, and how many attempts it held when SQLite could still count them
    // (-1 when it could not). Empty until damage is found.
    struct DamageReport
    {
        QString movedTo;
        int attempts = -1;
    };
    const std::optional<DamageReport> &damageReport() const { return m_damage; }

    // Starts opening the file on the database's thread, once; later calls do
    // nothing. One log line reports the outcome when it is known.
    void openLater();
    // Completes when the open has ended (starting it if need be): true when
    // the store can be used.
    QCoro::Task<bool> whenOpened();

    State state() const { return m_state; }
    bool isUsable() const { return m_state == State::Open; }
    // "wal", or "delete" where the write-ahead log was refused; empty until open.
    QString journalMode() const { return m_journalMode; }
    // The schema version the file had before this run opened it (-1 until known).
    int foundVersion() const { return m_foundVersion; }
    QString connectionName() const { return m_connectionName; }

    // A damaged file found while working (SQLite's "corrupt" or "not a
    // database"): the connection is closed, the file moved aside and a new
    // one made, as when it is found at the open. Once; the work given
    // meanwhile runs after it.
    Q_INVOKABLE void recoverFromDamage();
    static bool isDamage(const QSqlError &error);

    // Named steps of the writes, for tests that stop the process at one of
    // them: the hook runs on the database's thread. Not set in the app.
    using StepHook = std::function<void(const char *)>;
    static void setStepHook(StepHook hook) { stepHook() = std::move(hook); }
    static void step(const char *name);

    // Runs `work` on the database's thread with its connection (which is not
    // open when the store is unavailable: the work checks isOpen()). Work runs
    // in the order it was given, after the open. `work` must not throw. Await
    // the future (QCoro) rather than waitForFinished(), which would run a task
    // not yet started on the waiting thread, away from the connection.
    template<typename Work>
    auto submit(Work work) -> QFuture<std::invoke_result_t<Work, QSqlDatabase &>>
    {
        return QtConcurrent::run(&m_thread, [name = m_connectionName, work = std::move(work)]() mutable {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            return work(db);
        });
    }

Q_SIGNALS:
    void opened();
    // Damage was found and the file moved aside (damageReport()).
    void damageFound();

private:
    struct OpenOutcome
    {
        State state = State::Unavailable;
        int foundVersion = -1;
        QString journalMode;
        QStringList logLines;
        std::optional<DamageReport> damage;
    };
    struct Setup
    {
        Role role = Role::Copies;
        QString path;
        QString migrationSource;
    };
    static OpenOutcome openOnThread(const QString &connectionName, const Setup &setup);
    Setup setup() const { return {m_role, m_path, m_migrationSource}; }
    void finishOpening(QFuture<OpenOutcome> future);
    static StepHook &stepHook();

    Role m_role = Role::Copies;
    QString m_path;
    QString m_migrationSource;
    QString m_connectionName;
    // One thread that never expires: a connection belongs to the thread that made it.
    QThreadPool m_thread;
    State m_state = State::NotOpened;
    QString m_journalMode;
    int m_foundVersion = -1;
    std::optional<DamageReport> m_damage;
};

} // namespace qorvan
