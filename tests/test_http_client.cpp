#include "services/http_client.h"
#include "support/fake_http_server.h"
#include "support/test_helpers.h"

#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

class HttpClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void smoke();
};

void HttpClientTest::smoke()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::json(200, R"({"a":1})"));
    HttpClient client(HttpOptions{server.url("/api/"), {}, {}, {}, {}, {}, 5});
    HttpResponse response = QCoro::waitFor(client.get("x/"));
    QCOMPARE(response.statusCode, 200);
    QCOMPARE(server.lastRequest().path, QStringLiteral("/api/x/"));
}

QTEST_GUILESS_MAIN(HttpClientTest)
#include "test_http_client.moc"
