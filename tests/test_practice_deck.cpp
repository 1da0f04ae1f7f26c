// The practice deck from a table of histories: which questions become cards,
// their reviews merged in time order and replayed through FSRS-5, what is
// due, learned and next; the options a stored detail gives a card. Intervals
// expected here are the reference table's (tests/data/fsrs): a first Good is
// 3 days, Good after 3 days 11, a first Again 1, Again then Good a day later 2.
#include "app/translations.h"
#include "models/practice_deck.h"
#include "providers/practice_provider.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace qorvan;

namespace {

// Noon, local time, on day `day` of a fixed month: days never straddle midnight.
QDateTime day(int day, int minutes = 0)
{
    // The minutes move the clock within the day: day(0, 60) is 13:00 on 1 March and day(3) is noon
    // on 4 March.
    return QDateTime(QDate(2026, 3, 1).addDays(day), QTime(12, 0)).addSecs(60 * minutes);
}

// The texts are borrowed pointers. Whatever they point into has to stay alive until attempt() has
// read them; literals do, built strings need a holder of their own.
struct Answer
{
    const char *question;
    const char *correct;
    bool right;
};

// Goes through AttemptModel::fromJson, so the parsing of the answers is tested along with the
// deck. Score and passed are fixed and don't follow the answers; a wrong answer has "other" as its
// selected text and is_correct false.
AttemptModel attempt(const QString &title, const QDateTime &at, const QList<Answer> &answers, double percentage = 50)
{
    JsonArray items;
    for (const Answer &a : answers)
        items.push_back(JsonObject{{"question_text", a.question},
                                   {"selected_answer_text", a.right ? a.correct : "other"},
                                   {"correct_answer_text", a.correct},
                                   {"is_correct", a.right}});
    return AttemptModel::fromJson(JsonObject{{"exam_title", title.toStdString()},
                                             {"score", 1},
                                             {"total_questions", qint64(answers.size())},
                                             {"percentage", percentage},
                                             {"passed", false},
                                             {"attempt_date", at.toUTC().toString(Qt::ISODateWithMs).toStdString()},
                                             {"student_answers", std::move(items)}});
}

// A card as the tests read it: "title|question due-day right/wrong reviews".
QString describe(const PracticeCard &card)
{
    // The due day is counted in local calendar days from day 0, whatever day the test calls today:
    // a card due on 4 March reads "due 3". The time of day drops out.
    return QStringLiteral("%1|%2 due %3 %4 x%5")
        .arg(card.examTitle, card.questionText)
        .arg(day(0).date().daysTo(card.due.toLocalTime().date()))
        .arg(card.lastCorrect ? QStringLiteral("right") : QStringLiteral("wrong"))
        .arg(card.reviewCount);
}

} // namespace

using History = QList<AttemptModel>;
using Reviews = QList<PracticeReview>;

class PracticeDeckTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The counted texts' English forms come from the catalogue.
    void initTestCase() { QVERIFY(!installTranslations(QLocale(QLocale::English, QLocale::UnitedStates)).isEmpty()); }
    void decks_data();
    void decks();
    void countsAndNext();
    void bigHistoryHasAStableOrder();
    void options_data();
    void options();
    void texts();
};

// Each row's deck is built an hour after noon on day `today`, yet the expected due days count from
// day 0. A row with today 3 and "due 14" therefore means eleven days ahead.
void PracticeDeckTest::decks_data()
{
    QTest::addColumn<History>("history"); // newest first, as the backend sends it
    QTest::addColumn<Reviews>("practice");
    QTest::addColumn<int>("today");
    QTest::addColumn<QStringList>("cards"); // in the deck's order

    QTest::newRow("none") << History{} << Reviews{} << 0 << QStringList{};
    QTest::newRow("all right") << History{attempt("Signs", day(0), {{"Stop?", "Red", true}, {"Yield?", "Tri", true}})}
                               << Reviews{} << 0 << QStringList{"Signs|Stop? due 3 right x1", "Signs|Yield? due 3 right x1"};
    // A wrong exam answer doesn't wait for the one-day interval of a first Again: it is due on the
    // day of the attempt, hence 0 and not 1.
    QTest::newRow("all wrong, due at once")
        << History{attempt("Signs", day(0), {{"Stop?", "Red", false}, {"Yield?", "Tri", false}})} << Reviews{} << 0
        << QStringList{"Signs|Stop? due 0 wrong x1", "Signs|Yield? due 0 wrong x1"};
    // The replay has to turn the list round: Good on day 0 gives day 3, and Good on day 3 adds 11,
    // which makes 14.
    QTest::newRow("right twice") << History{attempt("Signs", day(3), {{"Stop?", "Red", true}}),
                                            attempt("Signs", day(0), {{"Stop?", "Red", true}})}
                                 << Reviews{} << 3 << QStringList{"Signs|Stop? due 14 right x2"};
    QTest::newRow("wrong then right") << History{attempt("Signs", day(1), {{"Stop?", "Red", true}}),
                                                 attempt("Signs", day(0), {{"Stop?", "Red", false}})}
                                      << Reviews{} << 1 << QStringList{"Signs|Stop? due 3 right x2"};
    // Two exams of one title: one card per question text, both attempts its reviews.
    QTest::newRow("shared titles") << History{attempt("Rules", day(0, 5), {{"Speed?", "50", true}}),
                                              attempt("Rules", day(0), {{"Speed?", "50", false}})}
                                   << Reviews{} << 0 << QStringList{"Rules|Speed? due 1 right x2"};
    // Title and text together identify a card, so the right answer in B leaves A's card wrong. A
    // comes first though B was listed first, as due 0 sorts before due 3.
    QTest::newRow("same text, other exam") << History{attempt("B", day(0), {{"Speed?", "50", true}}),
                                                      attempt("A", day(0), {{"Speed?", "50", false}})}
                                           << Reviews{} << 0 << QStringList{"A|Speed? due 0 wrong x1", "B|Speed? due 3 right x1"};
    QTest::newRow("empty question or answer") << History{attempt("Signs", day(0), {{"", "Red", false}, {"  ", "Red", false},
                                                                                   {"Stop?", "", false}, {"Go?", "Green", false}})}
                                              << Reviews{} << 0 << QStringList{"Signs|Go? due 0 wrong x1"};
    // Two answers to one question within an attempt are a single review, hence x1, and here the
    // wrong one decides.
    QTest::newRow("same question twice in an attempt")
        << History{attempt("Signs", day(0), {{"Stop?", "Red", true}, {"Stop?", "Red", false}})} << Reviews{} << 0
        << QStringList{"Signs|Stop? due 0 wrong x1"};
    // A date ahead of the clock counts as now; a percentage out of range is no matter.
    QTest::newRow("dated ahead, odd percentage")
        << History{attempt("Signs", day(40), {{"Stop?", "Red", true}}, 250)} << Reviews{} << 0
        << QStringList{"Signs|Stop? due 3 right x1"};
    QTest::newRow("practice right after a wrong attempt")
        << History{attempt("Signs", day(0), {{"Stop?", "Red", false}})}
        << Reviews{{"Signs", "Stop?", day(1), true}} << 1 << QStringList{"Signs|Stop? due 3 right x2"};
    // A practice answer wrong is shown its answer at once: it waits a day.
    QTest::newRow("practice wrong waits for the interval")
        << History{attempt("Signs", day(0), {{"Stop?", "Red", false}})}
        << Reviews{{"Signs", "Stop?", day(1), false}} << 1 << QStringList{"Signs|Stop? due 2 wrong x2"};
    // The practice falls between the two attempts. Merged by time the sequence is wrong, right,
    // wrong, so the card ends wrong and due on day 2; adding practice after the attempts would end
    // it right.
    QTest::newRow("practice before a later attempt")
        << History{attempt("Signs", day(2), {{"Stop?", "Red", false}}), attempt("Signs", day(0), {{"Stop?", "Red", false}})}
        << Reviews{{"Signs", "Stop?", day(1), true}} << 2 << QStringList{"Signs|Stop? due 2 wrong x3"};
    // Practice creates no card, and it must match both title and text: the first review has an
    // unknown text, the second an unknown title, and the count stays at one.
    QTest::newRow("practice of a question the history lacks")
        << History{attempt("Signs", day(0), {{"Stop?", "Red", true}})}
        << Reviews{{"Signs", "Unknown?", day(1), true}, {"Other", "Stop?", day(1), true}} << 1
        << QStringList{"Signs|Stop? due 3 right x1"};
}

void PracticeDeckTest::decks()
{
    QFETCH(History, history);
    QFETCH(Reviews, practice);
    QFETCH(int, today);
    QFETCH(QStringList, cards);
    // An hour past noon puts the attempts of day `today` behind the clock, also the one at 12:05,
    // so only the row dated ahead has its time brought back to now.
    const PracticeDeck deck = PracticeDeck::build(history, practice, day(today, 60));
    QStringList described;
    for (const PracticeCard &card : deck.cards) {
        QVERIFY(!card.questionText.trimmed().isEmpty());
        QVERIFY(!card.correctAnswerText.isEmpty());
        described << describe(card);
    }
    QCOMPARE(described, cards);
}

void PracticeDeckTest::countsAndNext()
{
    const History history{attempt("Signs", day(0), {{"A?", "a", true}, {"B?", "b", false}, {"C?", "c", true}})};
    const PracticeDeck deck = PracticeDeck::build(history, {}, day(0, 60));
    QCOMPARE(deck.dueCount(day(0, 60)), 1);
    QCOMPARE(deck.learnedCount(day(0, 60)), 2);
    QCOMPARE(deck.dueCards(day(0, 60)).size(), 1);
    QCOMPARE(deck.dueCards(day(0, 60), QStringLiteral("Other")).size(), 0);
    // Three days on, every card is due and none learned.
    QCOMPARE(deck.dueCount(day(3)), 3);
    // The counts follow the time passed in, not the time the deck was built. Exactly three days
    // after the answers already counts as due.
    QCOMPARE(deck.learnedCount(day(3)), 0);
    QCOMPARE(deck.nextDue(day(3)), std::nullopt);

    const PracticeDeck rightOnly = PracticeDeck::build({attempt("Signs", day(0), {{"A?", "a", true}})}, {}, day(0, 60));
    QCOMPARE(rightOnly.nextDue(day(0, 60))->date(), day(3).date());
    QCOMPARE(PracticeProvider::summaryText(rightOnly, day(0, 60)), QStringLiteral("Nothing due today · next on Mar 4"));
    QCOMPARE(PracticeProvider::summaryText(deck, day(0, 60)), QStringLiteral("1 question due · 2 learned"));
    // An empty deck has no line at all, which keeps it apart from a deck with nothing due.
    QCOMPARE(PracticeProvider::summaryText(PracticeDeck{}, day(0)), QString());
    const PracticeDeck allDue = PracticeDeck::build(history, {}, day(3));
    QCOMPARE(PracticeProvider::summaryText(allDue, day(3)), QStringLiteral("3 questions due · 0 learned"));
}

void PracticeDeckTest::bigHistoryHasAStableOrder()
{
    // 1000 attempts of 50 answers over 200 exams' worth of questions, some
    // of them odd: built twice, the same deck in the same order.
    History history;
    history.reserve(1000);
    // Counting down yields the newest first: i = 999 is day 99 at 12:09 and i = 0 is day 0 at
    // noon, ten attempts a day.
    for (int i = 999; i >= 0; --i) {
        QList<Answer> answers;
        // Holds the built texts while the answers point into them. Each turn of the outer loop
        // overwrites them, which works only because attempt() has read the last turn's by then.
        static QByteArray texts[50];
        for (int q = 0; q < 50; ++q) {
            // Each attempt covers 50 numbers in a row modulo 400 and starts 7 after the one before
            // it in time, so questions recur: i = 999 has 193 to 242.
            texts[q] = "Question " + QByteArray::number((i * 7 + q) % 400);
            // Position 13 has no question text and position 17 no correct answer, so 48 of the 50
            // can become reviews; every third answer is wrong.
            answers.append(Answer{q == 13 ? "" : texts[q].constData(), q == 17 ? "" : "Yes", (i + q) % 3 != 0});
        }
        history.append(attempt(QStringLiteral("Exam %1").arg(i % 20), day(i / 10, i % 10), answers));
    }
    const QDateTime now = day(120);
    const PracticeDeck first = PracticeDeck::build(history, {}, now);
    const PracticeDeck second = PracticeDeck::build(history, {}, now);
    QVERIFY(!first.cards.isEmpty());
    QCOMPARE(first.cards.size(), second.cards.size());
    for (qsizetype i = 0; i < first.cards.size(); ++i) {
        QCOMPARE(describe(first.cards[i]), describe(second.cards[i]));
        QVERIFY(!first.cards[i].questionText.isEmpty());
        // Sorted by due time, where equal times are allowed; the comparison with the second deck
        // covers the order among those.
        if (i > 0)
            QVERIFY(first.cards[i - 1].due <= first.cards[i].due);
    }
}

void PracticeDeckTest::options_data()
{
    QTest::addColumn<QByteArray>("detail");
    QTest::addColumn<QStringList>("options"); // empty: a flip card
    QTest::addColumn<QString>("image");
    const QByteArray good = R"({"questions":[{"id":1,"text":"Other?","answers":[{"id":1,"text":"Red"}]},
        {"id":2,"text":"Stop?","image":"http://x/stop.png","answers":[{"id":3,"text":"Green"},{"id":4,"text":"Red"},{"id":5,"text":"Blue"}]}]})";
    QTest::newRow("options in order") << good << QStringList{"Green", "Red", "Blue"} << "http://x/stop.png";
    // The question is found but none of its options is the card's answer "Red", so no choice could
    // be the right one and the card stays a flip card.
    QTest::newRow("renamed options") << QByteArray(R"({"questions":[{"text":"Stop?","answers":[{"text":"Crimson"}]}]})")
                                     << QStringList{} << QString();
    QTest::newRow("question gone") << QByteArray(R"({"questions":[{"text":"Go?","answers":[{"text":"Red"}]}]})")
                                   << QStringList{} << QString();
    QTest::newRow("no questions") << QByteArray(R"({"title":"Signs"})") << QStringList{} << QString();
    QTest::newRow("questions of the wrong kind") << QByteArray(R"({"questions":{"text":"Stop?"}})") << QStringList{} << QString();
    // The number and the answer without a text drop out, a null image becomes an empty string, and
    // a single remaining option is enough.
    QTest::newRow("odd answers skipped")
        << QByteArray(R"({"questions":[{"text":"Stop?","image":null,"answers":[7,{"text":"Red"},{"id":2}]}]})")
        << QStringList{"Red"} << QString();
}

void PracticeDeckTest::options()
{
    QFETCH(QByteArray, detail);
    QFETCH(QStringList, options);
    QFETCH(QString, image);
    const auto found = PracticeOptions::of(json::parse(detail).get_object(), QStringLiteral("Stop?"), QStringLiteral("Red"));
    // An empty expected list stands for no value, so a found result with no options would fail
    // here.
    QCOMPARE(found.has_value(), !options.isEmpty());
    if (found) {
        QCOMPARE(found->options, options);
        QCOMPARE(found->image, image);
    }
}

void PracticeDeckTest::texts()
{
    // The clock stands at 13:00. 13:30 is later but still today, and noon on day 1 is only 23
    // hours off yet tomorrow: the wording goes by calendar day.
    const QDateTime now = day(0, 60);
    QCOMPARE(PracticeProvider::dayText(day(0, 90), now), QStringLiteral("today"));
    QCOMPARE(PracticeProvider::dayText(day(1), now), QStringLiteral("tomorrow"));
    QCOMPARE(PracticeProvider::dayText(day(8), now), QStringLiteral("on Mar 9"));
}

QTEST_GUILESS_MAIN(PracticeDeckTest)
#include "test_practice_deck.moc"
