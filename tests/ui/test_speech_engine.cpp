// The real speech engine: the timed exam's R read through the engine
// component with the flite engine, into a sound server of the test's own
// whose output is a null sink (tests/support/with-sound-server starts it).
#include "support/app_window.h"
#include "support/exam_fixture.h"
#include "support/fake_http_server.h"
#include "support/test_helpers.h"
#include "app/read_aloud.h"

#include <QGuiApplication>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

class SpeechEngineTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fliteReadsTheQuestion();
};

void SpeechEngineTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs the sound server of tests/support/with-sound-server");
}

void SpeechEngineTest::fliteReadsTheQuestion()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const RecordedRequest &) { return jsonReply(JsonArray{}); });
    AppWindow view(server.url(QStringLiteral("/api/")), QStringLiteral("tok-1"));
    QVERIFY(view.open(QStringLiteral("/exams")));

    // A short question, then one of 2,000 characters with emoji in it.
    const QString longText = QStringLiteral("Which of these 🚸 signs 🚦 means children crossing? ").repeated(40).left(2000);
    JsonObject exam = examDetail(2);
    JsonArray &questions = exam["questions"].as_array();
    questions[0].as_object()["text"] = "Stop?";
    questions[0].as_object()["answers"] = JsonArray{JsonObject{{"id", 1}, {"text", "Yes"}}, JsonObject{{"id", 2}, {"text", ""}}};
    questions[1].as_object()["text"] = json::fromText(longText);
    view.router().push(QStringLiteral("TakeExamScreen"), {{QStringLiteral("exam"), QVariant::fromValue(exam)}});
    QVERIFY(view.settled());

    // The control is there, judged from the machine; the engine waits for the first reading.
    SpeechOutput *speech = SpeechOutput::of(&view.engine);
    QVERIFY2(speech->available(), "the sound server or the flite engine was not found");
    QQuickItem *button = view.visibleItem(QStringLiteral("readAloudButton"));
    QVERIFY(button);
    QVERIFY(!speech->loaded());
    QVERIFY(!isMapped("libQt6TextToSpeech"));
    QList<int> states;
    connect(speech, &SpeechOutput::engineStateChanged, this, [&] { states << speech->engineState(); });

    // To the end by itself: Speaking, then Ready, and the control is idle again.
    QTest::keyClick(view.window, Qt::Key_R);
    QVERIFY2(speech->loaded(), "no engine could speak into the test's sound server");
    QCOMPARE(speech->engineName(), QStringLiteral("flite"));
    QVERIFY(isMapped("libQt6TextToSpeech"));
    QVERIFY(button->isVisible());
    QVERIFY(button->property("reading").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(SpeechOutput::Speaking), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(speech->engineState(), int(SpeechOutput::Ready), 20000);
    QVERIFY(states.lastIndexOf(SpeechOutput::Ready) > states.indexOf(SpeechOutput::Speaking));
    QVERIFY(!states.contains(SpeechOutput::Error));
    QVERIFY(!button->property("reading").toBool());

    // The long one, stopped by R while it speaks.
    states.clear();
    QTest::keyClick(view.window, Qt::Key_Right);
    QTest::keyClick(view.window, Qt::Key_R);
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(SpeechOutput::Speaking), 10000);
    QTest::keyClick(view.window, Qt::Key_R);
    QVERIFY(!button->property("reading").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(speech->engineState(), int(SpeechOutput::Ready), 10000);
    QVERIFY(!states.contains(SpeechOutput::Error));
}

// QTEST_MAIN, but the process ends without running the exit handlers: Qt
// Multimedia 6.4 closes its PulseAudio connection in one of them, and now and
// then PulseAudio's own loop thread aborts there (an assertion in its main
// loop), after every test has passed.
int main(int argc, char **argv)
{
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        SpeechEngineTest test;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&test, argc, argv);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(result);
}

#include "test_speech_engine.moc"
