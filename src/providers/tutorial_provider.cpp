/*
 * Fetches the tutorial list and keeps it in m_tutorials, with m_copy saying whether it is fresh,
 * stored or failed. fetchTutorials() starts askBackend() and hands its task to fetchWithCopy(),
 * together with callbacks that put a stored list in place or take it away. A good answer is parsed
 * by tutorialsOf(), and its raw JSON items are saved; storedTutorialsOf() later turns those same
 * items back into records. Listeners are told through changed() and read the list again.
 */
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
    // Only a fresh, non-empty list saves the request. With 8 fresh tutorials this returns at once;
    // with 8 from a stored copy, or with none, the backend is asked again.
    if (!m_tutorials.isEmpty() && !m_copy->isStored() && !forceRefresh)
        co_return;
    QPointer<TutorialProvider> self(this);
    // Lives until the fetch has settled m_copy, so the notification that ends loading finds the
    // final state.
    LoadingScope loading(this);
    // What the learner saw before stays readable where the backend is out of
    // reach; an answer of the backend (a 401, a 500) is no such case.
    CopyTarget<QList<DrivingTutorial>> target;
    // A stored list fills only an empty one, so a forced refresh that fails never replaces fresh
    // tutorials with older ones. The callbacks hold a plain `this`; fetchWithCopy() checks that
    // the object still exists before it calls them after a wait.
    target.mayShow = [this] { return m_tutorials.isEmpty(); };
    target.show = [this](const QList<DrivingTutorial> &copy) {
        m_tutorials = copy;
        return true;
    };
    target.withdraw = [this] { m_tutorials.clear(); };
    target.shownText = [](const QList<DrivingTutorial> &copy) { return QStringLiteral("%1 stored tutorials").arg(copy.size()); };
    target.changed = [this] { notifyListeners(); };
    // (Each named, not made inside the await expression: gcc 12 destroys
    // some temporaries of an await expression twice.)
    CopyLookup<QList<DrivingTutorial>> lookup{StoredCopies::Kind::Tutorials, QString(), QStringLiteral("tutorials"),
                                              &TutorialProvider::storedTutorialsOf};
    // The task starts running as soon as it is made, so the request is already on its way when
    // fetchWithCopy() starts the delay for the stored copy.
    QCoro::Task<FetchEnd> ask = askBackend();
    co_await fetchWithCopy<QList<DrivingTutorial>>(m_copy, std::move(lookup), std::move(target), std::move(ask));
}

QCoro::Task<FetchEnd> TutorialProvider::askBackend()
{
    QPointer<TutorialProvider> self(this);
    std::exception_ptr failure;
    try {
        const HttpResponse response = co_await m_api->getDrivingTutorials();
        if (!self)
            co_return FetchEnd{};
        JsonArray items;
        // If parsing raises, the assignment and keepCopy() are both skipped: the list shown and
        // the copy on disk stay as they were.
        m_tutorials = tutorialsOf(response.body, &items);
        logLine(lcTutorials(), QStringLiteral("✅ Successfully parsed %1 tutorials").arg(m_tutorials.size()));
        keepCopy(StoredCopies::Kind::Tutorials, QString(), std::move(items));
    } catch (...) {
        // The failure is returned as a value, not raised, so that fetchWithCopy() can tell an
        // unreachable backend from one that answered with an error.
        failure = std::current_exception();
    }
    if (self && failure)
        logLine(lcTutorials(), QStringLiteral("⚠️ Error fetching tutorials from API: ") + errorText(failure));
    co_return FetchEnd{failure};
}

// Called by load() on the database's thread, so it must not touch the provider's members. What it
// raises is caught there, and the copy then counts as absent.
QList<DrivingTutorial> TutorialProvider::storedTutorialsOf(JsonValue items)
{
    if (!items.is_array())
        throw JsonTypeError(QStringLiteral("Type error: the stored tutorials are %1, expected an array").arg(json::kindName(items)));
    return recordsOf<DrivingTutorial>(items.get_array(), QStringLiteral("tutorial"), &DrivingTutorial::fromStoredJson);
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
    // `items` points at whichever list applies, so `none` and `read` are declared outside the
    // branches to outlive it. {"results": [a, b, c]} gives 3 items, [a, b] gives 2, and a text
    // body gives none.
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
    // Copied only after the records were made, so a body that raises leaves the caller's array
    // untouched.
    if (itemsOut)
        *itemsOut = *items;
    return records;
}

} // namespace qorvan
