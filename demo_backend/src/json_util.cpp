/*
 * Builds the JSON error replies and reads values out of JSON strictly, without Qt's silent
 * conversions. Validation collects its messages in one errors object: requiredString takes numbers
 * through jsonInteger and records problems with addFieldError, and fieldErrorsReply sends the
 * collected object with status 400.
 */
#include "json_util.h"

#include <QJsonArray>

#include <cmath>

namespace qorvan::backend {

JsonReply detailReply(int status, const QString &detail)
{
    return JsonReply{status, QJsonObject{{QStringLiteral("detail"), detail}}, {}};
}

JsonReply fieldErrorsReply(const QJsonObject &errors)
{
    return JsonReply{400, errors, {}};
}

void addFieldError(QJsonObject &errors, const QString &field, const QString &message)
{
    // An absent field yields an empty array, so the first message starts the list. The array is a
    // copy, hence the insert afterwards.
    QJsonArray list = errors.value(field).toArray();
    list.append(message);
    errors.insert(field, list);
}

std::optional<qint64> jsonInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    constexpr double limit = 9007199254740992.0; // 2^53: beyond it doubles skip integers
    // Refuses 8.5 and anything outside ±2^53, which also keeps the cast below within the range of
    // qint64.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > limit)
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<QString> requiredString(const QJsonObject &object, const QString &field,
                                      QJsonObject &errors)
{
    const QJsonValue value = object.value(field);
    if (value.isUndefined() || value.isNull()) {
        addFieldError(errors, field, QStringLiteral("This field is required."));
        return std::nullopt;
    }
    QString text;
    if (value.isString()) {
        // Trimmed first, so a string of spaces is reported as blank below.
        text = value.toString().trimmed();
    } else if (const auto number = jsonInteger(value)) {
        // 42 becomes "42"; 4.5 and true end up in the branch below.
        text = QString::number(*number);
    } else {
        addFieldError(errors, field, QStringLiteral("Not a valid string."));
        return std::nullopt;
    }
    if (text.isEmpty()) {
        addFieldError(errors, field, QStringLiteral("This field may not be blank."));
        return std::nullopt;
    }
    return text;
}

QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("bool");
    case QJsonValue::Double: return QStringLiteral("number");
    case QJsonValue::String: return QStringLiteral("str");
    case QJsonValue::Array: return QStringLiteral("list");
    case QJsonValue::Object: return QStringLiteral("dict");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("undefined");
}

} // namespace qorvan::backend
