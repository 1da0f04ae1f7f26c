// Practising mistakes in the real window offscreen, over a fake backend that
// keeps an attempt history and an exam list: the card on My Attempts, the
// line on an exam's detail, a session by keys and by taps (options and a
// flip card), its answers kept on this device through a restart and gone
// after sign-out; the timed exam's review sheet with its filters and jumps.
//
// With QORVAN_SHOTS_DIR set, the window is also saved as PNG at the main
// moments (run under Xvfb with QT_QPA_PLATFORM=xcb for the real look).
#include "providers/auth_provider.h"
#include "providers/exam_provider.h"
#include "providers/practice_provider.h"
#include "screens/exams/practice_screen.h"
#include "screens/exams/review_sheet.h"
#include "screens/exams/take_exam_screen.h"
#include "services/image_network.h"
#include "support/app_window.h"
#include "support/fake_http_server.h"
#include "support/provider_fixture.h"

#include <QBuffer>
#include <QNetworkDiskCache>
#include <QPainter>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QtTest>

#include <QCoroTask>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {

const QString kLearner = QStringLiteral("+263771234567");

JsonObject answer(const char *question, const char *selected, const char *correct, bool isCorrect)
{
    return JsonObject{{"question_text", question}, {"selected_answer_text", selected}, {"correct_answer_text", correct}, {"is_correct", isCorrect}};
}

JsonObject attempt(const char *title, qint64 secondsAgo, JsonArray answers)
{
    JsonObject record{{"exam_title", title}, {"score", 1}, {"total_questions", qint64(answers.size())}, {"percentage", 33.3}, {"passed", false}};
    record["attempt_date"] = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODate).toStdString();
    record["student_answers"] = std::move(answers);
    return record;
}

struct Backend
{
    QString pictureUrl;

    JsonObject roadSigns() const
    {
        auto options = [](std::initializer_list<const char *> texts) {
            JsonArray answers;
            int id = 1;
            for (const char *text : texts)
                answers.push_back(JsonObject{{"id", id++}, {"text", text}});
            return answers;
        };
        return JsonObject{{"id", 1},
                          {"title", "Road Signs"},
                          {"description", "Signs and what they ask of you."},
                          {"duration_minutes", 10},
                          {"questions", JsonArray{JsonObject{{"id", 11},
                                                             {"text", "What does a red octagonal sign mean?"},
                                                             {"image", pictureUrl.toStdString()},
                                                             {"answers", options({"Slow down", "Stop completely", "No entry"})}},
                                                  JsonObject{{"id", 12},
                                                             {"text", "What does a triangle with a red border warn of?"},
                                                             {"answers", options({"A hazard ahead", "A speed limit", "A parking zone"})}},
                                                  JsonObject{{"id", 13},
                                                             {"text", "What does a blue circle sign give?"},
                                                             {"answers", options({"An order", "A warning", "Information"})}}}}};
    }

    ScriptedReply answer(const RecordedRequest &request) const
    {
        if (request.path == QLatin1String("/api/my-exam-attempts/")) {
            const JsonArray history{
                attempt("Shared Title", 1800, JsonArray{::answer("Who may use a bus lane?", "Everyone", "Buses and taxis", false)}),
                attempt("Road Signs", 3600,
                        JsonArray{::answer("What does a red octagonal sign mean?", "Slow down", "Stop completely", false),
                                  ::answer("What does a triangle with a red border warn of?", "A speed limit", "A hazard ahead", false),
                                  ::answer("What does a blue circle sign give?", "An order", "An order", true)}),
            };
            return ScriptedReply::json(200, json::serialize(history));
        }
        if (request.path == QLatin1String("/api/exams/"))
            return ScriptedReply::json(200, R"([{"id":1,"title":"Road Signs"},{"id":2,"title":"Shared Title"},{"id":3,"title":"Shared Title"}])");
        if (request.path == QLatin1String("/api/exams/1/"))
            return ScriptedReply::json(200, json::serialize(roadSigns()));
        return ScriptedReply::json(404, R"({"detail":"Not found."})");
    }
};

// A picture in the views' network cache, as if an exam had shown it.
void cachePicture(const QUrl &url)
{
    QImage image(240, 160, QImage::Format_RGB32);
    image.fill(QColor(0xF2, 0xF2, 0xF7));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xD3, 0x2F, 0x2F));
    painter.setPen(Qt::NoPen);
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        const double a = (22.5 + 45 * i) * M_PI / 180;
        octagon << QPointF(120 + 70 * std::cos(a), 80 + 70 * std::sin(a));
    }
    painter.drawPolygon(octagon);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("STOP"));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    QNetworkDiskCache cache;
    cache.setCacheDirectory(imageCacheFolder());
    QNetworkCacheMetaData meta;
    meta.setUrl(url);
    meta.setSaveToDisk(true);
    meta.setRawHeaders({{"Content-Type", "image/png"}, {"Content-Length", QByteArray::number(png.size())}});
    meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
    meta.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
    QIODevice *device = cache.prepare(meta);
    QVERIFY(device);
    device->write(png);
    cache.insert(device);
    QVERIFY(cache.metaData(url).isValid());
}

PracticeScreenState *practiceState(AppWindow &w)
{
    QQuickItem *page = w.visibleItem(QStringLiteral("practiceScreen"));
    return page ? page->findChild<PracticeScreenState *>() : nullptr;
}

} // namespace

class PracticeViewsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void sessionByKeysAndTapsIsKeptUntilSignOut();
    void reviewSheetFiltersAndJumps();

private:
    // A signed-in window whose history, exam list and stored detail are loaded.
    std::unique_ptr<AppWindow> signedIn();

    std::unique_ptr<ThrowAwayDataFolder> data;
    std::unique_ptr<FakeHttpServer> server;
    Backend backend;
};

void PracticeViewsTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void PracticeViewsTest::init()
{
    data = std::make_unique<ThrowAwayDataFolder>();
    qputenv("XDG_CACHE_HOME", (data->path() + QStringLiteral("/cache")).toUtf8());
    server = std::make_unique<FakeHttpServer>();
    QVERIFY(server->listen());
    backend.pictureUrl = server->url(QStringLiteral("/media/stop.png")).toString();
    server->setHandler([this](const RecordedRequest &request) { return backend.answer(request); });
}

void PracticeViewsTest::cleanup()
{
    server.reset();
    data.reset();
}

std::unique_ptr<AppWindow> PracticeViewsTest::signedIn()
{
    auto w = std::make_unique<AppWindow>(server->url(QStringLiteral("/api/")), QStringLiteral("tok"));
    w->app->api().setLearner(kLearner);
    ExamProvider *exams = w->app->registry().lookup<ExamProvider>();
    QCoro::waitFor(exams->fetchExams());
    QCoro::waitFor(exams->getExamDetail(1)); // kept as the stored copy
    QCoro::waitFor(exams->fetchAttempts());
    return w;
}

void PracticeViewsTest::sessionByKeysAndTapsIsKeptUntilSignOut()
{
    cachePicture(QUrl(backend.pictureUrl));
    auto w = signedIn();
    PracticeProvider &practice = w->app->practice();
    QVERIFY(w->open(QStringLiteral("/attempts")));
    // Three wrong answers are due at once; the right one is learned.
    QQuickItem *line = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        line = w->visibleItem(QStringLiteral("practiceCardLine"));
        return line && line->property("text").toString() == QStringLiteral("3 questions due · 1 learned");
    }, 5000));
    // Under the chart's place, above the first attempt card.
    QQuickItem *card = w->visibleItem(QStringLiteral("practiceSummaryCard"));
    QQuickItem *firstAttempt = w->visibleItem(QStringLiteral("attemptCard:0"));
    QVERIFY(card && firstAttempt);
    QVERIFY(card->mapToScene(QPointF(0, card->height())).y() <= firstAttempt->mapToScene(QPointF(0, 0)).y());
    QVERIFY2(unnamedForScreenReaders(w->window).isEmpty(), qPrintable(unnamedForScreenReaders(w->window).join('\n')));
    w->shoot(QStringLiteral("practice-card"));

    // The exam's detail offers its own two.
    w->router().push(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), 1}});
    QVERIFY(QTest::qWaitFor([&] {
        QQuickItem *examLine = w->visibleItem(QStringLiteral("practiceExamLine"));
        return examLine && examLine->property("name").toString() == QStringLiteral("2 questions from this exam to practise");
    }, 5000));
    QVERIFY(w->settled());
    w->router().pop();
    QVERIFY(w->settled());

    // Into the session by a tap on the card.
    QVERIFY(w->tap(QStringLiteral("practiceSummaryCard")));
    QVERIFY(w->settled());
    PracticeScreenState *state = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        state = practiceState(*w);
        return state && state->phase() == PracticeScreenState::Choosing;
    }, 5000));
    QCOMPARE(state->cardCount(), 3);
    QVERIFY(w->visibleItem(QStringLiteral("practiceDeviceNote")));
    QCOMPARE(state->questionText(), QStringLiteral("What does a red octagonal sign mean?"));
    QCOMPARE(state->options(), (QStringList{"Slow down", "Stop completely", "No entry"}));
    QVERIFY(QTest::qWaitFor([&] {
        QQuickItem *picture = w->visibleItem(QStringLiteral("practicePicture"));
        return picture && picture->height() > 0;
    }, 5000));
    QVERIFY(unnamedForScreenReaders(w->window).isEmpty());
    // By keys: 2 picks the second option, Return checks, Return goes on.
    QTest::keyClick(w->window, Qt::Key_2);
    QCOMPARE(state->picked(), 1);
    w->shoot(QStringLiteral("practice-question"));
    QTest::keyClick(w->window, Qt::Key_Return);
    QCOMPARE(state->phase(), PracticeScreenState::Checked);
    QVERIFY(state->lastRight());
    QQuickItem *correct = w->visibleItem(QStringLiteral("practiceCorrectAnswer"));
    QVERIFY(correct);
    QCOMPARE(correct->property("text").toString(), QStringLiteral("Correct answer: Stop completely"));
    QVERIFY2(unnamedForScreenReaders(w->window).isEmpty(), qPrintable(unnamedForScreenReaders(w->window).join('\n')));
    w->shoot(QStringLiteral("practice-checked"));
    QTest::keyClick(w->window, Qt::Key_Return);
    QCOMPARE(state->position(), 1);

    // By taps: a wrong option, "Check", then "Next".
    QCOMPARE(state->questionText(), QStringLiteral("What does a triangle with a red border warn of?"));
    // (Once the new card's options are laid out: a picked option stays picked.)
    QVERIFY(QTest::qWaitFor([&] { return w->tap(QStringLiteral("practiceOption:2")) && state->picked() == 2; }, 3000));
    QVERIFY(w->tap(QStringLiteral("practiceCheck")));
    QCOMPARE(state->phase(), PracticeScreenState::Checked);
    QVERIFY(!state->lastRight());
    QVERIFY(w->tap(QStringLiteral("practiceNext")));

    // Two exams share the last one's title: a flip card. S shows the answer,
    // then 1 is "I knew it".
    QCOMPARE(state->phase(), PracticeScreenState::Recalling);
    QVERIFY(state->options().isEmpty());
    QVERIFY(w->visibleItem(QStringLiteral("practiceShowAnswer")));
    QTest::keyClick(w->window, Qt::Key_S);
    QCOMPARE(state->phase(), PracticeScreenState::Revealed);
    QVERIFY(w->visibleItem(QStringLiteral("practiceKnewIt")) && w->visibleItem(QStringLiteral("practiceDidNot")));
    QVERIFY(unnamedForScreenReaders(w->window).isEmpty());
    w->shoot(QStringLiteral("practice-flip"));
    QTest::keyClick(w->window, Qt::Key_1);
    QCOMPARE(state->phase(), PracticeScreenState::Finished);
    QVERIFY(QTest::qWaitFor([&] { return !state->endLine().isEmpty(); }, 5000));
    QCOMPARE(state->endLine(), QStringLiteral("2 of 3 right · next review tomorrow"));
    w->shoot(QStringLiteral("practice-end"));

    // Escape leaves; My Attempts says what is next.
    QTest::keyClick(w->window, Qt::Key_Escape);
    QVERIFY(w->settled());
    QCOMPARE(w->location(), QStringLiteral("/attempts"));
    const QString tomorrow = QLocale(QLocale::English, QLocale::UnitedStates).toString(QDate::currentDate().addDays(1), QStringLiteral("MMM d"));
    QVERIFY(QTest::qWaitFor([&] {
        line = w->visibleItem(QStringLiteral("practiceCardLine"));
        return line && line->property("text").toString() == QStringLiteral("Nothing due today · next on ") + tomorrow;
    }, 5000));
    // The exam's detail has nothing left to offer.
    w->router().push(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), 1}});
    QVERIFY(w->settled());
    QVERIFY(QTest::qWaitFor([&] { return w->visibleItem(QStringLiteral("startExamButton")) != nullptr; }, 5000));
    QVERIFY(!w->visibleItem(QStringLiteral("practiceExamLine")));
    w->router().pop();
    QVERIFY(w->settled());

    // The note is said once.
    w->router().push(QStringLiteral("PracticeScreen"));
    QVERIFY(w->settled());
    QVERIFY(QTest::qWaitFor([&] {
        state = practiceState(*w);
        return state && state->phase() == PracticeScreenState::NothingDue;
    }, 5000));
    QVERIFY(!w->visibleItem(QStringLiteral("practiceDeviceNote")));
    QTest::keyClick(w->window, Qt::Key_Escape);
    QVERIFY(w->settled());
    QCOMPARE(practice.reviews().size(), 3);
    const QString learnerKey = w->app->api().learnerKey();
    QCOMPARE(QCoro::waitFor(PracticeReviewStore(&w->app->attemptsDatabase()).load(learnerKey)).size(), 3);

    // A restart: the answers are still there, and the note is not said again.
    w.reset();
    w = signedIn();
    PracticeProvider &again = w->app->practice();
    QVERIFY(QTest::qWaitFor([&] { return again.reviews().size() == 3 && again.shown(); }, 5000));
    // Never a deck without the answers kept: nothing is due at its first showing.
    QCOMPARE(again.dueCount(), 0);
    QVERIFY(w->open(QStringLiteral("/attempts")));
    w->router().push(QStringLiteral("PracticeScreen"));
    QVERIFY(w->settled());
    QVERIFY(QTest::qWaitFor([&] {
        state = practiceState(*w);
        return state && state->phase() == PracticeScreenState::NothingDue;
    }, 5000));
    QTest::keyClick(w->window, Qt::Key_Escape);
    QVERIFY(w->settled());

    // Signing out removes them from the disk, and from the deck.
    AuthProvider *auth = w->app->registry().lookup<AuthProvider>();
    QCoro::waitFor(auth->logout());
    QCOMPARE(QCoro::waitFor(PracticeReviewStore(&w->app->attemptsDatabase()).load(learnerKey)).size(), 0);
    QVERIFY(again.reviews().isEmpty());
    QVERIFY(!again.shown());
}

void PracticeViewsTest::reviewSheetFiltersAndJumps()
{
    auto w = signedIn();
    QVERIFY(w->open(QStringLiteral("/exams")));
    w->router().push(QStringLiteral("TakeExamScreen"), {{QStringLiteral("exam"), QVariant::fromValue(backend.roadSigns())}});
    QVERIFY(w->settled());
    QQuickItem *page = w->visibleItem(QStringLiteral("takeExamScreen"));
    QVERIFY(page);
    auto *exam = page->findChild<TakeExamScreenState *>();
    QVERIFY(exam);
    // The countdown beats only when the test says so.
    exam->setTickIntervalMs(24 * 3600 * 1000);
    // Answer the first, flag the second.
    QTest::keyClick(w->window, Qt::Key_1);
    QTest::keyClick(w->window, Qt::Key_Right);
    QTest::keyClick(w->window, Qt::Key_F);
    QCOMPARE(exam->currentIndex(), 1);
    const qint64 before = exam->remainingSeconds();

    QVERIFY(w->tap(QStringLiteral("reviewButton")));
    QObject *sheet = w->find(QStringLiteral("reviewSheet"));
    QVERIFY(QTest::qWaitFor([&] { return AppWindow::isOpen(sheet); }, 3000));
    auto *review = sheet->property("sheetState").value<ReviewSheetState *>();
    QVERIFY(review && review->isOpen());
    QVERIFY(exam->countdownRunning());
    QCOMPARE(review->questions()->rowCount(), 3);
    QVERIFY2(unnamedForScreenReaders(w->window).isEmpty(), qPrintable(unnamedForScreenReaders(w->window).join('\n')));
    w->shoot(QStringLiteral("practice-review-sheet"));

    struct Case
    {
        ReviewSheetModel::Filter filter;
        QList<int> questions;
    };
    for (const Case &c : {Case{ReviewSheetModel::Flagged, {1}}, Case{ReviewSheetModel::Unanswered, {1, 2}}, Case{ReviewSheetModel::All, {0, 1, 2}}}) {
        QVERIFY(w->tap(QStringLiteral("reviewFilter:%1").arg(int(c.filter))));
        QCOMPARE(review->filter(), int(c.filter));
        QList<int> shown;
        for (int row = 0; row < review->questions()->rowCount(); ++row)
            shown << review->questions()->questionAt(row);
        QCOMPARE(shown, c.questions);
    }
    // A countdown beat while it is open: it runs on.
    exam->tick();
    QCOMPARE(exam->remainingSeconds(), before - 1);
    QVERIFY(review->isOpen());

    // A tap on the third row puts question 3 on screen and closes the sheet.
    QQuickItem *row = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (row = w->visibleItem(QStringLiteral("reviewRow:2"))) != nullptr; }, 3000));
    w->click(row);
    QCOMPARE(exam->currentIndex(), 2);
    QVERIFY(!review->isOpen());
    QVERIFY(QTest::qWaitFor([&] { return !AppWindow::isOpen(sheet); }, 3000));
    QCOMPARE(exam->remainingSeconds(), before - 1);
    QVERIFY(exam->countdownRunning());

    // The keyboard is the exam's again.
    QVERIFY(QTest::qWaitFor([&] { return page->hasActiveFocus(); }, 3000));

    // Inert while a dialog is open: "Go to question" is one.
    QTest::keyClick(w->window, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(exam->dialogOpen());
    QVERIFY(!review->open());
    QTest::keyClick(w->window, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return !exam->dialogOpen(); }, 3000));

    // By keyboard: Tab to "Review", Return opens it, Escape closes it, and
    // the exam's keys work again.
    QQuickItem *reviewButton = w->visibleItem(QStringLiteral("reviewButton"));
    QVERIFY(reviewButton);
    for (int i = 0; i < 12 && !reviewButton->hasActiveFocus(); ++i)
        QTest::keyClick(w->window, Qt::Key_Tab);
    QVERIFY(reviewButton->hasActiveFocus());
    QTest::keyClick(w->window, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return AppWindow::isOpen(sheet); }, 3000));
    QTest::keyClick(w->window, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return !AppWindow::isOpen(sheet) && !review->isOpen(); }, 3000));
    QTest::qWait(50);
    QTest::keyClick(w->window, Qt::Key_2);
    QCOMPARE(exam->selectedAnswerPosition(), QVariant(1));

    // A submission closes it, and it does not open while one runs.
    QVERIFY(review->open());
    QVERIFY(review->jump(99) == false && review->isOpen());
    exam->submit();
    QVERIFY(exam->submitting());
    QVERIFY(!review->isOpen());
    QVERIFY(!review->open());
    QVERIFY(!review->jump(0));
}

QTEST_MAIN(PracticeViewsTest)
#include "test_practice_views.moc"
