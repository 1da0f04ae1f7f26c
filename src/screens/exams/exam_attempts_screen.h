#pragma once

#include "models/attempt_model.h"
#include "providers/exam_provider.h"
#include "providers/outbox.h"
#include "screens/screen_state.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace qorvan {

// The result texts that the attempts list and the attempt detail share.
// "8/10"
QString attemptScoreText(const AttemptModel &attempt);
// The percentage with exactly one decimal: "80.0%", "66.7%".
QString attemptPercentageText(const AttemptModel &attempt);

// The cards of the attempts list, one row per record, in the order of the
// history. The view creates delegates only for the rows it shows.
class AttemptListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        PassedRole,
        ScoreLineRole,
        DateLineRole,
        SpokenTextRole,
    };
    Q_ENUM(Role)

    explicit AttemptListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces every row at once; the same records again, with or without
    // newer ones before them, keep their rows (dataChanged, rows inserted at
    // the top).
    void reset(const QList<AttemptModel> &attempts);
    const QList<AttemptModel> &attempts() const { return m_attempts; }

    // The card's texts.
    // The title, or "Untitled Exam" when the record has none.
    static QString title(const AttemptModel &attempt);
    // "Score: 8/10 • 80.0%"
    static QString scoreLine(const AttemptModel &attempt);
    // What a screen reader says for the card, as one sentence:
    // "Road Signs, passed. Score 8 of 10, 80.0%. Today at 14:05."
    static QString spokenText(const AttemptModel &attempt, const QString &dateLine);

private:
    QList<AttemptModel> m_attempts;
};

// The finished attempts that wait to be sent, one card each, above the
// attempts, oldest first: the exam's title, where the entry stands, its
// answer count and when it was finished; no score (the backend has none yet).
class WaitingAttemptListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        StatusLineRole,
        DetailLineRole,
        // "waiting", "sending", "doubt", "refused": the status line's colour
        ToneRole,
        // "Send now", "Send again", or empty when it cannot be sent now
        SendTextRole,
        SpokenTextRole,
        // False while it is being sent or an open exam page holds it: no "Remove".
        RemovableRole,
    };
    Q_ENUM(Role)

    explicit WaitingAttemptListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(const QList<Outbox::Entry> &entries);
    const QList<Outbox::Entry> &entries() const { return m_entries; }

    // "Waiting to be sent", "May have been sent. Check My Attempts",
    // "Could not be sent: <reason>", …
    static QString statusLine(const Outbox::Entry &entry);
    // "5 answers · Today • 14:05", seen at `now`.
    static QString detailLine(const Outbox::Entry &entry, const QDateTime &now);
    static QString sendText(const Outbox::Entry &entry);
    static QString spokenText(const Outbox::Entry &entry, const QDateTime &now);

private:
    QList<Outbox::Entry> m_entries;
};

// The attempts list screen's state: the history of ExamProvider as cards, the
// load after the first frame, the way back home and the way into one attempt.
// It keeps no data of its own: what it shows follows ExamProvider.
class ExamAttemptsScreenState : public qorvan::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Body body READ body NOTIFY bodyChanged)
    Q_PROPERTY(qorvan::AttemptListModel *attempts READ attempts CONSTANT)
    // The attempts that wait to be sent, shown above the body in every case.
    Q_PROPERTY(qorvan::WaitingAttemptListModel *waiting READ waiting CONSTANT)
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY waitingChanged)
    // The failure view's line: what went wrong, and what the learner can do.
    Q_PROPERTY(QString failureText READ failureText NOTIFY bodyChanged)
    // The failure view's picture for it: "cloud_off", "lock", …
    Q_PROPERTY(QString failureIcon READ failureIcon NOTIFY bodyChanged)
    // Said above the cards when the attempts file was found damaged (empty otherwise).
    Q_PROPERTY(QString damagedNote READ damagedNote NOTIFY waitingChanged)
public:
    // What the body shows, first case that holds: the spinner while loading,
    // the cards when there are any, the failure view with "Retry" when the
    // load failed (and nothing stored stands in), the empty text otherwise.
    enum Body { Loading, List, Empty, Failed };
    Q_ENUM(Body)

    static constexpr auto kDetailScreen = "ExamAttemptDetailScreen";
    // "Remove" asks first.
    static constexpr auto kRemoveDialog = "removeWaitingDialog";

    explicit ExamAttemptsScreenState(QObject *parent = nullptr);

    Body body() const;
    AttemptListModel *attempts() { return &m_model; }
    WaitingAttemptListModel *waiting() { return &m_waiting; }
    int waitingCount() const { return m_waiting.rowCount(); }
    QString failureText() const;
    QString failureIcon() const;
    // The failure view's line for a kind of failure (empty for none).
    static QString failureTextOf(ExamProvider::AttemptsFailure failure);
    QString damagedNote() const { return m_outbox ? m_outbox->damagedFileNote() : QString(); }

    // After the first frame: starts loading the history and returns at once.
    Q_INVOKABLE void initState();
    // "Retry" on the failure view: loads the history again.
    Q_INVOKABLE void retry();
    // The bar's back control: home, however the screen was reached.
    Q_INVOKABLE void _handleBack();
    // A card: the detail of that card's record, pushed over the list.
    Q_INVOKABLE void openAttempt(int row);
    // A waiting card's "Send now" / "Send again".
    Q_INVOKABLE void sendWaiting(int row);
    // A waiting card's "Remove": asks, then drops it unsent.
    Q_INVOKABLE void removeWaiting(int row);
    QCoro::Task<void> _removeWaiting(qint64 id, QString title);
    // What "Remove" asks about the attempt at `title`.
    static QString removeQuestion(const QString &title);

    // The card's date line for `date`, seen at `now`: "Today • 14:05",
    // "Yesterday • 09:30", "3d", "now" (a day or more ahead), "Mar 5, 2025",
    // "-" when the date cannot be shown. Elapsed whole days decide, not
    // calendar days; times and dates in local time, written in en_US.
    static QString _formatRelativeDate(const QDateTime &date, const QDateTime &now);
    // The same, seen now.
    Q_INVOKABLE QString _formatRelativeDate(const QDateTime &date) const;

Q_SIGNALS:
    void bodyChanged();
    void waitingChanged();

private:
    void onProviderChanged();

    QPointer<ExamProvider> m_provider;
    QPointer<Outbox> m_outbox;
    AttemptListModel m_model;
    WaitingAttemptListModel m_waiting;
};

} // namespace qorvan
