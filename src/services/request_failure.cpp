/*
 * Turns the ways a backend request can fail into RequestFailure objects with fixed wording. The
 * static factories choose the kind and the message, and the constructor joins them into the text
 * given to AppError while keeping the parts for the accessors. Keyword tables match on this text,
 * so rewording a message can change what the user is told.
 */
#include "services/request_failure.h"

namespace qorvan {

QString failureKindWords(FailureKind kind)
{
    switch (kind) {
    case FailureKind::ConnectionTimeout: return QStringLiteral("connection timeout");
    case FailureKind::SendTimeout: return QStringLiteral("send timeout");
    case FailureKind::ReceiveTimeout: return QStringLiteral("receive timeout");
    case FailureKind::BadCertificate: return QStringLiteral("bad certificate");
    case FailureKind::BadResponse: return QStringLiteral("bad response");
    case FailureKind::Cancelled: return QStringLiteral("request cancelled");
    case FailureKind::ConnectionError: return QStringLiteral("connection error");
    case FailureKind::Unknown: return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new kind has no case.
    return QStringLiteral("unknown");
}

QString durationText(Milliseconds duration)
{
    // Hours are neither padded nor wrapped, while the other fields are cut to their range: 3661250
    // ms gives 1 hour, 61 % 60 = 1 minute, 3661 % 60 = 1 second and 250 * 1000 microseconds, so
    // "1:01:01.250000".
    const qint64 ms = duration.count();
    const qint64 hours = ms / 3600000;
    const qint64 minutes = (ms / 60000) % 60;
    const qint64 seconds = (ms / 1000) % 60;
    const qint64 micros = (ms % 1000) * 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

namespace {

// A missing message is written as "null", and an error adds a second line: kind Unknown with error
// "x" gives "RequestFailure [unknown]: null", then "Error: x".
QString formText(FailureKind kind, const std::optional<QString> &message, const std::optional<QString> &error)
{
    QString text = RequestFailure::typeName() + QStringLiteral(" [") + failureKindWords(kind) + QStringLiteral("]: ")
                   + message.value_or(QStringLiteral("null"));
    if (error)
        text += QStringLiteral("\nError: ") + *error;
    return text;
}

// Each range includes its lower bound and excludes its upper one, so 499 is a client error and 500
// a server error; 99 or 600 falls through to the last text.
QString statusMeaning(int status)
{
    if (status >= 100 && status < 200)
        return QStringLiteral("Informational response - the request was received, continuing processing");
    if (status >= 200 && status < 300)
        return QStringLiteral("Successful - the request was successfully received, understood, and accepted");
    if (status >= 300 && status < 400)
        return QStringLiteral("Redirection - further action needs to be taken in order to complete the request");
    if (status >= 400 && status < 500)
        return QStringLiteral("Client error - the request contains bad syntax or cannot be fulfilled");
    if (status >= 500 && status < 600)
        return QStringLiteral("Server error - the server failed to fulfil an apparently valid request");
    return QStringLiteral("A response with a status code that is not within the range of inclusive 100 to exclusive 600 is a non-standard response, possibly due to the server's software");
}

} // namespace

// The base class is initialised before the members, so formText reads message and error while they
// are still intact; only afterwards are they moved into the fields.
RequestFailure::RequestFailure(FailureKind kind, std::optional<QString> message, std::optional<QString> error,
                               std::optional<HttpResponse> response)
    : AppError(formText(kind, message, error))
    , m_kind(kind)
    , m_message(std::move(message))
    , m_error(std::move(error))
    , m_response(std::move(response))
{
}

namespace {
// The three time-outs differ only in what took too long and which option to raise.
RequestFailure timeoutFailure(FailureKind kind, const QString &subject, const QString &doing, const QString &option,
                              Milliseconds limit)
{
    // The four texts go in with a single arg call, which never rescans inserted text for place
    // markers. The limit appears twice through %2, and %3 follows it without a space, so a
    // non-empty `doing` must bring its own leading space.
    return {kind,
            QStringLiteral("%1 took longer than %2%3 and it was aborted. To get rid of this failure, try raising the %4 "
                           "above the duration of %2 or improve the response time of the server.")
                .arg(subject, durationText(limit), doing, option),
            std::nullopt};
}
} // namespace

RequestFailure RequestFailure::connectionTimeout(Milliseconds limit)
{
    // With an empty `doing` the sentence runs straight on from the limit: "took longer than
    // 0:00:40.000000 and it was aborted".
    return timeoutFailure(FailureKind::ConnectionTimeout, QStringLiteral("The request connection"), QString(),
                          QStringLiteral("connect timeout"), limit);
}

RequestFailure RequestFailure::sendTimeout(Milliseconds limit)
{
    return timeoutFailure(FailureKind::SendTimeout, QStringLiteral("The request"), QStringLiteral(" to send data"),
                          QStringLiteral("send timeout"), limit);
}

RequestFailure RequestFailure::receiveTimeout(Milliseconds limit)
{
    return timeoutFailure(FailureKind::ReceiveTimeout, QStringLiteral("The request"), QStringLiteral(" to receive data"),
                          QStringLiteral("receive timeout"), limit);
}

RequestFailure RequestFailure::badCertificate(const QString &error)
{
    return {FailureKind::BadCertificate, QStringLiteral("The certificate of the response is not approved."), error};
}

RequestFailure RequestFailure::badResponse(HttpResponse response)
{
    // Taken before the response is moved into the failure below.
    const int status = response.statusCode;
    // The first arg fills both %1 markers with the status and the second fills %2 with its
    // meaning, so the order of the calls matters.
    QString message = QStringLiteral("This failure was raised because the response has a status code of %1 and the "
                                     "status check was configured to refuse this status code. "
                                     "The status code of %1 has the following meaning: \"%2\" "
                                     "In order to resolve this failure you typically have either to verify and fix your "
                                     "request code or you have to fix the server code.")
                          .arg(status)
                          .arg(statusMeaning(status));
    return {FailureKind::BadResponse, message, std::nullopt, std::move(response)};
}

RequestFailure RequestFailure::cancelled()
{
    return {FailureKind::Cancelled, QStringLiteral("The request was cancelled."), std::nullopt};
}

RequestFailure RequestFailure::connectionError(const QString &osText, const QString &error)
{
    // The system's text becomes part of the message, while the underlying error stays apart on the
    // "Error:" line.
    return {FailureKind::ConnectionError, QStringLiteral("The connection errored: ") + osText, error};
}

RequestFailure RequestFailure::unknown(const QString &error)
{
    return {FailureKind::Unknown, std::nullopt, error};
}

} // namespace qorvan
