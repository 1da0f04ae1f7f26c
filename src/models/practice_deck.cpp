/*
 * Rebuilds a learner's review schedule from the attempt history and the practice answers, and
 * answers questions about it by local calendar day. Both sources become one list of events,
 * replayed oldest first through the FSRS model, which leaves each card with a memory state and a
 * due date. The finished cards are sorted by due date, and the queries depend on that order.
 * Separately, a stored exam detail is searched for one question's options and picture.
 */
#include "models/practice_deck.h"

#include <QHash>

#include <algorithm>

namespace qorvan {

namespace {

struct DeckEvent
{
    QDateTime at;
    qint64 day; // its local calendar day (Julian day number)
    qsizetype order; // the history's first, in the order they were made, then practice
    qsizetype card;
    bool correct;
};

// The key of a card: title and text, which a separator no title holds keeps apart.
QString deckCardKey(const QString &title, const QString &text)
{
    return title + QChar(0x1F) + text;
}

// Converting to local time is the costly part of a date: once per attempt.
qint64 localDay(const QDateTime &at)
{
    return at.toLocalTime().date().toJulianDay();
}

} // namespace

PracticeDeck PracticeDeck::build(const QList<AttemptModel> &history, const QList<PracticeReview> &practice, const QDateTime &now)
{
    PracticeDeck deck;
    QHash<QString, qsizetype> index;
    QList<DeckEvent> events;
    // Runs parallel to events: each append to one needs an append to the other, or the due rule
    // below reads the wrong source.
    QList<bool> fromPractice;
    events.reserve(history.size() * 10 + practice.size());

    // Finds or creates the card and returns its index, not a reference, because a later append may
    // move the cards in memory.
    const auto cardFor = [&](const QString &title, const QString &text) -> qsizetype {
        const QString key = deckCardKey(title, text);
        auto it = index.constFind(key);
        if (it != index.constEnd())
            return *it;
        PracticeCard card;
        card.examTitle = title;
        card.questionText = text;
        deck.cards.append(std::move(card));
        index.insert(key, deck.cards.size() - 1);
        return deck.cards.size() - 1;
    };

    // Keeps counting through both loops, so at equal times a practice answer replays after the
    // exam answers.
    qsizetype order = 0;
    // Newest first from the backend: read from the end, so that attempts of
    // the same date replay in the order they were made.
    for (auto attempt = history.crbegin(); attempt != history.crend(); ++attempt) {
        if (!attempt->attemptDate().isValid())
            continue;
        const QDateTime at = std::min(attempt->attemptDate(), now);
        const qint64 day = localDay(at);
        QHash<qsizetype, qsizetype> inThisAttempt; // card -> its event
        for (const StudentAnswer &answer : attempt->studentAnswers()) {
            // Checked before cardFor, so that no card exists without an event; the due dates below
            // rely on a last review.
            if (answer.questionText().trimmed().isEmpty() || answer.correctAnswerText().trimmed().isEmpty())
                continue;
            const qsizetype card = cardFor(attempt->examTitle(), answer.questionText());
            // Attempts are walked oldest first, so the last write leaves the newest answer text.
            deck.cards[card].correctAnswerText = answer.correctAnswerText();
            // A repeat is folded into the event already made: right then wrong gives wrong, and so
            // does wrong then right.
            if (auto seen = inThisAttempt.constFind(card); seen != inThisAttempt.constEnd()) {
                events[*seen].correct = events[*seen].correct && answer.isCorrect();
                continue;
            }
            inThisAttempt.insert(card, events.size());
            events.append(DeckEvent{at, day, order++, card, answer.isCorrect()});
            fromPractice.append(false);
        }
    }
    for (const PracticeReview &review : practice) {
        if (!review.reviewedAt.isValid())
            continue;
        // Only a question the history knows: its correct answer comes from there.
        auto it = index.constFind(deckCardKey(review.examTitle, review.questionText));
        if (it == index.constEnd())
            continue;
        const QDateTime at = std::min(review.reviewedAt, now);
        events.append(DeckEvent{at, localDay(at), order++, *it, review.correct});
        fromPractice.append(true);
    }

    // Indices are sorted instead of the events, so that fromPractice still matches by position.
    QList<qsizetype> byTime(events.size());
    for (qsizetype i = 0; i < events.size(); ++i)
        byTime[i] = i;
    std::stable_sort(byTime.begin(), byTime.end(), [&](qsizetype a, qsizetype b) {
        return events[a].at != events[b].at ? events[a].at < events[b].at : events[a].order < events[b].order;
    });
    QList<bool> lastFromPractice(deck.cards.size(), false);
    QList<qint64> lastDay(deck.cards.size(), 0);
    for (qsizetype i : std::as_const(byTime)) {
        const DeckEvent &event = events[i];
        PracticeCard &card = deck.cards[event.card];
        // Calendar days count, not hours: answers at 23:50 and 00:10 are 1 day apart, while two on
        // the same day give 0 and take the short-term step. The first review passes 0 because
        // lastDay holds only a filler then.
        const int days = card.reviewCount == 0 ? 0 : int(std::max<qint64>(0, event.day - lastDay[event.card]));
        lastDay[event.card] = event.day;
        card.memory = fsrs::nextState(card.memory, days, event.correct ? fsrs::Grade::Good : fsrs::Grade::Again);
        card.reviewCount += 1;
        card.lastCorrect = event.correct;
        card.lastReviewedAt = event.at;
        lastFromPractice[event.card] = fromPractice[i];
    }
    for (qsizetype i = 0; i < deck.cards.size(); ++i) {
        PracticeCard &card = deck.cards[i];
        // A card last answered wrong in an exam is due from that moment, which is never after now.
        // For the others stability sets the wait: a single right answer gives 3.173 with the
        // default weights, so 3 days.
        if (!card.lastCorrect && !lastFromPractice[i])
            card.due = card.lastReviewedAt;
        else
            card.due = card.lastReviewedAt.addDays(fsrs::nextIntervalDays(card.memory.stability));
    }
    // Must come last, since events and lastFromPractice address cards by position. Title and text
    // settle equal due dates, and no two cards share both, so the order does not vary between
    // builds.
    std::sort(deck.cards.begin(), deck.cards.end(), [](const PracticeCard &a, const PracticeCard &b) {
        if (a.due != b.due)
            return a.due < b.due;
        if (a.examTitle != b.examTitle)
            return a.examTitle < b.examTitle;
        return a.questionText < b.questionText;
    });
    return deck;
}

// Compares dates without the time, so a card due at 18:00 is already due from midnight of that
// day.
bool PracticeDeck::isDue(const PracticeCard &card, const QDateTime &now)
{
    return card.due.toLocalTime().date() <= now.toLocalTime().date();
}

int PracticeDeck::dueCount(const QDateTime &now) const
{
    return int(std::count_if(cards.cbegin(), cards.cend(), [&](const PracticeCard &card) { return isDue(card, now); }));
}

int PracticeDeck::learnedCount(const QDateTime &now) const
{
    return int(std::count_if(cards.cbegin(), cards.cend(),
                             [&](const PracticeCard &card) { return card.lastCorrect && !isDue(card, now); }));
}

std::optional<QDateTime> PracticeDeck::nextDue(const QDateTime &now) const
{
    // In due order: the first not due is the next.
    for (const PracticeCard &card : cards)
        if (!isDue(card, now))
            return card.due;
    return std::nullopt;
}

QList<PracticeCard> PracticeDeck::dueCards(const QDateTime &now, const std::optional<QString> &examTitle) const
{
    QList<PracticeCard> due;
    for (const PracticeCard &card : cards) {
        // The order by due date lets the first card not due end the search; a card of another exam
        // must not.
        if (!isDue(card, now))
            break;
        if (!examTitle || card.examTitle == *examTitle)
            due.append(card);
    }
    return due;
}

std::optional<PracticeOptions> PracticeOptions::of(const JsonObject &detail, const QString &questionText, const QString &correctAnswerText)
{
    // Read leniently: a stored detail of another shape is no detail.
    const JsonValue *questions = detail.if_contains("questions");
    if (!questions || !questions->is_array())
        return std::nullopt;
    for (const JsonValue &question : questions->get_array()) {
        if (!question.is_object())
            continue;
        const JsonObject &q = question.get_object();
        const JsonValue *text = q.if_contains("text");
        if (!text || !text->is_string() || json::toText(text->get_string()) != questionText)
            continue;
        PracticeOptions found;
        if (const JsonValue *answers = q.if_contains("answers"); answers && answers->is_array()) {
            for (const JsonValue &answer : answers->get_array()) {
                const JsonValue *answerText = answer.is_object() ? answer.get_object().if_contains("text") : nullptr;
                if (answerText && answerText->is_string())
                    found.options.append(json::toText(answerText->get_string()));
            }
        }
        if (const JsonValue *image = q.if_contains("image"); image && image->is_string())
            found.image = json::toText(image->get_string());
        // The first question with this text decides: if its options lack the correct answer, later
        // ones of the same text are not tried.
        if (!found.options.contains(correctAnswerText))
            return std::nullopt;
        return found;
    }
    return std::nullopt;
}

} // namespace qorvan
