#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace qorvan::backend {

// A JSON answer as the handlers produce it: a status and a JSON document.
struct JsonReply
{
    int status = 200;
    QJsonValue body;
    // Extra response headers (name, value), for example WWW-Authenticate.
    QList<std::pair<QByteArray, QByteArray>> headers;
};

JsonReply detailReply(int status, const QString &detail);
JsonReply fieldErrorsReply(const QJsonObject &errors);

// Adds one message to the list kept under `field`, the shape REST clients
// expect for validation errors: {"field": ["message", ...]}.
void addFieldError(QJsonObject &errors, const QString &field, const QString &message);

// A JSON number that is a whole number and fits a double exactly. JSON has one
// number kind, so 8.0 passes; booleans and numeric strings do not.
std::optional<qint64> jsonInteger(const QJsonValue &value);

// Reads a string member the way the registration and sign-in forms need it:
// absent or null is "required", a number is taken in its text form, anything
// else is not a string. Returns the value, or records the error and returns
// nothing.
std::optional<QString> requiredString(const QJsonObject &object, const QString &field,
                                      QJsonObject &errors);

QString jsonTypeName(const QJsonValue &value);

} // namespace qorvan::backend
