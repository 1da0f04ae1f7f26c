/*
 * Reads a response body through whichever alternative its variant holds, and looks headers up by
 * name in a plain list, ignoring case.
 */
#include "services/http_types.h"

namespace qorvan {

QString bodyText(const ResponseBody &body)
{
    if (const auto *json = std::get_if<JsonValue>(&body))
        return json::textForm(*json);
    if (const auto *text = std::get_if<QString>(&body))
        return *text;
    if (const auto *bytes = std::get_if<QByteArray>(&body))
        return QString::fromUtf8(*bytes);
    return QStringLiteral("null");
}

// Decoded JSON is appended to the prefix as UTF-8 directly; the other kinds of body go through
// bodyText and are converted.
QByteArray bodyTextUtf8(const ResponseBody &body, QByteArrayView prefix)
{
    if (const auto *json = std::get_if<JsonValue>(&body))
        return json::textFormUtf8(*json, prefix);
    return prefix.toByteArray() + bodyText(body).toUtf8();
}

QString bodyTypeName(const ResponseBody &body)
{
    if (const auto *json = std::get_if<JsonValue>(&body))
        return json::kindName(*json);
    if (std::holds_alternative<QString>(body))
        return QStringLiteral("text");
    if (std::holds_alternative<QByteArray>(body))
        return QStringLiteral("bytes");
    return QStringLiteral("null");
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    // The first match wins. An absent header gives an empty array, just as a header with an empty
    // value does.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Removing first drops every spelling of the name, so setting "accept" after "Accept" leaves
    // one entry, at the end of the list.
    removeHeader(name);
    headers.append({name, value});
}

void HttpRequest::removeHeader(const QByteArray &name)
{
    headers.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// Unlike the response's lookup, this one tells an absent header (nullopt) from one set to an empty
// value.
std::optional<QByteArray> HttpRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace qorvan
