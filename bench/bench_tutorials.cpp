// The tutorial list with a 1000-tutorial page: fetchTutorials over loopback
// (request, decode, records with their three "📄" lines each, store, both
// notifications), Qt's JSON parser on the same body as the reference, and the
// list page taking the provider's second notification.
//
//   QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build-bench/bench/bench_tutorials
//
// Log lines go to a sink that only counts them, or, with
// QORVAN_BENCH_LOG_TO_STDOUT=1, to standard output as in the application.
#include "app/startup.h"
#include "providers/tutorial_provider.h"
#include "services/http_types.h"
#include "services/log.h"
#include "support/fake_http_server.h"
#include "support/session_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {

constexpr int kTutorials = 1000;

QByteArray tutorialPage(int count, const QString &titlePrefix = QStringLiteral("Tutorial"))
{
    JsonArray results;
    for (int i = 1; i <= count; ++i) {
        results.push_back(JsonObject{
            {"id", i},
            {"title", json::fromText(QStringLiteral("%1 %2: Road signs and markings").arg(titlePrefix).arg(i))},
            {"description", "Every sign a learner meets on the road, what it means and what it asks of the driver."},
            {"category_name", "Signs"},
            {"pdf_file_url", json::fromText(QStringLiteral("/media/tutorials/tutorial-%1.pdf").arg(i))},
        });
    }
    return json::serialize(JsonObject{{"count", count}, {"next", nullptr}, {"previous", nullptr}, {"results", results}});
}

} // namespace

class TutorialsBench : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void fetchTutorialsOverLoopback();
    void qtParseOnly();
    void fromResponseBody();
    void listViewAfterSecondNotification();

private:
    QTemporaryDir m_data;
    QByteArray m_page;
    QByteArray m_otherPage;
    bool m_flip = false;
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<TestApp> m_app;
    qint64 m_logLines = 0;
    LogSink m_previousSink;
};

void TutorialsBench::initTestCase()
{
    // The allocator as the application's main() sets it (both sides run under it).
    tuneMemoryAllocator();
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    m_page = tutorialPage(kTutorials);
    m_otherPage = tutorialPage(kTutorials, QStringLiteral("Lesson"));
    if (!qEnvironmentVariableIsSet("QORVAN_BENCH_LOG_TO_STDOUT"))
        m_previousSink = setLogSink([this](const QString &) { ++m_logLines; });
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->listen());
    // Two different pages in turn, so that every fetch changes the list.
    m_server->setHandler([this](const RecordedRequest &) {
        m_flip = !m_flip;
        return ScriptedReply::json(200, m_flip ? m_page : m_otherPage);
    });
    m_app = std::make_unique<TestApp>(m_server->url(QStringLiteral("/api/")), QStringLiteral("tok"));
    qInfo("page of %d tutorials: %lld bytes", kTutorials, qint64(m_page.size()));
}

void TutorialsBench::cleanupTestCase()
{
    m_app.reset();
    m_server.reset();
    setLogSink(std::move(m_previousSink));
}

void TutorialsBench::fetchTutorialsOverLoopback()
{
    auto *provider = m_app->context->registry().lookup<TutorialProvider>();
    QBENCHMARK {
        QCoro::waitFor(provider->fetchTutorials(true));
    }
    QCOMPARE(provider->tutorialCount(), kTutorials);
}

void TutorialsBench::qtParseOnly()
{
    qsizetype size = 0;
    QBENCHMARK {
        size = QJsonDocument::fromJson(m_page).object().value(QLatin1String("results")).toArray().size();
    }
    QCOMPARE(size, kTutorials);
}

// What fetchTutorials does once the response's bytes are in: decode, log,
// and make the records with their three lines each.
void TutorialsBench::fromResponseBody()
{
    qsizetype size = 0;
    QBENCHMARK {
        const ResponseBody body = json::parse(m_page);
        size = TutorialProvider::tutorialsOf(body).size();
    }
    QCOMPARE(size, kTutorials);
}

void TutorialsBench::listViewAfterSecondNotification()
{
    // The list on screen; each round a refresh brings a different page of
    // 1000, and the view is laid out again after the provider's last
    // notification and a frame drawn. Only the fetch's end is timed: the
    // transfer is not.
    auto *provider = m_app->context->registry().lookup<TutorialProvider>();
    QCoro::waitFor(provider->fetchTutorials(true));
    m_app->context->router().go(QStringLiteral("/tutorials"));
    // The provider notifies twice per fetch (busy, then done): the second is
    // where the rows change; time from it to the list laid out. Connected
    // before the page exists, so that it runs before the rows' own slot.
    QElapsedTimer clock;
    QList<qint64> nanos;
    int notifications = 0;
    const QMetaObject::Connection timing = QObject::connect(provider, &TutorialProvider::changed, provider, [&] {
        if (++notifications % 2 == 0)
            clock.start();
    }, Qt::DirectConnection);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Qorvan/screens/tutorials/TutorialListScreen.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    QQuickWindow window;
    window.resize(400, 780);
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(component.create()));
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(400, 780));
    auto *list = page->findChild<QQuickItem *>(QStringLiteral("tutorialList"));
    QVERIFY(list);
    window.show();
    list->ensurePolished();
    window.grabWindow();

    for (int round = 0; round < 30; ++round) {
        QCoro::waitFor(provider->fetchTutorials(true));
        list->ensurePolished();
        window.grabWindow(); // the frame drawn
        nanos << clock.nsecsElapsed();
    }
    QObject::disconnect(timing);
    std::sort(nanos.begin(), nanos.end());
    qInfo("RESULT-MEDIAN list after the second notification: %.2f ms (n=%lld)", nanos.at(nanos.size() / 2) / 1e6,
          qint64(nanos.size()));
    QCOMPARE(list->property("count").toInt(), kTutorials);
}

QTEST_MAIN(TutorialsBench)
#include "bench_tutorials.moc"
