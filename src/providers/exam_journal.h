#pragma once

#include "providers/local_database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

namespace qorvan {

// Where an exam in progress stands: enough to carry on with it after the
// process ended without the learner leaving the exam (killed, crashed, the
// window closed).
struct ExamJournalEntry
{
    qint64 examId = 0;
    // The exam's questions as they were taken, in order: a detail whose
    // questions differ is another exam now, and is not resumed.
    QList<qint64> questionIds;
    // Question id -> picked answer id, in the order of first answering.
    QList<std::pair<qint64, qint64>> answers;
    // Positions (from 0) of the flagged questions.
    QList<int> flagged;
    int currentIndex = 0;
    // Seconds the exam's questions were on screen: the countdown went down by
    // as much, and the attempt's time taken counts them.
    qint64 secondsOnScreen = 0;
    QDateTime savedAt;

    int answeredCount() const { return int(answers.size()); }
    friend bool operator==(const ExamJournalEntry &, const ExamJournalEntry &) = default;
};

// The journal of exams in progress, one row per learner (ApiService::ownerKey),
// backend and exam, in its own table of the given database. Every read and
// write runs on the database's thread; the table is made on first use.
// Rows of a format this build does not know, or that cannot be read, are
// reported as unreadable and left as they are (a new exam of the same id
// replaces them).
class ExamJournal
{
    Q_DECLARE_TR_FUNCTIONS(ExamJournal)

public:
    static constexpr auto kTable = "exam_journal";
    static constexpr int kFormat = 1;

    // `database` may be null or unusable: nothing is then kept or found.
    ExamJournal(LocalDatabase *database, QString ownerKey, QString baseUrl);

    const QString &ownerKey() const { return m_ownerKey; }

    struct Lookup
    {
        enum class Found { None, Readable, Unreadable };
        Found found = Found::None;
        ExamJournalEntry entry; // when readable
        QDateTime savedAt; // also for an unreadable row, when known
        QString problem; // why a row is unreadable
    };
    QCoro::Task<Lookup> find(qint64 examId) const;
    // Keeps `entry` (its savedAt is set now when unset), replacing the row of
    // the same exam.
    QCoro::Task<bool> write(ExamJournalEntry entry) const;
    QCoro::Task<bool> remove(qint64 examId) const;
    // Every row of this learner, on every backend (sign-out).
    QCoro::Task<bool> forgetLearner() const;

    // On the database's thread: moves one learner's rows to a new key (a row
    // the new key already has for the same exam wins). False on failure, with
    // nothing changed.
    static bool rekey(QSqlDatabase &db, const QString &oldKey, const QString &newKey);
    // On the database's thread: deletes one learner's rows.
    static bool deleteLearner(QSqlDatabase &db, const QString &ownerKey);

    // The row's text; raises std::runtime_error on text that is no entry.
    static QByteArray encode(const ExamJournalEntry &entry);
    static ExamJournalEntry decode(const QByteArray &body);

    // "Today 09:12", "Yesterday 09:12", "Dec 4, 2026 09:12" (local time).
    static QString whenText(const QDateTime &savedAt, const QDateTime &now);

private:
    // The work itself takes everything by value: a journal (or the page that
    // made it) may be gone before the database thread answers.
    static QCoro::Task<Lookup> findIn(QPointer<LocalDatabase> database, QString ownerKey, QString baseUrl, qint64 examId);
    static QCoro::Task<bool> writeIn(QPointer<LocalDatabase> database, QString ownerKey, QString baseUrl, ExamJournalEntry entry);
    static QCoro::Task<bool> removeIn(QPointer<LocalDatabase> database, QString ownerKey, QString baseUrl, qint64 examId);

    QPointer<LocalDatabase> m_database;
    QString m_ownerKey;
    QString m_baseUrl;
};

// The exam page's writer of its journal row: every change is recorded here on
// the GUI thread and written (off it) at most once per interval, the latest
// state winning. The page's first change takes the row over from an earlier
// exam of the same id. Once the attempt has left the page (the backend or the
// outbox has it) or the learner left by the back control, the row is removed
// and nothing more is written.
class ExamJournalWriter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 1000;

    // `ownsRow`: the row is this page's from the start (a resumed exam).
    ExamJournalWriter(ExamJournal journal, qint64 examId, bool ownsRow, QObject *parent = nullptr);
    // Writes what is pending: a window closed is no reason to lose it.
    ~ExamJournalWriter() override;

    int intervalMs() const { return m_timer.interval(); }
    void setIntervalMs(int ms) { m_timer.setInterval(ms); }

    void record(ExamJournalEntry entry);
    // Writes the pending change now (the interval's end calls it); false
    // when nothing was pending or the write failed.
    QCoro::Task<bool> flush();
    // Removes the row (if it is this page's) and stops writing.
    QCoro::Task<bool> remove();
    // The same two, not awaited.
    void flushLater();
    void removeLater();

    bool hasPending() const { return m_pending.has_value(); }
    bool flushScheduled() const { return m_timer.isActive(); }
    bool closed() const { return m_closed; }
    // Writes handed to the database so far.
    int writes() const { return m_writes; }

private:
    ExamJournal m_journal;
    qint64 m_examId;
    bool m_ownsRow;
    bool m_closed = false;
    int m_writes = 0;
    std::optional<ExamJournalEntry> m_pending;
    QTimer m_timer;
};

} // namespace qorvan

Q_DECLARE_METATYPE(qorvan::ExamJournalEntry)
