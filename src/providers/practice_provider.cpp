/*
 * Joins the attempt history with the learner's stored practice answers and builds the deck from
 * both on a pool thread. New input arrives through takeHistory, readReviews and addReview, and
 * rebuild turns it into a deck. Builds are numbered, so one overtaken by a newer request is
 * dropped when it lands. A learner change empties both inputs and the deck before anything is read
 * for the new learner. The views follow changed(), while built() ends the wait of callers in
 * whenBuilt.
 */
#include "providers/practice_provider.h"

#include "providers/exam_provider.h"
#include "services/api_service.h"
#include "services/tasks.h"

#include <QLocale>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace qorvan {

PracticeProvider::PracticeProvider(ApiService *api, LocalDatabase *database, ExamProvider *exams, QObject *parent)
    : QObject(parent), m_api(api), m_database(database), m_exams(exams), m_store(database)
{
    if (m_database)
        m_database->openLater();
    if (m_exams) {
        connect(m_exams, &ExamProvider::changed, this, [this] {
            // A load's end: the new history is in place (its start changes nothing).
            if (m_exams && !m_exams->isLoading())
                takeHistory();
        });
        connect(m_exams, &ExamProvider::storedHistoryRead, this, &PracticeProvider::takeHistory);
    }
    if (m_api)
        connect(m_api, &ApiService::learnerChanged, this, &PracticeProvider::learnerChanged);
    // A history that was in place before the connections above has sent its signal already, so it
    // is picked up here.
    takeHistory();
    if (m_exams && m_exams->historyForStandings().isEmpty())
        startDetached(m_exams->readStoredHistory(), QStringLiteral("PracticeProvider"));
    if (m_api)
        startDetached(readReviews(m_api->learnerKey()), QStringLiteral("PracticeProvider"));
}

void PracticeProvider::takeHistory()
{
    if (!m_exams)
        return;
    // The address test works because m_history holds its own reference: the old buffer cannot be
    // freed and its address given to another list. Two empty lists can compare as the same, so
    // m_builds > 0 lets the first call reach rebuild.
    const QList<AttemptModel> &history = m_exams->historyForStandings();
    // The same list (shared, not copied) needs no new deck.
    if (history.constData() == m_history.constData() && history.size() == m_history.size() && m_builds > 0)
        return;
    releaseOffThread(std::exchange(m_history, history));
    rebuild();
}

void PracticeProvider::learnerChanged()
{
    // Must be empty before readReviews runs, which appends whatever is here to the rows it read:
    // the last learner's answers would join the new learner's.
    m_reviews.clear();
    // While this differs from a signed-in learner's key, rebuild makes no deck, even if the
    // history comes first.
    m_reviewsLearner.clear();
    releaseOffThread(std::move(m_history));
    m_deck = PracticeDeck();
    Q_EMIT changed();
    if (m_api)
        startDetached(readReviews(m_api->learnerKey()), QStringLiteral("PracticeProvider"));
    // The new learner's stored history, if this run has loaded none for them.
    if (m_exams)
        startDetached(m_exams->readStoredHistory(), QStringLiteral("PracticeProvider"));
}

QCoro::Task<void> PracticeProvider::readReviews(QString learner)
{
    QPointer<PracticeProvider> self(this);
    if (learner.isEmpty())
        co_return;
    QList<PracticeReview> reviews = co_await m_store.load(learner);
    // The learner may have changed during the read; rows of the former one are dropped.
    if (!self || !m_api || learner != m_api->learnerKey())
        co_return;
    // Answers given while the store was read are kept after the stored ones.
    reviews += m_reviews;
    m_reviews = std::move(reviews);
    // Set before rebuild, which compares it with the current key and would otherwise hold the deck
    // back.
    m_reviewsLearner = learner;
    rebuild();
}

void PracticeProvider::rebuild()
{
    // Raised even when no deck will be built, so that a build still running on older inputs is
    // outdated too. With builds 4 and 5 running, 4 finds m_generation at 5 and changes nothing.
    const quint64 generation = ++m_generation;
    // No deck for a learner until their practice answers are read: counts
    // without them would be wrong for a moment.
    const bool reviewsRead = !m_api || m_api->learnerKey().isEmpty() || m_reviewsLearner == m_api->learnerKey();
    if (m_history.isEmpty() || !reviewsRead) {
        m_building = false;
        const bool had = shown();
        m_deck = PracticeDeck();
        ++m_builds;
        if (had)
            Q_EMIT changed();
        // Sent without a deck as well, or a caller waiting on an overtaken build would wait on.
        Q_EMIT built();
        return;
    }
    m_building = true;
    // The lambda captures nothing: it is a coroutine that outlives this call, and captures would
    // die with the closure. Parameters are copied into the coroutine's frame.
    auto build = [](QPointer<PracticeProvider> self, quint64 generation, QList<AttemptModel> history, QList<PracticeReview> reviews,
                    QDateTime now) -> QCoro::Task<void> {
        // The lists are shared with the GUI thread's copies, never changed
        // in place: the worker reads them as they were.
        QFuture<PracticeDeck> future = QtConcurrent::run(QThreadPool::globalInstance(), [history, reviews, now] {
            return PracticeDeck::build(history, reviews, now);
        });
        PracticeDeck deck = co_await future;
        if (!self || generation != self->m_generation)
            co_return;
        self->m_deck = std::move(deck);
        self->m_building = false;
        ++self->m_builds;
        Q_EMIT self->changed();
        Q_EMIT self->built();
    };
    // The clock is read here, once, so the worker never calls m_clock.
    startDetached(build(this, generation, m_history, m_reviews, now()), QStringLiteral("PracticeProvider"));
}

QCoro::Task<void> PracticeProvider::whenBuilt()
{
    // An overtaken build sends no built(), so the wait lasts until a current one ends.
    if (m_building)
        co_await signalOrGone(this, &PracticeProvider::built);
}

QCoro::Task<void> PracticeProvider::addReview(PracticeReview review)
{
    QPointer<PracticeProvider> self(this);
    // Taken before the first wait, so the answer is filed under the learner who gave it.
    const QString learner = m_api ? m_api->learnerKey() : QString();
    // Joins the deck's input before the write, so the new deck does not wait for the disk.
    m_reviews.append(review);
    rebuild();
    // A store of its own, kept in this coroutine's frame: m_store would go with the provider while
    // the write is still under way.
    PracticeReviewStore store(m_database);
    co_await store.add(learner, std::move(review));
    if (self)
        co_await self->whenBuilt();
}

int PracticeProvider::dueCountForExam(const QString &examTitle) const
{
    return int(m_deck.dueCards(now(), examTitle).size());
}

QString PracticeProvider::examLine(const QString &examTitle) const
{
    const int due = dueCountForExam(examTitle);
    return due > 0 ? tr("%n question(s) from this exam to practise", nullptr, due) : QString();
}

QString PracticeProvider::dayText(const QDateTime &day, const QDateTime &now)
{
    static const QLocale usEnglish(QLocale::English, QLocale::UnitedStates);
    // Counts calendar days, not spans of 24 hours: from 23:30 to 00:30 the next day is 1,
    // "tomorrow". A past day gives a negative count and reads "today".
    const qint64 days = now.toLocalTime().date().daysTo(day.toLocalTime().date());
    if (days <= 0)
        return tr("today");
    if (days == 1)
        return tr("tomorrow");
    return tr("on %1").arg(usEnglish.toString(day.toLocalTime().date(), QStringLiteral("MMM d")));
}

QString PracticeProvider::summaryText(const PracticeDeck &deck, const QDateTime &now)
{
    if (deck.cards.isEmpty())
        return QString();
    const int due = deck.dueCount(now);
    if (due > 0)
        return tr("%n question(s) due", nullptr, due) + QStringLiteral(" · ") + tr("%n learned", nullptr, deck.learnedCount(now));
    const std::optional<QDateTime> next = deck.nextDue(now);
    static const QLocale usEnglish(QLocale::English, QLocale::UnitedStates);
    return tr("Nothing due today · next on %1").arg(next ? usEnglish.toString(next->toLocalTime().date(), QStringLiteral("MMM d")) : QString());
}

} // namespace qorvan
