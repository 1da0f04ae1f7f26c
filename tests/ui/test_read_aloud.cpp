// Reading aloud: the texts built from what a page shows, and the real window
// handing them to a recording engine (in place of the speech engine
// component) on the timed exam, on the attempt detail and on the practice
// page; the control absent, with one log line, when there is no engine; and
// the speech module left unloaded until a page with the control opens.
#include "models/attempt_model.h"
#include "providers/exam_provider.h"
#include "screens/exams/practice_screen.h"
#include "support/app_window.h"
#include "support/exam_fixture.h"
#include "support/fake_http_server.h"
#include "support/provider_fixture.h"
#include "support/test_helpers.h"
#include "app/read_aloud.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoroTask>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {

// Stands in for the engine component: speaks nothing, says "speaking" from
// say() until stop() (or until the test ends the reading), and counts a say()
// that comes while it is still speaking (a second utterance in the queue).
constexpr auto kRecordingEngine = R"(
import QtQml
QtObject {
    property int state: 0
    property real rate: 0
    property string engineName: "recorder"
    property string problem: ""
    property int stops: 0
    property int overlaps: 0
    function say(text: string) {
        if (state === 1)
            overlaps++
        state = 1
    }
    function stop() {
        stops++
        state = 0
    }
}
)";

// An engine component that finds nothing to speak with.
constexpr auto kSilentEngine = R"(
import QtQml
QtObject {
    property int state: 3
    property real rate: 0
    property string engineName: ""
    property string problem: "flite: No audio device available; speechd: Connection to speech-dispatcher failed"
    function say(text: string) {}
    function stop() {}
}
)";

// One whose module is not installed.
constexpr auto kMissingModule = R"(
import QtQml
import QtTextToSpeechThatIsNotThere
QtObject {}
)";

void press(QQuickWindow *window, int key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(window, Qt::Key(key), modifiers);
    QTest::qWait(10);
}

JsonObject studentAnswer(const char *question, const char *selected, const char *correct, bool isCorrect)
{
    return JsonObject{{"question_text", question}, {"selected_answer_text", selected}, {"correct_answer_text", correct}, {"is_correct", isCorrect}};
}

AttemptModel attemptWithAnswers()
{
    JsonObject record{{"exam_title", "Road Signs 🚦"}, {"score", 1}, {"total_questions", 2}, {"percentage", 50.0}, {"passed", false},
                      {"attempt_date", "2026-12-30T10:00:00Z"}};
    record["student_answers"] = JsonArray{studentAnswer("Which sign is this?", "No entry", "No entry", true),
                                          studentAnswer("Who goes first at a crossroads?", "", "The vehicle from the right", false)};
    return AttemptModel::fromJson(record);
}

// An exam of three questions: a sign with an empty second option, a long
// question, and a plain one.
JsonObject signsExam()
{
    const QString longQuestion = QStringLiteral("When may you overtake? ").repeated(87).left(2000);
    auto question = [](int id, const QString &text, std::initializer_list<const char *> options) {
        JsonArray answers;
        int n = 0;
        for (const char *option : options)
            answers.push_back(JsonObject{{"id", id * 10 + ++n}, {"text", option}});
        return JsonObject{{"id", id}, {"text", json::fromText(text)}, {"answers", answers}};
    };
    return JsonObject{{"id", 9},
                      {"title", "Signs 🚸 and rules"},
                      {"duration_minutes", 10},
                      {"questions", JsonArray{question(1, QStringLiteral("Which sign is this?"), {"No entry", ""}),
                                              question(2, longQuestion, {"Never", "When safe"}),
                                              question(3, QStringLiteral("Stop"), {"Yes", "No"})}}};
}

// A backend whose history leaves three questions to practise: two of "Road
// Signs", whose stored detail gives their options (one of them empty), and
// one of a title two exams share, a flip card.
ScriptedReply practiceBackend(const RecordedRequest &request)
{
    auto attemptOf = [](const char *title, qint64 secondsAgo, JsonArray answers) {
        JsonObject record{{"exam_title", title}, {"score", 0}, {"total_questions", qint64(answers.size())}, {"percentage", 0.0}, {"passed", false}};
        record["attempt_date"] = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODate).toStdString();
        record["student_answers"] = std::move(answers);
        return record;
    };
    if (request.path == QLatin1String("/api/my-exam-attempts/")) {
        const JsonArray history{
            attemptOf("Shared Title", 1800, JsonArray{studentAnswer("Who may use a bus lane?", "Everyone", "Buses and taxis", false)}),
            attemptOf("Road Signs", 3600,
                      JsonArray{studentAnswer("What does a red octagonal sign mean?", "Slow down", "Stop completely", false),
                                studentAnswer("What does a triangle warn of?", "A speed limit", "A hazard ahead", false)}),
        };
        return ScriptedReply::json(200, json::serialize(history));
    }
    if (request.path == QLatin1String("/api/exams/"))
        return ScriptedReply::json(200, R"([{"id":1,"title":"Road Signs"},{"id":2,"title":"Shared Title"},{"id":3,"title":"Shared Title"}])");
    if (request.path == QLatin1String("/api/exams/1/")) {
        auto question = [](int id, const char *text, std::initializer_list<const char *> options) {
            JsonArray answers;
            int n = 0;
            for (const char *option : options)
                answers.push_back(JsonObject{{"id", id * 10 + ++n}, {"text", option}});
            return JsonObject{{"id", id}, {"text", text}, {"answers", answers}};
        };
        const JsonObject detail{{"id", 1},
                                {"title", "Road Signs"},
                                {"duration_minutes", 10},
                                {"questions", JsonArray{question(11, "What does a red octagonal sign mean?", {"Slow down", "Stop completely", ""}),
                                                        question(12, "What does a triangle warn of?", {"A speed limit", "A hazard ahead"})}}};
        return ScriptedReply::json(200, json::serialize(detail));
    }
    return ScriptedReply::json(404, R"({"detail":"Not found."})");
}

PracticeScreenState *practiceState(AppWindow &w)
{
    QQuickItem *page = w.visibleItem(QStringLiteral("practiceScreen"));
    return page ? page->findChild<PracticeScreenState *>() : nullptr;
}

// The practice page over the practice backend, on its first card.
PracticeScreenState *openPractice(AppWindow &w)
{
    w.app->api().setLearner(QStringLiteral("+263771234567"));
    ExamProvider *exams = w.app->registry().lookup<ExamProvider>();
    QCoro::waitFor(exams->fetchExams());
    QCoro::waitFor(exams->getExamDetail(1)); // kept as the stored copy
    QCoro::waitFor(exams->fetchAttempts());
    if (!w.open(QStringLiteral("/attempts")))
        return nullptr;
    w.router().push(QStringLiteral("PracticeScreen"));
    if (!w.settled())
        return nullptr;
    PracticeScreenState *state = nullptr;
    const bool onCard = QTest::qWaitFor([&] {
        state = practiceState(w);
        return state && state->phase() == PracticeScreenState::Choosing;
    }, 5000);
    return onCard ? state : nullptr;
}

} // namespace

class ReadAloudTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void texts_data();
    void texts();
    void speechProblem_data();
    void speechProblem();
    void examReadsTheQuestionOnRequest();
    void attemptCardsReadTheirAnswer();
    void practiceCardsReadOnRequest();
    void practiceHasNoControlWithoutAnEngine();
    void noControlWithoutAnEngine_data();
    void noControlWithoutAnEngine();
    void speechModuleWaitsForTheFirstReading();

private:
    // The window over a backend that lists no attempts, with `engine` (a QML
    // text) as the speech engine component; the recorder by default.
    std::unique_ptr<AppWindow> window(const char *engine = kRecordingEngine);
    // The same over the practice backend.
    std::unique_ptr<AppWindow> practiceWindow(const char *engine = kRecordingEngine);
    QUrl engineFile(const char *name, const char *text);

    QTemporaryDir folder;
    FakeHttpServer server;
    FakeHttpServer practiceServer;
};

void ReadAloudTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QVERIFY(folder.isValid());
    QVERIFY(server.listen());
    server.setHandler([](const RecordedRequest &) { return jsonReply(JsonArray{}); });
    QVERIFY(practiceServer.listen());
    practiceServer.setHandler(practiceBackend);
}

QUrl ReadAloudTest::engineFile(const char *name, const char *text)
{
    QFile file(folder.filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text);
    return QUrl::fromLocalFile(file.fileName());
}

std::unique_ptr<AppWindow> ReadAloudTest::window(const char *engine)
{
    auto view = std::make_unique<AppWindow>(server.url(QStringLiteral("/api/")), QStringLiteral("tok-1"));
    const char *name = engine == kRecordingEngine ? "Recorder.qml" : engine == kSilentEngine ? "Silent.qml" : "Missing.qml";
    SpeechOutput::of(&view->engine)->setEngineSource(engineFile(name, engine));
    return view;
}

std::unique_ptr<AppWindow> ReadAloudTest::practiceWindow(const char *engine)
{
    auto view = std::make_unique<AppWindow>(practiceServer.url(QStringLiteral("/api/")), QStringLiteral("tok-1"));
    const char *name = engine == kRecordingEngine ? "Recorder.qml" : "Silent.qml";
    SpeechOutput::of(&view->engine)->setEngineSource(engineFile(name, engine));
    return view;
}

void ReadAloudTest::texts_data()
{
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("expected");

    const QStringList signs{QStringLiteral("No entry"), QStringLiteral("No parking")};
    QTest::newRow("question") << readaloud::questionText(3, 20, QStringLiteral("Which sign is this?"), signs)
                              << "Question 3 of 20. Which sign is this? Option 1: No entry. Option 2: No parking.";
    QTest::newRow("picked") << readaloud::questionText(3, 20, QStringLiteral("Which sign is this?"), signs, 0)
                            << "Question 3 of 20. Which sign is this? Option 1: No entry. Option 2: No parking. Your choice: option 1.";
    QTest::newRow("empty option") << readaloud::questionText(1, 2, QStringLiteral("Which sign is this?"), {QStringLiteral("No entry"), QString()}, 1)
                                  << "Question 1 of 2. Which sign is this? Option 1: No entry. Option 2: no text. Your choice: option 2.";
    QTest::newRow("blank option") << readaloud::questionText(1, 1, QStringLiteral("Q"), {QStringLiteral(" \n ")})
                                  << "Question 1 of 1. Q. Option 1: no text.";
    // Line breaks and runs of spaces as the backend may send them; a text
    // that ends its own sentence keeps its stop.
    QTest::newRow("folded") << readaloud::questionText(2, 5, QStringLiteral("What does\nthis  mean"), {QStringLiteral("Stop."), QStringLiteral("Go!")})
                            << "Question 2 of 5. What does this mean. Option 1: Stop. Option 2: Go!";
    QTest::newRow("emoji") << readaloud::questionText(1, 1, QStringLiteral("🚸 Children crossing"), {QStringLiteral("Slow down 🐢")})
                           << "Question 1 of 1. 🚸 Children crossing. Option 1: Slow down 🐢.";
    QTest::newRow("no question text") << readaloud::questionText(4, 4, QString(), {QStringLiteral("Yes")}) << "Question 4 of 4. Option 1: Yes.";
    // A position past the options is no choice.
    QTest::newRow("picked out of range") << readaloud::questionText(1, 1, QStringLiteral("Q?"), {QStringLiteral("A")}, 5) << "Question 1 of 1. Q? Option 1: A.";
    QTest::newRow("answer right") << readaloud::answerText(3, QStringLiteral("Which sign is this?"), QStringLiteral("No entry"), QStringLiteral("No entry"), true)
                                  << "Question 3. Which sign is this? Your answer: No entry.";
    QTest::newRow("answer wrong") << readaloud::answerText(3, QStringLiteral("Which sign is this?"), QStringLiteral("No entry"), QStringLiteral("No parking"), false)
                                  << "Question 3. Which sign is this? Your answer: No entry. Correct answer: No parking.";
    QTest::newRow("answer empty") << readaloud::answerText(1, QStringLiteral("Who goes first?"), QString(), QString(), false)
                                  << "Question 1. Who goes first? Your answer: no text. Correct answer: no text.";
    QTest::newRow("card") << readaloud::cardText(3, 12, QStringLiteral("Which sign is this?"), signs, -1, QStringLiteral("No entry"), false)
                          << "Question 3 of 12. Which sign is this? Option 1: No entry. Option 2: No parking.";
    QTest::newRow("card checked wrong") << readaloud::cardText(3, 12, QStringLiteral("Which sign is this?"), signs, 1, QStringLiteral("No entry"), true)
                                        << "Question 3 of 12. Which sign is this? Option 1: No entry. Option 2: No parking. Your choice: option 2. "
                                           "Correct answer: No entry.";
    QTest::newRow("flip card") << readaloud::cardText(1, 2, QStringLiteral("Who may use a bus lane?"), {}, -1, QStringLiteral("Buses"), false)
                               << "Question 1 of 2. Who may use a bus lane?";
    QTest::newRow("flip card shown") << readaloud::cardText(1, 2, QStringLiteral("Who may use a bus lane?"), {}, -1, QStringLiteral("Buses and taxis"), true)
                                     << "Question 1 of 2. Who may use a bus lane? Correct answer: Buses and taxis.";
    QTest::newRow("flip card, empty answer") << readaloud::cardText(2, 2, QStringLiteral("Q?"), {}, -1, QString(), true)
                                             << "Question 2 of 2. Q? Correct answer: no text.";
    const QString longQuestion = QString(2000, QLatin1Char('x'));
    QTest::newRow("2000 characters") << readaloud::questionText(1, 1, longQuestion, {QStringLiteral("A")})
                                     << QStringLiteral("Question 1 of 1. %1. Option 1: A.").arg(longQuestion);
}

void ReadAloudTest::texts()
{
    QFETCH(QString, built);
    QFETCH(QString, expected);
    QCOMPARE(built, expected);
}

// Whether an engine may speak, from a machine's files alone: the module, the
// engines' plugins, and what each needs (a sound server for flite,
// speech-dispatcher for speechd).
void ReadAloudTest::speechProblem_data()
{
    QTest::addColumn<QStringList>("files");     // made under the machine's root; a trailing * makes it executable
    QTest::addColumn<QString>("pulseServer"); // @ stands for the machine's root
    QTest::addColumn<QString>("expected");
    const QString module = QStringLiteral("qml/QtTextToSpeech/qmldir");
    const QString flite = QStringLiteral("plugins/texttospeech/libqtexttospeech_flite.so");
    const QString speechd = QStringLiteral("plugins/texttospeech/libqtexttospeech_speechd.so");
    const QString noSound = QStringLiteral("flite: no sound server is running");
    const QString noDaemon = QStringLiteral("speechd: speech-dispatcher is neither running nor installed");
    QTest::newRow("nothing installed") << QStringList{} << QString() << "the speech module is not installed";
    QTest::newRow("engines without the module") << QStringList{flite, speechd} << "unix:/x" << "the speech module is not installed";
    QTest::newRow("the module without engines") << QStringList{module} << QString() << "no speech engine is installed";
    QTest::newRow("flite, no sound server") << QStringList{module, flite} << QString() << noSound;
    QTest::newRow("flite, $PULSE_SERVER a host") << QStringList{module, flite} << "tcp:sound.local:4713" << QString();
    QTest::newRow("flite, $PULSE_SERVER a socket") << QStringList{module, flite, QStringLiteral("elsewhere/native")} << "unix:@/elsewhere/native"
                                                   << QString();
    QTest::newRow("flite, $PULSE_SERVER a socket not there") << QStringList{module, flite, QStringLiteral("runtime/pulse/native")}
                                                             << "unix:/nonexistent/pulse/native" << noSound;
    QTest::newRow("flite, $PULSE_SERVER's second") << QStringList{module, flite, QStringLiteral("elsewhere/native")}
                                                   << "{1234}unix:/nonexistent/native @/elsewhere/native" << QString();
    QTest::newRow("flite, the user's socket") << QStringList{module, flite, QStringLiteral("runtime/pulse/native")} << QString() << QString();
    QTest::newRow("flite, $PULSE_RUNTIME_PATH") << QStringList{module, flite, QStringLiteral("pulse-runtime/native")} << QString() << QString();
    QTest::newRow("both, neither can") << QStringList{module, speechd, flite} << QString() << noSound + "; " + noDaemon;
    QTest::newRow("speechd running") << QStringList{module, speechd, QStringLiteral("runtime/speech-dispatcher/speechd.sock")} << QString() << QString();
    QTest::newRow("speechd installed") << QStringList{module, speechd, QStringLiteral("bin/speech-dispatcher*")} << QString() << QString();
    QTest::newRow("speechd's program not executable") << QStringList{module, speechd, QStringLiteral("bin/speech-dispatcher")} << QString() << noDaemon;
    QTest::newRow("an engine of another kind") << QStringList{module, QStringLiteral("plugins/texttospeech/libqtexttospeech_other.so")} << QString()
                                               << QString();
    QTest::newRow("not a plugin's name") << QStringList{module, QStringLiteral("plugins/texttospeech/README")} << QString()
                                         << "no speech engine is installed";
}

void ReadAloudTest::speechProblem()
{
    QFETCH(QStringList, files);
    QFETCH(QString, pulseServer);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    pulseServer.replace(QLatin1Char('@'), root.path());
    for (QString file : std::as_const(files)) {
        const bool executable = file.endsWith(QLatin1Char('*'));
        if (executable)
            file.chop(1);
        const QString path = root.filePath(file);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile made(path);
        QVERIFY(made.open(QIODevice::WriteOnly));
        if (executable)
            QVERIFY(made.setPermissions(made.permissions() | QFile::ExeOwner));
    }
    readaloud::SpeechSetup setup;
    setup.qmlImportPaths = {root.filePath(QStringLiteral("nowhere")), root.filePath(QStringLiteral("qml"))};
    setup.pluginPaths = {root.filePath(QStringLiteral("plugins"))};
    setup.pulseServer = pulseServer;
    setup.pulseRuntimePath = root.filePath(QStringLiteral("pulse-runtime"));
    setup.runtimeDir = root.filePath(QStringLiteral("runtime"));
    setup.executablePaths = {root.filePath(QStringLiteral("bin"))};
    QCOMPARE(readaloud::speechProblem(setup), expected);
}

void ReadAloudTest::examReadsTheQuestionOnRequest()
{
    auto view = window();
    QVERIFY(view->open(QStringLiteral("/exams")));
    SpeechOutput *speech = SpeechOutput::of(&view->engine);
    QSignalSpy uttered(speech, &SpeechOutput::uttered);
    view->router().push(QStringLiteral("TakeExamScreen"), {{QStringLiteral("exam"), QVariant::fromValue(signsExam())}});
    QVERIFY(view->settled());
    QQuickItem *button = view->visibleItem(QStringLiteral("readAloudButton"));
    QVERIFY2(button, "no read-aloud control with an engine");
    // Not loaded until the learner asks for a reading.
    QVERIFY(!speech->loaded());
    // Beside the flag, in the header.
    QQuickItem *flag = view->visibleItem(QStringLiteral("flagButton"));
    QCOMPARE(button->parentItem(), flag->parentItem());
    const auto tree = accessibleTree(view->window);
    QVERIFY(findAccessible(tree, QAccessible::Button, QStringLiteral("Read aloud")));
    QVERIFY2(unnamedForScreenReaders(view->window).isEmpty(), qPrintable(unnamedForScreenReaders(view->window).join(QLatin1Char('\n'))));

    // Opening the page and moving between questions read nothing.
    press(view->window, Qt::Key_Right);
    press(view->window, Qt::Key_Left);
    QCOMPARE(uttered.size(), 0);

    const QString first = QStringLiteral("Question 1 of 3. Which sign is this? Option 1: No entry. Option 2: no text.");
    press(view->window, Qt::Key_R);
    QCOMPARE(speech->engineName(), QStringLiteral("recorder"));
    QObject *engine = speech->findChild<QObject *>();
    QVERIFY(engine);
    QCOMPARE(uttered.size(), 1);
    QCOMPARE(uttered.at(0).at(0).toString(), first);
    QCOMPARE(uttered.at(0).at(1).toDouble(), 0.0);
    QVERIFY(button->property("reading").toBool());
    view->shoot(QStringLiteral("read-aloud-exam"));
    // Pressed again: it stops, and reads nothing more.
    press(view->window, Qt::Key_R);
    QCOMPARE(uttered.size(), 1);
    QCOMPARE(engine->property("stops").toInt(), 1);
    QVERIFY(!button->property("reading").toBool());

    // With an answer picked, the choice too; the tap does as R does.
    press(view->window, Qt::Key_2);
    view->click(button);
    QCOMPARE(uttered.size(), 2);
    QCOMPARE(uttered.at(1).at(0).toString(), first + QStringLiteral(" Your choice: option 2."));

    // R again and again: never a second utterance behind the first (every
    // other press stops, every other reads anew).
    for (int i = 0; i < 10; ++i)
        press(view->window, Qt::Key_R);
    QCOMPARE(engine->property("overlaps").toInt(), 0);
    QCOMPARE(uttered.size(), 2 + 5);

    // The engine comes to the end by itself: the next R reads again.
    QVERIFY(button->property("reading").toBool());
    engine->setProperty("state", SpeechOutput::Ready);
    QVERIFY(!button->property("reading").toBool());
    const int stops = engine->property("stops").toInt();
    press(view->window, Qt::Key_R);
    QCOMPARE(uttered.size(), 8);
    QCOMPARE(engine->property("stops").toInt(), stops);

    // Another question stops the reading; its own text is the long one.
    press(view->window, Qt::Key_Right);
    QCOMPARE(engine->property("stops").toInt(), stops + 1);
    QVERIFY(!button->property("reading").toBool());
    press(view->window, Qt::Key_R);
    QCOMPARE(uttered.size(), 9);
    QVERIFY(uttered.last().at(0).toString().startsWith(QStringLiteral("Question 2 of 3. When may you overtake?")));
    QVERIFY(uttered.last().at(0).toString().endsWith(QStringLiteral("Option 1: Never. Option 2: When safe.")));

    // Shift+R: slower, read again at once (in place of what was being
    // read), and remembered for R; pressed again, the usual rate.
    const auto slowRemembered = [&view] {
        return view->app->preferences().boolValue(QString::fromLatin1(SpeechOutput::kSlowPreference));
    };
    press(view->window, Qt::Key_R, Qt::ShiftModifier);
    QCOMPARE(uttered.size(), 10);
    QCOMPARE(uttered.last().at(1).toDouble(), SpeechOutput::kSlowRate);
    QCOMPARE(engine->property("rate").toDouble(), SpeechOutput::kSlowRate);
    QCOMPARE(slowRemembered(), std::optional(true));
    press(view->window, Qt::Key_R);
    press(view->window, Qt::Key_R);
    QCOMPARE(uttered.size(), 11);
    QCOMPARE(uttered.last().at(1).toDouble(), SpeechOutput::kSlowRate);
    press(view->window, Qt::Key_R, Qt::ShiftModifier);
    QCOMPARE(uttered.size(), 12);
    QCOMPARE(uttered.last().at(1).toDouble(), 0.0);
    QCOMPARE(slowRemembered(), std::optional(false));
    QCOMPARE(engine->property("overlaps").toInt(), 0);

    // Ctrl+R is not R.
    press(view->window, Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(uttered.size(), 12);

    // Leaving stops it.
    QVERIFY(button->property("reading").toBool());
    const int before = engine->property("stops").toInt();
    QVERIFY(view->tap(QStringLiteral("navigationBack")));
    QTRY_COMPARE(view->location(), QStringLiteral("/exams"));
    QCOMPARE(engine->property("stops").toInt(), before + 1);
    QCOMPARE(engine->property("state").toInt(), int(SpeechOutput::Ready));
    QCOMPARE(uttered.size(), 12);
    QCOMPARE(engine->property("overlaps").toInt(), 0);
}

void ReadAloudTest::attemptCardsReadTheirAnswer()
{
    auto view = window();
    QVERIFY(view->open(QStringLiteral("/attempts")));
    SpeechOutput *speech = SpeechOutput::of(&view->engine);
    QSignalSpy uttered(speech, &SpeechOutput::uttered);
    view->router().push(QStringLiteral("ExamAttemptDetailScreen"), {{QStringLiteral("attempt"), QVariant::fromValue(attemptWithAnswers())}});
    QVERIFY(view->settled());
    QTRY_VERIFY(view->visibleItem(QStringLiteral("readAnswerButton:1")));
    const auto tree = accessibleTree(view->window);
    QVERIFY(findAccessible(tree, QAccessible::Button, QStringLiteral("Read question 1 aloud")));
    QVERIFY(findAccessible(tree, QAccessible::Button, QStringLiteral("Read question 2 aloud")));
    QVERIFY2(unnamedForScreenReaders(view->window).isEmpty(), qPrintable(unnamedForScreenReaders(view->window).join(QLatin1Char('\n'))));
    QCOMPARE(uttered.size(), 0);

    // R with no card's control on the keyboard reads nothing.
    press(view->window, Qt::Key_R);
    QCOMPARE(uttered.size(), 0);

    // Tab to the second card's control, then R: that card.
    QQuickItem *second = view->visibleItem(QStringLiteral("readAnswerButton:1"));
    for (int i = 0; i < 10 && !second->hasActiveFocus(); ++i)
        press(view->window, Qt::Key_Tab);
    QVERIFY(second->hasActiveFocus());
    press(view->window, Qt::Key_R);
    QCOMPARE(uttered.size(), 1);
    QCOMPARE(uttered.at(0).at(0).toString(),
             QStringLiteral("Question 2. Who goes first at a crossroads? Your answer: no text. Correct answer: The vehicle from the right."));
    QVERIFY(second->property("reading").toBool());
    view->shoot(QStringLiteral("read-aloud-attempt-detail"));

    // The first card's control, tapped: the first card, in place of the second.
    QObject *engine = speech->findChild<QObject *>();
    QQuickItem *first = view->visibleItem(QStringLiteral("readAnswerButton:0"));
    view->click(first);
    QCOMPARE(uttered.size(), 2);
    QCOMPARE(uttered.at(1).at(0).toString(), QStringLiteral("Question 1. Which sign is this? Your answer: No entry."));
    QVERIFY(first->property("reading").toBool());
    QVERIFY(!second->property("reading").toBool());
    QCOMPARE(engine->property("overlaps").toInt(), 0);

    // Back to the list: it stops.
    const int stops = engine->property("stops").toInt();
    press(view->window, Qt::Key_Escape);
    QTRY_COMPARE(view->location(), QStringLiteral("/attempts"));
    QCOMPARE(engine->property("stops").toInt(), stops + 1);
}

void ReadAloudTest::practiceCardsReadOnRequest()
{
    ThrowAwayDataFolder data; // the practice answers are kept on disk
    auto view = practiceWindow();
    SpeechOutput *speech = SpeechOutput::of(&view->engine);
    QSignalSpy uttered(speech, &SpeechOutput::uttered);
    PracticeScreenState *state = openPractice(*view);
    QVERIFY(state);
    QCOMPARE(state->cardCount(), 3);
    QQuickItem *button = view->visibleItem(QStringLiteral("readAloudButton"));
    QVERIFY2(button, "no read-aloud control with an engine");
    QVERIFY(!speech->loaded());
    QObject *engine = nullptr; // loaded by the first reading
    const auto tree = accessibleTree(view->window);
    QVERIFY(findAccessible(tree, QAccessible::Button, QStringLiteral("Read aloud")));
    QVERIFY2(unnamedForScreenReaders(view->window).isEmpty(), qPrintable(unnamedForScreenReaders(view->window).join(QLatin1Char('\n'))));
    QCOMPARE(uttered.size(), 0);
    const auto lastText = [&uttered] { return uttered.last().at(0).toString(); };
    // The engine comes to the end of what it read.
    const auto finished = [&engine] { engine->setProperty("state", SpeechOutput::Ready); };

    // A card with options; R neither picks nor checks.
    const QString first = QStringLiteral("Question 1 of 3. What does a red octagonal sign mean? Option 1: Slow down. "
                                         "Option 2: Stop completely. Option 3: no text.");
    press(view->window, Qt::Key_R);
    engine = speech->findChild<QObject *>();
    QVERIFY(engine);
    QCOMPARE(uttered.size(), 1);
    QCOMPARE(lastText(), first);
    QCOMPARE(state->phase(), PracticeScreenState::Choosing);
    QCOMPARE(state->picked(), -1);
    QVERIFY(button->property("reading").toBool());
    view->shoot(QStringLiteral("read-aloud-practice"));
    // Pressed again: it stops.
    press(view->window, Qt::Key_R);
    QCOMPARE(uttered.size(), 1);
    QCOMPARE(engine->property("stops").toInt(), 1);
    QVERIFY(!button->property("reading").toBool());

    // Picked by its number key: the choice too; the tap does as R does.
    press(view->window, Qt::Key_1);
    QCOMPARE(state->picked(), 0);
    QCOMPARE(uttered.size(), 1); // picking reads nothing
    view->click(button);
    QCOMPARE(uttered.size(), 2);
    QCOMPARE(lastText(), first + QStringLiteral(" Your choice: option 1."));
    finished();

    // Checked by Return, and wrong: the correct answer after the choice.
    press(view->window, Qt::Key_Return);
    QCOMPARE(state->phase(), PracticeScreenState::Checked);
    QVERIFY(!state->lastRight());
    QCOMPARE(uttered.size(), 2);
    press(view->window, Qt::Key_R);
    QCOMPARE(uttered.size(), 3);
    QCOMPARE(lastText(), first + QStringLiteral(" Your choice: option 1. Correct answer: Stop completely."));

    // Return goes on to the next card, and that stops the reading.
    int stops = engine->property("stops").toInt();
    press(view->window, Qt::Key_Return);
    QCOMPARE(state->position(), 1);
    QCOMPARE(engine->property("stops").toInt(), stops + 1);
    QVERIFY(!button->property("reading").toBool());
    QCOMPARE(uttered.size(), 3);

    // Checked right: nothing more than the choice.
    press(view->window, Qt::Key_2);
    QCOMPARE(state->picked(), 1);
    press(view->window, Qt::Key_Return);
    QCOMPARE(state->phase(), PracticeScreenState::Checked);
    QVERIFY(state->lastRight());
    press(view->window, Qt::Key_R);
    QCOMPARE(uttered.size(), 4);
    QCOMPARE(lastText(), QStringLiteral("Question 2 of 3. What does a triangle warn of? Option 1: A speed limit. Option 2: A hazard ahead. "
                                        "Your choice: option 2."));

    // "Next" tapped while it reads: it stops.
    stops = engine->property("stops").toInt();
    QVERIFY(view->tap(QStringLiteral("practiceNext")));
    QCOMPARE(state->position(), 2);
    QCOMPARE(engine->property("stops").toInt(), stops + 1);
    QVERIFY(!button->property("reading").toBool());

    // A flip card: the question; S still shows the answer while it reads,
    // and then the answer is read too.
    QCOMPARE(state->phase(), PracticeScreenState::Recalling);
    press(view->window, Qt::Key_R);
    QCOMPARE(uttered.size(), 5);
    QCOMPARE(lastText(), QStringLiteral("Question 3 of 3. Who may use a bus lane?"));
    press(view->window, Qt::Key_S);
    QCOMPARE(state->phase(), PracticeScreenState::Revealed);
    finished();
    press(view->window, Qt::Key_R);
    QCOMPARE(uttered.size(), 6);
    QCOMPARE(lastText(), QStringLiteral("Question 3 of 3. Who may use a bus lane? Correct answer: Buses and taxis."));
    QVERIFY2(unnamedForScreenReaders(view->window).isEmpty(), qPrintable(unnamedForScreenReaders(view->window).join(QLatin1Char('\n'))));

    // Shift+R: the same text at the slower rate, in place of the one being
    // read, and remembered as on the exam.
    press(view->window, Qt::Key_R, Qt::ShiftModifier);
    QCOMPARE(uttered.size(), 7);
    QCOMPARE(lastText(), QStringLiteral("Question 3 of 3. Who may use a bus lane? Correct answer: Buses and taxis."));
    QCOMPARE(uttered.last().at(1).toDouble(), SpeechOutput::kSlowRate);
    QCOMPARE(view->app->preferences().boolValue(QString::fromLatin1(SpeechOutput::kSlowPreference)), std::optional(true));
    QCOMPARE(engine->property("overlaps").toInt(), 0);
    QCOMPARE(state->phase(), PracticeScreenState::Revealed);

    // Escape leaves while it reads: it stops, and nothing more is read.
    QVERIFY(button->property("reading").toBool());
    stops = engine->property("stops").toInt();
    press(view->window, Qt::Key_Escape);
    QTRY_COMPARE(view->location(), QStringLiteral("/attempts"));
    QCOMPARE(engine->property("stops").toInt(), stops + 1);
    QCOMPARE(engine->property("state").toInt(), int(SpeechOutput::Ready));
    QCOMPARE(uttered.size(), 7);
    QCOMPARE(engine->property("overlaps").toInt(), 0);
}

// Without an engine the practice page has no control, R does nothing, and the
// page's own keys work as before.
void ReadAloudTest::practiceHasNoControlWithoutAnEngine()
{
    ThrowAwayDataFolder data;
    auto view = practiceWindow(kSilentEngine);
    SpeechOutput *speech = SpeechOutput::of(&view->engine);
    speech->setSpeechSetup({}); // nothing installed
    QSignalSpy uttered(speech, &SpeechOutput::uttered);
    PracticeScreenState *state = openPractice(*view);
    QVERIFY(state);
    QQuickItem *button = view->item(QStringLiteral("readAloudButton"));
    QVERIFY(button);
    QVERIFY(!button->isVisible());
    QVERIFY(!speech->available());
    // (Qt keeps hidden items in the tree, marked invisible: screen readers pass them over.)
    for (const AccessibleNode &node : accessibleTree(view->window))
        QVERIFY2(node.name != QLatin1String("Read aloud") || node.state.invisible, "a read-aloud control a screen reader would offer");
    press(view->window, Qt::Key_R);
    press(view->window, Qt::Key_R, Qt::ShiftModifier);
    QCOMPARE(uttered.size(), 0);
    QCOMPARE(state->phase(), PracticeScreenState::Choosing);
    press(view->window, Qt::Key_2);
    QCOMPARE(state->picked(), 1);
    press(view->window, Qt::Key_Return);
    QCOMPARE(state->phase(), PracticeScreenState::Checked);
    QVERIFY(state->lastRight());
}

// No control without an engine: at once when the machine's files say none
// can speak; when the engine itself finds it cannot (it is loaded at the
// first reading), from then on. Either way one line says why.
void ReadAloudTest::noControlWithoutAnEngine_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("why");
    QTest::newRow("nothing installed") << "none" << "⚠️ Read aloud is off: the speech module is not installed";
    QTest::newRow("no engine can speak") << "silent" << "⚠️ Read aloud is off: flite: No audio device available; speechd: Connection to speech-dispatcher failed";
    QTest::newRow("no speech module") << "missing" << "⚠️ Read aloud is off: the speech module cannot be loaded (";
}

void ReadAloudTest::noControlWithoutAnEngine()
{
    QFETCH(QString, engine);
    QFETCH(QString, why);
    LogCapture log;
    auto view = window(engine == QLatin1String("missing") ? kMissingModule : kSilentEngine);
    SpeechOutput *speech = SpeechOutput::of(&view->engine);
    const bool judgedFromFiles = engine == QLatin1String("none");
    if (judgedFromFiles)
        speech->setSpeechSetup({});
    QVERIFY(view->open(QStringLiteral("/exams")));
    QSignalSpy uttered(speech, &SpeechOutput::uttered);
    view->router().push(QStringLiteral("TakeExamScreen"), {{QStringLiteral("exam"), QVariant::fromValue(signsExam())}});
    QVERIFY(view->settled());
    QQuickItem *button = view->item(QStringLiteral("readAloudButton"));
    QVERIFY(button);
    QCOMPARE(button->isVisible(), !judgedFromFiles);
    QVERIFY(view->visibleItem(QStringLiteral("flagButton")));
    press(view->window, Qt::Key_R);
    QCOMPARE(uttered.size(), 0);
    QVERIFY(!button->isVisible());
    QVERIFY(!speech->available());
    press(view->window, Qt::Key_R);
    QCOMPARE(uttered.size(), 0);

    // The attempt detail, later: no control either, and no second line.
    view->router().go(QStringLiteral("/attempts"));
    QVERIFY(view->settled());
    view->router().push(QStringLiteral("ExamAttemptDetailScreen"), {{QStringLiteral("attempt"), QVariant::fromValue(attemptWithAnswers())}});
    QVERIFY(view->settled());
    QTRY_VERIFY(view->item(QStringLiteral("readAnswerButton:0")));
    QVERIFY(!view->item(QStringLiteral("readAnswerButton:0"))->isVisible());

    QStringList lines;
    for (const QString &line : std::as_const(log.lines)) {
        if (line.contains(QLatin1String("Read aloud")))
            lines << line;
    }
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(why), qPrintable(lines.first()));
}

// The real engine component: nothing of Qt TextToSpeech or Qt Multimedia is
// loaded by start-up, the home screen or a page with the control (the first
// reading loads it; the test with a sound server checks that).
void ReadAloudTest::speechModuleWaitsForTheFirstReading()
{
    QVERIFY(!isMapped("libQt6TextToSpeech"));
    AppWindow view(server.url(QStringLiteral("/api/")), QStringLiteral("tok-1"));
    QVERIFY(view.open(QStringLiteral("/home")));
    QVERIFY(view.settled());
    QVERIFY(!isMapped("libQt6TextToSpeech"));
    QVERIFY(!isMapped("libQt6Multimedia"));
    QVERIFY(view.open(QStringLiteral("/exams")));
    view.router().push(QStringLiteral("TakeExamScreen"), {{QStringLiteral("exam"), QVariant::fromValue(signsExam())}});
    QVERIFY(view.settled());
    QVERIFY(SpeechOutput::of(&view.engine)->prepared());
    QVERIFY(!isMapped("libQt6TextToSpeech"));
    QVERIFY(!isMapped("libQt6Multimedia"));
}

QTEST_MAIN(ReadAloudTest)
#include "test_read_aloud.moc"
