#pragma once

#include "services/json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace qorvan {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;
using Milliseconds = std::chrono::milliseconds;

// What a response body is delivered as: nothing, a decoded JSON value, text
// (the response was not declared as JSON, or was not JSON after all), or raw bytes.
using ResponseBody = std::variant<std::monostate, JsonValue, QString, QByteArray>;

// The text form of a body for log lines and dialogs.
QString bodyText(const ResponseBody &body);
// The same in UTF-8, for the log lines that carry whole bodies.
QByteArray bodyTextUtf8(const ResponseBody &body, QByteArrayView prefix = {});

// The name of what a body is, for log lines: the JSON kind of a decoded value
// ("object", "array", "string", …), "text" for undecoded text, "bytes" for raw
// bytes and "null" for no body at all.
QString bodyTypeName(const ResponseBody &body);

// Whether two absolute URLs share scheme, host (in any case) and port (the
// scheme's default port filled in). A relative or host-less URL has no origin.
bool sameOrigin(const QUrl &a, const QUrl &b);

struct HttpResponse
{
    int statusCode = 0;
    QByteArray reasonPhrase;
    HeaderList headers;
    ResponseBody body;
    QUrl url;
    qint64 sunkBytes = 0; // written to the request's body sink

    QByteArray header(const QByteArray &name) const;
};

enum class ResponseType { Json, Bytes };

struct HttpRequest
{
    QByteArray method = "GET";
    QString path; // relative to the client's base URL, or absolute
    QUrlQuery query;
    std::optional<JsonValue> jsonBody;
    std::optional<QByteArray> rawBody;
    HeaderList headers; // added to (and replacing) the client's default headers
    ResponseType responseType = ResponseType::Json;
    std::optional<Milliseconds> receiveTimeout; // overrides the client's option
    // Bounds the whole exchange: connection, redirects and every hop's body.
    std::optional<Milliseconds> totalTimeout;
    // Bounds a response body: once the announced length or the bytes received
    // pass it, the exchange is stopped and fails with BodyTooLargeError, so a
    // body held in memory never grows past it.
    std::optional<qint64> maxBodyBytes;
    // A raw-byte body of a 200 response is written to `bodySink` as it
    // arrives instead of being held in memory; the response then carries an
    // empty body and `sunkBytes`. Other responses (redirects, errors) are
    // held as usual.
    QPointer<QIODevice> bodySink;
    // The body goes out once: Qt's HTTP stack would otherwise send it again by
    // itself when the connection closes before the answer begins, and a
    // backend that had taken the first would keep both. Such a close then
    // fails as a connection closed after sending.
    bool sendOnce = false;

    // Download progress (bytes received, bytes announced or -1), delivered only
    // while `owner` exists: the request itself runs on to its end regardless.
    void setReceiveProgress(QObject *owner, std::function<void(qint64 received, qint64 total)> callback)
    {
        progressOwner = owner;
        onReceiveProgress = std::move(callback);
    }
    QPointer<QObject> progressOwner;
    std::function<void(qint64 received, qint64 total)> onReceiveProgress;

    void setHeader(const QByteArray &name, const QByteArray &value);
    void removeHeader(const QByteArray &name);
    std::optional<QByteArray> header(const QByteArray &name) const;
};

} // namespace qorvan
