#pragma once

#include "models/practice_deck.h"
#include "providers/exam_provider.h"
#include "providers/practice_review_store.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>

namespace qorvan {

class ApiService;

// The learner's practice deck for the views: built from the attempt history
// that ExamProvider holds (else its stored copy, read from the disk without a
// request; nothing here asks the backend) and this device's practice
// answers, off the GUI thread, again whenever either changes. Without a
// history, or with no question in it, shown() is false and no practice line
// is drawn.
class PracticeProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(int dueCount READ dueCount NOTIFY changed)
    Q_PROPERTY(int learnedCount READ learnedCount NOTIFY changed)
    // "12 questions due · 48 learned", or "Nothing due today · next on Jan 9".
    Q_PROPERTY(QString summaryLine READ summaryLine NOTIFY changed)
public:
    using Clock = std::function<QDateTime()>;

    PracticeProvider(ApiService *api, LocalDatabase *database, ExamProvider *exams, QObject *parent = nullptr);

    bool shown() const { return !m_deck.cards.isEmpty(); }
    int dueCount() const { return m_deck.dueCount(now()); }
    int learnedCount() const { return m_deck.learnedCount(now()); }
    QString summaryLine() const { return summaryText(m_deck, now()); }
    // "3 questions from this exam to practise"; empty when none of its
    // questions is due.
    Q_INVOKABLE QString examLine(const QString &examTitle) const;
    Q_INVOKABLE int dueCountForExam(const QString &examTitle) const;

    const PracticeDeck &deck() const { return m_deck; }
    const QList<PracticeReview> &reviews() const { return m_reviews; }
    // How many builds have ended (for tests).
    int buildCount() const { return m_builds; }
    ExamProvider *examProvider() const { return m_exams; }
    LocalDatabase *database() const { return m_database; }

    // Keeps one practice answer (on the disk, for this learner) and rebuilds
    // the deck with it. Completes when the deck holds it.
    QCoro::Task<void> addReview(PracticeReview review);
    // Completes when the build in hand (if any) has ended.
    QCoro::Task<void> whenBuilt();

    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    static QString summaryText(const PracticeDeck &deck, const QDateTime &now);
    // "today", "tomorrow", "on Jan 9" (local days, English month).
    static QString dayText(const QDateTime &day, const QDateTime &now);

Q_SIGNALS:
    void changed();
    void built();

private:
    void takeHistory();
    void learnerChanged();
    QCoro::Task<void> readReviews(QString learner);
    void rebuild();

    QPointer<ApiService> m_api;
    QPointer<LocalDatabase> m_database;
    QPointer<ExamProvider> m_exams;
    PracticeReviewStore m_store;
    QList<AttemptModel> m_history;
    QList<PracticeReview> m_reviews;
    QString m_reviewsLearner; // whose reviews m_reviews holds
    PracticeDeck m_deck;
    quint64 m_generation = 0; // the newest build asked for
    bool m_building = false;
    int m_builds = 0;
    Clock m_clock;
};

} // namespace qorvan
