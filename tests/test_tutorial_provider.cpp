/*
 * Drives TutorialProvider against a scripted HTTP server and checks what a fetch leaves behind:
 * the captured log lines, the ids in the list, the notifications and the request itself. The reply
 * cases first seed the list with one known item, then script a reply, start the log capture and
 * force a fetch, so a replaced list and a kept one can be told apart. Reading a single record is
 * tested without the network, by calling DrivingTutorial::fromJson on small JSON texts. Other
 * cases cover overlapping fetches, the record as seen from QML, and a provider destroyed while its
 * request is running.
 */
#include "models/tutorial.h"
#include "providers/tutorial_provider.h"
#include "support/provider_fixture.h"

#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

using Fixture = ProviderFixture<TutorialProvider>;

const QByteArray kSigns =
    R"({"id":1,"title":"Road Signs","pdf_file_url":"https://cdn.example/signs.pdf","description":"Every sign","category_name":"Signs"})";
const QByteArray kParking = R"({"id":2,"title":"Parking","pdf_url":"/media/parking.pdf","categoryName":"Manoeuvres"})";
// Id 90 occurs in no other reply, so finding it after a fetch means the old list was kept.
const QByteArray kEarlier = R"([{"id":90,"title":"Earlier"}])";

// The three lines that reading one item prints.
QStringList itemLines(const QString &title, const QString &url, const QByteArray &raw)
{
    return {QStringLiteral("📄 Parsing tutorial: ") + title, QStringLiteral("📄 PDF URL field found: ") + url,
            QStringLiteral("📄 Raw JSON: ") + json::textForm(jsonOf(raw))};
}

QList<qint64> idsOf(const QList<DrivingTutorial> &tutorials)
{
    QList<qint64> ids;
    for (const DrivingTutorial &tutorial : tutorials)
        ids << tutorial.id();
    return ids;
}

// Puts the provider in a known state before the reply under test: a list holding just id 90 and no
// recorded notifications. It must run before a LogCapture is made, or the lines of this first
// fetch would be counted too.
void seedTutorials(Fixture &f)
{
    f.server.enqueue(ScriptedReply::json(200, kEarlier));
    QCoro::waitFor(f.provider->fetchTutorials());
    QCOMPARE(idsOf(f.provider->tutorials()), QList<qint64>{90});
    f.notifications.clear();
}

} // namespace

class TutorialProviderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fetchBodyShapes_data();
    void fetchBodyShapes();
    void requestFailureKeepsTheList();
    void filledListIsNotFetchedAgainUnlessForced();
    void overlappingFetches();
    void fromJson_data();
    void fromJson();
    void recordReadableFromQml();
    void providerGoneWhileRequestRuns();

private:
    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
};

void TutorialProviderTest::initTestCase()
{
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
}

// Each row gives a reply body, the exact log lines the fetch must print, in order, and the ids
// left in the list. Two outcomes are kept apart: a body of an unexpected kind counts as zero
// tutorials and empties the list, while a type error inside a usable body leaves the seeded list
// as it was.
void TutorialProviderTest::fetchBodyShapes_data()
{
    QTest::addColumn<QByteArray>("contentType"); // empty: application/json
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<qint64>>("ids");

    const QString parsed0 = QStringLiteral("✅ Successfully parsed 0 tutorials");
    const QString failed = QStringLiteral("⚠️ Error fetching tutorials from API: ");
    // Expected by the rows that end in a type error: the seeded item survives, since the list is
    // replaced only after the whole body has been read.
    const QList<qint64> kept{90};
    const QByteArray page = R"({"count":2,"next":"https://api.example/api/tutorials/?page=2","results":[)" + kSigns + "," + kParking + "]}";
    QTest::newRow("page object")
        << QByteArray() << page
        << QStringList{QStringLiteral("📡 Tutorial API Response: ") + QString::fromUtf8(page), "📡 Response Type: object",
                       "📊 Found 2 tutorials in paginated response"}
               + itemLines("Road Signs", "https://cdn.example/signs.pdf", kSigns) + itemLines("Parking", "/media/parking.pdf", kParking)
               + QStringList{"✅ Successfully parsed 2 tutorials"}
        << QList<qint64>{1, 2};
    QTest::newRow("bare array")
        << QByteArray() << QByteArray("[" + kParking + "]")
        << QStringList{QStringLiteral("📡 Tutorial API Response: [") + QString::fromUtf8(kParking) + "]", "📡 Response Type: array",
                       "📊 Found 1 tutorials in list response"}
               + itemLines("Parking", "/media/parking.pdf", kParking) + QStringList{"✅ Successfully parsed 1 tutorials"}
        << QList<qint64>{2};
    QTest::newRow("results null")
        << QByteArray() << QByteArray(R"({"results":null})")
        << QStringList{R"(📡 Tutorial API Response: {"results":null})", "📡 Response Type: object",
                       "📊 Found 0 tutorials in paginated response", parsed0}
        << QList<qint64>{};
    QTest::newRow("object without results")
        << QByteArray() << QByteArray(R"({"count":0})")
        << QStringList{R"(📡 Tutorial API Response: {"count":0})", "📡 Response Type: object",
                       "📊 Found 0 tutorials in paginated response", parsed0}
        << QList<qint64>{};
    QTest::newRow("empty array")
        << QByteArray() << QByteArray("[]")
        << QStringList{"📡 Tutorial API Response: []", "📡 Response Type: array", "📊 Found 0 tutorials in list response", parsed0}
        << QList<qint64>{};
    // Text is not decoded here.
    QTest::newRow("text holding an array")
        << QByteArray("text/plain") << QByteArray("[" + kParking + "]")
        << QStringList{QStringLiteral("📡 Tutorial API Response: [") + QString::fromUtf8(kParking) + "]", "📡 Response Type: text",
                       "⚠️ Unexpected response format", parsed0}
        << QList<qint64>{};
    // The body is a JSON string whose content happens to look like an array. It is printed without
    // its quotes and not parsed a second time, so it counts as an unexpected format.
    QTest::newRow("JSON string")
        << QByteArray() << QByteArray(R"("[]")")
        << QStringList{"📡 Tutorial API Response: []", "📡 Response Type: string", "⚠️ Unexpected response format", parsed0}
        << QList<qint64>{};
    QTest::newRow("no body")
        << QByteArray() << QByteArray()
        << QStringList{"📡 Tutorial API Response: null", "📡 Response Type: null", "⚠️ Unexpected response format", parsed0}
        << QList<qint64>{};
    QTest::newRow("number")
        << QByteArray() << QByteArray("3")
        << QStringList{"📡 Tutorial API Response: 3", "📡 Response Type: integer", "⚠️ Unexpected response format", parsed0}
        << QList<qint64>{};
    // The error comes before the line with the number found, so there are three lines and not
    // four: results must prove to be an array before it can be counted.
    QTest::newRow("results an object")
        << QByteArray() << QByteArray(R"({"results":{"id":1}})")
        << QStringList{R"(📡 Tutorial API Response: {"results":{"id":1}})", "📡 Response Type: object",
                       failed + R"(Type error: "results" is an object, expected an array)"}
        << kept;
    const QByteArray noId = R"({"title":"No id","pdf_file":"/media/x.pdf"})";
    // Reading stops at the first bad item. Road Signs prints its three lines and so does the item
    // without id, because they are printed before the checks; Parking prints none. Road Signs was
    // read correctly but is dropped with the rest, and the list stays at id 90.
    QTest::newRow("second of three without id")
        << QByteArray() << QByteArray("[" + kSigns + "," + noId + "," + kParking + "]")
        << QStringList{QStringLiteral("📡 Tutorial API Response: ") + json::textForm(jsonOf("[" + kSigns + "," + noId + "," + kParking + "]")),
                       "📡 Response Type: array", "📊 Found 3 tutorials in list response"}
               + itemLines("Road Signs", "https://cdn.example/signs.pdf", kSigns) + itemLines("No id", "/media/x.pdf", noId)
               + QStringList{failed + R"(Type error: "id" is missing, expected an integer)"}
        << kept;
    // Items are counted from 0 in the message, so the 7 in second place is tutorial 1. It prints
    // no item lines, as it is refused before there is an object to read.
    QTest::newRow("item not an object")
        << QByteArray() << QByteArray("[" + kSigns + ",7]")
        << QStringList{QStringLiteral("📡 Tutorial API Response: [") + QString::fromUtf8(kSigns) + ",7]", "📡 Response Type: array",
                       "📊 Found 2 tutorials in list response"}
               + itemLines("Road Signs", "https://cdn.example/signs.pdf", kSigns)
               + QStringList{failed + "Type error: tutorial 1 is an integer, expected an object"}
        << kept;
}

void TutorialProviderTest::fetchBodyShapes()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, lines);
    QFETCH(QList<qint64>, ids);
    Fixture f;
    seedTutorials(f);
    f.server.enqueue(contentType.isEmpty() ? ScriptedReply::json(200, body) : ScriptedReply::text(200, body, contentType));
    LogCapture log;

    // Forced, because the seeded list is filled and an unforced fetch would return without sending
    // a request.
    QCoro::waitFor(f.provider->fetchTutorials(true));

    QCOMPARE(log.lines, lines);
    QCOMPARE(idsOf(f.provider->tutorials()), ids);
    // One true and one false, in the error rows as well: a failed read must also end the loading
    // state. The extra parentheses keep the comma in the braces from splitting the macro's
    // arguments.
    QCOMPARE(f.notifications, (QList<bool>{true, false}));
    QVERIFY(!f.provider->isLoading());
    QCOMPARE(f.provider->tutorialCount(), ids.size());
    const RecordedRequest request = f.server.lastRequest();
    QCOMPARE(request.path, QStringLiteral("/api/tutorials/"));
    QCOMPARE(request.query.toString(), QStringLiteral("page_size=1000"));
    QCOMPARE(request.header("Authorization"), QByteArray("Token tok-1"));
}

// A status of 500 takes another path than a bad body: the lines about the failed request come
// first and the provider's own warning last, with no line about a response.
void TutorialProviderTest::requestFailureKeepsTheList()
{
    Fixture f;
    seedTutorials(f);
    f.server.enqueue(ScriptedReply::json(500, R"({"detail":"boom"})"));
    LogCapture log;

    QCoro::waitFor(f.provider->refreshTutorials());

    QCOMPARE(log.lines.size(), 4);
    QVERIFY(log.lines[0].startsWith(QStringLiteral("Error fetching driving tutorials: ")));
    QCOMPARE(log.lines[1], QStringLiteral(R"(Error response data: {"detail":"boom"})"));
    QCOMPARE(log.lines[2], QStringLiteral("Error response status: 500"));
    // The prefix of the first line is 34 characters long, so mid(34) leaves the error text, which
    // the last line must repeat word for word. The text is not spelled out here; just the 500 in
    // it is checked.
    QCOMPARE(log.lines[3], QStringLiteral("⚠️ Error fetching tutorials from API: ") + log.lines[0].mid(34));
    QVERIFY(log.lines[3].contains(QStringLiteral("500")));
    QCOMPARE(idsOf(f.provider->tutorials()), QList<qint64>{90});
    QCOMPARE(f.notifications, (QList<bool>{true, false}));
}

void TutorialProviderTest::filledListIsNotFetchedAgainUnlessForced()
{
    Fixture f;
    // A handler answers any number of requests, unlike the queued replies, so the request counts
    // below are set by the provider alone.
    f.server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, "[]"); });

    // An empty list goes to the backend, every time it is still empty.
    QCoro::waitFor(f.provider->fetchTutorials());
    QCoro::waitFor(f.provider->fetchTutorials());
    QCOMPARE(f.server.requests().size(), 2);

    f.server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, "[" + kSigns + "]"); });
    QCoro::waitFor(f.provider->fetchTutorials());
    QCOMPARE(f.server.requests().size(), 3);
    f.notifications.clear();

    // Filled: returns at once, without a request, a line or a notification.
    LogCapture log;
    // Not awaited: a QCoro task runs at once until it first has to wait, so being ready here means
    // that it had nothing to wait for.
    QCoro::Task<void> again = f.provider->fetchTutorials();
    QVERIFY(again.isReady());
    QCOMPARE(f.server.requests().size(), 3);
    QVERIFY(log.lines.isEmpty());
    QVERIFY(f.notifications.isEmpty());

    // Forced, it goes again.
    QCoro::waitFor(f.provider->refreshTutorials());
    QCOMPARE(f.server.requests().size(), 4);
    QCOMPARE(f.notifications, (QList<bool>{true, false}));
    QCoro::waitFor(f.provider->fetchTutorials(true));
    QCOMPARE(f.server.requests().size(), 5);
}

// Two fetches run at the same time, and the first one sent is the last to end. Neither cancels the
// other: the list goes from empty to 2 and then to 1, and isLoading turns false as soon as the
// faster one is done.
void TutorialProviderTest::overlappingFetches()
{
    Fixture f;
    ScriptedReply slow = ScriptedReply::json(200, "[" + kSigns + "]");
    slow.delayMs = 300;
    f.server.enqueue(slow);
    f.server.enqueue(ScriptedReply::json(200, "[" + kParking + "]"));

    // The list is still empty, so a second unforced call sends its own request.
    QCoro::Task<void> first = f.provider->fetchTutorials();
    // The replies are handed out in the order they were queued. Waiting for the first request
    // makes sure that it takes the slow reply and the second call the quick one.
    QVERIFY(f.server.waitForRequests(1));
    QCoro::Task<void> second = f.provider->fetchTutorials();
    QCoro::waitFor(second);
    QVERIFY(!first.isReady());
    QVERIFY(!f.provider->isLoading()); // dropped by the first to end
    QCOMPARE(idsOf(f.provider->tutorials()), QList<qint64>{2});
    QCoro::waitFor(first);
    QCOMPARE(idsOf(f.provider->tutorials()), QList<qint64>{1}); // the last to end decides
    QCOMPARE(f.notifications, (QList<bool>{true, true, false, false}));
}

// Each row holds one JSON object and either the values read from it or the text of the type error.
// The URL is searched in the order pdf_file_url, pdf_url, pdf_file, pdfUrl, and the category in
// category_name, then categoryName; null and missing keys are passed over, while an empty text
// ends the search.
void TutorialProviderTest::fromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("lines"); // the first two of the three; the raw line is checked always
    // An optional tells no value, Text(), from an empty text, Text(QString()); title and category
    // are plain strings, where both become empty.
    QTest::addColumn<std::optional<QString>>("pdfUrl");
    QTest::addColumn<QString>("title");
    QTest::addColumn<std::optional<QString>>("description");
    QTest::addColumn<QString>("categoryName");
    QTest::addColumn<QString>("failure");

    using Text = std::optional<QString>;
    auto row = [](const char *name, const char *json, QStringList lines, Text url, QString title, Text description, QString category) {
        QTest::newRow(name) << QByteArray(json) << lines << url << title << description << category << QString();
    };
    auto fails = [](const char *name, const char *json, QStringList lines, const char *failure) {
        QTest::newRow(name) << QByteArray(json) << lines << Text() << QString() << Text() << QString() << QString::fromUtf8(failure);
    };
    row("all members", R"({"id":1,"title":"Road Signs","pdf_file_url":"https://cdn.example/signs.pdf","description":"Every sign","category_name":"Signs"})",
        {"📄 Parsing tutorial: Road Signs", "📄 PDF URL field found: https://cdn.example/signs.pdf"},
        Text("https://cdn.example/signs.pdf"), "Road Signs", Text("Every sign"), "Signs");
    // The null is skipped, the empty pdf_url is taken and pdf_file is not used, so the result is
    // present but empty.
    row("empty text ends the URL search", R"({"id":2,"title":"T","pdf_file_url":null,"pdf_url":"","pdf_file":"/media/t.pdf"})",
        {"📄 Parsing tutorial: T", "📄 PDF URL field found: "}, Text(QString()), "T", Text(), "");
    row("pdf_file after two nulls", R"({"id":3,"title":"T","pdf_file_url":null,"pdf_url":null,"pdf_file":"/media/t.pdf","pdfUrl":"/other.pdf"})",
        {"📄 Parsing tutorial: T", "📄 PDF URL field found: /media/t.pdf"}, Text("/media/t.pdf"), "T", Text(), "");
    row("pdfUrl last", R"({"id":4,"title":"T","pdfUrl":"https://cdn.example/t.pdf"})",
        {"📄 Parsing tutorial: T", "📄 PDF URL field found: https://cdn.example/t.pdf"}, Text("https://cdn.example/t.pdf"), "T", Text(), "");
    // The order of the search counts, not the order in the text: pdfUrl is written first here and
    // still loses.
    row("first key wins", R"({"id":5,"title":"T","pdfUrl":"/last.pdf","pdf_file_url":"/first.pdf"})",
        {"📄 Parsing tutorial: T", "📄 PDF URL field found: /first.pdf"}, Text("/first.pdf"), "T", Text(), "");
    row("no URL at all", R"({"id":6,"title":"T","pdf_file_url":null,"pdfUrl":null})",
        {"📄 Parsing tutorial: T", "📄 PDF URL field found: null"}, Text(), "T", Text(), "");
    row("no title", R"({"id":7})", {"📄 Parsing tutorial: null", "📄 PDF URL field found: null"}, Text(), "", Text(), "");
    row("title null", R"({"id":8,"title":null})", {"📄 Parsing tutorial: null", "📄 PDF URL field found: null"}, Text(), "", Text(), "");
    row("empty description kept", R"({"id":9,"description":""})", {"📄 Parsing tutorial: null", "📄 PDF URL field found: null"},
        Text(), "", Text(QString()), "");
    row("categoryName after null category_name", R"({"id":10,"category_name":null,"categoryName":"Manoeuvres"})",
        {"📄 Parsing tutorial: null", "📄 PDF URL field found: null"}, Text(), "", Text(), "Manoeuvres");
    row("empty category_name ends the search", R"({"id":11,"category_name":"","categoryName":"Manoeuvres"})",
        {"📄 Parsing tutorial: null", "📄 PDF URL field found: null"}, Text(), "", Text(), "");
    // This is 2^63 - 1, the top of a signed 64-bit integer; the row with the id too large uses the
    // next number up.
    row("largest id", R"({"id":9223372036854775807})", {"📄 Parsing tutorial: null", "📄 PDF URL field found: null"}, Text(), "", Text(), "");
    fails("id missing", R"({"title":"T"})", {"📄 Parsing tutorial: T", "📄 PDF URL field found: null"},
          R"(Type error: "id" is missing, expected an integer)");
    fails("id null", R"({"id":null})", {"📄 Parsing tutorial: null", "📄 PDF URL field found: null"},
          R"(Type error: "id" is null, expected an integer)");
    fails("id as text", R"({"id":"5"})", {"📄 Parsing tutorial: null", "📄 PDF URL field found: null"},
          R"(Type error: "id" is a string, expected an integer)");
    fails("id 5.0", R"({"id":5.0})", {"📄 Parsing tutorial: null", "📄 PDF URL field found: null"},
          R"(Type error: "id" is a real, expected an integer)");
    // 2^63 does not fit the signed 64-bit id. The message names an integer on both sides, because
    // it tells kinds of value and not their ranges.
    fails("id too large", R"({"id":9223372036854775808})", {"📄 Parsing tutorial: null", "📄 PDF URL field found: null"},
          R"(Type error: "id" is an integer, expected an integer)");
    fails("title number, printed raw", R"({"id":1,"title":42})", {"📄 Parsing tutorial: 42", "📄 PDF URL field found: null"},
          R"(Type error: "title" is an integer, expected a string)");
    // Both members are wrong here; the error names the id, so the id is read first.
    fails("id checked before title", R"({"title":42})", {"📄 Parsing tutorial: 42", "📄 PDF URL field found: null"},
          R"(Type error: "id" is missing, expected an integer)");
    fails("URL not text", R"({"id":1,"pdf_file_url":null,"pdf_url":12})", {"📄 Parsing tutorial: null", "📄 PDF URL field found: 12"},
          R"(Type error: "pdf_url" is an integer, expected a string)");
    // An object is not null, so it ends the search and fails; the good text in pdf_url does not
    // rescue the record.
    fails("first non-null URL must be text", R"({"id":1,"pdf_file_url":{"path":"/x.pdf"},"pdf_url":"/y.pdf"})",
          {"📄 Parsing tutorial: null", R"(📄 PDF URL field found: {"path":"/x.pdf"})"},
          R"(Type error: "pdf_file_url" is an object, expected a string)");
    fails("description not text", R"({"id":1,"description":["a"]})", {"📄 Parsing tutorial: null", "📄 PDF URL field found: null"},
          R"(Type error: "description" is an array, expected a string)");
    fails("categoryName not text", R"({"id":1,"categoryName":false})", {"📄 Parsing tutorial: null", "📄 PDF URL field found: null"},
          R"(Type error: "categoryName" is a boolean, expected a string)");
}

// Runs one row without a provider or server. The error text stays empty unless a JsonTypeError is
// caught, so one comparison finds both a wrong message and an error where none is due.
void TutorialProviderTest::fromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, lines);
    QFETCH(std::optional<QString>, pdfUrl);
    QFETCH(QString, title);
    QFETCH(std::optional<QString>, description);
    QFETCH(QString, categoryName);
    QFETCH(QString, failure);
    LogCapture log;

    QString error;
    DrivingTutorial tutorial;
    try {
        tutorial = DrivingTutorial::fromJson(jsonOf(json).as_object());
    } catch (const JsonTypeError &e) {
        error = e.text();
    }

    // The three lines come first, whatever the outcome.
    QCOMPARE(log.lines, lines + QStringList{QStringLiteral("📄 Raw JSON: ") + json::textForm(jsonOf(json))});
    QCOMPARE(error, failure);
    if (!failure.isEmpty())
        return;
    QCOMPARE(tutorial.id(), jsonOf(json).as_object().at("id").as_int64());
    QCOMPARE(tutorial.pdfUrl(), pdfUrl);
    QCOMPARE(tutorial.title(), title);
    QCOMPARE(tutorial.description(), description);
    QCOMPARE(tutorial.categoryName(), categoryName);
}

void TutorialProviderTest::recordReadableFromQml()
{
    const DrivingTutorial signs = DrivingTutorial::fromJson(jsonOf(kSigns).as_object());
    const DrivingTutorial parking = DrivingTutorial::fromJson(jsonOf(kParking).as_object());
    // As the PDF page gets it: inside the push's argument map.
    const QVariantMap scope{{"args", QVariantMap{{"tutorial", QVariant::fromValue(signs)}}}, {"parking", QVariant::fromValue(parking)}};
    QCOMPARE(evaluateInQml(QStringLiteral("[args.tutorial.id, args.tutorial.title, args.tutorial.pdfUrl, args.tutorial.description, "
                                          "args.tutorial.categoryName].join('|')"),
                           scope)
                 .toString(),
             QStringLiteral("1|Road Signs|https://cdn.example/signs.pdf|Every sign|Signs"));
    // A missing description must arrive as undefined, which the strict comparison tells apart from
    // null and from an empty string.
    QCOMPARE(evaluateInQml(QStringLiteral("parking.description === undefined && parking.pdfUrl === '/media/parking.pdf'"), scope).toBool(), true);
    // And back out of the map unchanged.
    const QVariantMap args = scope.value(QStringLiteral("args")).toMap();
    QCOMPARE(args.value(QStringLiteral("tutorial")).value<DrivingTutorial>(), signs);
}

// Destroys the provider while the server still holds back the reply. The fetch must then end
// quietly: the task completes, or the last wait would not return, and no line is printed.
void TutorialProviderTest::providerGoneWhileRequestRuns()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    ScriptedReply slow = ScriptedReply::json(200, "[" + kSigns + "]");
    slow.delayMs = 100;
    server.enqueue(slow);
    TestApp app(server.url(QStringLiteral("/api/")), QStringLiteral("tok-1"));
    auto provider = std::make_unique<TutorialProvider>(&app->api(), &app->localDatabase());
    QCoro::waitFor(provider->localDatabase()->whenOpened());
    LogCapture log;

    QCoro::Task<void> task = provider->fetchTutorials();
    // Without this wait the provider might be gone before the request has reached the server,
    // which would be another case.
    QVERIFY(server.waitForRequests(1));
    provider.reset();
    QCoro::waitFor(task);
    QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join('\n')));

}

QTEST_MAIN(TutorialProviderTest)
#include "test_tutorial_provider.moc"
