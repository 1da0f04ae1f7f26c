/*
 * Runs a practice session from loading to its closing line. _load() waits for the deck, takes the
 * due cards and pairs each with options from its exam's stored detail, found by title; show() then
 * starts a card as a choice or, without options, as a flip card. Each action is accepted only in
 * its own phase and returns false otherwise, so taps and keys can arrive at any moment. Answers go
 * through answered() to keep(), which counts the saves under way in m_saving; finish() waits for
 * that count to reach zero before it asks the deck for the next review.
 */
#include "screens/exams/practice_screen.h"

#include "app/app_context.h"
#include "providers/exam_provider.h"
#include "providers/practice_provider.h"
#include "services/image_network.h"
#include "services/tasks.h"

#include <QNetworkDiskCache>

namespace qorvan {

namespace {

// The exam list to match titles with: the one this run holds, else the copy
// kept when it was last seen.
QCoro::Task<JsonArray> practiceExamList(ExamProvider *provider)
{
    if (!provider->exams().empty())
        co_return provider->exams();
    StoredCopies copies(provider->localDatabase(), AppContext::current()->api().baseUrl());
    auto stored = co_await copies.load<JsonArray>(StoredCopies::Kind::Exams, QString(), &ExamProvider::storedExamsOf,
                                                  QStringLiteral("exams"));
    // With nothing stored the list is empty, no title finds an id, and every card becomes a flip
    // card.
    co_return stored ? stored->value : JsonArray();
}

// Title -> the one exam of that title; a title that two exams share has none.
QHash<QString, std::optional<qint64>> practiceExamsByTitle(const JsonArray &exams)
{
    QHash<QString, std::optional<qint64>> byTitle;
    for (const JsonValue &exam : exams) {
        if (!exam.is_object())
            continue;
        const JsonObject &object = exam.get_object();
        const JsonValue *title = object.if_contains("title");
        const JsonValue *id = object.if_contains("id");
        if (!title || !title->is_string() || !id || !id->is_int64())
            continue;
        const QString text = json::toText(title->get_string());
        // A shared title stays in the map with no id rather than being removed: with ids 4, 9 and
        // 12 under one title, removing it at 9 would let 12 in as if it were the only one.
        if (byTitle.contains(text))
            byTitle[text] = std::nullopt;
        else
            byTitle.insert(text, id->get_int64());
    }
    return byTitle;
}

} // namespace

PracticeScreenState::PracticeScreenState(QObject *parent) : ScreenState(parent)
{
    if (AppContext *context = AppContext::current())
        m_practice = &context->practice();
}

void PracticeScreenState::initState()
{
    // A second run of _load() would append the due cards to m_cards again.
    if (m_started)
        return;
    m_started = true;
    // Said once, on the first practice page of this device.
    if (AppContext *context = AppContext::current()) {
        Preferences &preferences = context->preferences();
        // A preference never written counts as not yet shown. It is written at once, so leaving
        // this session early does not bring the note back.
        m_showDeviceNote = !preferences.boolValue(QString::fromLatin1(kDeviceNoteKey)).value_or(false);
        if (m_showDeviceNote)
            preferences.setBool(QString::fromLatin1(kDeviceNoteKey), true);
    }
    run(_load());
}

QCoro::Task<void> PracticeScreenState::_load()
{
    // The page can go during any wait below, so self is checked after each one before a member is
    // touched.
    QPointer<ScreenState> self(this);
    if (!m_practice) {
        m_phase = NothingDue;
        Q_EMIT cardChanged();
        co_return;
    }
    co_await m_practice->whenBuilt();
    if (!stillShown(self) || !m_practice)
        co_return;
    const QVariant only = pageArguments().value(QStringLiteral("examTitle"));
    // A missing argument means every exam, while an empty title that was passed still limits the
    // deck to cards with that title.
    const std::optional<QString> examTitle = only.isValid() ? std::optional<QString>(only.toString()) : std::nullopt;
    const QList<PracticeCard> due = m_practice->deck().dueCards(m_practice->now(), examTitle);

    QHash<QString, std::optional<JsonObject>> details; // by title, read once each
    QPointer<ExamProvider> exams = m_practice->examProvider();
    QHash<QString, std::optional<qint64>> byTitle;
    if (exams && !due.isEmpty()) {
        const JsonArray list = co_await practiceExamList(exams);
        if (!stillShown(self))
            co_return;
        byTitle = practiceExamsByTitle(list);
    }
    QNetworkDiskCache cache;
    cache.setCacheDirectory(imageCacheFolder());
    for (const PracticeCard &card : due) {
        // A title without a detail is remembered too, as an empty entry, so ten cards of one exam
        // cost one read whether or not it succeeds.
        if (!details.contains(card.examTitle)) {
            std::optional<JsonObject> detail;
            // An unknown title and a shared one both come out as no id here.
            const std::optional<qint64> id = byTitle.value(card.examTitle);
            if (id && exams) {
                auto stored = co_await exams->storedExamDetail(*id);
                if (!stillShown(self))
                    co_return;
                if (stored)
                    detail = std::move(stored->value);
            }
            details.insert(card.examTitle, std::move(detail));
        }
        Card entry{card, std::nullopt, QUrl()};
        if (const std::optional<JsonObject> &detail = details[card.examTitle])
            entry.options = PracticeOptions::of(*detail, card.questionText, card.correctAnswerText);
        if (entry.options && !entry.options->image.isEmpty()) {
            const QUrl url(entry.options->image);
            // Shown only from the cache: practice never waits on the network.
            if (url.isValid() && cache.metaData(url).isValid())
                entry.image = url;
        }
        // Cards gather without a signal while the phase is still Loading; the page hears of them
        // from show(0), when the list is complete.
        m_cards.append(std::move(entry));
    }
    if (m_cards.isEmpty()) {
        m_phase = NothingDue;
        Q_EMIT cardChanged();
        co_return;
    }
    show(0);
}

// The position must be a valid index into m_cards; both callers check that first. The old pick is
// cleared so that it cannot be checked against the new card's options.
void PracticeScreenState::show(int position)
{
    m_position = position;
    m_picked = -1;
    m_phase = m_cards[position].options ? Choosing : Recalling;
    Q_EMIT cardChanged();
}

QString PracticeScreenState::progressText() const
{
    return m_cards.isEmpty() ? QString() : tr("Question %1 of %2").arg(m_position + 1).arg(m_cards.size());
}

QString PracticeScreenState::examTitle() const
{
    if (m_cards.isEmpty())
        return QString();
    const QString title = m_cards[m_position].card.examTitle;
    // Only the shown text is replaced. The card keeps its empty title, and answered() records the
    // review under that.
    return title.isEmpty() ? tr("Untitled Exam") : title;
}

QString PracticeScreenState::questionText() const
{
    return m_cards.isEmpty() ? QString() : m_cards[m_position].card.questionText;
}

QString PracticeScreenState::correctAnswerText() const
{
    return m_cards.isEmpty() ? QString() : m_cards[m_position].card.correctAnswerText;
}

QUrl PracticeScreenState::imageSource() const
{
    return m_cards.isEmpty() ? QUrl() : m_cards[m_position].image;
}

QStringList PracticeScreenState::options() const
{
    if (m_cards.isEmpty() || !m_cards[m_position].options)
        return {};
    return m_cards[m_position].options->options;
}

int PracticeScreenState::correctPosition() const
{
    // The first option whose text equals the answer exactly, or -1 when none does, as on a flip
    // card, which has no options.
    return int(options().indexOf(correctAnswerText()));
}

bool PracticeScreenState::pick(int position)
{
    // Another option may be picked until check() changes the phase. A flip card has no options, so
    // nothing can be picked there.
    if (m_phase != Choosing || position < 0 || position >= options().size())
        return false;
    m_picked = position;
    Q_EMIT cardChanged();
    return true;
}

bool PracticeScreenState::check()
{
    if (m_phase != Choosing || m_picked < 0)
        return false;
    // The phase changes before answered() sends cardChanged, so the page reads the result in the
    // right phase, and a second check() is refused instead of counting the card twice.
    m_phase = Checked;
    answered(m_picked == correctPosition());
    return true;
}

bool PracticeScreenState::showAnswer()
{
    if (m_phase != Recalling)
        return false;
    m_phase = Revealed;
    Q_EMIT cardChanged();
    return true;
}

bool PracticeScreenState::grade(bool knew)
{
    if (m_phase != Revealed)
        return false;
    // The answer must be recorded before next(), which moves m_position on to another card, and on
    // the last card starts finish(), which has to find this save already counted.
    answered(knew);
    next();
    return true;
}

void PracticeScreenState::answered(bool right)
{
    m_lastRight = right;
    m_right += right ? 1 : 0;
    const PracticeCard &card = m_cards[m_position].card;
    // A QCoro task starts running when it is called, so m_saving has gone up by the time this
    // returns. The review takes copies of the card's texts and so does not depend on m_cards.
    run(keep(PracticeReview{card.examTitle, card.questionText, m_practice ? m_practice->now() : QDateTime::currentDateTime(), right}));
    Q_EMIT cardChanged();
}

QCoro::Task<void> PracticeScreenState::keep(PracticeReview review)
{
    QPointer<PracticeScreenState> self(this);
    ++m_saving;
    QPointer<PracticeProvider> practice = m_practice;
    if (practice)
        co_await practice->addReview(std::move(review));
    // The review is kept even when the page has gone.
    if (!self)
        co_return;
    // With two saves under way the first to end leaves 1 and stays silent; the second reaches 0
    // and reports for both.
    if (--m_saving == 0)
        Q_EMIT saved();
}

bool PracticeScreenState::next()
{
    // Revealed is accepted because grade() calls this while the phase is still Revealed.
    if (m_phase != Checked && m_phase != Revealed)
        return false;
    // With 12 cards, position 10 moves on to 11; at 11 the test is 12 < 12 and the session ends.
    if (m_position + 1 < m_cards.size()) {
        show(m_position + 1);
        return true;
    }
    // The end is shown at once; its line follows with a second cardChanged when finish() has the
    // saves behind it.
    m_phase = Finished;
    Q_EMIT cardChanged();
    run(finish());
    return true;
}

QCoro::Task<void> PracticeScreenState::whenSaved()
{
    QPointer<PracticeScreenState> self(this);
    // The count is tested again after each signal, since another answer may have begun saving
    // meanwhile. With nothing being saved this completes without waiting.
    while (self && m_saving > 0)
        co_await signalOrGone(this, &PracticeScreenState::saved);
}

QCoro::Task<void> PracticeScreenState::finish()
{
    QPointer<ScreenState> self(this);
    // The next review comes from the deck with this session's answers in it.
    while (stillShown(self) && m_saving > 0)
        co_await signalOrGone(this, &PracticeScreenState::saved);
    if (!stillShown(self))
        co_return;
    QString when;
    if (m_practice) {
        const QDateTime now = m_practice->now();
        const PracticeDeck &deck = m_practice->deck();
        // Cards still due now give today's text; otherwise the deck's next date is used, and with
        // neither the line holds only the score, such as "9 of 12 right".
        if (deck.dueCount(now) > 0)
            when = PracticeProvider::dayText(now, now);
        else if (const auto next = deck.nextDue(now))
            when = PracticeProvider::dayText(*next, now);
    }
    m_endLine = tr("%1 of %2 right").arg(m_right).arg(m_cards.size());
    if (!when.isEmpty())
        m_endLine += QStringLiteral(" · ") + tr("next review %1").arg(when);
    Q_EMIT cardChanged();
}

void PracticeScreenState::leave()
{
    // Once this page is no longer shown, a pop would take off a different one.
    if (isShown())
        router().pop();
}

bool PracticeScreenState::key(int key)
{
    if (key == Qt::Key_Escape) {
        leave();
        return true;
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        const int number = key - Qt::Key_1;
        // On a revealed card key 1 gives number 0, "knew it", and key 2 gives number 1, "didn't".
        // Higher digits fall through to pick(), which refuses them in this phase.
        if (m_phase == Revealed && number < 2)
            return grade(number == 0);
        return pick(number);
    }
    if (key == Qt::Key_S)
        return showAnswer();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        switch (m_phase) {
        case Choosing: return check();
        case Checked: return next();
        case Recalling: return showAnswer();
        // A revealed card is not passed with Return: it needs a grade, which only grade() gives.
        default: return false;
        }
    }
    return false;
}

bool PracticeOpener::open(const QString &examTitle)
{
    QVariantMap arguments;
    // Only a null title leaves the argument out; _load() tells the two cases apart by whether it
    // is present.
    if (!examTitle.isNull())
        arguments.insert(QStringLiteral("examTitle"), examTitle);
    return pushOnTop(QStringLiteral("PracticeScreen"), arguments);
}

} // namespace qorvan
