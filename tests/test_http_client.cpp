/*
 * Runs HttpClient against local sockets and checks what comes back: decoded bodies, progress
 * reports, redirects and the kind of each failure. A typical test has a FakeHttpServer listen,
 * queues scripted replies in the order they will be asked for, builds a client from optionsFor and
 * runs the request to its end with QCoro::waitFor. Requests that should fail go through failureOf
 * and then expectFailure, which yields the RequestFailure to examine. The requests the server
 * recorded show what was really sent. Several timing tests set the limit under test well below the
 * others, so that the failure kind and the elapsed time tell which limit fired.
 */
#include "services/http_client.h"
#include "support/fake_http_server.h"
#include "support/test_helpers.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;
using namespace std::chrono_literals;

namespace {

// Callers have the server listening before they ask for its URL here. A relative request path is
// joined to the base, so "things/7/" arrives as "/api/things/7/". The three limits of two seconds
// keep a hung exchange from blocking the run; a test of one limit lowers just that one.
HttpOptions optionsFor(const FakeHttpServer &server)
{
    HttpOptions options;
    options.baseUrl = server.url(QStringLiteral("/api/"));
    options.headers = {{"Content-Type", "application/json"}};
    options.connectTimeout = 2000ms;
    options.sendTimeout = 2000ms;
    options.receiveTimeout = 2000ms;
    return options;
}

// Unwraps the exception that failureOf caught. A null pointer means that the request succeeded,
// which is as wrong here as a failure of another type. QVERIFY cannot be used, since it expands to
// a plain return and this function has a value to return, so a mismatch ends the whole test
// program through qFatal.
RequestFailure expectFailure(std::exception_ptr error)
{
    auto failure = failureAs<RequestFailure>(error);
    if (!failure)
        qFatal("expected a RequestFailure, got: %s", error ? qPrintable(errorText(error)) : "no failure");
    return *failure;
}

using Progress = QList<QPair<qint64, qint64>>;

// A raw-byte download of the server's document, its progress recorded while
// `owner` exists.
HttpRequest downloadWithProgress(const FakeHttpServer &server, QObject *owner, Progress *progress)
{
    // The path is a complete URL, so the request also works with a client that has no base URL.
    // The callback holds the bare progress pointer, so the list must outlive the exchange or at
    // least the owner.
    HttpRequest request;
    request.path = server.url(QStringLiteral("/media/a.pdf")).toString();
    request.responseType = ResponseType::Bytes;
    request.setReceiveProgress(owner, [progress](qint64 received, qint64 total) { progress->append({received, total}); });
    return request;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot it is named after, which then runs once per row. The class has no fields: servers,
// clients and sinks are locals, so no test depends on what an earlier one left behind.
class HttpClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sendsMethodPathQueryBodyAndHeaders();
    void decodesBodiesByDeclaredType_data();
    void decodesBodiesByDeclaredType();
    void rawBytesAndDownloadProgress();
    void progressWithoutAnnouncedLengthHasNoTotal();
    void statusOutsideAcceptanceIsBadResponse();
    void customStatusCheck();
    void refusedConnectionIsConnectionError();
    void unknownHostIsConnectionErrorWithoutNotFoundWording();
    void silentServerIsReceiveTimeout();
    void receiveTimeoutLimitsSilenceNotDownloadLength();
    void droppedConnectAttemptIsConnectionTimeout();
    void retryAfterConnectionTimeoutTimesOutAgain();
    void stalledUploadIsSendTimeout();
    void totalTimeoutBoundsTheWholeExchange();
    void totalTimeoutSpansEveryRedirect();
    void connectionClosedMidBodyIsConnectionError();
    void bodyBrokenAfterGoodStatusFails_data();
    void bodyBrokenAfterGoodStatusFails();
    void progressStopsWithItsOwnerWhileTheDownloadGoesOn();
    void untrustedCertificateIsBadCertificate();
    void sameOriginRedirectKeepsTokenCrossOriginDropsIt();
    void bodyIsNotResentToAnotherOrigin();
    void clientTotalTimeoutStopsADripThatNeverEnds();
    void bodyOfTheAwaitedStatusGoesToTheSink();
    void sinkThatRefusesWritesStopsTheExchange();
    void redirectLoopFails();
    void cancelAllFailsAsCancelled();
    void whetherAFailedPostCertainlyNeverReachedTheServer_data();
    void whetherAFailedPostCertainlyNeverReachedTheServer();
};

void HttpClientTest::sendsMethodPathQueryBodyAndHeaders()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    // Queued before the request is sent, because the server answers from this list. 201 rather
    // than 200 shows that the reply's own status is passed on.
    server.enqueue(ScriptedReply::json(201, R"({"ok":true})"));
    HttpClient client(optionsFor(server));

    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("things/7/");
    request.query.addQueryItem(QStringLiteral("page_size"), QStringLiteral("1000"));
    // One whole number and one fraction, so that both forms of JSON number make the trip.
    request.jsonBody = JsonObject{{"n", 8}, {"x", 80.5}};
    request.setHeader("X-Extra", "yes");
    const HttpResponse response = QCoro::waitFor(client.send(request));

    QCOMPARE(response.statusCode, 201);
    // Read only after the reply is in, when the server must have taken in the request.
    const RecordedRequest seen = server.lastRequest();
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.path, QStringLiteral("/api/things/7/"));
    QCOMPARE(seen.query.toString(), QStringLiteral("page_size=1000"));
    // Set by no line of this request: it comes from the client-wide headers in optionsFor, while
    // X-Extra below is the request's own. Both have to arrive.
    QCOMPARE(seen.header("content-type"), QByteArray("application/json"));
    QCOMPARE(seen.header("x-extra"), QByteArray("yes"));
    // Compared as parsed values, so spacing in the bytes sent does not matter.
    QCOMPARE(json::parse(seen.body), JsonValue(JsonObject{{"n", 8}, {"x", 80.5}}));
}

// The declared content type chooses the decoding, and the body can only weaken that choice. HTML
// declared as JSON falls back to text instead of failing, while "[1,2]" declared as plain text
// stays text although it would parse as JSON. An empty body holds no value at all, whatever its
// type says, and bodyText renders it as "null".
void HttpClientTest::decodesBodiesByDeclaredType_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expectedKind"); // json / text / none
    QTest::addColumn<QString>("expectedText");

    QTest::newRow("json object") << QByteArray("application/json") << QByteArray(R"({"a":[1,2.5]})") << "json" << R"({"a":[1,2.5]})";
    QTest::newRow("json with charset") << QByteArray("application/json; charset=utf-8") << QByteArray("[1]") << "json" << "[1]";
    QTest::newRow("declared json, not json") << QByteArray("application/json") << QByteArray("<html>oops</html>") << "text" << "<html>oops</html>";
    QTest::newRow("plain text") << QByteArray("text/plain") << QByteArray("[1,2]") << "text" << "[1,2]";
    QTest::newRow("empty body") << QByteArray("application/json") << QByteArray() << "none" << "null";
}

void HttpClientTest::decodesBodiesByDeclaredType()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, expectedKind);
    QFETCH(QString, expectedText);

    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::text(200, body, contentType));
    HttpClient client(optionsFor(server));
    const HttpResponse response = QCoro::waitFor(client.get(QStringLiteral("x/")));
    // Turns the variant's current alternative into the word used in the table. Raw bytes are what
    // remains after the other three, and no row expects them, since this request does not ask for
    // bytes.
    const QString kind = std::holds_alternative<JsonValue>(response.body) ? QStringLiteral("json")
                         : std::holds_alternative<QString>(response.body) ? QStringLiteral("text")
                         : std::holds_alternative<std::monostate>(response.body) ? QStringLiteral("none")
                                                                                 : QStringLiteral("bytes");
    QCOMPARE(kind, expectedKind);
    QCOMPARE(bodyText(response.body), expectedText);
}

void HttpClientTest::rawBytesAndDownloadProgress()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    // 9 bytes of header and 200000 of filling, 200009 in all: the number that the last progress
    // report must give both as received and as total.
    QByteArray pdf = "%PDF-1.4\n" + QByteArray(200000, 'x');
    server.enqueue(ScriptedReply::text(200, pdf, "application/pdf"));
    HttpClient client;
    Progress progress;
    // Declared after the list that the callback appends to, so it is destroyed first and no report
    // can reach a list that is gone.
    QObject owner;
    const HttpResponse response = QCoro::waitFor(client.send(downloadWithProgress(server, &owner, &progress)));
    // std::get throws if the body was decoded to anything but bytes, so this line also checks that
    // responseType overrides decoding by content type.
    QCOMPARE(std::get<QByteArray>(response.body), pdf);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().first, qint64(pdf.size()));
    QCOMPARE(progress.last().second, qint64(pdf.size()));
    QVERIFY(!server.lastRequest().hasHeader("authorization"));
}

void HttpClientTest::progressWithoutAnnouncedLengthHasNoTotal()
{
    // Qt itself reports the received count as the total once such a body has
    // ended; the client keeps to "announced, or -1".
    FakeHttpServer server;
    QVERIFY(server.listen());
    ScriptedReply reply = ScriptedReply::text(200, QByteArray(60000, 'x'), "application/pdf");
    // With no length announced, the client cannot know the total. 60000 bytes in pieces of 20000
    // make three pieces 20 ms apart, which gives progress a chance to be reported while the body
    // is still arriving.
    reply.announceLength = false;
    reply.dripBytes = 20000;
    reply.dripIntervalMs = 20;
    server.enqueue(reply);
    HttpClient client;
    Progress progress;
    QObject owner;
    const HttpResponse response = QCoro::waitFor(client.send(downloadWithProgress(server, &owner, &progress)));
    QCOMPARE(std::get<QByteArray>(response.body).size(), 60000);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().first, qint64(60000));
    // Every report is checked, the last one included, since that is where a total equal to the
    // received count would slip in.
    for (const auto &[received, total] : std::as_const(progress))
        QCOMPARE(total, qint64(-1));
}

// With no status check set, a 404 becomes a failure. The response still travels inside it, decoded
// as usual, so a caller can read the server's explanation from there.
void HttpClientTest::statusOutsideAcceptanceIsBadResponse()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::json(404, R"({"detail":"Not found."})"));
    HttpClient client(optionsFor(server));
    const RequestFailure failure = expectFailure(failureOf(client.get(QStringLiteral("x/"))));
    QCOMPARE(failure.kind(), FailureKind::BadResponse);
    QVERIFY(failure.response());
    QCOMPARE(failure.response()->statusCode, 404);
    QCOMPARE(bodyText(failure.response()->body), QStringLiteral(R"({"detail":"Not found."})"));
    QVERIFY(failure.text().contains(QLatin1String("404")));
    QVERIFY(!failure.text().contains(QLatin1String("Not found."))); // the body is never part of the text form
}

void HttpClientTest::customStatusCheck()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::text(404, "gone"));
    server.enqueue(ScriptedReply::text(503, "down"));
    HttpOptions options = optionsFor(server);
    // Replaces the default check: 404 is below 500 and comes back as an ordinary response, while
    // 503 is thrown as BadResponse. An exchange that has no status is refused, because an empty
    // optional makes the expression false.
    options.validateStatus = [](std::optional<int> status) { return status && *status < 500; };
    HttpClient client(options);
    QCOMPARE(QCoro::waitFor(client.get(QStringLiteral("a"))).statusCode, 404);
    QCOMPARE(expectFailure(failureOf(client.get(QStringLiteral("b")))).kind(), FailureKind::BadResponse);
}

void HttpClientTest::refusedConnectionIsConnectionError()
{
    // Listening on port 0 lets the system choose a free port. The probe closes at the end of the
    // inner block, so by the time the client connects nothing listens there and the system refuses
    // at once.
    quint16 closedPort;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    HttpClient client;
    const RequestFailure failure = expectFailure(failureOf(client.get(QStringLiteral("http://127.0.0.1:%1/api/").arg(closedPort))));
    QCOMPARE(failure.kind(), FailureKind::ConnectionError);
    QCOMPARE(failure.message().value(), QStringLiteral("The connection errored: Connection refused"));
    // No status line ever arrived, so the failure carries no response. That sets it apart from
    // BadResponse, which does.
    QVERIFY(!failure.response());
}

void HttpClientTest::unknownHostIsConnectionErrorWithoutNotFoundWording()
{
    HttpClient client;
    // The top-level name "invalid" is reserved and never resolves, so the lookup fails with or
    // without a network.
    const RequestFailure failure = expectFailure(failureOf(client.get(QStringLiteral("http://no-such-host.invalid/api/"))));
    QCOMPARE(failure.kind(), FailureKind::ConnectionError);
    // Lower-cased first, so the checks below hold however the message is capitalised. They pin its
    // wording: it must speak of the connection and the host lookup, and must not say "not found",
    // which would read like a 404.
    const QString text = failure.text().toLower();
    QVERIFY2(text.contains(QLatin1String("connection")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("not found")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("host lookup")), qPrintable(text));
}

void HttpClientTest::silentServerIsReceiveTimeout()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::silent());
    HttpOptions options = optionsFor(server);
    // Lowered from 2000 ms, so that this limit is the first that can end the exchange. The message
    // prints it as hours, minutes, seconds and microseconds: 300 ms gives 0:00:00.300000.
    options.receiveTimeout = 300ms;
    HttpClient client(options);
    QElapsedTimer clock;
    clock.start();
    const RequestFailure failure = expectFailure(failureOf(client.get(QStringLiteral("x/"))));
    QCOMPARE(failure.kind(), FailureKind::ReceiveTimeout);
    QVERIFY(failure.message()->contains(QLatin1String("0:00:00.300000")));
    // A lower bound shows that the client really waited instead of failing early. It lies 50 ms
    // under the limit to allow for a timer that fires a little soon.
    QVERIFY(clock.elapsed() >= 250);
}

void HttpClientTest::receiveTimeoutLimitsSilenceNotDownloadLength()
{
    // A reply that starts after 200 ms with a receive limit of 400 ms arrives;
    // one that starts after 700 ms does not.
    FakeHttpServer server;
    QVERIFY(server.listen());
    ScriptedReply slow = ScriptedReply::json(200, "[]");
    slow.delayMs = 200;
    server.enqueue(slow);
    ScriptedReply tooSlow = ScriptedReply::json(200, "[]");
    tooSlow.delayMs = 700;
    server.enqueue(tooSlow);
    HttpOptions options = optionsFor(server);
    options.receiveTimeout = 400ms;
    HttpClient client(options);
    // The replies are used up in the order they were queued, so "a" gets the 200 ms delay and "b"
    // the 700 ms one. The same client serves both, so the first wait must not count against the
    // second.
    QCOMPARE(QCoro::waitFor(client.get(QStringLiteral("a"))).statusCode, 200);
    QCOMPARE(expectFailure(failureOf(client.get(QStringLiteral("b")))).kind(), FailureKind::ReceiveTimeout);
}

void HttpClientTest::droppedConnectAttemptIsConnectionTimeout()
{
    // Connection attempts to this port get no answer, neither accepted nor refused, so only a time
    // limit of the client can end them.
    SilentHost host;
    QVERIFY(host.isReady());
    HttpOptions options;
    options.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(host.port()));
    options.connectTimeout = 400ms;
    // Far above the connect limit on purpose. Had the receive limit ended the attempt, at least
    // 5000 ms would have passed; the bound of 3000 ms below lies between the two and tells them
    // apart.
    options.receiveTimeout = 5000ms;
    HttpClient client(options);
    QElapsedTimer clock;
    clock.start();
    const RequestFailure failure = expectFailure(failureOf(client.get(QStringLiteral("x/"))));
    QCOMPARE(failure.kind(), FailureKind::ConnectionTimeout);
    QVERIFY2(clock.elapsed() < 3000, "the connect limit, not the receive limit, ended it");
    QVERIFY(failure.text().toLower().contains(QLatin1String("connection")));
}

void HttpClientTest::retryAfterConnectionTimeoutTimesOutAgain()
{
    // The second request may queue behind the connection attempt the first one
    // left going; it still ends at the connect limit, not the system's.
    SilentHost host;
    QVERIFY(host.isReady());
    HttpOptions options;
    options.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(host.port()));
    options.connectTimeout = 300ms;
    // One client for both attempts. A new client for each would have no earlier connection attempt
    // to queue behind, and the case would go untested.
    HttpClient client(options);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Restarted for each attempt, so the bound of 2000 ms applies to the second one alone and
        // not to the sum.
        QElapsedTimer clock;
        clock.start();
        const RequestFailure failure = expectFailure(failureOf(client.get(QStringLiteral("login/"))));
        QCOMPARE(failure.kind(), FailureKind::ConnectionTimeout);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }
}

void HttpClientTest::stalledUploadIsSendTimeout()
{
    FakeHttpServer server;
    // The server accepts the connection but does not read from it. Once the socket buffers at both
    // ends are full, the upload stops moving, and that standstill is what the send limit measures.
    server.setStallReading(true);
    QVERIFY(server.listen());
    HttpOptions options = optionsFor(server);
    // A quarter of the 2000 ms receive limit, so the send limit runs out first.
    options.sendTimeout = 500ms;
    HttpClient client(options);
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("upload/");
    request.rawBody = QByteArray(64 * 1024 * 1024, 'a'); // far more than the socket buffers hold
    const RequestFailure failure = expectFailure(failureOf(client.send(request)));
    QCOMPARE(failure.kind(), FailureKind::SendTimeout);
}

void HttpClientTest::totalTimeoutBoundsTheWholeExchange()
{
    SilentHost host;
    QVERIFY(host.isReady());
    HttpClient client; // no time-outs of its own
    HttpRequest request;
    request.path = QStringLiteral("http://127.0.0.1:%1/api/").arg(host.port());
    // The only limit in play, as the client has none. The failure is named after the phase that
    // the limit cut short: here the connection was never made, so it is ConnectionTimeout, while
    // totalTimeoutSpansEveryRedirect gets ReceiveTimeout from the same field.
    request.totalTimeout = 300ms;
    QElapsedTimer clock;
    clock.start();
    const RequestFailure failure = expectFailure(failureOf(client.send(request)));
    QCOMPARE(failure.kind(), FailureKind::ConnectionTimeout);
    QVERIFY(clock.elapsed() < 2000);
}

void HttpClientTest::totalTimeoutSpansEveryRedirect()
{
    // Each hop answers within the limit; the chain as a whole does not.
    FakeHttpServer server;
    QVERIFY(server.listen());
    // Four hops of 150 ms add up to 600 ms against a limit of 400 ms. Answers fall due at about
    // 150, 300 and 450 ms, so the limit strikes while the third is awaited. If the clock started
    // again at each hop, the chain would reach the final 200.
    for (int i = 0; i < 4; ++i) {
        ScriptedReply hop = ScriptedReply::redirect(302, "/api/next/");
        hop.delayMs = 150;
        server.enqueue(hop);
    }
    server.enqueue(ScriptedReply::json(200, "{}"));
    HttpClient client(optionsFor(server));
    HttpRequest request;
    request.path = QStringLiteral("start/");
    request.totalTimeout = 400ms;
    QElapsedTimer clock;
    clock.start();
    const RequestFailure failure = expectFailure(failureOf(client.send(request)));
    QCOMPARE(failure.kind(), FailureKind::ReceiveTimeout);
    QVERIFY2(failure.text().contains(durationText(400ms)), qPrintable(failure.text())); // names the whole limit
    QVERIFY(clock.elapsed() < 1500);
    // The full chain is five requests, four redirects and the final reply. Fewer shows that it was
    // cut off and did not merely end late.
    QVERIFY(server.requests().size() < 5);
}

void HttpClientTest::connectionClosedMidBodyIsConnectionError()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    // The padding is white space inside an otherwise valid document, so only the early close can
    // make this exchange fail. The 200 has already arrived by then, and the result must still be a
    // ConnectionError and not a response with half a body.
    ScriptedReply reply = ScriptedReply::json(200, QByteArray(R"({"results":[)") + QByteArray(100000, ' ') + "]}");
    reply.behaviour = ScriptedReply::Behaviour::CloseMidBody;
    server.enqueue(reply);
    HttpClient client(optionsFor(server));
    const RequestFailure failure = expectFailure(failureOf(client.get(QStringLiteral("x/"))));
    QCOMPARE(failure.kind(), FailureKind::ConnectionError);
    QVERIFY(failure.text().toLower().contains(QLatin1String("connection")));
}

void HttpClientTest::bodyBrokenAfterGoodStatusFails_data()
{
    QTest::addColumn<QByteArray>("response");
    // Both rows begin with a good status and differ only in how the body goes wrong, so a client
    // that looked at the status alone would report success.
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n";
    // (A chunked body cut by the server's close is not here: Qt 6.4 itself
    // now and then reports it as complete, with no error to go by.)
    QTest::newRow("body shorter than its length, connection closed")
        << ok + "Content-Length: 4000\r\n\r\n%PDF-1.4 only the start";
    // The announced length of 24 is exactly that of the text, so the transfer itself is complete.
    // The failure can come only from unpacking it.
    QTest::newRow("gzip body that does not inflate")
        << ok + "Content-Encoding: gzip\r\nContent-Length: 24\r\n\r\nthis is not gzip at all!";
}

void HttpClientTest::bodyBrokenAfterGoodStatusFails()
{
    QFETCH(QByteArray, response);
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::raw(response));
    HttpClient client(optionsFor(server));
    HttpRequest request;
    request.path = QStringLiteral("doc.pdf");
    request.responseType = ResponseType::Bytes;
    const RequestFailure failure = expectFailure(failureOf(client.send(request)));
    // Either kind will do, since a cut transfer and a body that does not unpack are different
    // errors underneath. What matters is that the request fails and carries no response.
    QVERIFY2(failure.kind() == FailureKind::ConnectionError || failure.kind() == FailureKind::Unknown, qPrintable(failure.text()));
    QVERIFY(!failure.response()); // never a short success
}

void HttpClientTest::progressStopsWithItsOwnerWhileTheDownloadGoesOn()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    const QByteArray body = "%PDF-1.4\n" + QByteArray(120000, 'p');
    ScriptedReply reply = ScriptedReply::text(200, body, "application/pdf");
    // 120009 bytes in pieces of 10000 make 13 pieces, 20 ms apart. Most of the body is thus still
    // to come when the first report deletes the owner, and reports that went on would raise the
    // count above 1.
    reply.dripBytes = 10000;
    reply.dripIntervalMs = 20;
    server.enqueue(reply);

    HttpClient client(optionsFor(server));
    HttpRequest request;
    request.path = QStringLiteral("doc.pdf");
    request.responseType = ResponseType::Bytes;
    int calls = 0;
    // On the heap, because the callback deletes it in the middle of the exchange.
    auto *owner = new QObject;
    // The owner (a page, say) goes away at its first progress event.
    request.setReceiveProgress(owner, [&calls, &owner](qint64, qint64) {
        ++calls;
        // std::exchange clears the variable before the object is deleted, so it never points to a
        // dead object, and a second call would delete null, which does nothing. That call would
        // still show up in the count.
        delete std::exchange(owner, nullptr);
    });
    const HttpResponse response = QCoro::waitFor(client.send(request));
    QCOMPARE(std::get<QByteArray>(response.body), body);
    QCOMPARE(calls, 1);
    QVERIFY(!owner);
}

void HttpClientTest::untrustedCertificateIsBadCertificate()
{
    QByteArray cert, key;
    QVERIFY(makeSelfSignedCertificate(&cert, &key));
    FakeHttpServer server;
    // Set up before listen() and before optionsFor, which takes the base URL from the server.
    server.useTls(cert, key);
    QVERIFY(server.listen());
    // A good reply stands ready, so a client that accepted the certificate would succeed and the
    // test would notice.
    server.enqueue(ScriptedReply::json(200, "{}"));
    HttpClient client(optionsFor(server));
    const RequestFailure failure = expectFailure(failureOf(client.get(QStringLiteral("x/"))));
    QCOMPARE(failure.kind(), FailureKind::BadCertificate);
    QCOMPARE(failure.message().value(), QStringLiteral("The certificate of the response is not approved."));
    QVERIFY(server.requests().isEmpty()); // nothing was sent over the untrusted channel
}

void HttpClientTest::sameOriginRedirectKeepsTokenCrossOriginDropsIt()
{
    FakeHttpServer origin, other;
    QVERIFY(origin.listen());
    QVERIFY(other.listen());
    // The path is start/ on the first server, then /api/moved/ on the same one, then the second
    // server. The first redirect gives only a path and stays within the origin; the second gives a
    // complete URL and leaves it.
    origin.enqueue(ScriptedReply::redirect(302, "/api/moved/"));
    origin.enqueue(ScriptedReply::redirect(307, other.url(QStringLiteral("/elsewhere/")).toEncoded()));
    other.enqueue(ScriptedReply::json(200, R"({"arrived":true})"));

    HttpClient client(optionsFor(origin));
    HttpRequest request;
    request.path = QStringLiteral("start/");
    request.setHeader("Authorization", "Token secret-session");
    const HttpResponse response = QCoro::waitFor(client.send(request));

    QCOMPARE(response.statusCode, 200);
    QCOMPARE(origin.requests().size(), 2);
    QCOMPARE(origin.requests().at(1).path, QStringLiteral("/api/moved/"));
    // The header must survive the first hop. Without this check, a client that dropped it at every
    // redirect would pass as well.
    QCOMPARE(origin.requests().at(1).header("authorization"), QByteArray("Token secret-session"));
    QCOMPARE(other.requests().size(), 1);
    QVERIFY(!other.lastRequest().hasHeader("authorization"));
}

void HttpClientTest::bodyIsNotResentToAnotherOrigin()
{
    // A 307 or 308 keeps method and body: within the origin the request goes on
    // whole, to another origin it stops before anything is sent there.
    FakeHttpServer origin, other;
    QVERIFY(origin.listen());
    QVERIFY(other.listen());
    origin.enqueue(ScriptedReply::redirect(308, "/api/login-moved/"));
    origin.enqueue(ScriptedReply::redirect(307, other.url(QStringLiteral("/collect/")).toEncoded()));
    HttpClient client(optionsFor(origin));
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("login/");
    JsonObject credentials;
    credentials["phone_number"] = "0771234567";
    credentials["token"] = "654321";
    request.jsonBody = std::move(credentials);
    const RequestFailure failure = expectFailure(failureOf(client.send(request)));
    QCOMPARE(failure.kind(), FailureKind::Unknown);
    // The refusal comes from the client and not from a server's status, so it is of kind Unknown
    // and can be told by its text.
    QVERIFY2(failure.text().contains(QStringLiteral("RedirectException")), qPrintable(failure.text()));
    QCOMPARE(origin.requests().size(), 2);
    // The 308 within the origin was followed with method and body intact, so the stop at the
    // second redirect is due to the change of origin and not to redirects of a POST in general.
    QCOMPARE(origin.requests().at(1).method, QByteArray("POST"));
    QVERIFY(origin.requests().at(1).body.contains("654321"));
    QCOMPARE(other.requests().size(), 0);

    // A 303 turns it into a GET without the body, which may go anywhere.
    origin.enqueue(ScriptedReply::redirect(303, other.url(QStringLiteral("/result/")).toEncoded()));
    // The same request is sent again, body included. The first server receives that body as before
    // and answers 303; only the bare GET that follows goes to the second server, which makes it
    // the first request seen there.
    other.enqueue(ScriptedReply::json(200, "{}"));
    QCOMPARE(QCoro::waitFor(client.send(request)).statusCode, 200);
    QCOMPARE(other.requests().size(), 1);
    QCOMPARE(other.lastRequest().method, QByteArray("GET"));
    QVERIFY(other.lastRequest().body.isEmpty());
}

void HttpClientTest::clientTotalTimeoutStopsADripThatNeverEnds()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    // 1048576 bytes in pieces of 4 make 262144 pieces. At 10 ms each they would take over 40
    // minutes, so the body cannot finish before the limit does.
    ScriptedReply reply = ScriptedReply::json(200, QByteArray(1 << 20, ' '));
    reply.dripBytes = 4;
    reply.dripIntervalMs = 10;
    server.enqueue(reply);
    HttpOptions options = optionsFor(server);
    options.receiveTimeout = 300ms; // never reached: a piece comes every 10 ms
    options.totalTimeout = 600ms;
    HttpClient client(options);
    QElapsedTimer clock;
    clock.start();
    const RequestFailure failure = expectFailure(failureOf(client.get(QStringLiteral("exams/"))));
    QCOMPARE(failure.kind(), FailureKind::ReceiveTimeout);
    // The kind is the same as for a receive limit, so the duration in the text is what tells them
    // apart: it must name the 600 ms total and not the 300 ms of silence.
    QVERIFY2(failure.text().contains(durationText(600ms)), qPrintable(failure.text()));
    QVERIFY(clock.elapsed() < 5000);
}

void HttpClientTest::bodyOfTheAwaitedStatusGoesToTheSink()
{
    // A redirect's body and an error's body are held as usual; only the
    // body of the awaited status is written to the sink, whole.
    QByteArray document(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, a prime that divides no power of two. Blocks of such a
    // size that were lost, doubled or swapped on the way to the sink would therefore break the
    // comparison, which they would not do in a body of equal bytes.
    for (qsizetype i = 0; i < document.size(); ++i)
        document[i] = char(i * 7 % 251);
    FakeHttpServer server;
    QVERIFY(server.listen());
    ScriptedReply moved = ScriptedReply::redirect(302, "/media/a.pdf");
    moved.body = "<p>moved</p>";
    server.enqueue(moved);
    server.enqueue(ScriptedReply::text(200, document, "application/pdf"));
    server.enqueue(ScriptedReply::text(404, "no such document", "text/plain"));

    HttpOptions options = optionsFor(server);
    // Accepts the 404 as well, so it comes back as a response and not a failure. Being accepted is
    // thus not enough for a body to go to the sink.
    options.validateStatus = [](std::optional<int> status) { return status && *status < 500; };
    HttpClient client(options);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    HttpRequest request;
    request.path = QStringLiteral("old/a.pdf");
    request.responseType = ResponseType::Bytes;
    request.bodySink = &sink;
    const HttpResponse done = QCoro::waitFor(client.send(request));
    QCOMPARE(done.statusCode, 200);
    QCOMPARE(done.sunkBytes, document.size());
    // The body still has the bytes type but is empty, since the data went to the sink and is not
    // held a second time. The count in sunkBytes stands in for its size.
    QCOMPARE(std::get<QByteArray>(done.body), QByteArray());
    QVERIFY(sink.data() == document);

    // Same request and same sink, answered by the third reply in the queue. The 404's text must be
    // in the response, and the sink must keep the size the first download gave it.
    const HttpResponse missing = QCoro::waitFor(client.send(request));
    QCOMPARE(missing.statusCode, 404);
    QCOMPARE(missing.sunkBytes, 0);
    QCOMPARE(std::get<QByteArray>(missing.body), QByteArray("no such document"));
    QCOMPARE(sink.data().size(), document.size());
}

void HttpClientTest::sinkThatRefusesWritesStopsTheExchange()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::text(200, QByteArray(1024 * 1024, 'x'), "application/pdf"));
    HttpClient client(optionsFor(server));
    QBuffer sink; // never opened: every write fails
    HttpRequest request;
    request.path = QStringLiteral("a.pdf");
    request.responseType = ResponseType::Bytes;
    request.bodySink = &sink;
    const std::exception_ptr error = failureOf(client.send(request));
    // Not a RequestFailure, because the fault lies with the local device and not with the
    // exchange. expectFailure would end the program here, so the exception is examined directly.
    QVERIFY(failureAs<SinkWriteError>(error));
    QVERIFY2(errorText(error).startsWith(QStringLiteral("FileSystemException: ")), qPrintable(errorText(error)));
}

void HttpClientTest::redirectLoopFails()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    // A handler answers every request the same way, however many come. A queue of replies would
    // run out and end the loop by itself.
    server.setHandler([](const RecordedRequest &) { return ScriptedReply::redirect(302, "/api/again/"); });
    HttpClient client(optionsFor(server));
    const RequestFailure failure = expectFailure(failureOf(client.get(QStringLiteral("x/"))));
    QCOMPARE(failure.kind(), FailureKind::Unknown);
    QCOMPARE(server.requests().size(), 6); // the first request and five redirects
}

void HttpClientTest::cancelAllFailsAsCancelled()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedReply::silent());
    HttpClient client(optionsFor(server));
    // Armed before the request starts; it fires from the event loop that waiting for the reply
    // keeps running. 100 ms is well under the 2000 ms receive limit, so cancelling gets there
    // before any time-out.
    QTimer::singleShot(100, &client, &HttpClient::cancelAll);
    const RequestFailure failure = expectFailure(failureOf(client.get(QStringLiteral("x/"))));
    QCOMPARE(failure.kind(), FailureKind::Cancelled);
}

void HttpClientTest::whetherAFailedPostCertainlyNeverReachedTheServer_data()
{
    // How the server lets the request down; the request counts it has seen.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("sendOnce");
    // True only where the failure came before any request could leave: connection refused, name
    // not resolved, connecting timed out. Once a server has received the POST it may have acted on
    // it, so the flag must be false even if no answer came. In the redirect row the last
    // connection was refused, yet the first server had the request, so it is false there too.
    QTest::addColumn<bool>("neverSent");
    QTest::addColumn<int>("seen");
    QTest::newRow("connection refused") << "refused" << true << true << 0;
    QTest::newRow("host name does not resolve") << "lookup" << true << true << 0;
    QTest::newRow("connecting times out") << "no SYN answer" << true << true << 0;
    QTest::newRow("receive time-out after sending") << "silent" << true << false << 1;
    QTest::newRow("500") << "500" << true << false << 1;
    QTest::newRow("redirected, then refused") << "redirect to refused" << true << false << 1;
    // Qt sends a body again by itself when the connection closes before the
    // answer; a send-once body goes once and fails.
    QTest::newRow("closed before answering, send once") << "close" << true << false << 1;
    QTest::newRow("closed before answering, resent by Qt") << "close" << false << false << 2;
}

void HttpClientTest::whetherAFailedPostCertainlyNeverReachedTheServer()
{
    QFETCH(QString, fault);
    QFETCH(bool, sendOnce);
    QFETCH(bool, neverSent);
    QFETCH(int, seen);
    FakeHttpServer server;
    QVERIFY(server.listen());
    quint16 refusedPort = 0; // a free port that nothing listens on
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        refusedPort = probe.serverPort();
    }
    SilentHost host;
    QVERIFY(host.isReady());

    HttpOptions options = optionsFor(server);
    options.connectTimeout = 400ms;
    options.receiveTimeout = 400ms;
    // These three faults strike before a connection exists, so they only point the client
    // elsewhere, and the fake server must count no requests. The other rows keep its address and
    // are played out by the handler below.
    if (fault == QLatin1String("refused"))
        options.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(refusedPort));
    else if (fault == QLatin1String("lookup"))
        options.baseUrl = QUrl(QStringLiteral("http://qorvan-backend.invalid/api/"));
    else if (fault == QLatin1String("no SYN answer"))
        options.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(host.port()));
    // Takes the locals by reference. They live until the test function returns, which is after
    // qWait, the last place where events are handled.
    server.setHandler([&](const RecordedRequest &) {
        if (fault == QLatin1String("silent"))
            return ScriptedReply::silent();
        if (fault == QLatin1String("500"))
            return ScriptedReply::json(500, R"({"detail":"oops"})");
        if (fault == QLatin1String("redirect to refused"))
            return ScriptedReply::redirect(307, QStringLiteral("http://127.0.0.1:%1/api/x/").arg(refusedPort).toUtf8());
        // What is left is the "close" fault: the connection ends without an answer, for the first
        // request and for a resend alike.
        ScriptedReply closing;
        closing.behaviour = ScriptedReply::Behaviour::CloseAtOnce;
        return closing;
    });
    HttpClient client(options);
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("my-exam-attempts/");
    request.jsonBody = JsonObject{{"exam", 6}};
    request.sendOnce = sendOnce;
    const RequestFailure failure = expectFailure(failureOf(client.send(std::move(request))));
    QCOMPARE(failure.neverSent(), neverSent);
    // Gives a resent request time to arrive before the count. Without the pause, an unwanted
    // second POST could come too late to be seen and the send-once row would pass wrongly.
    QTest::qWait(50);
    QCOMPARE(int(server.requests().size()), seen);
}

// Sets up a QCoreApplication, which provides the event loop that sockets and timers need, without
// a display. The include below brings in the meta-object code, needed here because the Q_OBJECT
// class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(HttpClientTest)
#include "test_http_client.moc"
