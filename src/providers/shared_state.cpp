#include "providers/shared_state.h"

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

void SharedState::setLoading(bool loading)
{
    m_isLoading = loading;
    notifyListeners();
}

} // namespace qorvan
