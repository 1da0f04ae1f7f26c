/*
 * Turns the JSON of a tutorial into a record, with or without log lines. fromJson writes the raw
 * values to the log and then hands over to fromStoredJson, which does the checking and filling in.
 * Both accept several spellings of the URL member and use the first that is not null; an absent
 * URL or description reaches QML as undefined.
 */
#include "models/tutorial.h"

#include "models/records.h"
#include "services/log.h"

#include <initializer_list>
#include <string_view>

namespace qorvan {

namespace {

// The first of `keys` whose value is present and not null. Only null passes
// the search on: an empty text under an earlier key ends it.
std::optional<std::string_view> firstNotNull(const JsonObject &json, std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys) {
        const JsonValue *value = json.if_contains(boost::json::string_view(key.data(), key.size()));
        if (value && !value->is_null())
            return key;
    }
    return std::nullopt;
}

// Makes no demands on the member's kind, so a malformed tutorial can be logged before the checks
// reject it.
QString rawText(const JsonObject &json, std::optional<std::string_view> key)
{
    if (!key)
        return QStringLiteral("null");
    const JsonValue *value = json.if_contains(boost::json::string_view(key->data(), key->size()));
    return value ? json::textForm(*value) : QStringLiteral("null");
}

} // namespace

DrivingTutorial DrivingTutorial::fromJson(const JsonObject &json)
{
    // The same list as in fromStoredJson; if they differed, the log could show a URL that the
    // record does not hold.
    const auto urlKey = firstNotNull(json, {"pdf_file_url", "pdf_url", "pdf_file", "pdfUrl"});
    logLine(lcTutorials(), QStringLiteral("📄 Parsing tutorial: ") + rawText(json, std::string_view("title")));
    logLine(lcTutorials(), QStringLiteral("📄 PDF URL field found: ") + rawText(json, urlKey));
    logLineUtf8(lcTutorials(), json::textFormUtf8(json, "📄 Raw JSON: "));
    return fromStoredJson(json);
}

DrivingTutorial DrivingTutorial::fromStoredJson(const JsonObject &json)
{
    const auto urlKey = firstNotNull(json, {"pdf_file_url", "pdf_url", "pdf_file", "pdfUrl"});
    DrivingTutorial tutorial;
    // Read as optional so that null and a missing member both reach the error below, which tells
    // them apart.
    const std::optional<qint64> id = json::read<std::optional<qint64>>(json, "id", std::nullopt);
    if (!id)
        throw JsonTypeError(QStringLiteral("Type error: \"id\" is %1, expected an integer")
                                .arg(json.contains("id") ? QStringLiteral("null") : QStringLiteral("missing")));
    tutorial.m_id = *id;
    tutorial.m_title = json::read<QString>(json, "title", QString());
    if (urlKey)
        tutorial.m_pdfUrl = json::read<std::optional<QString>>(json, *urlKey, std::nullopt);
    tutorial.m_description = json::read<std::optional<QString>>(json, "description", std::nullopt);
    // An empty category_name is not null, so it wins over a filled categoryName.
    if (const auto categoryKey = firstNotNull(json, {"category_name", "categoryName"}))
        tutorial.m_categoryName = json::read<QString>(json, *categoryKey, QString());
    return tutorial;
}

QVariant DrivingTutorial::pdfUrlValue() const
{
    return optionalValue(m_pdfUrl);
}

QVariant DrivingTutorial::descriptionValue() const
{
    return optionalValue(m_description);
}

} // namespace qorvan
