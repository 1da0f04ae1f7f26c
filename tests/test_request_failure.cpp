/*
 * Checks the text that a RequestFailure gives for its different causes, because code elsewhere
 * picks its wording by searching that text for keywords. Some failures are built directly, others
 * come from an HttpClient answered by a loopback server with a scripted status. The texts are
 * lowered before the search, so the words searched for must be written in lower case. Both
 * directions count: an expected word must be present, and a word belonging to another cause must
 * be absent.
 */
#include "services/http_client.h"
#include "support/fake_http_server.h"
#include "support/test_helpers.h"

#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;
using namespace std::chrono_literals;

// The text forms of real failures, checked for the words that the screens'
// keyword tables look for.
class RequestFailureTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textForm();
    void badResponseWording_data();
    void badResponseWording();
    void onlyTimeoutsSayTimeoutOnlyConnectionFailuresSayConnection();
};

void RequestFailureTest::textForm()
{
    // With no message the text prints "null" in its place, and the error follows on a line of its
    // own.
    const RequestFailure withError(FailureKind::Unknown, std::nullopt, QStringLiteral("Boom"));
    QCOMPARE(withError.text(), QStringLiteral("RequestFailure [unknown]: null\nError: Boom"));
    const RequestFailure plain = RequestFailure::cancelled();
    QCOMPARE(plain.text(), QStringLiteral("RequestFailure [request cancelled]: The request was cancelled."));
    QCOMPARE(QString::fromUtf8(plain.what()), plain.text());
    // Hours are not padded, minutes and seconds take two digits, and the fraction takes six.
    // 3723500 ms is 3600000 + 120000 + 3500, so 1 hour, 2 minutes and 3.5 seconds:
    // "1:02:03.500000".
    QCOMPARE(durationText(40000ms), QStringLiteral("0:00:40.000000"));
    QCOMPARE(durationText(3723500ms), QStringLiteral("1:02:03.500000"));
}

void RequestFailureTest::badResponseWording_data()
{
    QTest::addColumn<int>("status");
    for (int status : {400, 401, 403, 404, 409, 422, 500, 502, 503})
        QTest::addRow("%d", status) << status;
}

void RequestFailureTest::badResponseWording()
{
    QFETCH(int, status);
    FakeHttpServer server;
    QVERIFY(server.listen());
    // A body full of keywords: it must never reach the text form.
    server.enqueue(ScriptedReply::json(status, R"({"detail":"Invalid token: not found, expired, inactive, duplicate password"})"));
    HttpOptions options;
    options.baseUrl = server.url(QStringLiteral("/api/"));
    HttpClient client(options);
    const auto failure = failureAs<RequestFailure>(failureOf(client.get(QStringLiteral("login/"))));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::BadResponse);

    const QString text = failure->text().toLower();
    // The status has to stay in the text, since it is the only part of the answer that tells one
    // refusal from another.
    QVERIFY(text.contains(QString::number(status)));
    QVERIFY(text.contains(QLatin1String("server")));
    const QStringList forbidden{"connection", "timeout", "network", "invalid", "expired", "not found", "inactive", "not active",
                                "already exists", "duplicate", "phone number", "password"};
    for (const QString &word : forbidden)
        QVERIFY2(!text.contains(word), qPrintable(QStringLiteral("\"%1\" in: %2").arg(word, text)));
    // No other status code slips in ("404" would read as an unknown account).
    for (const char *other : {"404", "500"}) {
        // A status may name itself: the 404 row skips "404" but is still searched for "500".
        if (QString::number(status) != QLatin1String(other))
            QVERIFY2(!text.contains(QLatin1String(other)), qPrintable(text));
    }
}

void RequestFailureTest::onlyTimeoutsSayTimeoutOnlyConnectionFailuresSayConnection()
{
    // The flags say whether the lowered text must contain the word; false means that it must not.
    struct Case
    {
        RequestFailure failure;
        bool connection;
        bool timeout;
    };
    // Only the connection time-out carries both words. A refused connection has "connection"
    // without "timeout", and the send and receive time-outs the reverse.
    const QList<Case> cases{
        {RequestFailure::connectionTimeout(40000ms), true, true},
        {RequestFailure::sendTimeout(40000ms), false, true},
        {RequestFailure::receiveTimeout(40000ms), false, true},
        {RequestFailure::badCertificate(QStringLiteral("The certificate is self-signed, and untrusted")), false, false},
        {RequestFailure::cancelled(), false, false},
        {RequestFailure::connectionError(QStringLiteral("Connection refused"), QStringLiteral("SocketException: Connection refused")), true, false},
    };
    for (const Case &c : cases) {
        const QString text = c.failure.text().toLower();
        // Comparing with the flag fails on a missing word as well as on an unwanted one.
        QVERIFY2(text.contains(QLatin1String("connection")) == c.connection, qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("timeout")) == c.timeout, qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("network")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("not found")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("invalid")), qPrintable(text));
    }
    // The receive time-out's text names the server's response time, after "timeout".
    const QString receive = RequestFailure::receiveTimeout(40000ms).text().toLower();
    QVERIFY(receive.indexOf(QLatin1String("timeout")) >= 0);
}

QTEST_GUILESS_MAIN(RequestFailureTest)
#include "test_request_failure.moc"
