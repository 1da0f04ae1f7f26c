#pragma once

#include "services/http_types.h"
#include "services/request_failure.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

class QNetworkAccessManager;
class QNetworkReply;

namespace qorvan {

struct HttpOptions
{
    QUrl baseUrl; // empty: every request gives a full URL
    HeaderList headers; // sent with every request
    std::optional<Milliseconds> connectTimeout;
    std::optional<Milliseconds> sendTimeout;
    std::optional<Milliseconds> receiveTimeout;
    // Bounds each whole exchange, redirects included, for requests that set
    // no limit of their own: the receive time-out limits silence only, so a
    // server that keeps dripping bytes would otherwise hold a request forever.
    std::optional<Milliseconds> totalTimeout;
    // Which statuses are a success. Null accepts 200 to 299. Receives no value
    // when the response carried no status code.
    std::function<bool(std::optional<int>)> validateStatus;
    int maxRedirects = 5;
};

// A response body that passed the request's maxBodyBytes: announced by its
// length, or received so far when the exchange was stopped.
class BodyTooLargeError : public AppError
{
public:
    BodyTooLargeError(qint64 size, bool announced, qint64 limit);
    qint64 size() const { return m_size; }
    bool announced() const { return m_announced; }
    qint64 limit() const { return m_limit; }

private:
    qint64 m_size;
    bool m_announced;
    qint64 m_limit;
};

// The request's body sink refused a write; the exchange was stopped.
class SinkWriteError : public AppError
{
public:
    explicit SinkWriteError(const QString &reason)
        : AppError(QStringLiteral("FileSystemException: Cannot write the response body (%1)").arg(reason))
    {
    }
};

// What a response body is delivered as: raw bytes when asked for; else a
// decoded JSON value when declared as JSON (`contentType`) and JSON indeed;
// else text; nothing for an empty body.
ResponseBody decodeResponseBody(const QByteArray &bytes, const QByteArray &contentType, ResponseType type);

// Runs before every request of a client; may change the request (headers).
class RequestInterceptor
{
public:
    virtual ~RequestInterceptor() = default;
    virtual QCoro::Task<void> interceptRequest(HttpRequest &request) = 0;
};

// Sees every request failure of a client before it is raised; may replace it by
// raising another error, or return to let it go on unchanged.
class ErrorInterceptor
{
public:
    virtual ~ErrorInterceptor() = default;
    virtual void interceptError(const RequestFailure &failure) = 0;
};

// The one HTTP client of the application: base URL, default headers, connect,
// send and receive time-outs on timers of its own, a status check, redirects
// followed by the client itself (so that the session token never travels to
// another origin), JSON and raw-byte bodies, download progress, and failures
// told apart by kind.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(HttpOptions options = {}, QObject *parent = nullptr);
    ~HttpClient() override;

    HttpOptions &options() { return m_options; }
    const HttpOptions &options() const { return m_options; }
    void setOptions(HttpOptions options) { m_options = std::move(options); }

    void setRequestInterceptor(RequestInterceptor *interceptor) { m_requestInterceptor = interceptor; }
    void setErrorInterceptor(ErrorInterceptor *interceptor) { m_errorInterceptor = interceptor; }

    // Completes with a response whose status passed the status check, or raises
    // a RequestFailure.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    QCoro::Task<HttpResponse> get(const QString &path, QUrlQuery query = {});

    // Resolves a request path against the base URL (a full URL is kept as it is).
    QUrl resolve(const QString &path, const QUrlQuery &query) const;

    // Aborts every request in flight; each fails as a cancelled request.
    void cancelAll();

Q_SIGNALS:
    void cancelRequested();

private:
    QCoro::Task<HttpResponse> transfer(HttpRequest request, std::optional<Milliseconds> totalLeft);
    bool statusAccepted(std::optional<int> status) const;

    HttpOptions m_options;
    QNetworkAccessManager *m_manager;
    RequestInterceptor *m_requestInterceptor = nullptr;
    ErrorInterceptor *m_errorInterceptor = nullptr;
};

} // namespace qorvan
