#pragma once

#include "models/attempt_model.h"
#include "models/fsrs.h"
#include "services/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qorvan {

// One practice answer given on this device.
struct PracticeReview
{
    QString examTitle;
    QString questionText;
    QDateTime reviewedAt;
    bool correct = false;
    friend bool operator==(const PracticeReview &, const PracticeReview &) = default;
};

// A question the learner has answered, known by its exam's title and its
// text, with its schedule.
struct PracticeCard
{
    QString examTitle;
    QString questionText;
    QString correctAnswerText; // the newest the history gave
    int reviewCount = 0;
    bool lastCorrect = false;
    QDateTime lastReviewedAt;
    fsrs::MemoryState memory;
    QDateTime due;
};

// The learner's deck: every answered question of the attempt history, its
// reviews (the history's answers and this device's practice answers, in time
// order) replayed through FSRS-5, right as Good and wrong as Again.
//
// A question answered wrong in an exam is due at once; after any other review
// it is due when its recall is expected to fall to 90 % (a wrong practice
// answer, just corrected on screen, waits for the scheduler's interval, at
// least a day). Answers without a question text or without a correct answer
// make no card; an attempt without a valid date is left out, one dated ahead
// of `now` counts as made now; a question answered twice in one attempt is
// one review, right only when every answer was.
struct PracticeDeck
{
    QList<PracticeCard> cards; // due first (oldest due first), then by title and text

    // `history` as ExamProvider holds it (newest first); attempts of the same
    // date keep the order they were made in.
    static PracticeDeck build(const QList<AttemptModel> &history, const QList<PracticeReview> &practice, const QDateTime &now);

    // Due on `now`'s local day or before.
    static bool isDue(const PracticeCard &card, const QDateTime &now);
    int dueCount(const QDateTime &now) const;
    // Right at the last review and not due today.
    int learnedCount(const QDateTime &now) const;
    // The earliest due date of the cards not due today.
    std::optional<QDateTime> nextDue(const QDateTime &now) const;
    // The cards due on `now`'s day, in the deck's order; of one exam when
    // `examTitle` is given.
    QList<PracticeCard> dueCards(const QDateTime &now, const std::optional<QString> &examTitle = std::nullopt) const;
};

// What a practice page can show of a card from the exam's stored detail: the
// options in their order and the picture's address. None (a flip card) when
// the detail has no question of that text, or its options do not hold the
// correct answer's text (the detail changed since the attempt).
struct PracticeOptions
{
    QStringList options;
    QString image;

    static std::optional<PracticeOptions> of(const JsonObject &detail, const QString &questionText, const QString &correctAnswerText);
};

} // namespace qorvan
