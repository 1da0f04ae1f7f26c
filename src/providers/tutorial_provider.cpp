#include "providers/tutorial_provider.h"

#include "models/records.h"
#include "services/connectivity.h"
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
    if (!m_tutorials.isEmpty() && !m_storedAt.isValid() && !forceRefresh)
        co_return;
    QPointer<TutorialProvider> self(this);
    LoadingScope loading(this);
    std::exception_ptr failure;
    try {
        const HttpResponse response = co_await m_api->getDrivingTutorials();
        if (!self)
            co_return;
        JsonArray items;
        m_tutorials = tutorialsOf(response.body, &items);
        m_storedAt = QDateTime();
        logLine(lcTutorials(), QStringLiteral("✅ Successfully parsed %1 tutorials").arg(m_tutorials.size()));
        keepCopy(StoredCopies::Kind::Tutorials, QString(), std::move(items));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return;
    logLine(lcTutorials(), QStringLiteral("⚠️ Error fetching tutorials from API: ") + errorText(failure));
    // What the learner saw before stays readable where the backend is out of
    // reach; an answer of the backend (a 401, a 500) is no such case.
    if (backendUnreachable(failure) && m_tutorials.isEmpty())
        co_await showStoredList(StoredCopies::Kind::Tutorials, &m_tutorials, &m_storedAt, &TutorialProvider::storedTutorialsOf,
                                QStringLiteral("tutorials"));
}

QList<DrivingTutorial> TutorialProvider::storedTutorialsOf(JsonValue items)
{
    if (!items.is_array())
        throw JsonTypeError(QStringLiteral("Type error: the stored tutorials are %1, expected an array").arg(json::kindName(items)));
    return recordsOf<DrivingTutorial>(items.get_array(), QStringLiteral("tutorial"), &DrivingTutorial::fromStoredJson);
}

QString TutorialProvider::offlineBanner() const
{
    return m_storedAt.isValid() ? StoredCopies::bannerText(m_storedAt) : QString();
}

QCoro::Task<void> TutorialProvider::refreshTutorials()
{
    co_await fetchTutorials(true);
}

QList<DrivingTutorial> TutorialProvider::tutorialsOf(const ResponseBody &body, JsonArray *itemsOut)
{
    logLineUtf8(lcTutorials(), bodyTextUtf8(body, "📡 Tutorial API Response: "));
    logLine(lcTutorials(), QStringLiteral("📡 Response Type: ") + bodyTypeName(body));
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
        logLine(lcTutorials(), QStringLiteral("📊 Found %1 tutorials in paginated response").arg(items->size()));
    } else if (value && value->is_array()) {
        items = &value->get_array();
        logLine(lcTutorials(), QStringLiteral("📊 Found %1 tutorials in list response").arg(items->size()));
    } else {
        logLine(lcTutorials(), QStringLiteral("⚠️ Unexpected response format"));
    }
    QList<DrivingTutorial> records = recordsOf<DrivingTutorial>(*items, QStringLiteral("tutorial"));
    if (itemsOut)
        *itemsOut = *items;
    return records;
}

} // namespace qorvan
