/*
 * Runs a loopback HTTP/1.1 server inside the test's own event loop, plus a port that swallows
 * connection attempts and a helper that makes a certificate for TLS. Bytes from each accepted
 * socket collect in a buffer of their own until a whole request is there; it is then recorded,
 * matched with a scripted reply and handed to the sender, which plays that reply out at once or by
 * timers. Nothing moves unless the event loop runs, so a test must spin it, as waitForRequests()
 * does. TLS has to be chosen before listening.
 */
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace qorvan::test {

// The reason phrase follows from the status alone: 201 goes out as "201 OK", 404 as "404 Error".
ScriptedReply ScriptedReply::json(int status, const QByteArray &body)
{
    ScriptedReply r;
    r.status = status;
    r.reason = status < 300 ? "OK" : "Error";
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body;
    return r;
}

ScriptedReply ScriptedReply::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    ScriptedReply r;
    r.status = status;
    r.reason = status < 300 ? "OK" : "Error";
    r.headers = {{"Content-Type", contentType}};
    r.body = body;
    return r;
}

ScriptedReply ScriptedReply::redirect(int status, const QByteArray &location)
{
    ScriptedReply r;
    r.status = status;
    r.reason = "Redirect";
    r.headers = {{"Location", location}};
    return r;
}

ScriptedReply ScriptedReply::silent()
{
    ScriptedReply r;
    r.behaviour = Behaviour::Silent;
    return r;
}

ScriptedReply ScriptedReply::raw(const QByteArray &wholeResponse)
{
    ScriptedReply r;
    r.behaviour = Behaviour::Raw;
    r.body = wholeResponse;
    return r;
}

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this)) {}

// Held pointers turn null once a closed socket has been deleted, hence the check. The rest,
// stalled and silenced connections among them, are cut without waiting for unsent data.
FakeHttpServer::~FakeHttpServer()
{
    for (const auto &socket : std::as_const(m_held)) {
        if (socket)
            socket->abort();
    }
}

// Swaps the plain server for a TLS one. listen() connects its signal to whichever server is
// current, so a swap after it would delete the listening server and leave the new one unconnected.
// The key must be RSA in PEM form, and clients are not asked for a certificate.
void FakeHttpServer::useTls(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    auto *server = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(certificatePem, QSsl::Pem));
    config.setPrivateKey(QSslKey(keyPem, QSsl::Rsa, QSsl::Pem));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    delete m_server;
    m_server = server;
}

bool FakeHttpServer::listen(quint16 port)
{
    // This signal comes once a connection is in the pending queue, which for a TLS server means
    // after the handshake, so the socket taken from the queue is ready for use.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &FakeHttpServer::onNewConnection);
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 FakeHttpServer::port() const { return m_server->serverPort(); }

// The scheme follows the kind of server in place. The port is known only after a successful
// listen(), so a URL built earlier would carry port 0.
QUrl FakeHttpServer::url(const QString &path) const
{
    const bool tls = qobject_cast<QSslServer *>(m_server) != nullptr;
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port()).arg(path));
}

void FakeHttpServer::enqueue(ScriptedReply reply) { m_queue.append(std::move(reply)); }

// Counts all requests recorded since the last clearRequests(), not just new ones, so it returns
// true at once if enough are already there.
bool FakeHttpServer::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_requests.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return m_requests.size() >= count;
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_held.append(socket);
        // The flag is looked at only when a connection is accepted; changing it later leaves
        // connections already open as they were.
        if (m_stallReading) {
            // Never read: the client's upload stalls once the buffers are full
            // (a Qt socket would otherwise keep draining the kernel's buffer
            // into memory of its own).
            socket->setReadBufferSize(1);
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Data that came in before readyRead was connected raises no new signal, so it is picked
        // up here.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

// Called for each chunk that arrives. A request may be spread over several calls, and one call may
// complete more than one, so the loop goes on until what is left is incomplete and stays buffered.
void FakeHttpServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        request.path = target.path();
        request.query = QUrlQuery(target.query());
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing or unreadable length counts as 0. With the blank line found at offset 50 and a
        // length of 20, the request is complete at 50 + 4 + 20 = 74 bytes.
        const int length = request.headers.value("content-length", "0").toInt();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        // Recorded before it is answered, so a handler already finds it in requests().
        m_requests.append(request);
        answer(socket, request);
    }
}

namespace {

// Writes `total` bytes, a piece at a time whenever the socket has written
// most of what it holds, then closes; stops when the client goes.
void sendGenerated(QTcpSocket *socket, qint64 total)
{
    static constexpr qint64 kPiece = 1 << 20;
    static const QByteArray filler(kPiece, '\n');
    // The closure is copied into the signal connection, and both copies must advance the same
    // count.
    auto sent = std::make_shared<qint64>(0);
    auto pump = [socket, sent, total] {
        if (socket->state() != QAbstractSocket::ConnectedState || *sent >= total)
            return;
        // Refills only while less than 4 MiB waits in the socket, so the backlog stays under 5 MiB
        // whatever the total.
        while (*sent < total && socket->bytesToWrite() < 4 * kPiece) {
            QByteArray piece = filler.left(std::min(kPiece, total - *sent));
            // The first piece starts with the 9-byte PDF marker, cut to fit when the total is
            // shorter: 4 bytes give "%PDF".
            if (*sent == 0)
                piece.replace(0, std::min<qsizetype>(piece.size(), 9), QByteArray("%PDF-1.4\n").left(piece.size()));
            socket->write(piece);
            *sent += piece.size();
        }
        if (*sent >= total)
            socket->disconnectFromHost();
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

} // namespace

// Order of choice: standing reply, queue, handler, then a 404. The standing match needs the exact
// method and path and ignores the query; it leaves the queue untouched.
void FakeHttpServer::answer(QTcpSocket *socket, const RecordedRequest &request)
{
    ScriptedReply reply;
    if (const auto standing = m_standing.constFind({request.method, request.path}); standing != m_standing.cend())
        reply = *standing;
    else if (!m_queue.isEmpty())
        reply = m_queue.takeFirst();
    else if (m_handler)
        reply = m_handler(request);
    else
        reply = ScriptedReply::json(404, R"({"detail":"No scripted reply."})");
    send(socket, reply);
}

int FakeHttpServer::answerSilenced(const ScriptedReply &reply)
{
    int answered = 0;
    // The list is emptied before the loop, so a reply that is itself silent puts its socket into
    // the new list and not into the one being walked.
    for (const QPointer<QTcpSocket> &socket : std::exchange(m_silenced, {})) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            send(socket, reply);
            ++answered;
        }
    }
    return answered;
}

void FakeHttpServer::send(QTcpSocket *socket, const ScriptedReply &reply)
{
    switch (reply.behaviour) {
    case ScriptedReply::Behaviour::Silent:
        m_silenced.append(socket);
        return;
    case ScriptedReply::Behaviour::CloseAtOnce:
        socket->abort();
        return;
    case ScriptedReply::Behaviour::Raw: {
        socket->write(reply.body);
        socket->flush();
        QPointer<QTcpSocket> target(socket);
        // The bytes are written at once; here the delay holds back only the close.
        QTimer::singleShot(reply.delayMs, socket, [target] {
            if (target)
                target->disconnectFromHost();
        });
        return;
    }
    default:
        break;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
    for (const auto &[name, value] : std::as_const(reply.headers))
        head += name + ": " + value + "\r\n";
    // A generated size takes precedence over the body's. For a reply cut off midway the full size
    // is still announced, so the client can tell that data is missing.
    if (reply.announceLength)
        head += "Content-Length: " + QByteArray::number(reply.generatedBytes >= 0 ? reply.generatedBytes : reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";

    // A delayed send is tied to the server, not the socket, so the client may have gone and the
    // socket been deleted by then.
    QPointer<QTcpSocket> target(socket);
    auto send = [target, head, reply] {
        if (!target)
            return;
        if (reply.behaviour == ScriptedReply::Behaviour::CloseMidBody) {
            target->write(head + reply.body.left(reply.body.size() / 2));
            target->flush();
            // The pause gives the flushed half time to leave, since abort() discards whatever is
            // still unsent. An 11-byte body sends 5 bytes.
            QTimer::singleShot(50, target, [target] {
                if (target)
                    target->abort();
            });
            return;
        }
        if (reply.generatedBytes >= 0) {
            target->write(head);
            sendGenerated(target, reply.generatedBytes);
            return;
        }
        if (reply.dripBytes > 0) {
            target->write(head);
            auto *timer = new QTimer(target);
            auto sent = std::make_shared<qint64>(0);
            auto pieces = std::make_shared<int>(0);
            QObject::connect(timer, &QTimer::timeout, target, [target, timer, sent, pieces, reply] {
                // With a 100-byte body, pieces of 20 and a stop after 30, the ticks send 20, then
                // 10, and the third stops the timer with the connection left open.
                const qint64 limit = reply.dripStopsAfter >= 0 ? std::min<qint64>(reply.dripStopsAfter, reply.body.size()) : reply.body.size();
                if (*sent >= limit) {
                    timer->stop();
                    if (reply.dripStopsAfter < 0)
                        target->disconnectFromHost();
                    return;
                }
                // A refused tick changes no count, so the same piece is offered again at the next
                // interval.
                if (reply.dripGate && !reply.dripGate(*pieces))
                    return;
                const qint64 piece = std::min<qint64>(reply.dripBytes, limit - *sent);
                target->write(reply.body.mid(*sent, piece));
                *sent += piece;
                ++*pieces;
            });
            timer->start(reply.dripIntervalMs);
            return;
        }
        target->write(head + reply.body);
        // Closing waits for the pending bytes to be written, so the body still goes out whole.
        target->disconnectFromHost();
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, send);
    else
        send();
}

// The kernel picks the port, which is read back and then used as the target of the filler
// connections. An early return on failure leaves isReady() false.
SilentHost::SilentHost()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listenFd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listenFd, 0) != 0)
        return;
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Fill the accept queue; nothing ever accepts, so later SYNs are dropped.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a connect that finds the queue full would otherwise hang the
        // constructor. The descriptors stay open until destruction to keep the queue occupied.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        m_fillers.append(fd);
    }
    ::usleep(200 * 1000);
    m_ready = true;
}

SilentHost::~SilentHost()
{
    for (int fd : std::as_const(m_fillers))
        ::close(fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

// Runs the openssl command in a temporary directory that vanishes on return, so the results are
// handed back as bytes. Both outputs are written only on success. The key is left unencrypted, so
// it loads without a passphrase, and the address is listed as an alternative name because clients
// check an IP host against that.
bool makeSelfSignedCertificate(QByteArray *certificatePem, QByteArray *keyPem)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                   QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                   dir.filePath(QStringLiteral("cert.pem"))});
    // Also fails when the program could not be started or has not ended within 30 seconds.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return false;
    QFile cert(dir.filePath(QStringLiteral("cert.pem")));
    QFile key(dir.filePath(QStringLiteral("key.pem")));
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return false;
    *certificatePem = cert.readAll();
    *keyPem = key.readAll();
    return true;
}

} // namespace qorvan::test
