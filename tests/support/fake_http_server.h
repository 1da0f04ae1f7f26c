#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QTcpSocket;

namespace qorvan::test {

// One request as the fake server received it.
struct RecordedRequest
{
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// What the fake server does with one request.
struct ScriptedReply
{
    enum class Behaviour {
        Respond, // status, headers, body (after delayMs)
        Silent, // read the request, never answer
        CloseMidBody, // announce the whole body, send half of it, close
        CloseAtOnce, // close the connection without answering
        Raw, // write `body` as the whole response, head included, then close
    };

    Behaviour behaviour = Behaviour::Respond;
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    bool announceLength = true;
    // With dripBytes > 0 the body goes out in pieces of that size, one every
    // dripIntervalMs; with dripStopsAfter >= 0 it stops after that many bytes
    // and the connection stays open (a drip that never finishes).
    int dripBytes = 0;
    int dripIntervalMs = 0;
    qint64 dripStopsAfter = -1;
    // When set, a piece goes out only on a tick where it returns true, given
    // the pieces sent so far: a test can wait for the client to have seen
    // each piece, however busy the machine.
    std::function<bool(int piecesSent)> dripGate;
    // With generatedBytes >= 0 the body is that many bytes made while the
    // socket drains ("%PDF-1.4" and then filler), so that a huge download
    // costs the server no memory of its size; `body` is not used.
    qint64 generatedBytes = -1;

    static ScriptedReply json(int status, const QByteArray &body);
    static ScriptedReply text(int status, const QByteArray &body, const QByteArray &contentType = "text/plain");
    static ScriptedReply redirect(int status, const QByteArray &location);
    static ScriptedReply silent();
    // A response written byte for byte as given (broken encodings and the like).
    static ScriptedReply raw(const QByteArray &wholeResponse);
};

// A scriptable HTTP/1.1 server on loopback for tests: answers from a queue of
// scripted replies (or a handler), records every request, and can stall its
// reading to make uploads hang. With a certificate it speaks TLS.
class FakeHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // TLS with the given PEM certificate and key (before listen()).
    void useTls(const QByteArray &certificatePem, const QByteArray &keyPem);
    // On a free port, or on a given one (a backend that comes back where it was).
    bool listen(quint16 port = 0);
    quint16 port() const;
    QUrl url(const QString &path = QStringLiteral("/")) const;

    void enqueue(ScriptedReply reply);
    // Answers every request for which the queue is empty.
    void setHandler(std::function<ScriptedReply(const RecordedRequest &)> handler) { m_handler = std::move(handler); }
    // Answers every `method` request of `path` with `reply`, ahead of the
    // queue (a request the app makes by itself, as the history load after
    // a submission, takes no scripted reply meant for another).
    void answerAlways(const QByteArray &method, const QString &path, ScriptedReply reply) { m_standing.insert({method, path}, reply); }
    // While set, accepted connections are never read from: uploads stall.
    void setStallReading(bool stall) { m_stallReading = stall; }

    const QList<RecordedRequest> &requests() const { return m_requests; }
    RecordedRequest lastRequest() const { return m_requests.isEmpty() ? RecordedRequest{} : m_requests.last(); }
    void clearRequests() { m_requests.clear(); }
    // Waits (spinning the event loop) until `count` requests have arrived.
    bool waitForRequests(int count, int timeoutMs = 5000);
    // Answers, after all, every request that was given a silent reply and
    // whose connection is still open; how many it answered.
    int answerSilenced(const ScriptedReply &reply);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const RecordedRequest &request);
    void send(QTcpSocket *socket, const ScriptedReply &reply);

    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<ScriptedReply> m_queue;
    QHash<QPair<QByteArray, QString>, ScriptedReply> m_standing;
    std::function<ScriptedReply(const RecordedRequest &)> m_handler;
    QList<RecordedRequest> m_requests;
    QList<QPointer<QTcpSocket>> m_held;
    QList<QPointer<QTcpSocket>> m_silenced; // given a silent reply, not answered yet
    bool m_stallReading = false;
};

// A loopback port whose accept queue is full, so that the kernel drops further
// connection attempts silently: a host that never answers a SYN.
class SilentHost
{
public:
    SilentHost();
    ~SilentHost();
    bool isReady() const { return m_ready; }
    quint16 port() const { return m_port; }

private:
    int m_listenFd = -1;
    QList<int> m_fillers;
    quint16 m_port = 0;
    bool m_ready = false;
};

// Makes a self-signed certificate for 127.0.0.1 / localhost with openssl.
bool makeSelfSignedCertificate(QByteArray *certificatePem, QByteArray *keyPem);

} // namespace qorvan::test
