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

namespace qorvan {

// The local database file "qorvan_local.db" in the application's data folder:
// one file, one schema (kSchemaVersion), one object per run, shared by the
// state objects. It is opened when the first of them is made, never at
// start-up, and all its work runs on a thread of its own over a connection of
// its own, so the GUI thread never waits on the disk.
//
// Opening migrates the files of earlier versions (0, 1 and 2 held no tables;
// 4 adds the reading places);
// a file of a newer version is left untouched and the run goes on without a
// store. The write-ahead log is asked for and the answer checked: where it is
// refused (a home folder on a network file system) the rollback journal stays.
class LocalDatabase : public QObject
{
    Q_OBJECT
public:
    static constexpr auto kFileName = "qorvan_local.db";
    static constexpr int kSchemaVersion = 4;

    enum class State { NotOpened, Opening, Open, Unavailable };

    // `path`: the file; the application data folder's by default (filePath()).
    explicit LocalDatabase(QString path = filePath(), QObject *parent = nullptr);
    // Waits for the work in hand, then closes the connection on its thread.
    ~LocalDatabase() override;

    // Where the file is by default: the application data folder joined with kFileName.
    static QString filePath();
    QString path() const { return m_path; }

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
    void recoverFromDamage();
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

private:
    struct OpenOutcome
    {
        State state = State::Unavailable;
        int foundVersion = -1;
        QString journalMode;
        QStringList logLines;
    };
    static OpenOutcome openOnThread(const QString &connectionName, const QString &path);
    void finishOpening(QFuture<OpenOutcome> future);
    static StepHook &stepHook();

    QString m_path;
    QString m_connectionName;
    // One thread that never expires: a connection belongs to the thread that made it.
    QThreadPool m_thread;
    State m_state = State::NotOpened;
    QString m_journalMode;
    int m_foundVersion = -1;
};

} // namespace qorvan
