#pragma once

#include "services/errors.h"
#include "services/http_types.h"

#include <optional>

namespace qorvan {

enum class FailureKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadCertificate,
    BadResponse,
    Cancelled,
    ConnectionError,
    Unknown,
};

// The words that name a kind: "connection timeout", "bad response", ...
QString failureKindWords(FailureKind kind);

// Every failure of a backend request. Its text form is fixed:
//   RequestFailure [<kind words>]: <message or null>
// followed, when there is an underlying error, by "\nError: <its text>".
// The messages are worded so that the screens' keyword tables give the right
// outcome: only connection time-outs and connection errors say "connection",
// only the three time-outs say "timeout", and a bad response names its status
// code and the word "server" and nothing that reads as an account problem.
class RequestFailure : public AppError
{
public:
    RequestFailure(FailureKind kind, std::optional<QString> message, std::optional<QString> error,
                   std::optional<HttpResponse> response = std::nullopt);

    static QString typeName() { return QStringLiteral("RequestFailure"); }

    FailureKind kind() const { return m_kind; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<HttpResponse> &response() const { return m_response; }

    // Certainly never written to the server: the connection was refused, the
    // host name did not resolve, there was no route or no network, the TLS
    // handshake failed or connecting timed out, and the client never reported
    // the request sent (nor did any earlier hop of it get an answer). Any other
    // failure may have reached the server.
    bool neverSent() const { return m_neverSent; }
    RequestFailure withNeverSent(bool neverSent) const
    {
        RequestFailure copy(*this);
        copy.m_neverSent = neverSent;
        return copy;
    }

    static RequestFailure connectionTimeout(Milliseconds limit);
    static RequestFailure sendTimeout(Milliseconds limit);
    static RequestFailure receiveTimeout(Milliseconds limit);
    static RequestFailure badCertificate(const QString &error);
    static RequestFailure badResponse(HttpResponse response);
    static RequestFailure cancelled();
    static RequestFailure connectionError(const QString &osText, const QString &error);
    static RequestFailure unknown(const QString &error);

private:
    FailureKind m_kind;
    std::optional<QString> m_message;
    std::optional<QString> m_error;
    std::optional<HttpResponse> m_response;
    bool m_neverSent = false;
};

// A duration the way the failure messages write it: 0:00:40.000000.
QString durationText(Milliseconds duration);

} // namespace qorvan
