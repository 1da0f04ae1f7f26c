// The attempts list and attempt detail views in the real window offscreen,
// over a fake backend that keeps an attempt history: the list's states, a
// card into its detail and back, the keyboard, and a newly finished exam.
//
// With QORVAN_SHOTS_DIR set, the window is also saved as PNG at the main
// moments (run under Xvfb with QT_QPA_PLATFORM=xcb for the real look).
#include "providers/exam_provider.h"
#include "screens/exams/exam_attempts_screen.h"
#include "support/app_window.h"
#include "support/fake_http_server.h"
#include "support/provider_fixture.h"
#include "support/test_helpers.h"

#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QtTest>

// Pulls the statically built QML module into the test program. Without it the linker may leave the
// plugin out, and the window's QML would fail to import it at run time.
Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {

// Expected colours are written out here instead of being read from the running views, so a changed
// colour in a view makes a comparison fail.
const QColor kGreen(0x34, 0xC7, 0x59);
const QColor kRed(0xFF, 0x3B, 0x30);
const QColor kBlue(0x00, 0x7A, 0xFF);
const QColor kGrey(0x8E, 0x8E, 0x93);
// The background that tinted() blends over; if the page colour changes, the expected card tints
// must follow it.
const QColor kPage(0xFB, 0xFB, 0xFB);

// Builds one entry of a record's "student_answers". `isCorrect` is stored as given and not derived
// from the two texts, so callers must keep the three in step.
JsonObject answer(const char *question, const char *selected, const char *correct, bool isCorrect)
{
    return JsonObject{{"question_text", question}, {"selected_answer_text", selected}, {"correct_answer_text", correct}, {"is_correct", isCorrect}};
}

// One stored attempt, made `secondsAgo` before now.
JsonObject attempt(const char *title, int score, int total, JsonValue percentage, bool passed, qint64 secondsAgo,
                   std::optional<int> duration = std::nullopt, JsonArray answers = {})
{
    // `percentage` is a JsonValue so that a record can carry it as a number (80.0) or as a string
    // ("40.00"); the list has to show both in the same form.
    JsonObject record{{"exam_title", title}, {"score", score}, {"total_questions", total}, {"percentage", percentage}, {"passed", passed}};
    // Written in UTC with whole seconds. The age is taken from the clock at this call, so a record
    // built in init() grows slightly older while its test runs.
    record["attempt_date"] = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODate).toStdString();
    if (duration)
        record["duration_taken_seconds"] = *duration;
    // An absent duration or an empty answer list leaves its key out altogether, which is how a
    // test gets a record with no duration, shown as "-" in the detail.
    if (!answers.empty())
        record["student_answers"] = std::move(answers);
    return record;
}

// Right, wrong, right, wrong, in that order; the detail test relies on this pattern. The last
// entry has an empty selected text, for a question left unanswered.
JsonArray roadSignsAnswers()
{
    return JsonArray{
        answer("What does a red octagonal sign mean?", "Stop completely", "Stop completely", true),
        answer("At an unmarked crossroads, who has the right of way?", "The vehicle coming from the left",
               "The vehicle coming from the right", false),
        answer("What is the speed limit in a built-up area unless signs show otherwise?", "60 km/h", "60 km/h", true),
        answer("When may you overtake on the left?", "", "When the vehicle ahead is turning right", false),
    };
}

// The learner's history as the backend keeps it, newest first: GET lists it,
// POST stores a finished exam at the top.
struct AttemptsBackend
{
    // Sent in the order held here, without sorting, so whoever fills it must put the newest first.
    QList<JsonObject> attempts;
    // Delays the history's GET reply, not the reply to a POST, so a test can hold the list in its
    // loading state.
    int delayMs = 0;

    // Answers one request from the current history. A path other than the attempts path gets a
    // 404, a POST is marked and stored, and any other method gets the whole list.
    ScriptedReply answer(const RecordedRequest &request)
    {
        if (request.path != QLatin1String("/api/my-exam-attempts/"))
            return ScriptedReply::json(404, R"({"detail":"Not found."})");
        if (request.method == "POST") {
            // The body must be a JSON object holding an "answers" array and
            // "duration_taken_seconds"; both are read without a fallback.
            const JsonObject body = json::parse(request.body).as_object();
            const JsonArray &picked = body.at("answers").as_array();
            JsonArray answers;
            int score = 0;
            for (const JsonValue &one : picked) {
                // An answer id ending in 1 counts as right: 11 % 10 is 1, so right, while 32 % 10
                // is 2, so wrong. Tests pick ids by this rule to get the score they want.
                const bool right = one.as_object().at("selected_answer_id").as_int64() % 10 == 1;
                score += right ? 1 : 0;
                answers.push_back(JsonObject{{"question_text", "Question " + std::to_string(one.as_object().at("question_id").as_int64())},
                                             {"selected_answer_text", right ? "Right" : "Wrong"},
                                             {"correct_answer_text", "Right"},
                                             {"is_correct", right}});
            }
            // Needs at least one answer, since their number is the divisor. With 4 right out of 5
            // it gives 80.0, which just reaches the pass mark of 80 used below.
            const double percentage = 100.0 * score / double(picked.size());
            // The title is fixed, whichever exam was submitted, and the age is 0 seconds, so the
            // new record reads as made today.
            JsonObject stored = ::attempt("One-Minute Drill", score, int(picked.size()), percentage, percentage >= 80.0, 0,
                                          int(body.at("duration_taken_seconds").as_int64()), answers);
            // Put in front to keep the newest-first order that the GET reply passes on.
            attempts.prepend(stored);
            // The reply carries the result without the stored record, so a client sees the new
            // attempt in its history after another GET.
            return ScriptedReply::json(201, json::serialize(JsonObject{
                                                {"score", score}, {"total_questions", picked.size()}, {"percentage", percentage}, {"passed", percentage >= 80.0}}));
        }
        JsonArray list;
        for (const JsonObject &one : attempts)
            list.push_back(one);
        // Built from the history as it stands at the time of the request; a test that changes
        // `attempts` affects the next load, not one already answered.
        ScriptedReply reply = ScriptedReply::json(200, json::serialize(list));
        reply.delayMs = delayMs;
        return reply;
    }
};

// Reads the "text" property of the named item under `root`. A missing item gives "<no name>"
// instead of an empty string, so a comparison with an empty text can't pass because the item is
// absent, and a failure says which item was sought.
QString textOf(QQuickItem *root, const char *name)
{
    QQuickItem *item = findItem(root, QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// A missing item gives an invalid QColor, which equals none of the expected colours, so the
// comparison fails instead of passing unnoticed.
QColor colorOf(QQuickItem *root, const char *name, const char *property = "color")
{
    QQuickItem *item = findItem(root, QString::fromLatin1(name));
    return item ? item->property(property).value<QColor>() : QColor();
}

// `tone` at 10 % over the page background.
QColor tinted(const QColor &tone)
{
    // Each channel is nine parts page and one part tone. For kGreen over kPage, red is 0.9 * 251 +
    // 0.1 * 52 = 231.1, green 245.8 and blue 234.8.
    auto mix = [](int page, int tint) { return 0.9 * page + 0.1 * tint; };
    return QColor::fromRgbF(float(mix(kPage.red(), tone.red()) / 255), float(mix(kPage.green(), tone.green()) / 255),
                            float(mix(kPage.blue(), tone.blue()) / 255));
}

// Compares painted colours that went through a blend, where rounding may differ by one step.
bool near(const QColor &a, const QColor &b)
{
    // One step of 255 is allowed in each colour channel, but alpha must match exactly: a
    // see-through card would fail even if it looked the same on the page.
    return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 && qAbs(a.blue() - b.blue()) <= 1 && a.alpha() == b.alpha();
}

} // namespace

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it, once per
// row where a matching _data slot supplies rows. Every test therefore starts with a new server and
// the same four records, and may change `backend` freely.
class AttemptViewsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the first test; init() and cleanup() run around every one.
    void initTestCase();
    void init();
    void cleanup();

    void listStates();
    void cardOpensDetailAndBackReturns();
    void untitledShortDetailStillDrags();
    void keyboardReachesEveryCard();
    void backGoesHomeFromAnyStack();
    void finishedExamAppearsAtTop();
    void namedForAssistiveTechnology();
    void waitingAttemptsLeadEveryBody_data();
    void waitingAttemptsLeadEveryBody();
    void failureViewSaysWhatHappened_data();
    void failureViewSaysWhatHappened();

private:
    // The window over the backend, on the list, loaded.
    std::unique_ptr<AppWindow> openLoadedList();
    // Gives null while the row has no visible card, so tests poll it with QTRY_VERIFY. Ask again
    // after scrolling or a reload instead of keeping the pointer, since a list may drop and
    // rebuild its cards.
    QQuickItem *card(AppWindow &view, int row) const { return view.visibleItem(QStringLiteral("attemptCard:%1").arg(row)); }

    // Its handler reads `backend` through `this`, so cleanup() drops the server while `backend`
    // still exists.
    std::unique_ptr<FakeHttpServer> server;
    AttemptsBackend backend;
};

void AttemptViewsTest::initTestCase()
{
    // Must come before the first window loads Qt Quick Controls, because the style can't be
    // changed after that. Basic looks the same on every platform, which keeps sizes and shots
    // comparable.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void AttemptViewsTest::init()
{
    // Clears what the previous test left, such as the 600 ms delay set by listStates().
    backend = AttemptsBackend{};
    // The four records differ on purpose: a full one with answers, one without a title, one whose
    // percentage is a string and which has no duration, and one with a title too long for its
    // card. Their ages of 3 hours, 30 hours, 3 days and 12 days bring out the four forms of the
    // date.
    backend.attempts = {
        attempt("Road Signs", 8, 10, 80.0, true, 3 * 3600, 125, roadSignsAnswers()),
        attempt("", 2, 3, 66.666, false, 30 * 3600, 48, JsonArray{answer("Who may use a bus lane?", "Everyone", "Buses and taxis", false)}),
        attempt("Right of Way", 4, 10, "40.00", false, 3 * 86400),
        attempt("Full Mock Test: Highway Code, Road Markings and Vehicle Control", 38, 42, 90.476, true, 12 * 86400, 2710),
    };
    server = std::make_unique<FakeHttpServer>();
    // The server must be listening before a test asks it for its url. A failure here makes Qt Test
    // skip the test function.
    QVERIFY(server->listen());
    // The backend is consulted anew for each request, so a test can change the history while its
    // window is open.
    server->setHandler([this](const RecordedRequest &request) { return backend.answer(request); });
}

// Called after the test function has returned, when the windows it held as locals are already
// destroyed, so no view is left talking to the server that goes away here.
void AttemptViewsTest::cleanup()
{
    server.reset();
}

// Returns null on failure, because QVERIFY can't be used in a function that returns a value.
// Callers must check the result with QVERIFY before using it.
std::unique_ptr<AppWindow> AttemptViewsTest::openLoadedList()
{
    // Each test owns its window through the returned pointer; the window takes the server's
    // address, so init() must have run.
    auto view = std::make_unique<AppWindow>(server->url(QStringLiteral("/api/")), QStringLiteral("tok"));
    if (!view->open(QStringLiteral("/attempts")))
        return nullptr;
    // Looked up once and then polled. The wait also asks for card 0, so the backend must hold at
    // least one record or this times out after 5 seconds.
    QQuickItem *list = view->item(QStringLiteral("attemptsList"));
    // Drawn once: the header takes its chart's height in the polish before
    // that frame, and a card brought into view earlier is pushed down by it.
    if (!QTest::qWaitFor([&] { return list && list->isVisible() && card(*view, 0); }, 5000) || !view->drawn())
        return nullptr;
    return view;
}

void AttemptViewsTest::listStates()
{
    // Long enough for the spinner to be seen and shot before the history arrives.
    backend.delayMs = 600;
    // Builds the window itself instead of using openLoadedList(), which would return after the
    // states checked here have passed.
    AppWindow view(server->url(QStringLiteral("/api/")), QStringLiteral("tok"));
    QVERIFY(QTest::qWaitForWindowExposed(view.window));
    view.router().go(QStringLiteral("/attempts"));
    // The three items exist side by side and differ in visibility, so one lookup per visit serves
    // all the checks.
    QQuickItem *empty = view.item(QStringLiteral("attemptsEmpty"));
    QQuickItem *spinner = view.item(QStringLiteral("attemptsLoading"));
    QQuickItem *list = view.item(QStringLiteral("attemptsList"));
    QVERIFY(empty && spinner && list);

    // First visit of the run: the first frame has nothing loaded yet.
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->property("text").toString(), QStringLiteral("No attempts yet.\nTake an exam to get started!"));
    // No event loop has run since go(), so an empty request log shows that the view was looked at
    // before its load began.
    QVERIFY(server->requests().isEmpty());
    // After it, the load: the spinner alone.
    QTRY_VERIFY(spinner->isVisible());
    QVERIFY(!empty->isVisible() && !list->isVisible());
    view.shoot(QStringLiteral("attempts-loading"));

    QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 5000);
    QVERIFY(!spinner->isVisible() && !empty->isVisible());
    // The list can turn visible before its last card has been made, so wait for that one before
    // reading all four.
    QTRY_VERIFY(card(view, 3));
    // A reference to the provider's own list, not a copy; it is read before the next visit makes
    // the provider load again.
    const QList<AttemptModel> &records = view.app->registry().lookup<ExamProvider>()->attempts();
    const QStringList titles{"Road Signs", "Untitled Exam", "Right of Way", "Full Mock Test: Highway Code, Road Markings and Vehicle Control"};
    // One decimal throughout: 66.666 is rounded to 66.7, 90.476 to 90.5, and the string "40.00"
    // comes out as 40.0.
    const QStringList scores{"Score: 8/10 • 80.0%", "Score: 2/3 • 66.7%", "Score: 4/10 • 40.0%", "Score: 38/42 • 90.5%"};
    // Fragments each row's date must contain, one per form. The last matches the comma and the
    // first digits of the year in a full date.
    const QStringList dates{"Today • ", "Yesterday • ", "3d", ", 20"};
    for (int row = 0; row < 4; ++row) {
        QQuickItem *c = card(view, row);
        QCOMPARE(textOf(c, "attemptTitle"), titles[row]);
        QCOMPARE(textOf(c, "attemptScore"), scores[row]);
        // The full text must equal the formatter's own result for the same record. That alone
        // would miss a mistake in the formatter, hence the check against a fixed fragment after
        // it.
        QCOMPARE(textOf(c, "attemptDate"), ExamAttemptsScreenState::_formatRelativeDate(records[row].attemptDate(), QDateTime::currentDateTime()));
        QVERIFY2(textOf(c, "attemptDate").contains(dates[row]), qPrintable(textOf(c, "attemptDate")));
        // Rows 0 and 3 are the ones init() stores as passed.
        const bool passed = row == 0 || row == 3;
        QCOMPARE(textOf(c, "attemptMark"), passed ? QStringLiteral("check_circle") : QStringLiteral("cancel"));
        QCOMPARE(colorOf(c, "attemptMark"), passed ? kGreen : kRed);
    }
    // Cards 14 apart, in the order of the history.
    QCOMPARE(card(view, 1)->y() - (card(view, 0)->y() + card(view, 0)->height()), 14.0);
    // A long title stays on one line, cut short.
    QQuickItem *longTitle = findItem(card(view, 3), QStringLiteral("attemptTitle"));
    // Both checks are needed: a wrapped title could be cut on its second line, and a single line
    // could simply run on past the card.
    QVERIFY(longTitle->property("truncated").toBool());
    QCOMPARE(longTitle->property("lineCount").toInt(), 1);
    view.shoot(QStringLiteral("attempts-list"));

    // The next visit: the last cards first, then the spinner alone while the
    // history reloads (the cards are still held, not shown).
    view.router().go(QStringLiteral("/home"));
    // Lets the change of page finish, so the second visit starts from a page at rest.
    QVERIFY(view.settled());
    // Empties the server's history alone; the provider still holds the four records until its next
    // load, which is what the second visit shows first.
    backend.attempts.clear();
    view.router().go(QStringLiteral("/attempts"));
    // Looked up afresh, so that nothing rests on pointers from the first visit.
    list = view.item(QStringLiteral("attemptsList"));
    spinner = view.item(QStringLiteral("attemptsLoading"));
    empty = view.item(QStringLiteral("attemptsEmpty"));
    QVERIFY(list->isVisible());
    QTRY_VERIFY(spinner->isVisible());
    QVERIFY(!list->isVisible() && !empty->isVisible());
    QCOMPARE(list->property("count").toInt(), 4);
    // An empty history: the empty text.
    QTRY_VERIFY_WITH_TIMEOUT(empty->isVisible(), 5000);
    QVERIFY(!list->isVisible() && !spinner->isVisible());
    // Checked as well as the visibility: the old records must really be gone, not merely hidden as
    // they were during the reload.
    QCOMPARE(list->property("count").toInt(), 0);
    view.shoot(QStringLiteral("attempts-empty"));
}

void AttemptViewsTest::cardOpensDetailAndBackReturns()
{
    auto view = openLoadedList();
    QVERIFY(view);
    // A QPointer turns null when its object is destroyed, so it can show later that the list page
    // survived under the detail.
    QPointer<QQuickItem> listPage = view->item(QStringLiteral("examAttemptsScreen"));
    // Counted before the detail opens; the same number after coming back shows that neither step
    // asked the server for anything.
    const qsizetype requests = server->requests().size();

    view->click(card(*view, 0));
    // The detail is named by its screen, not by a path, and a depth of 2 shows it was pushed on
    // top of the list instead of replacing it.
    QCOMPARE(view->location(), QStringLiteral("ExamAttemptDetailScreen"));
    QCOMPARE(view->router().depth(), 2);
    QVERIFY(view->settled());
    QQuickItem *detail = view->visibleItem(QStringLiteral("examAttemptDetailScreen"));
    QVERIFY(detail);
    QCOMPARE(textOf(detail, "navigationTitle"), QStringLiteral("Road Signs"));
    QCOMPARE(textOf(detail, "summaryTitle"), QStringLiteral("Road Signs"));

    // The score is the record's own 8/10, although the record holds four answers, so it isn't
    // counted from them. 125 seconds gives 2 minutes and 5 seconds. The percentage is green
    // because the record passed.
    const QList<std::tuple<const char *, QString, QColor>> summary{
        {"summary:Score", "8/10", kBlue}, {"summary:Percentage", "80.0%", kGreen}, {"summary:Duration", "2m 5s", kGrey}};
    for (const auto &[name, value, colour] : summary) {
        QQuickItem *item = findItem(detail, QString::fromLatin1(name));
        QVERIFY2(item, name);
        // Searched inside its own summary item, as the three values share one object name.
        QCOMPARE(textOf(item, "summaryValue"), value);
        QCOMPARE(colorOf(item, "summaryValue"), colour);
    }

    // Spread across the panel: three equal columns from edge to edge.
    QQuickItem *scoreItem = findItem(detail, QStringLiteral("summary:Score"));
    QQuickItem *durationItem = findItem(detail, QStringLiteral("summary:Duration"));
    // (equal to the pixel the layout rounds to)
    QVERIFY(qAbs(scoreItem->width() - findItem(detail, QStringLiteral("summary:Percentage"))->width()) <= 1);
    QVERIFY(qAbs(scoreItem->width() - durationItem->width()) <= 1);
    QCOMPARE(scoreItem->x(), 0.0);
    QCOMPARE(durationItem->x() + durationItem->width(), durationItem->parentItem()->width());
    // The row must itself nearly fill the panel, with less than 50 left for the margins. Without
    // this, three equal columns squeezed into a narrow row would pass the checks above.
    QVERIFY(durationItem->parentItem()->width() > findItem(detail, QStringLiteral("attemptSummary"))->width() - 50);

    // One card per answer, numbered from 1: right ones green with one box,
    // wrong ones red with the correct answer under the learner's.
    const QList<bool> correct{true, false, true, false};
    // The same function fed the backend in init(), so the expected texts can't drift away from the
    // stored ones.
    const JsonArray answers = roadSignsAnswers();
    for (int i = 0; i < 4; ++i) {
        QQuickItem *answerCard = findItem(detail, QStringLiteral("answerCard:%1").arg(i));
        QVERIFY(answerCard);
        const QColor tone = correct[i] ? kGreen : kRed;
        const JsonObject &expected = answers[std::size_t(i)].as_object();
        QCOMPARE(textOf(answerCard, "answerNumber"), QStringLiteral("Question %1").arg(i + 1));
        QCOMPARE(textOf(answerCard, "answerQuestion"), json::toText(expected.at("question_text").as_string()));
        QCOMPARE(colorOf(answerCard, "answerQuestion"), QColor(Qt::black));
        QCOMPARE(textOf(answerCard, "answerMark"), correct[i] ? QStringLiteral("check_circle") : QStringLiteral("cancel"));
        QCOMPARE(colorOf(answerCard, "answerMark"), tone);
        // The card's fill is a blend, so it is compared with near(); plain colours such as the
        // mark and the text must match exactly.
        QVERIFY2(near(answerCard->property("color").value<QColor>(), tinted(tone)), qPrintable(answerCard->property("color").value<QColor>().name()));
        QCOMPARE(textOf(answerCard, "yourAnswer"), QStringLiteral("Your answer: ") + json::toText(expected.at("selected_answer_text").as_string()));
        QCOMPARE(colorOf(answerCard, "yourAnswer"), tone);
        // A rectangle's border is an object with its own properties, so its colour takes two
        // reads: first the border, then the colour in it.
        QCOMPARE(findItem(answerCard, QStringLiteral("yourAnswerBox"))->property("border").value<QObject *>()->property("color").value<QColor>(), tone);
        QQuickItem *correctBox = findItem(answerCard, QStringLiteral("correctAnswerBox"));
        // The box is there on a right answer too, but hidden, so its visibility is tested and not
        // its existence.
        QCOMPARE(correctBox->isVisible(), !correct[i]);
        if (!correct[i]) {
            QCOMPARE(textOf(answerCard, "correctAnswer"),
                     QStringLiteral("Correct answer: ") + json::toText(expected.at("correct_answer_text").as_string()));
            QCOMPARE(colorOf(answerCard, "correctAnswer"), kGrey);
        }
    }
    // An empty answer shows the prefix alone.
    QCOMPARE(textOf(findItem(detail, QStringLiteral("answerCard:3")), "yourAnswer"), QStringLiteral("Your answer: "));
    view->shoot(QStringLiteral("attempt-detail"));
    // Scrolled down to the last answers, for a look at the wrong ones.
    auto *answersView = findItem(detail, QStringLiteral("attemptAnswers"));
    // Calls the list view's own QML method by name, as it has no C++ type here. It moves the view
    // for the second shot; nothing is compared afterwards.
    QMetaObject::invokeMethod(answersView, "positionViewAtEnd");
    view->shoot(QStringLiteral("attempt-detail-end"));

    // The bar's back control: the same list, still there, not reloaded.
    QVERIFY(view->tap(QStringLiteral("navigationBack")));
    QCOMPARE(view->location(), QStringLiteral("/attempts"));
    QVERIFY(view->settled());
    QVERIFY(listPage);
    // The very same page object, not a new one that looks alike.
    QCOMPARE(view->visibleItem(QStringLiteral("examAttemptsScreen")), listPage.data());
    QVERIFY(card(*view, 0));
    QCOMPARE(server->requests().size(), requests);

    // The untitled card's detail; Escape closes it too.
    view->click(card(*view, 1));
    QVERIFY(view->settled());
    detail = view->visibleItem(QStringLiteral("examAttemptDetailScreen"));
    // Searching from the whole detail finds the first of the three values, which is the score.
    QCOMPARE(textOf(detail, "summaryValue"), QStringLiteral("2/3"));
    QCOMPARE(colorOf(findItem(detail, QStringLiteral("summary:Percentage")), "summaryValue"), kRed);
    QCOMPARE(textOf(findItem(detail, QStringLiteral("summary:Percentage")), "summaryValue"), QStringLiteral("66.7%"));
    QTest::keyClick(view->window, Qt::Key_Escape);
    QCOMPARE(view->location(), QStringLiteral("/attempts"));
    QVERIFY(view->settled());
    // Back to one page, so Escape popped the detail and didn't push a second list.
    QCOMPARE(view->router().depth(), 1);
}

void AttemptViewsTest::untitledShortDetailStillDrags()
{
    // One record that sets several edge cases at once: no title, no duration, a high percentage
    // with a failed verdict, and a single answer so that the page stays short.
    backend.attempts = {attempt("", 19, 20, 95.0, false, 600, std::nullopt, JsonArray{answer("Q", "A", "A", true)})};
    auto view = openLoadedList();
    QVERIFY(view);
    QCOMPARE(textOf(card(*view, 0), "attemptTitle"), QStringLiteral("Untitled Exam"));
    view->click(card(*view, 0));
    QVERIFY(view->settled());
    QQuickItem *detail = view->visibleItem(QStringLiteral("examAttemptDetailScreen"));
    QVERIFY(detail);
    // Only the list says "Untitled Exam": here the title is the record's, empty.
    QCOMPARE(textOf(detail, "navigationTitle"), QString());
    QCOMPARE(textOf(detail, "summaryTitle"), QString());
    QCOMPARE(textOf(findItem(detail, QStringLiteral("summary:Duration")), "summaryValue"), QStringLiteral("-"));
    // Passed false with 95.0: red, by the verdict.
    QCOMPARE(colorOf(findItem(detail, QStringLiteral("summary:Percentage")), "summaryValue"), kRed);
    QCOMPARE(textOf(findItem(detail, QStringLiteral("summary:Percentage")), "summaryValue"), QStringLiteral("95.0%"));

    // Shorter than the window, and still it follows a drag, then springs back.
    QQuickItem *page = findItem(detail, QStringLiteral("attemptAnswers"));
    // A precondition of the drag below: if the content were taller than the page, ordinary
    // scrolling would move it and prove nothing.
    QVERIFY(page->property("contentHeight").toReal() < page->height());
    // The resting position is read and not taken to be 0, since a margin at the top can make it
    // negative.
    const qreal top = page->property("contentY").toReal();
    const QPoint start = view->centreOf(page);
    QTest::mousePress(view->window, Qt::LeftButton, {}, start);
    // Ten moves of 15 pixels with about a frame between them make a drag of 150 that the view can
    // follow; a single jump might not be taken as one.
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(view->window, start + QPoint(0, step * 15));
        QTest::qWait(16);
    }
    // Pulling the content down lowers contentY. Only 50 of the 150 pixels are asked for, because
    // part of the way goes to starting the drag and a view pulled past its edge lags behind the
    // pointer.
    QVERIFY2(page->property("contentY").toReal() < top - 50, qPrintable(QString::number(page->property("contentY").toReal())));
    view->shoot(QStringLiteral("attempt-detail-short-dragged"));
    // Released where the last move ended, 10 * 15 = 150 below the start, so the release itself
    // adds no movement.
    QTest::mouseRelease(view->window, Qt::LeftButton, {}, start + QPoint(0, 150));
    QTRY_COMPARE(page->property("contentY").toReal(), top);
    // The drag must not be taken for a click or a way back: the detail is still open.
    QCOMPARE(view->location(), QStringLiteral("ExamAttemptDetailScreen"));
}

void AttemptViewsTest::keyboardReachesEveryCard()
{
    // Fourteen cards, aged one day apart and newest first, so that focus has to travel down a long
    // list. Card 0 is titled "Practice 1", so a title is one ahead of its row.
    backend.attempts.clear();
    for (int i = 0; i < 14; ++i)
        backend.attempts.append(attempt(QStringLiteral("Practice %1").arg(i + 1).toUtf8().constData(), i, 14, 100.0 * i / 14, i >= 11, i * 86400 + 3600));
    auto view = openLoadedList();
    QVERIFY(view);
    QQuickItem *list = view->item(QStringLiteral("attemptsList"));

    // Tab goes from card to card in order, each brought into view.
    QStringList reached;
    // Other controls take the focus as well, so there are more presses than cards; the limit of 40
    // ends the loop if the focus never reaches them all.
    for (int presses = 0; presses < 40 && reached.size() < 14; ++presses) {
        QTest::keyClick(view->window, Qt::Key_Tab);
        QQuickItem *focused = view->window->activeFocusItem();
        const QString name = focused ? focused->objectName() : QString();
        // Focus on something other than a card, or on nothing, isn't counted.
        if (!name.startsWith(QLatin1String("attemptCard:")))
            continue;
        reached << name;
        // The list may still be scrolling to the focused card, and measuring before it stops would
        // give a passing position.
        QTRY_VERIFY(!list->property("moving").toBool());
        // The card's rectangle in the list's own coordinates, where 0 to the list's height is what
        // shows. Half a pixel is allowed for rounding.
        const QRectF inList = focused->mapRectToItem(list, QRectF(0, 0, focused->width(), focused->height()));
        QVERIFY2(inList.top() >= -0.5 && inList.bottom() <= list->height() + 0.5, qPrintable(name));
    }
    QStringList expected;
    for (int i = 0; i < 14; ++i)
        expected << QStringLiteral("attemptCard:%1").arg(i);
    // Comparing the whole sequence also catches a card that was skipped or reached twice.
    QCOMPARE(reached, expected);
    // And back again.
    for (int i = 12; i >= 10; --i) {
        // Focus stands on card 13 after the loop above, so the first step back must land on 12 and
        // the last on 10.
        QTest::keyClick(view->window, Qt::Key_Backtab);
        QCOMPARE(view->window->activeFocusItem()->objectName(), QStringLiteral("attemptCard:%1").arg(i));
    }

    // Return opens the focused card; Escape comes back; Space opens it too.
    QTest::keyClick(view->window, Qt::Key_Return);
    QCOMPARE(view->location(), QStringLiteral("ExamAttemptDetailScreen"));
    // The focus was left on card 10, whose title is "Practice 11". The record is read from the
    // pushed page's arguments, which shows that the right one was handed over.
    QCOMPARE(view->router().stack().last().arguments.value(QStringLiteral("attempt")).value<AttemptModel>().examTitle(),
             QStringLiteral("Practice 11"));
    QVERIFY(view->settled());
    QTest::keyClick(view->window, Qt::Key_Escape);
    QCOMPARE(view->location(), QStringLiteral("/attempts"));
    QVERIFY(view->settled());
    QQuickItem *first = card(*view, 0);
    // Scrolls to the very top, where the content starts at originY and the top margin lies above
    // it. Card 0 may have been dropped while the list was scrolled down, so it is waited for next.
    list->setProperty("contentY", list->property("originY").toReal() - list->property("topMargin").toReal());
    QTRY_VERIFY((first = card(*view, 0)));
    // Given as if by Tab, so that the card is in the state a keyboard user would find it in.
    first->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(view->window, Qt::Key_Space);
    QCOMPARE(view->location(), QStringLiteral("ExamAttemptDetailScreen"));
    QVERIFY(view->settled());
    QTest::keyClick(view->window, Qt::Key_Escape);
    // Wait for the detail to be gone before the next Escape, which is meant for the list.
    QVERIFY(view->settled());
    // Escape on the list: home.
    QTest::keyClick(view->window, Qt::Key_Escape);
    QCOMPARE(view->location(), QStringLiteral("/home"));
}

void AttemptViewsTest::backGoesHomeFromAnyStack()
{
    AppWindow view(server->url(QStringLiteral("/api/")), QStringLiteral("tok"));
    QVERIFY(view.open(QStringLiteral("/about")));
    // Puts the list on top of another page. A plain pop would return to "/about", so ending at
    // "/home" with a depth of 1 shows that back replaces the whole stack.
    view.router().pushRoute(QStringLiteral("/attempts"));
    QVERIFY(view.settled());
    QTRY_VERIFY(card(view, 0));
    QVERIFY(view.tap(QStringLiteral("navigationBack")));
    QCOMPARE(view.location(), QStringLiteral("/home"));
    QCOMPARE(view.router().depth(), 1);
    QVERIFY(view.settled());
    QVERIFY(view.visibleItem(QStringLiteral("homeScreen")));
}

void AttemptViewsTest::finishedExamAppearsAtTop()
{
    auto view = openLoadedList();
    QVERIFY(view);
    QCOMPARE(textOf(card(*view, 0), "attemptTitle"), QStringLiteral("Road Signs"));
    // Leaves the list before submitting, so the reload checked below comes from the submission and
    // not from a visit to the list.
    view->router().go(QStringLiteral("/home"));
    QVERIFY(view->settled());

    // An exam finished and submitted, as the take-exam screen does it.
    ExamProvider *exams = view->app->registry().lookup<ExamProvider>();
    JsonArray picked;
    // Gives the ids 11, 21, 32, 41 and 51. The third ends in 2 and is marked wrong by the backend,
    // so the score is 4 of 5.
    for (int q = 1; q <= 5; ++q)
        picked.push_back(JsonObject{{"question_id", q}, {"selected_answer_id", q * 10 + (q == 3 ? 2 : 1)}});
    // waitFor() runs the event loop until the submission is answered, so the test goes on with the
    // result in hand.
    const JsonObject result = QCoro::waitFor(exams->submitAttempt(6, picked, 48));
    QCOMPARE(result.at("score").as_int64(), 4);

    // The submission has the history loaded again: the next screen counts it.
    QTRY_COMPARE_WITH_TIMEOUT(exams->attemptCount(), 5, 5000);
    // The count can change before the load is marked as over; going on earlier would mix that load
    // with the one the list starts.
    QTRY_VERIFY(!exams->isLoading());
    view->router().go(QStringLiteral("/attempts"));
    // The held cards already number five, but they are hidden while the visit reloads them, so a
    // visible card is waited for as well.
    QTRY_COMPARE_WITH_TIMEOUT(view->item(QStringLiteral("attemptsList"))->property("count").toInt(), 5, 5000);
    QTRY_VERIFY(card(*view, 0));
    QCOMPARE(textOf(card(*view, 0), "attemptTitle"), QStringLiteral("One-Minute Drill"));
    QCOMPARE(textOf(card(*view, 0), "attemptScore"), QStringLiteral("Score: 4/5 • 80.0%"));
    QVERIFY(textOf(card(*view, 0), "attemptDate").startsWith(QStringLiteral("Today • ")));
    // The former first record moved down one row, so the new one was added and replaced nothing.
    QCOMPARE(textOf(card(*view, 1), "attemptTitle"), QStringLiteral("Road Signs"));
    view->shoot(QStringLiteral("attempts-after-exam"));

    // (The page stack takes no taps while a page is still fading in.)
    QVERIFY(view->settled());
    view->click(card(*view, 0));
    QCOMPARE(view->location(), QStringLiteral("ExamAttemptDetailScreen"));
    QVERIFY(view->settled());
    QQuickItem *detail = view->visibleItem(QStringLiteral("examAttemptDetailScreen"));
    // 48 seconds is below a minute, and the minutes are still written out as 0.
    QCOMPARE(textOf(findItem(detail, QStringLiteral("summary:Duration")), "summaryValue"), QStringLiteral("0m 48s"));
    QVERIFY(findItem(detail, QStringLiteral("correctAnswerBox")));
}

void AttemptViewsTest::namedForAssistiveTechnology()
{
    auto view = openLoadedList();
    QVERIFY(view);
    QTRY_VERIFY(card(*view, 3));
    // Looks for a node with exactly this role and name, so a right text under the wrong role
    // doesn't count.
    auto has = [](const QList<AccessibleNode> &nodes, QAccessible::Role role, const QString &name) {
        return std::any_of(nodes.cbegin(), nodes.cend(), [&](const AccessibleNode &node) { return node.role == role && node.name == name; });
    };
    const QList<AttemptModel> &records = view->app->registry().lookup<ExamProvider>()->attempts();
    // The date as the card shows it, computed at the time of the call; the spoken names below
    // reuse its time part.
    auto when = [&records](int row) {
        return ExamAttemptsScreenState::_formatRelativeDate(records[row].attemptDate(), QDateTime::currentDateTime());
    };

    // The tree is a snapshot, so it is taken again after each change of page.
    QList<AccessibleNode> nodes = accessibleTree(view->window);
    QVERIFY(has(nodes, QAccessible::ToolBar, QStringLiteral("My Exam Attempts")));
    // The hidden empty text is not read out over the cards.
    QVERIFY(!has(nodes, QAccessible::StaticText, QStringLiteral("No attempts yet.\nTake an exam to get started!")));
    QVERIFY(has(nodes, QAccessible::List, QStringLiteral("My Exam Attempts")));
    QVERIFY(has(nodes, QAccessible::Button, QStringLiteral("Back")));
    // mid(8) drops "Today • ", which is 5 letters, a space, the dot and a space, leaving the time.
    QVERIFY(has(nodes, QAccessible::Button,
                QStringLiteral("Road Signs, passed. Score 8 of 10, 80.0%. Today at ") + when(0).mid(8) + QLatin1Char('.')));
    // mid(12) drops "Yesterday • " in the same way: 9 letters and 3 more characters.
    QVERIFY(has(nodes, QAccessible::Button,
                QStringLiteral("Untitled Exam, not passed. Score 2 of 3, 66.7%. Yesterday at ") + when(1).mid(12) + QLatin1Char('.')));
    // The short "3d" on the card is spoken in full.
    QVERIFY(has(nodes, QAccessible::Button, QStringLiteral("Right of Way, not passed. Score 4 of 10, 40.0%. 3 days ago.")));
    QVERIFY(has(nodes, QAccessible::StaticText, QStringLiteral("Score: 8/10 • 80.0%")));
    // The marks are icons drawn from text such as "check_circle", so they need a name of their own
    // to be understood.
    QVERIFY(has(nodes, QAccessible::Graphic, QStringLiteral("Passed")));
    QVERIFY(has(nodes, QAccessible::Graphic, QStringLiteral("Not passed")));

    view->click(card(*view, 0));
    QVERIFY(view->settled());
    nodes = accessibleTree(view->window);
    QVERIFY(has(nodes, QAccessible::ToolBar, QStringLiteral("Road Signs")));
    QVERIFY(has(nodes, QAccessible::Heading, QStringLiteral("Road Signs")));
    QVERIFY(has(nodes, QAccessible::Grouping, QStringLiteral("Summary")));
    QVERIFY(has(nodes, QAccessible::Grouping, QStringLiteral("Score: 8/10")));
    QVERIFY(has(nodes, QAccessible::Grouping, QStringLiteral("Percentage: 80.0%")));
    QVERIFY(has(nodes, QAccessible::Grouping, QStringLiteral("Duration: 2m 5s")));
    QVERIFY(has(nodes, QAccessible::Grouping, QStringLiteral("Question 1, correct")));
    QVERIFY(has(nodes, QAccessible::Grouping, QStringLiteral("Question 2, wrong")));
    QVERIFY(has(nodes, QAccessible::StaticText, QStringLiteral("Your answer: The vehicle coming from the left")));
    QVERIFY(has(nodes, QAccessible::StaticText, QStringLiteral("Correct answer: The vehicle coming from the right")));
    QVERIFY(has(nodes, QAccessible::Graphic, QStringLiteral("Wrong")));
    // A right answer has no correct-answer box, for the ear either.
    QVERIFY(!has(nodes, QAccessible::StaticText, QStringLiteral("Correct answer: Stop completely")));
    // Nothing the learner reads is nameless.
    for (const AccessibleNode &node : nodes) {
        // Limited to these roles; other nodes may go without a name. A failure prints the node's
        // texts, to help find it.
        if (node.role == QAccessible::StaticText || node.role == QAccessible::Grouping || node.role == QAccessible::Button)
            QVERIFY2(!node.name.isEmpty(), qPrintable(node.texts));
    }

    // An empty title still gives the bar a name.
    view->router().pop();
    QVERIFY(view->settled());
    view->click(card(*view, 1));
    QVERIFY(view->settled());
    // The visible title is empty here, so the name has to come from a fixed fallback.
    QVERIFY(has(accessibleTree(view->window), QAccessible::ToolBar, QStringLiteral("Attempt details")));
}

void AttemptViewsTest::waitingAttemptsLeadEveryBody_data()
{
    // The waiting cards must stand above whichever view the load ends in, so one row lets the load
    // succeed and the other makes it fail.
    QTest::addColumn<int>("status"); // of the history's answer
    QTest::addColumn<QString>("body"); // the view under the waiting cards
    QTest::newRow("the cards") << 200 << "attemptsList";
    QTest::newRow("the failure view") << 500 << "attemptsFailed";
}

void AttemptViewsTest::waitingAttemptsLeadEveryBody()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    // Declared before the window, so it outlives the window and anything that writes to it.
    ThrowAwayDataFolder folder;
    // Submissions fail as in doubt: nothing the view does sends them by itself.
    server->setHandler([this, status](const RecordedRequest &request) {
        if (request.method == "POST")
            return ScriptedReply::json(503, R"({"detail":"Try again later."})");
        // The GET is answered from the usual history for status 200 and with an error otherwise,
        // which selects the body under test.
        return status == 200 ? backend.answer(request) : ScriptedReply::json(status, R"({"detail":"oops"})");
    });
    AppWindow view(server->url(QStringLiteral("/api/")), QStringLiteral("tok"));
    view.app->api().setLearner(QStringLiteral("+263771234567"));
    Outbox &outbox = view.app->outbox();
    // Two answers, which is where the "2 answers" in the card's detail line comes from.
    const JsonArray answers{JsonObject{{"question_id", 101}, {"selected_answer_id", 1011}},
                            JsonObject{{"question_id", 102}, {"selected_answer_id", 1022}}};
    // queue() gives an id that may be missing, so it is checked before being passed on to
    // sendNow().
    const auto doubtful = QCoro::waitFor(outbox.queue(QString(), 7, QStringLiteral("Junctions"), answers, 60, QDateTime::currentDateTime()));
    QVERIFY(doubtful);
    QCoro::waitFor(outbox.sendNow(*doubtful)); // a 503: it may have been sent
    QVERIFY(view.open(QStringLiteral("/attempts")));
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(body), 5000);
    // Finished while the list is up (the history's load has ended: nothing
    // that succeeds now sends it by itself).
    QVERIFY(QCoro::waitFor(outbox.queue(QString(), 6, QStringLiteral("Road Signs"), answers, 60, QDateTime::currentDateTime())));
    // The second card must appear while the page is already up, without a new visit.
    QTRY_VERIFY(view.visibleItem(QStringLiteral("waitingCard:1")));

    // Looks the card up by its present row on each call; after a removal the same row can be
    // another exam.
    const auto waitingCard = [&view](int row) { return view.visibleItem(QStringLiteral("waitingCard:%1").arg(row)); };
    QQuickItem *doubt = waitingCard(0);
    QQuickItem *waiting = waitingCard(1);
    QCOMPARE(textOf(waiting, "waitingTitle"), QStringLiteral("Road Signs"));
    QCOMPARE(textOf(waiting, "waitingStatus"), QStringLiteral("Waiting to be sent"));
    // Matched by its start, since the time that follows depends on when the test runs.
    QVERIFY2(textOf(waiting, "waitingDetail").startsWith(QStringLiteral("2 answers · Today • ")), qPrintable(textOf(waiting, "waitingDetail")));
    QCOMPARE(textOf(waiting, "waitingSend"), QStringLiteral("Send now"));
    QCOMPARE(textOf(doubt, "waitingTitle"), QStringLiteral("Junctions"));
    QCOMPARE(textOf(doubt, "waitingStatus"), QStringLiteral("May have been sent. Check My Attempts"));
    QCOMPARE(textOf(doubt, "waitingSend"), QStringLiteral("Send again"));
    QVERIFY(findItem(doubt, QStringLiteral("waitingRemove"), true));
    // No score: only the attempt cards carry one.
    QVERIFY(!findItem(waiting, QStringLiteral("attemptScore")));
    // Above what the body shows, in the order they were finished.
    const auto top = [](QQuickItem *item) { return item->mapToScene(QPointF(0, 0)).y(); };
    // Scene coordinates, so that cards and views with different parents can be compared.
    const auto bottom = [](QQuickItem *item) { return item->mapToScene(QPointF(0, item->height())).y(); };
    QTRY_VERIFY(bottom(doubt) <= top(waiting)); // once laid out
    // For the list, the first attempt card is measured and not the list itself, whose own top may
    // lie above the waiting cards.
    QQuickItem *below = body == QLatin1String("attemptsList") ? card(view, 0) : view.visibleItem(body);
    QTRY_VERIFY(below);
    QVERIFY2(bottom(waiting) <= top(below), qPrintable(QStringLiteral("%1 > %2").arg(bottom(waiting)).arg(top(below))));
    // Both named for screen readers, with their buttons.
    const QList<AccessibleNode> nodes = accessibleTree(view.window);
    // Compares the start of the name, again because the names end in a time of day.
    const auto named = [&nodes](const QString &start) {
        return std::any_of(nodes.cbegin(), nodes.cend(), [&](const AccessibleNode &node) { return node.name.startsWith(start); });
    };
    QVERIFY(named(QStringLiteral("Road Signs, not sent yet: Waiting to be sent. 2 answers, finished Today at ")));
    QVERIFY(named(QStringLiteral("Junctions, not sent yet: May have been sent. Check My Attempts. 2 answers, finished Today at ")));
    QVERIFY(named(QStringLiteral("Send again")));
    QVERIFY(named(QStringLiteral("Send now")));
    QVERIFY2(unnamedForScreenReaders(view.window).isEmpty(), qPrintable(unnamedForScreenReaders(view.window).join('\n')));
    view.shoot(QStringLiteral("attempts-waiting-") + body);

    // "Remove" asks first; "Remove" in the question drops it.
    view.click(findItem(waitingCard(0), QStringLiteral("waitingRemove"), true));
    QObject *question = view.find(QStringLiteral("removeWaitingDialog"));
    QTRY_VERIFY(AppWindow::isOpen(question));
    // The question names the exam, so the learner can tell which entry is about to go.
    QVERIFY(question->property("message").toString().contains(QStringLiteral("\"Junctions\"")));
    QTRY_VERIFY2(unnamedForScreenReaders(view.window).isEmpty(), qPrintable(unnamedForScreenReaders(view.window).join('\n')));
    view.shoot(QStringLiteral("attempts-remove-question"));
    // The button is looked up in the dialog, because the card behind it has a "Remove" of its own.
    view.click(AppWindow::dialogAction(question, QStringLiteral("Remove")));
    QTRY_COMPARE(outbox.count(), 1);
    QCOMPARE(outbox.entries().first().examTitle, QStringLiteral("Road Signs"));
    // With one entry left there is no row 1, and "Road Signs" has moved up to row 0.
    QTRY_VERIFY(!view.visibleItem(QStringLiteral("waitingCard:1")));
    QCOMPARE(textOf(waitingCard(0), "waitingTitle"), QStringLiteral("Road Signs"));

    // A state that moves keeps the card, and with it the keyboard's place.
    QPointer<QQuickItem> kept = waitingCard(0);
    // The failed sending turns this entry from waiting to doubtful, a change of state without a
    // change of rows.
    QCoro::waitFor(outbox.sendNow(outbox.entries().first().id)); // a 503 again
    QTRY_COMPARE(textOf(kept, "waitingStatus"), QStringLiteral("May have been sent. Check My Attempts"));
    QVERIFY(kept);
    // The same object must still serve the row: a card built anew would lose the keyboard focus
    // its predecessor had.
    QCOMPARE(waitingCard(0), kept.data());
}

void AttemptViewsTest::failureViewSaysWhatHappened_data()
{
    // Each row pairs one kind of failure with the exact sentence the learner should see for it.
    QTest::addColumn<int>("status"); // 0: the connection is cut before any answer
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("unreachable") << 0 << QByteArray() << "Check your connection and try again.";
    // A success status with a page that isn't JSON, so the failure has to be noticed while reading
    // the body.
    QTest::newRow("unreadable") << 200 << QByteArray("<html>Sign in to the Wi-Fi</html>")
                                << "The school's server sent an answer this app cannot read.";
    // The server's own "detail" isn't what the view shows; the expected sentence is the app's.
    QTest::newRow("server") << 503 << QByteArray(R"({"detail":"Down for maintenance."})")
                            << "The school's server has a problem. Try again in a few minutes.";
    QTest::newRow("session") << 401 << QByteArray(R"({"detail":"Invalid token."})") << "Your session has ended. Sign out and sign in again.";
}

void AttemptViewsTest::failureViewSaysWhatHappened()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    ThrowAwayDataFolder folder;
    // Captured by reference below, so clearing it later makes the same handler answer properly.
    bool failing = true;
    server->setHandler([this, status, body, &failing](const RecordedRequest &request) {
        if (!failing)
            return backend.answer(request);
        // HTML is declared for the status 200 row and JSON for the others, to agree with the
        // bodies they send.
        ScriptedReply reply = ScriptedReply::text(status, body, status == 200 ? "text/html" : "application/json");
        // Status 0 isn't sent as a status; it stands for a connection closed without an answer.
        if (status == 0)
            reply.behaviour = ScriptedReply::Behaviour::CloseAtOnce;
        return reply;
    });
    AppWindow view(server->url(QStringLiteral("/api/")), QStringLiteral("tok"));
    QVERIFY(view.open(QStringLiteral("/attempts")));
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("attemptsFailed")), 5000);
    QQuickItem *failed = view.visibleItem(QStringLiteral("attemptsFailed"));
    QCOMPARE(textOf(failed, "attemptsFailedTitle"), QStringLiteral("Couldn't load your attempts"));
    QCOMPARE(textOf(failed, "attemptsFailedText"), text);
    QCOMPARE(textOf(failed, "attemptsRetry"), QStringLiteral("Retry"));
    // A failed load must not look like an empty history, which would tell the learner that there
    // are no attempts.
    QVERIFY(!view.visibleItem(QStringLiteral("attemptsEmpty")));
    // The whole line shows, on as many lines as it takes, inside the window.
    QQuickItem *line = findItem(failed, QStringLiteral("attemptsFailedText"));
    // Not being cut short isn't enough: a line that neither wraps nor elides could still run out
    // of the window, hence the check of both edges below.
    QVERIFY(!line->property("truncated").toBool());
    const QRectF area = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
    QVERIFY2(area.left() >= 0 && area.right() <= view.window->width(), qPrintable(QStringLiteral("%1 – %2").arg(area.left()).arg(area.right())));
    // Read out as it is shown.
    const QList<AccessibleNode> nodes = accessibleTree(view.window);
    // The name must be the whole sentence, exactly as displayed.
    QVERIFY(std::any_of(nodes.cbegin(), nodes.cend(), [&text](const AccessibleNode &node) { return node.name == text; }));
    QVERIFY(std::any_of(nodes.cbegin(), nodes.cend(),
                        [](const AccessibleNode &node) { return node.role == QAccessible::Button && node.name == QLatin1String("Retry"); }));
    QVERIFY2(unnamedForScreenReaders(view.window).isEmpty(), qPrintable(unnamedForScreenReaders(view.window).join('\n')));
    // The row's tag goes into the file name, so the four rows don't overwrite each other's shots.
    view.shoot(QStringLiteral("attempts-failure-") + QString::fromLatin1(QTest::currentDataTag()));

    // "Retry" once the backend answers: the cards.
    failing = false;
    QVERIFY(view.tap(QStringLiteral("attemptsRetry")));
    // The retry has to load the history and bring the cards back without leaving the page.
    QTRY_VERIFY_WITH_TIMEOUT(card(view, 0), 5000);
    QVERIFY(!view.visibleItem(QStringLiteral("attemptsFailed")));
}

// Supplies main() with the application object the windows need. The test class is declared in a
// .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(AttemptViewsTest)
#include "test_attempt_views.moc"
