// Reading aloud from the key: on the timed exam, R pressed to the speech
// engine speaking the question (its state Speaking), with the flite engine
// playing into a sound server of the run's own whose one output is a null
// sink (tests/support/with-sound-server); then R again stops it. The first
// press loads the engine's component, as it does in the app; the median is
// of all 21 presses, the first one's figure printed beside it.
//
//   tests/support/with-sound-server env QT_QPA_PLATFORM=offscreen
//     QT_QUICK_BACKEND=software build-bench/bench/bench_read_aloud
#include "support/app_window.h"
#include "support/exam_fixture.h"
#include "support/fake_http_server.h"
#include "app/read_aloud.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

class ReadAloudBench : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void keyToSpeaking();
};

void ReadAloudBench::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs the sound server of tests/support/with-sound-server");
}

void ReadAloudBench::keyToSpeaking()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const RecordedRequest &) { return jsonReply(JsonArray{}); });
    AppWindow view(server.url(QStringLiteral("/api/")), QStringLiteral("tok-1"));
    QVERIFY(view.open(QStringLiteral("/exams")));
    view.router().push(QStringLiteral("TakeExamScreen"), {{QStringLiteral("exam"), QVariant::fromValue(examDetail(2))}});
    QVERIFY(view.settled());
    SpeechOutput *speech = SpeechOutput::of(&view.engine);
    QVERIFY2(speech->available(), "no engine could speak into the sound server");
    QVERIFY(view.visibleItem(QStringLiteral("readAloudButton")));

    QList<double> times;
    for (int round = 0; round < 21; ++round) {
        if (speech->loaded())
            QTRY_COMPARE_WITH_TIMEOUT(speech->engineState(), int(SpeechOutput::Ready), 10000);
        bool speaking = false;
        QElapsedTimer clock;
        double elapsed = -1;
        const auto watch = connect(speech, &SpeechOutput::engineStateChanged, this, [&] {
            if (!speaking && speech->engineState() == SpeechOutput::Speaking) {
                speaking = true;
                elapsed = clock.nsecsElapsed() / 1e6;
            }
        });
        clock.start();
        QTest::keyClick(view.window, Qt::Key_R);
        QTRY_VERIFY_WITH_TIMEOUT(speaking, 10000);
        disconnect(watch);
        times << elapsed;
        QTest::keyClick(view.window, Qt::Key_R); // stops it
    }
    // The engine's thread lets go of its sound output before the page goes
    // (Qt Multimedia 6.4 crashes when the page's engine is torn down first).
    QTRY_COMPARE_WITH_TIMEOUT(speech->engineState(), int(SpeechOutput::Ready), 10000);
    QTest::qWait(500);
    const double first = times.first();
    std::sort(times.begin(), times.end());
    std::printf("R to Speaking: median %.1f ms (first %.1f ms, max %.1f ms, %lld presses)\n", times.at(times.size() / 2), first,
                times.last(), qlonglong(times.size()));
    std::fflush(stdout);
}

// As in the speech engine's test: the process ends without the exit handlers
// (Qt Multimedia 6.4's PulseAudio connection now and then aborts in one).
int main(int argc, char **argv)
{
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        ReadAloudBench bench;
        result = QTest::qExec(&bench, argc, argv);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(result);
}

#include "bench_read_aloud.moc"
