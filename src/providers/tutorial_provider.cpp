#include "providers/tutorial_provider.h"

#include "models/records.h"
#include "services/log.h"

#include <QMetaObject>
#include <QPointer>

namespace qorvan {

TutorialProvider::TutorialProvider(ApiService *api, LocalDatabase *database, QObject *parent)
    : SharedState(api, database, parent)
{
}

QCoro::Task<void> TutorialProvider::fetchTutorials(bool forceRefresh)
{
    if (!m_tutorials.isEmpty() && !forceRefresh)
        co_return;
    QPointer<TutorialProvider> self(this);
    LoadingScope loading(this);
    std::exception_ptr failure;
    try {
        const HttpResponse response = co_await m_api->getDrivingTutorials();
        if (!self)
            co_return;
        m_tutorials = tutorialsOf(response.body);
        logLine(QStringLiteral("✅ Successfully parsed %1 tutorials").arg(m_tutorials.size()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        logLine(QStringLiteral("⚠️ Error fetching tutorials from API: ") + errorText(failure));
}

QCoro::Task<void> TutorialProvider::refreshTutorials()
{
    co_await fetchTutorials(true);
}

QList<DrivingTutorial> TutorialProvider::tutorialsOf(const ResponseBody &body)
{
    logLineUtf8(bodyTextUtf8(body, "📡 Tutorial API Response: "));
    logLine(QStringLiteral("📡 Response Type: ") + bodyTypeName(body));
    // Text is not decoded here: a body that is no JSON object or array is of
    // an unexpected format.
    const auto *value = std::get_if<JsonValue>(&body);
    // Read in place: the records are made from the body's own list.
    const JsonArray none;
    const JsonArray *items = &none;
    JsonArray read;
    if (value && value->is_object()) {
        const JsonValue *results = value->get_object().if_contains("results");
        if (results && results->is_array()) {
            items = &results->get_array();
        } else {
            read = json::read<JsonArray>(value->get_object(), "results", JsonArray());
            items = &read;
        }
        logLine(QStringLiteral("📊 Found %1 tutorials in paginated response").arg(items->size()));
    } else if (value && value->is_array()) {
        items = &value->get_array();
        logLine(QStringLiteral("📊 Found %1 tutorials in list response").arg(items->size()));
    } else {
        logLine(QStringLiteral("⚠️ Unexpected response format"));
    }
    return recordsOf<DrivingTutorial>(*items, QStringLiteral("tutorial"));
}

} // namespace qorvan
