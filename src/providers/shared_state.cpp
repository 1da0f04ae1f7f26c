#include "providers/shared_state.h"

#include "services/log.h"
#include "services/tasks.h"

namespace qorvan {

SharedState::SharedState(ApiService *api, LocalDatabase *database, QObject *parent)
    : QObject(parent), m_api(api), m_database(database)
{
    _initDb();
}

void SharedState::_initDb()
{
    // Started without waiting, once, by the first state object that keeps
    // something there; the others find it open or opening.
    if (m_database)
        m_database->openLater();
}

void SharedState::keepCopy(StoredCopies::Kind kind, QString key, JsonValue value)
{
    auto save = [](StoredCopies copies, StoredCopies::Kind kind, QString key, JsonValue value) -> QCoro::Task<void> {
        co_await copies.save(kind, std::move(key), std::move(value), QDateTime::currentDateTime());
    };
    startDetached(save(storedCopies(), kind, std::move(key), std::move(value)), QStringLiteral("StoredCopies"));
}

void SharedState::logShowingStored(const QString &what, const QDateTime &fetchedAt)
{
    logLine(lcStore(), QStringLiteral("📦 Showing %1 from %2").arg(what, StoredCopies::logTime(fetchedAt)));
}

void SharedState::setLoading(bool loading)
{
    m_isLoading = loading;
    notifyListeners();
}

} // namespace qorvan
