// How long the exam list takes with a 1000-exam page (the most the app asks
// the backend for): the fetch over loopback (request, decode, the three log
// lines, store), its parts alone, and building the list view over it.
//
//   QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build-bench/bench/bench_exams
//
// Log lines go to a sink that only counts them, or, with
// QORVAN_BENCH_LOG_TO_STDOUT=1, to standard output as in the application
// (scripts/bench sends it to a file and the results elsewhere with -o).
#include "app/startup.h"
#include "providers/exam_provider.h"
#include "screens/exams/exam_list_screen.h"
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

constexpr int kExams = 1000;

// A page as the backend sends it: every exam with the members the list
// endpoint carries.
QByteArray examPage(int count, const QString &titlePrefix = QStringLiteral("Practice Exam"))
{
    JsonArray results;
    for (int i = 1; i <= count; ++i) {
        results.push_back(JsonObject{
            {"id", i},
            {"title", json::fromText(QStringLiteral("%1 %2: Road signs, right of way and parking").arg(titlePrefix).arg(i))},
            {"description", "Twenty-five questions on the rules of the road, as in the licence test."},
            {"duration_minutes", 20},
            {"question_count", 25},
        });
    }
    return json::serialize(JsonObject{{"count", count}, {"next", nullptr}, {"previous", nullptr}, {"results", results}});
}

} // namespace

class ExamsBench : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void fetchExamsOverLoopback();
    void decodeOnly();
    void qtParseOnly();
    void fromResponseBody();
    void responseLogLineOnly();
    void listModelTakesNewList();
    void buildListView();
    void listViewAfterSecondNotification();

private:
    QTemporaryDir m_data;
    QByteArray m_page;
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<TestApp> m_app;
    qint64 m_logLines = 0;
    qint64 m_logChars = 0;
    LogSink m_previousSink;
};

void ExamsBench::initTestCase()
{
    // The allocator as the application's main() sets it (both sides run under it).
    tuneMemoryAllocator();
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    m_page = examPage(kExams);
    if (!qEnvironmentVariableIsSet("QORVAN_BENCH_LOG_TO_STDOUT")) {
        m_previousSink = setLogSink([this](const QString &line) {
            ++m_logLines;
            m_logChars += line.size();
        });
    }
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->listen());
    m_server->setHandler([this](const RecordedRequest &) { return ScriptedReply::json(200, m_page); });
    m_app = std::make_unique<TestApp>(m_server->url(QStringLiteral("/api/")), QStringLiteral("tok"));
    qInfo("page of %d exams: %lld bytes", kExams, qint64(m_page.size()));
}

void ExamsBench::cleanupTestCase()
{
    m_app.reset();
    m_server.reset();
    setLogSink(std::move(m_previousSink));
    qInfo("log lines written to the sink: %lld (%lld characters)", m_logLines, m_logChars);
}

void ExamsBench::fetchExamsOverLoopback()
{
    ExamProvider *provider = m_app->context->registry().lookup<ExamProvider>();
    QBENCHMARK {
        QCoro::waitFor(provider->fetchExams());
    }
    QCOMPARE(provider->examCount(), kExams);
}

void ExamsBench::decodeOnly()
{
    qsizetype size = 0;
    QBENCHMARK {
        const JsonValue body = json::parse(m_page);
        size = qsizetype(body.as_object().at("results").as_array().size());
    }
    QCOMPARE(size, kExams);
}

// The reference: Qt's own JSON parser on the same body, nothing else.
void ExamsBench::qtParseOnly()
{
    qsizetype size = 0;
    QBENCHMARK {
        size = QJsonDocument::fromJson(m_page).object().value(QLatin1String("results")).toArray().size();
    }
    QCOMPARE(size, kExams);
}

// What fetchExams does once the response's bytes are in: decode, log the
// response, its type and the count, and make the list it stores.
void ExamsBench::fromResponseBody()
{
    const JsonArray current;
    qsizetype size = 0;
    QBENCHMARK {
        size = qsizetype(ExamProvider::examListOf(json::parse(m_page), current).size());
    }
    QCOMPARE(size, kExams);
}

void ExamsBench::responseLogLineOnly()
{
    // The "📡 Exam API Response: " line holds the whole body's text form.
    const ResponseBody body = json::parse(m_page);
    qsizetype length = 0;
    QBENCHMARK {
        length = bodyText(body).size();
    }
    QVERIFY(length > m_page.size() / 2);
}

void ExamsBench::listModelTakesNewList()
{
    const JsonArray first = json::parse(m_page).as_object().at("results").as_array();
    const JsonArray second = json::parse(examPage(kExams, QStringLiteral("Mock Test"))).as_object().at("results").as_array();
    ExamListModel model;
    bool flip = false;
    QBENCHMARK {
        model.take(flip ? first : second);
        flip = !flip;
    }
    QCOMPARE(model.rowCount(), kExams);
}

void ExamsBench::buildListView()
{
    // The provider holds the page; the list page is made over it and laid out
    // (the rows in view are made, the rest lazily as they scroll in).
    ExamProvider *provider = m_app->context->registry().lookup<ExamProvider>();
    QCoro::waitFor(provider->fetchExams());
    QCOMPARE(provider->examCount(), kExams);
    m_app->context->router().go(QStringLiteral("/exams"));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Qorvan/screens/exams/ExamListScreen.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    QQuickWindow window;
    window.resize(400, 780);
    int rowsMade = 0;
    QBENCHMARK {
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(component.create()));
        page->setParentItem(window.contentItem());
        page->setSize(QSizeF(400, 780));
        auto *list = page->findChild<QQuickItem *>(QStringLiteral("examList"));
        list->ensurePolished();
        rowsMade = list->property("count").toInt() > 0 ? int(list->property("contentItem").value<QQuickItem *>()->childItems().size()) : 0;
    }
    qInfo("rows made for a 400x780 window: %d of %d", rowsMade, kExams);
    QVERIFY(rowsMade > 0 && rowsMade < 50);
}

void ExamsBench::listViewAfterSecondNotification()
{
    // A list on screen when a fetch ends with a different page of 1000: the
    // model resets and the view makes its rows again.
    ExamProvider *provider = m_app->context->registry().lookup<ExamProvider>();
    QCoro::waitFor(provider->fetchExams());
    m_app->context->router().go(QStringLiteral("/exams"));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Qorvan/screens/exams/ExamListScreen.qml")));
    QQuickWindow window;
    window.resize(400, 780);
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(component.create()));
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(400, 780));
    auto *list = page->findChild<QQuickItem *>(QStringLiteral("examList"));
    list->ensurePolished();
    auto *state = page->findChild<ExamListScreenState *>();
    QVERIFY(state);

    const JsonArray first = json::parse(m_page).as_object().at("results").as_array();
    const JsonArray second = json::parse(examPage(kExams, QStringLiteral("Mock Test"))).as_object().at("results").as_array();
    bool flip = false;
    QBENCHMARK {
        state->exams()->take(flip ? first : second);
        list->ensurePolished();
        flip = !flip;
    }
    QCOMPARE(list->property("count").toInt(), kExams);
}

QTEST_MAIN(ExamsBench)
#include "bench_exams.moc"
