// Learning at a glance in the real window offscreen, over a fake backend: the
// progress chart above the attempt cards (its dots drawn where and in the
// colour they belong, at the phone size and in a wide window), the exam rows'
// standing lines, and the timed exam's question chips, "Go to question" and
// flag, by tap and by key.
//
// With QORVAN_SHOTS_DIR set, the window is also saved as PNG at the main
// moments (run under Xvfb with QT_QPA_PLATFORM=xcb for the real look).
#include "screens/exams/take_exam_screen.h"
#include "support/app_window.h"
#include "support/exam_fixture.h"
#include "support/fake_http_server.h"
#include "support/provider_fixture.h"

#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QtTest>

#include <cmath>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {

const QColor kGreen(0x34, 0xC7, 0x59);
const QColor kRed(0xFF, 0x3B, 0x30);

// One stored attempt, made `hoursAgo` before now.
JsonObject attempt(const char *title, double percentage, bool passed, int hoursAgo)
{
    return JsonObject{{"exam_title", title},
                      {"score", int(percentage / 10)},
                      {"total_questions", 10},
                      {"percentage", percentage},
                      {"passed", passed},
                      {"attempt_date", QDateTime::currentDateTimeUtc().addSecs(-3600 * hoursAgo).toString(Qt::ISODate).toStdString()}};
}

// The learner's history, newest first, and the course.
struct Backend
{
    FakeHttpServer server;
    JsonArray attempts;
    JsonArray exams{JsonObject{{"id", 6}, {"title", "Road Signs"}}, JsonObject{{"id", 7}, {"title", "Right of Way"}},
                    JsonObject{{"id", 8}, {"title", "Full Mock Test"}}};
    JsonObject detail;

    Backend()
    {
        if (!server.listen())
            qFatal("fake server did not listen");
        server.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    QUrl baseUrl() const { return server.url(QStringLiteral("/api/")); }

    ScriptedReply answer(const RecordedRequest &request)
    {
        if (request.path == QLatin1String("/api/my-exam-attempts/") && request.method == "GET")
            return jsonReply(attempts);
        if (request.path == QLatin1String("/api/exams/"))
            return jsonReply(JsonObject{{"count", exams.size()}, {"results", exams}});
        return ScriptedReply::json(404, R"({"detail":"Not found."})");
    }

    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const RecordedRequest &request : server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }
};

using Points = QList<QPair<double, bool>>; // (per cent, passed)

// Attempts `hoursApart` apart, newest first as the backend lists them, from
// their points given oldest first; titles alternate.
JsonArray attemptsOf(const Points &oldestFirst, int hoursApart)
{
    JsonArray list;
    for (qsizetype i = oldestFirst.size() - 1; i >= 0; --i) {
        const qsizetype age = oldestFirst.size() - 1 - i;
        list.push_back(attempt(age % 2 ? "Road Signs" : "Right of Way", oldestFirst[i].first, oldestFirst[i].second,
                               int(hoursApart * age + 1)));
    }
    return list;
}

// Eight attempts over a week.
const Points kWeek{{30, false}, {55, false}, {75, true}, {40, false}, {100, true}, {60, false}, {85, true}, {92.5, true}};

JsonArray weekOfAttempts()
{
    return attemptsOf(kWeek, 20);
}

// Sixty attempts, two hours apart, climbing: more than the chart draws.
Points sixtyClimbing()
{
    Points points;
    for (int i = 0; i < 60; ++i)
        points << qMakePair(20.0 + i * 80.0 / 59, i % 4 != 0 && i > 30);
    return points;
}

QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// A dot's centre pixel is of its colour: nearer to it than to the other
// one, and clearly coloured (small dots blend a little with their white ring).
bool dotOf(const QColor &pixel, const QColor &colour)
{
    const auto distance = [&pixel](const QColor &to) {
        return std::hypot(pixel.red() - to.red(), pixel.green() - to.green(), pixel.blue() - to.blue());
    };
    const QColor &other = colour == kGreen ? kRed : kGreen;
    return distance(colour) < distance(other) && distance(colour) < 60 && pixel.hsvSaturation() > 120;
}

// The dots as drawn: for each point, oldest first, the colour at its centre.
// The plot insets its dots by their radius and 2, and spaces them evenly.
QList<QColor> dotColours(AppWindow &view, QQuickItem *shape, const QList<double> &percentages)
{
    const QImage frame = view.window->grabWindow();
    const qreal scale = view.window->effectiveDevicePixelRatio();
    const qreal inset = 4.5 + 2;
    QList<QColor> colours;
    for (int i = 0; i < percentages.size(); ++i) {
        const qreal x = inset + i * (shape->width() - 2 * inset) / (percentages.size() - 1);
        const qreal y = inset + (1 - percentages[i] / 100) * (shape->height() - 2 * inset);
        // The most coloured pixel at the centre: a small dot's centre may
        // fall between pixels.
        const QPoint centre = (shape->mapToScene(QPointF(x, y)) * scale).toPoint();
        QColor most = Qt::white;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                const QColor pixel = frame.pixelColor(centre + QPoint(dx, dy));
                if (pixel.hsvSaturation() > most.hsvSaturation())
                    most = pixel;
            }
        }
        colours << most;
    }
    return colours;
}

} // namespace

class GlanceViewsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void chartAboveTheCards_data();
    void chartAboveTheCards();
    void noChartBelowTwoAttempts();
    void examRowsSayWhereEachExamStands();
    void navigatorByTap();
    void navigatorByKeys();
    void namedForScreenReaders();

private:
    // The window on the attempts list, loaded.
    bool openAttempts(AppWindow &view);
    // The window on a timed exam of `questions` questions, its countdown left
    // to the test; the page's state.
    TakeExamScreenState *openExam(AppWindow &view, int questions);

    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
    std::unique_ptr<Backend> backend;
};

void GlanceViewsTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
}

void GlanceViewsTest::init()
{
    backend = std::make_unique<Backend>();
}

void GlanceViewsTest::cleanup()
{
    backend.reset();
}

bool GlanceViewsTest::openAttempts(AppWindow &view)
{
    if (!view.open(QStringLiteral("/attempts")))
        return false;
    return QTest::qWaitFor([&view] { return view.visibleItem(QStringLiteral("attemptCard:0")) != nullptr; }, 5000) && view.settled()
        && view.drawn();
}

TakeExamScreenState *GlanceViewsTest::openExam(AppWindow &view, int questions)
{
    if (!view.open(QStringLiteral("/exams")))
        return nullptr;
    view.router().push(QStringLiteral("TakeExamScreen"), {{QStringLiteral("exam"), QVariant::fromValue(examDetail(questions, JsonValue(10)))}});
    if (!view.settled())
        return nullptr;
    QQuickItem *page = view.visibleItem(QStringLiteral("takeExamScreen"));
    auto *state = page ? page->findChild<TakeExamScreenState *>() : nullptr;
    if (state)
        state->setTickIntervalMs(24 * 3600 * 1000); // the test beats the countdown itself
    return state;
}

void GlanceViewsTest::chartAboveTheCards_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Points>("history"); // oldest first
    QTest::addColumn<Points>("drawn");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("shot");
    QTest::newRow("phone") << QSize() << kWeek << kWeek << "8 attempts, 4 passed"
                           << "Progress: 8 attempts, 4 passed, last 92.5%, best 100.0%"
                           << "glance-chart-phone";
    QTest::newRow("wide") << QSize(1200, 800) << kWeek << kWeek << "8 attempts, 4 passed"
                          << "Progress: 8 attempts, 4 passed, last 92.5%, best 100.0%"
                          << "glance-chart-wide";
    QTest::newRow("more than 50") << QSize() << sixtyClimbing() << sixtyClimbing().mid(10) << "Last 50 of 60 attempts, 22 passed"
                                  << "Progress: 60 attempts, 22 passed, last 100.0%, best 100.0%; showing the last 50"
                                  << "glance-chart-sixty";
}

void GlanceViewsTest::chartAboveTheCards()
{
    QFETCH(QSize, size);
    QFETCH(Points, history);
    QFETCH(Points, drawn);
    QFETCH(QString, shot);
    backend->attempts = attemptsOf(history, 2);
    AppWindow view(backend->baseUrl(), QStringLiteral("tok"));
    if (size.isValid())
        view.window->resize(size);
    QVERIFY(openAttempts(view));
    QQuickItem *chart = view.visibleItem(QStringLiteral("progressChart"));
    QVERIFY(chart);
    QQuickItem *firstCard = view.visibleItem(QStringLiteral("attemptCard:0"));

    // At the top of the list once loaded, above the cards, as wide as they
    // are, never wider than the readable width.
    auto *list = qobject_cast<QQuickItem *>(view.find(QStringLiteral("attemptsList")));
    QCOMPARE(chart->mapToItem(list, QPointF()).y(), 16.0);
    const QRectF chartArea = chart->mapRectToScene(QRectF(0, 0, chart->width(), chart->height()));
    const QRectF cardArea = firstCard->mapRectToScene(QRectF(0, 0, firstCard->width(), firstCard->height()));
    QCOMPARE(cardArea.top() - chartArea.bottom(), 14.0);
    QCOMPARE(chartArea.left(), cardArea.left());
    QCOMPARE(chartArea.width(), cardArea.width());
    QVERIFY(chart->width() <= 520);
    QCOMPARE(chartArea.center().x(), view.window->width() / 2.0);
    // The cards keep the backend's order: the newest first.
    QCOMPARE(textOf(findItem(firstCard, QStringLiteral("attemptScore"))),
             QStringLiteral("Score: %1/10 • %2%").arg(int(history.last().first / 10)).arg(history.last().first, 0, 'f', 1));

    QTEST(textOf(view.visibleItem(QStringLiteral("progressCaption"))), "caption");
    QVERIFY(!textOf(view.visibleItem(QStringLiteral("progressLastDate"))).isEmpty());
    view.shoot(shot);

    // Each dot where its percentage puts it, in its colour, oldest first.
    QList<double> percentages;
    QList<QColor> expected;
    for (const auto &[percentage, passed] : drawn) {
        percentages << percentage;
        expected << (passed ? kGreen : kRed);
    }
    const QList<QColor> colours = dotColours(view, view.visibleItem(QStringLiteral("progressShape")), percentages);
    for (int i = 0; i < colours.size(); ++i)
        QVERIFY2(dotOf(colours[i], expected[i]), qPrintable(QStringLiteral("dot %1 is %2").arg(i).arg(colours[i].name())));

    // One picture for a screen reader, named by its summary.
    QFETCH(QString, summary);
    QVERIFY2(findAccessible(accessibleTree(view.window), QAccessible::Graphic, summary), qPrintable(summary));

    // It scrolls with the cards.
    const qreal before = chart->mapToScene(QPointF()).y();
    list->setProperty("contentY", list->property("contentY").toReal() + 60);
    QCOMPARE(chart->mapToScene(QPointF()).y(), before - 60);
}

void GlanceViewsTest::noChartBelowTwoAttempts()
{
    backend->attempts = JsonArray{attempt("Road Signs", 80, true, 2)};
    AppWindow view(backend->baseUrl(), QStringLiteral("tok"));
    QVERIFY(openAttempts(view));
    QVERIFY(!view.visibleItem(QStringLiteral("progressChart")));
    QQuickItem *list = view.visibleItem(QStringLiteral("attemptsList"));
    QQuickItem *firstCard = view.visibleItem(QStringLiteral("attemptCard:0"));
    // The first card sits where it did before there was a chart.
    QCOMPARE(firstCard->mapToItem(list, QPointF()).y(), 16.0);
}

void GlanceViewsTest::examRowsSayWhereEachExamStands()
{
    backend->attempts = weekOfAttempts();
    AppWindow view(backend->baseUrl(), QStringLiteral("tok"));
    // Before the history is loaded: the rows alone.
    QVERIFY(view.open(QStringLiteral("/exams")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("examRow:2")));
    QVERIFY(!view.visibleItem(QStringLiteral("examRowStanding")));

    // My Attempts loads the history; back on the list the rows say where each
    // exam stands, with no request of their own.
    QVERIFY(openAttempts(view));
    QCOMPARE(backend->requestsTo(QStringLiteral("/api/my-exam-attempts/")), 1);
    QVERIFY(view.open(QStringLiteral("/exams")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("examRow:2")));
    QTRY_COMPARE(backend->requestsTo(QStringLiteral("/api/exams/")), 2);
    const QStringList lines{"Best 100.0% · 4 attempts · Passed", "Best 92.5% · 4 attempts · Passed", ""};
    for (int row = 0; row < 3; ++row) {
        QQuickItem *line = findItem(view.visibleItem(QStringLiteral("examRow:%1").arg(row)), QStringLiteral("examRowStanding"));
        QVERIFY(line);
        QCOMPARE(line->isVisible(), !lines[row].isEmpty());
        QCOMPARE(textOf(line), lines[row]);
    }
    // The row's title and chevron stay; the line is small and grey under the title.
    QQuickItem *first = view.visibleItem(QStringLiteral("examRow:0"));
    QQuickItem *title = findItem(first, QStringLiteral("examRowTitle"));
    QQuickItem *line = findItem(first, QStringLiteral("examRowStanding"));
    QCOMPARE(textOf(title), QStringLiteral("Road Signs"));
    QVERIFY(line->mapToScene(QPointF()).y() >= title->mapToScene(QPointF(0, title->height())).y());
    QCOMPARE(line->property("color").value<QColor>(), QColor(0x75, 0x75, 0x75));
    QCOMPARE(line->property("font").value<QFont>().pixelSize(), 13);
    // A screen reader hears the line with the row.
    const QList<AccessibleNode> tree = accessibleTree(view.window);
    const auto row = findAccessible(tree, QAccessible::Button, QStringLiteral("Road Signs"));
    QVERIFY(row);
    QVERIFY2(row->texts.contains(QStringLiteral("Best 100.0%, 4 attempts, Passed")), qPrintable(row->texts));
    QCOMPARE(backend->requestsTo(QStringLiteral("/api/my-exam-attempts/")), 1);
    view.shoot(QStringLiteral("glance-exam-rows"));
}

void GlanceViewsTest::navigatorByTap()
{
    AppWindow view(backend->baseUrl(), QStringLiteral("tok"));
    TakeExamScreenState *exam = openExam(view, 40);
    QVERIFY(exam);
    for (int i = 0; i < 7; ++i)
        exam->tick();
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examTime"))), QStringLiteral("Time: 9:53"));
    auto *chips = qobject_cast<QQuickItem *>(view.find(QStringLiteral("questionChips")));
    QVERIFY(chips);
    // Forty chips do not fit: the row scrolls sideways.
    QVERIFY(chips->property("contentWidth").toReal() > chips->width());

    QVERIFY(view.tap(QStringLiteral("questionChip:4")));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 5/40"));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("questionText"))), QStringLiteral("Question 5"));
    QCOMPARE(view.visibleItem(QStringLiteral("questionChip:4"))->property("current").toBool(), true);
    QCOMPARE(view.visibleItem(QStringLiteral("questionChip:0"))->property("current").toBool(), false);
    view.click(view.visibleItem(QStringLiteral("answerChoice:1")));
    QVERIFY(view.visibleItem(QStringLiteral("questionChip:4"))->property("answered").toBool());

    // The flag in the header.
    QVERIFY(view.tap(QStringLiteral("flagButton")));
    QVERIFY(exam->currentFlagged());
    QVERIFY(findItem(view.visibleItem(QStringLiteral("questionChip:4")), QStringLiteral("chipFlag"), true));
    QCOMPARE(textOf(findItem(view.visibleItem(QStringLiteral("flagButton")), QStringLiteral("flagIcon"))), QStringLiteral("flag"));
    view.shoot(QStringLiteral("glance-exam-navigator"));

    // "Next" and "Previous" as before; the current chip follows.
    QVERIFY(view.tap(QStringLiteral("rightButton")));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 6/40"));
    QCOMPARE(textOf(findItem(view.visibleItem(QStringLiteral("flagButton")), QStringLiteral("flagIcon"))), QStringLiteral("outlined_flag"));
    QVERIFY(view.visibleItem(QStringLiteral("questionChip:5"))->property("current").toBool());
    QVERIFY(view.visibleItem(QStringLiteral("questionChip:4"))->property("answered").toBool());
    view.shoot(QStringLiteral("glance-exam-navigator-next"));

    // The last chip, after scrolling the row to it: "Submit" on the right.
    chips->setProperty("contentX", chips->property("contentWidth").toReal() - chips->width());
    QTRY_VERIFY(view.visibleItem(QStringLiteral("questionChip:39")));
    QVERIFY(view.tap(QStringLiteral("questionChip:39")));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 40/40"));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("rightButton"))), QStringLiteral("Submit"));
    // Back to the first by a chip: the row scrolls to keep the current chip in view.
    exam->goToQuestion(0);
    QTRY_COMPARE(chips->property("contentX").toReal(), chips->property("originX").toReal());

    // None of it moved the clock.
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examTime"))), QStringLiteral("Time: 9:53"));
    exam->tick();
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examTime"))), QStringLiteral("Time: 9:52"));
    QVERIFY(backend->server.requests().size() <= 1); // the exam list only
}

void GlanceViewsTest::navigatorByKeys()
{
    AppWindow view(backend->baseUrl(), QStringLiteral("tok"));
    TakeExamScreenState *exam = openExam(view, 12);
    QVERIFY(exam);
    exam->tick();
    QObject *goTo = view.find(QStringLiteral("goToDialog"));
    QVERIFY(goTo);

    // Ctrl+G, a number, Enter.
    QTest::keyClick(view.window, Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(AppWindow::isOpen(goTo));
    auto *field = qobject_cast<QQuickItem *>(findObject(goTo->property("contentItem").value<QQuickItem *>(), QStringLiteral("goToField")));
    QVERIFY(field);
    QTRY_VERIFY(field->hasActiveFocus());
    view.shoot(QStringLiteral("glance-exam-go-to"));
    keyClicks(view.window, QStringLiteral("11"));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 1/12")); // digits went to the field
    QVERIFY(exam->selectedAnswers().isEmpty());
    QTest::keyClick(view.window, Qt::Key_Return);
    QTRY_VERIFY(!AppWindow::isOpen(goTo));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 11/12"));

    // The keys are the page's again: 2 picks the second answer, F flags.
    QTRY_VERIFY(view.visibleItem(QStringLiteral("takeExamScreen"))->hasActiveFocus());
    QTest::keyClick(view.window, Qt::Key_2);
    QCOMPARE(exam->selectedAnswers(), (QList<std::pair<qint64, qint64>>{{questionId(11), answerId(11, 2)}}));
    QTest::keyClick(view.window, Qt::Key_F);
    QVERIFY(exam->currentFlagged());
    QVERIFY(findItem(view.visibleItem(QStringLiteral("questionChip:10")), QStringLiteral("chipFlag"), true));

    // A number that is no question is not taken; Escape cancels.
    QTest::keyClick(view.window, Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(AppWindow::isOpen(goTo));
    QTRY_VERIFY(field->hasActiveFocus());
    QCOMPARE(textOf(field), QString()); // a fresh field each time
    keyClicks(view.window, QStringLiteral("0"));
    QTest::keyClick(view.window, Qt::Key_Return);
    QVERIFY(AppWindow::isOpen(goTo));
    // Nor one past the last.
    QTest::keyClick(view.window, Qt::Key_Backspace);
    keyClicks(view.window, QStringLiteral("13"));
    QTest::keyClick(view.window, Qt::Key_Return);
    QVERIFY(AppWindow::isOpen(goTo));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 11/12"));
    QTest::keyClick(view.window, Qt::Key_Escape);
    QTRY_VERIFY(!AppWindow::isOpen(goTo));
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 11/12"));
    QCOMPARE(view.location(), QStringLiteral("TakeExamScreen")); // Escape did not leave the exam
    QTRY_VERIFY(view.visibleItem(QStringLiteral("takeExamScreen"))->hasActiveFocus());
    QTest::keyClick(view.window, Qt::Key_F);
    QVERIFY(!exam->currentFlagged());
    QTest::keyClick(view.window, Qt::Key_Right);
    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examProgress"))), QStringLiteral("Q 12/12"));

    QCOMPARE(textOf(view.visibleItem(QStringLiteral("examTime"))), QStringLiteral("Time: 9:59"));
    QVERIFY(exam->countdownRunning());
}

void GlanceViewsTest::namedForScreenReaders()
{
    backend->attempts = weekOfAttempts();
    AppWindow view(backend->baseUrl(), QStringLiteral("tok"));
    QVERIFY(openAttempts(view));
    QVERIFY(view.visibleItem(QStringLiteral("progressChart")));
    QStringList misses = unnamedForScreenReaders(view.window);
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QLatin1Char('\n'))));

    QVERIFY(view.open(QStringLiteral("/exams")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("examRowStanding")));
    misses = unnamedForScreenReaders(view.window);
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QLatin1Char('\n'))));

    TakeExamScreenState *exam = openExam(view, 5);
    QVERIFY(exam);
    exam->toggleFlag();
    misses = unnamedForScreenReaders(view.window);
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QLatin1Char('\n'))));
    const QList<AccessibleNode> tree = accessibleTree(view.window);
    QVERIFY(findAccessible(tree, QAccessible::List, QStringLiteral("Questions")));
    QVERIFY(findAccessible(tree, QAccessible::Button, QStringLiteral("Question 1, not answered, flagged, on screen")));
    const auto flag = findAccessible(tree, QAccessible::Button, QStringLiteral("Flag for review"));
    QVERIFY(flag);
    QVERIFY(flag->state.checkable && flag->state.checked);

    QTest::keyClick(view.window, Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(AppWindow::isOpen(view.find(QStringLiteral("goToDialog"))));
    misses = unnamedForScreenReaders(view.window);
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QLatin1Char('\n'))));
    QVERIFY(findAccessible(accessibleTree(view.window), QAccessible::Dialog, QStringLiteral("Go to question")));
}

QTEST_MAIN(GlanceViewsTest)
#include "test_glance_views.moc"
