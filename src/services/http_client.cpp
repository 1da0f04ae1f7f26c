#include "services/http_client.h"

#include <QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>

#include <cstring>

namespace qorvan {

namespace {

// Watches one exchange and aborts it when one of the client's time-outs runs
// out. Qt's own transfer time-out is not used: it counts time spent queued
// behind other connections and words its failure as a plain cancellation.
class TransferWatch : public QObject
{
public:
    enum class Phase { Connecting, Sending, Receiving };

    // `totalLeft` is what is left of the request's total limit for this hop;
    // a failure names the whole limit.
    TransferWatch(QNetworkReply *reply, const HttpOptions &options, const HttpRequest &request, bool hasBody,
                  std::optional<Milliseconds> totalLeft)
        : QObject(reply)
        , m_reply(reply)
        , m_hasBody(hasBody)
        , m_connectLimit(options.connectTimeout)
        , m_sendLimit(options.sendTimeout)
        , m_receiveLimit(request.receiveTimeout ? request.receiveTimeout : options.receiveTimeout)
        , m_totalLimit(request.totalTimeout)
        , m_totalLeft(totalLeft)
        , m_maxBody(request.maxBodyBytes)
    {
        for (QTimer *timer : {&m_connectTimer, &m_sendTimer, &m_receiveTimer, &m_totalTimer}) {
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
        }
        connect(&m_connectTimer, &QTimer::timeout, this, [this] { fire(FailureKind::ConnectionTimeout, *m_connectLimit); });
        connect(&m_sendTimer, &QTimer::timeout, this, [this] { fire(FailureKind::SendTimeout, *m_sendLimit); });
        connect(&m_receiveTimer, &QTimer::timeout, this, [this] { fire(FailureKind::ReceiveTimeout, *m_receiveLimit); });
        connect(&m_totalTimer, &QTimer::timeout, this, [this] {
            // Name the phase the exchange was stuck in.
            switch (m_phase) {
            case Phase::Connecting: fire(FailureKind::ConnectionTimeout, *m_totalLimit); break;
            case Phase::Sending: fire(m_hasBody ? FailureKind::SendTimeout : FailureKind::ReceiveTimeout, *m_totalLimit); break;
            case Phase::Receiving: fire(FailureKind::ReceiveTimeout, *m_totalLimit); break;
            }
        });

        connect(reply, &QNetworkReply::encrypted, this, &TransferWatch::connected);
        // A body is sent once all of it has gone; requestSent alone may come
        // as early as the headers.
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (sent > 0) {
                m_sent = true;
                connected();
            }
            if (m_hasBody && total > 0 && sent >= total && m_phase != Phase::Receiving)
                receiving();
        });
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            m_sent = true;
            connected();
            if (!m_hasBody && m_phase != Phase::Receiving)
                receiving();
        });
        // Any sign of the response restarts the receive time-out: it limits
        // silence, not the length of a download.
        auto received = [this] {
            m_sent = true;
            connected();
            receiving();
        };
        connect(reply, &QNetworkReply::metaDataChanged, this, received);
        connect(reply, &QNetworkReply::readyRead, this, received);
        if (request.maxBodyBytes) {
            connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
                const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
                if (announced.isValid() && announced.toLongLong() > *m_maxBody)
                    stopTooLarge(announced.toLongLong(), true);
            });
            connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
                if (received > *m_maxBody)
                    stopTooLarge(received, false);
            });
        }
        connect(reply, &QNetworkReply::finished, this, [this] {
            for (QTimer *timer : {&m_connectTimer, &m_sendTimer, &m_receiveTimer, &m_totalTimer})
                timer->stop();
        });
        // The connect limit runs from the moment the request is issued (not
        // from socketStartedConnecting): a request can sit behind a connection
        // attempt that an earlier, aborted request left going, and then never
        // sees a connect signal of its own.
        start(m_connectTimer, m_connectLimit);
        start(m_totalTimer, m_totalLeft);
    }

    std::optional<FailureKind> firedKind() const { return m_fired; }
    // Set when the body passed the request's limit and the exchange was stopped.
    const std::optional<BodyTooLargeError> &tooLarge() const { return m_tooLarge; }
    Milliseconds firedLimit() const { return m_firedLimit; }
    // The client reported (part of) the request written, or the response began.
    bool reportedSent() const { return m_sent; }

private:
    static void start(QTimer &timer, const std::optional<Milliseconds> &limit)
    {
        if (limit)
            timer.start(*limit);
    }

    void connected()
    {
        if (m_phase == Phase::Connecting) {
            m_connectTimer.stop();
            m_phase = Phase::Sending;
            if (m_hasBody)
                start(m_sendTimer, m_sendLimit);
        }
    }

    // (Re)starts the receive limit; from here on the exchange waits for the response.
    void receiving()
    {
        m_sendTimer.stop();
        m_phase = Phase::Receiving;
        start(m_receiveTimer, m_receiveLimit);
    }

    void stopTooLarge(qint64 size, bool announced)
    {
        if (m_fired || m_tooLarge || m_reply->isFinished())
            return;
        m_tooLarge.emplace(size, announced, *m_maxBody);
        m_reply->abort();
    }

    void fire(FailureKind kind, Milliseconds limit)
    {
        if (m_fired || m_tooLarge || m_reply->isFinished())
            return;
        m_fired = kind;
        m_firedLimit = limit;
        m_reply->abort();
    }

    QNetworkReply *m_reply;
    bool m_hasBody;
    std::optional<Milliseconds> m_connectLimit, m_sendLimit, m_receiveLimit, m_totalLimit, m_totalLeft;
    std::optional<qint64> m_maxBody;
    std::optional<BodyTooLargeError> m_tooLarge;
    QTimer m_connectTimer, m_sendTimer, m_receiveTimer, m_totalTimer;
    Phase m_phase = Phase::Connecting;
    std::optional<FailureKind> m_fired;
    Milliseconds m_firedLimit{0};
    bool m_sent = false;
};

// A request body that can be read once, from its start to its end, and
// never rewound.
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(QByteArray bytes) : m_bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_at + QIODevice::bytesAvailable(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_bytes.size() - m_at);
        if (n <= 0)
            return m_at >= m_bytes.size() ? -1 : 0;
        std::memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

bool isJsonContentType(const QByteArray &contentType)
{
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    return mime == "application/json" || mime.endsWith("+json") || mime == "text/json";
}

bool isStatusError(QNetworkReply::NetworkError error)
{
    // Qt also raises content, protocol and server errors for a response whose
    // status is 4xx / 5xx (400 comes as ProtocolInvalidOperationError); with a
    // status at hand the status check decides about those, not the transport.
    return int(error) >= 201;
}

// A transport error that came after the status line: the body broke off.
bool isBrokenBody(QNetworkReply::NetworkError error, const QVariant &status)
{
    return status.isValid() && (error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::ProtocolFailure);
}

// The operating system's words for a failed connection, worded so that a
// refused connection and a failed name lookup both read as what they are (Qt's
// "Host ... not found" would read as an unknown account to the sign-in screen).
QString connectionErrorText(QNetworkReply::NetworkError error, const QString &qtText)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("Connection refused");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("Failed host lookup: the host name could not be resolved");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("Connection closed before the full response was received");
    case QNetworkReply::ContentReSendError: return QStringLiteral("Connection closed before the response was received");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return QStringLiteral("Network is unreachable");
    case QNetworkReply::ProxyConnectionRefusedError: return QStringLiteral("Connection to the proxy refused");
    case QNetworkReply::ProxyConnectionClosedError: return QStringLiteral("Connection to the proxy closed");
    case QNetworkReply::ProxyNotFoundError: return QStringLiteral("Failed proxy lookup: the proxy host name could not be resolved");
    default: return qtText;
    }
}

// Failures that happen before anything is written: no connection was made.
bool failsBeforeSending(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TimeoutError:
        return true;
    default:
        return false;
    }
}

bool isConnectionError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError: // closed after a send-once request went out
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

QString errorEnumName(QNetworkReply::NetworkError error)
{
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return QStringLiteral("QNetworkReply::") + (name ? QString::fromLatin1(name) : QString::number(int(error)));
}

} // namespace

ResponseBody decodeResponseBody(const QByteArray &bytes, const QByteArray &contentType, ResponseType type)
{
    if (type == ResponseType::Bytes)
        return bytes;
    if (bytes.isEmpty())
        return std::monostate{};
    if (isJsonContentType(contentType)) {
        if (std::optional<JsonValue> value = json::parseIfJson(bytes))
            return std::move(*value);
    }
    // Not declared as JSON, or not JSON after all: delivered as text.
    return QString::fromUtf8(bytes);
}

BodyTooLargeError::BodyTooLargeError(qint64 size, bool announced, qint64 limit)
    : AppError(QStringLiteral("BodyTooLargeError: the response body (%1 bytes %2) passes the limit of %3 bytes")
                   .arg(size)
                   .arg(announced ? QStringLiteral("announced") : QStringLiteral("received so far"))
                   .arg(limit))
    , m_size(size)
    , m_announced(announced)
    , m_limit(limit)
{
}

namespace {
int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}
} // namespace

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    if (!a.isValid() || !b.isValid() || a.isRelative() || b.isRelative() || a.host().isEmpty())
        return false;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && effectivePort(a) == effectivePort(b);
}

HttpClient::HttpClient(HttpOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_manager(new QNetworkAccessManager(this))
{
    // Redirects are followed by send() itself, see there.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient()
{
    // Requests still in flight end now, as cancelled: their awaiting
    // coroutines are resumed (and can finish) instead of being left suspended.
    cancelAll();
}

QUrl HttpClient::resolve(const QString &path, const QUrlQuery &query) const
{
    QUrl url(path);
    if (url.isRelative() && !m_options.baseUrl.isEmpty())
        url = m_options.baseUrl.resolved(QUrl(path));
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

bool HttpClient::statusAccepted(std::optional<int> status) const
{
    if (m_options.validateStatus)
        return m_options.validateStatus(status);
    return status && *status >= 200 && *status < 300;
}

void HttpClient::cancelAll()
{
    Q_EMIT cancelRequested();
}

QCoro::Task<HttpResponse> HttpClient::get(const QString &path, QUrlQuery query)
{
    HttpRequest request;
    request.path = path;
    request.query = std::move(query);
    co_return co_await send(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    int answeredHops = 0; // an earlier hop's answer means the server had the request
    try {
        // Default headers first; the request's own replace them by name.
        const HeaderList own = std::exchange(request.headers, m_options.headers);
        for (const auto &[name, value] : own)
            request.setHeader(name, value);

        if (m_requestInterceptor)
            co_await m_requestInterceptor->interceptRequest(request);

        QUrl url = resolve(request.path, request.query);
        if (!request.totalTimeout)
            request.totalTimeout = m_options.totalTimeout;
        // The total limit runs once, across every hop of a redirect chain.
        const auto started = std::chrono::steady_clock::now();
        for (int hop = 0;; ++hop) {
            answeredHops = hop;
            request.path = url.toString(QUrl::FullyEncoded);
            request.query = {};
            std::optional<Milliseconds> totalLeft;
            if (request.totalTimeout) {
                const auto spent = std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - started);
                totalLeft = std::max(Milliseconds(1), *request.totalTimeout - spent);
            }
            HttpResponse response = co_await transfer(request, totalLeft);
            const int status = response.statusCode;
            const QByteArray location = response.header("Location");
            const bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && !location.isEmpty();
            if (redirect) {
                if (hop >= m_options.maxRedirects)
                    throw RequestFailure::unknown(QStringLiteral("RedirectException: more than %1 redirects").arg(m_options.maxRedirects));
                const QUrl next = url.resolved(QUrl::fromEncoded(location));
                if (url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https"))
                    throw RequestFailure::unknown(QStringLiteral("RedirectException: refused to follow a redirect from https to %1").arg(next.scheme()));
                // The session token belongs to this origin only.
                if (!sameOrigin(url, next))
                    request.removeHeader("Authorization");
                if (status == 303 || ((status == 301 || status == 302) && request.method != "GET" && request.method != "HEAD")) {
                    request.method = "GET";
                    request.jsonBody.reset();
                    request.rawBody.reset();
                }
                // A 307 / 308 resends the body; what was meant for this
                // origin (sign-in tokens, answers) is not sent to another.
                if ((request.jsonBody || request.rawBody) && !sameOrigin(url, next))
                    throw RequestFailure::unknown(
                        QStringLiteral("RedirectException: refused to send the request body on to another origin (%1)")
                            .arg(next.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                     .toString()));
                url = next;
                continue;
            }
            if (!statusAccepted(status > 0 ? std::optional<int>(status) : std::nullopt))
                throw RequestFailure::badResponse(std::move(response));
            co_return response;
        }
    } catch (const RequestFailure &failure) {
        if (failure.neverSent() && answeredHops > 0) {
            const RequestFailure sent = failure.withNeverSent(false);
            if (m_errorInterceptor)
                m_errorInterceptor->interceptError(sent);
            throw sent;
        }
        if (m_errorInterceptor)
            m_errorInterceptor->interceptError(failure);
        throw;
    }
}

QCoro::Task<HttpResponse> HttpClient::transfer(HttpRequest request, std::optional<Milliseconds> totalLeft)
{
    QNetworkRequest networkRequest{QUrl(request.path)};
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setTransferTimeout(0);

    QByteArray body;
    if (request.jsonBody)
        body = json::serialize(*request.jsonBody);
    else if (request.rawBody)
        body = *request.rawBody;
    const bool hasBody = request.jsonBody || request.rawBody;

    QNetworkReply *reply = nullptr;
    if (hasBody && request.sendOnce) {
        // A device that cannot be read twice, not buffered by Qt: a resend
        // fails instead of going out.
        auto *once = new OneShotBody(body);
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        reply = m_manager->sendCustomRequest(networkRequest, request.method, once);
        once->setParent(reply);
    } else {
        reply = hasBody ? m_manager->sendCustomRequest(networkRequest, request.method, body)
                        : m_manager->sendCustomRequest(networkRequest, request.method);
    }
    auto *watch = new TransferWatch(reply, m_options, request, hasBody, totalLeft);
    QList<QSslError> sslErrors;
    connect(reply, &QNetworkReply::sslErrors, watch, [&sslErrors](const QList<QSslError> &errors) { sslErrors = errors; });
    connect(this, &HttpClient::cancelRequested, reply, &QNetworkReply::abort);
    // Progress belongs to whoever asked for it: with that object as the
    // context, a callback never runs once it has gone. The total is what the
    // response announced, else -1 (Qt reports the received count as the total
    // at the end of a response that announced none).
    if (request.onReceiveProgress && request.progressOwner) {
        connect(reply, &QNetworkReply::downloadProgress, request.progressOwner.data(),
                [reply, onProgress = request.onReceiveProgress](qint64 received, qint64 total) {
                    const bool announced = reply->header(QNetworkRequest::ContentLengthHeader).isValid();
                    onProgress(received, announced ? total : -1);
                });
    }

    // A raw-byte body (a document) is taken as it arrives, into one buffer
    // sized by the announced length: Qt would otherwise keep it as a list of
    // pieces and copy all of them into a new array at the end, which for a
    // large document costs more than the transfer itself.
    // With a sink, the body of the awaited status goes there piece by piece
    // through one small buffer, so a large download never sits in memory.
    QByteArray streamed;
    bool sinking = false;
    qint64 sunk = 0;
    std::optional<QString> sinkError;
    const QPointer<QIODevice> sink = request.bodySink;
    // Takes what has arrived; also run once more when the reply has finished.
    const auto take = [reply, sink, &streamed, &sinking, &sunk, &sinkError] {
        if (sinkError)
            return;
        const qint64 available = reply->bytesAvailable();
        if (available <= 0)
            return;
        if (!sinking) {
            const qsizetype at = streamed.size();
            streamed.resize(at + available);
            const qint64 read = reply->read(streamed.data() + at, available);
            streamed.resize(at + std::max<qint64>(read, 0));
            return;
        }
        QByteArray piece(qsizetype(std::min<qint64>(available, 1024 * 1024)), Qt::Uninitialized);
        for (qint64 read; (read = reply->read(piece.data(), piece.size())) > 0;) {
            if (!sink || sink->write(piece.constData(), read) != read) {
                sinkError = sink ? sink->errorString() : QStringLiteral("the file was closed");
                reply->abort();
                return;
            }
            sunk += read;
        }
    };
    QMetaObject::Connection sizing, taking;
    if (request.responseType == ResponseType::Bytes) {
        sizing = connect(reply, &QNetworkReply::metaDataChanged, watch,
                         [reply, sink, &streamed, &sinking, limit = request.maxBodyBytes] {
                             sinking = sink && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
                             const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
                             if (!sinking && announced.isValid() && announced.toLongLong() > 0
                                 && (!limit || announced.toLongLong() <= *limit))
                                 streamed.reserve(announced.toLongLong());
                         });
        taking = connect(reply, &QNetworkReply::readyRead, watch, take);
    }

    co_await reply;
    // `streamed` lives in this frame only.
    disconnect(sizing);
    disconnect(taking);

    // The reply goes when this exchange is done, whichever way it ends.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> cleanup(reply, [](QNetworkReply *r) { r->deleteLater(); });

    const auto error = reply->error();
    if (sinkError)
        throw SinkWriteError(*sinkError);
    if (const auto &tooLarge = watch->tooLarge())
        throw *tooLarge;
    // Only these failures can say for certain that nothing reached the server.
    const bool unsent = !watch->reportedSent();
    if (const auto fired = watch->firedKind()) {
        switch (*fired) {
        case FailureKind::ConnectionTimeout: throw RequestFailure::connectionTimeout(watch->firedLimit()).withNeverSent(unsent);
        case FailureKind::SendTimeout: throw RequestFailure::sendTimeout(watch->firedLimit());
        default: throw RequestFailure::receiveTimeout(watch->firedLimit());
        }
    }

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt flags a 4xx / 5xx status as an error of its own; the status check
    // decides about those. Any other error, also one that comes after a good
    // status (a broken chunked or compressed body, a reset), fails the exchange.
    const bool statusError = statusAttribute.isValid() && statusAttribute.toInt() >= 400 && isStatusError(error);
    if (error != QNetworkReply::NoError && !statusError) {
        if (error == QNetworkReply::SslHandshakeFailedError || !sslErrors.isEmpty()) {
            QStringList texts;
            for (const QSslError &e : std::as_const(sslErrors))
                texts << e.errorString();
            throw RequestFailure::badCertificate(texts.isEmpty() ? reply->errorString() : texts.join(QStringLiteral("; ")))
                .withNeverSent(unsent);
        }
        if (error == QNetworkReply::OperationCanceledError)
            throw RequestFailure::cancelled();
        if (error == QNetworkReply::TimeoutError)
            throw RequestFailure::connectionTimeout(m_options.connectTimeout.value_or(Milliseconds(0))).withNeverSent(unsent);
        if (isBrokenBody(error, statusAttribute)) {
            const QString text = QStringLiteral("Connection closed before the full response was received");
            throw RequestFailure::connectionError(text, QStringLiteral("SocketException: ") + text + QStringLiteral(" (")
                                                            + reply->errorString() + QLatin1Char(')'));
        }
        if (isConnectionError(error)) {
            const QString text = connectionErrorText(error, reply->errorString());
            throw RequestFailure::connectionError(text, QStringLiteral("SocketException: ") + text)
                .withNeverSent(unsent && failsBeforeSending(error));
        }
        throw RequestFailure::unknown(errorEnumName(error) + QStringLiteral(": ") + reply->errorString());
    }

    take();
    if (sinkError)
        throw SinkWriteError(*sinkError);
    const QByteArray bytes = std::move(streamed);
    const qint64 received = sinking ? sunk : bytes.size();
    // The whole body may have come in one piece, before the watch could stop it.
    if (request.maxBodyBytes && received > *request.maxBodyBytes)
        throw BodyTooLargeError(received, false, *request.maxBodyBytes);
    // A connection closed before the announced length arrived is a broken
    // exchange, not a short body (Qt reports it without an error).
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && reply->rawHeader("Content-Encoding").isEmpty() && received < announced.toLongLong()) {
        const QString text = connectionErrorText(QNetworkReply::RemoteHostClosedError, QString());
        throw RequestFailure::connectionError(text, QStringLiteral("SocketException: ") + text);
    }

    HttpResponse response;
    response.statusCode = statusAttribute.toInt();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.url = reply->url();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    response.body = decodeResponseBody(bytes, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), request.responseType);
    response.sunkBytes = sunk;
    co_return response;
}

} // namespace qorvan
