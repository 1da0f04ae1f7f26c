#pragma once

#include "providers/local_database.h"
#include "services/api_service.h"

#include <QObject>
#include <QPointer>

namespace qorvan {

// What the shared state objects have in common: the one ApiService (not
// owned), the local database when they use it (opened as the first of them is
// made), a busy flag and one change notification, changed(), which carries no
// data: listeners read the fields again. (Subclasses name it qorvan::SharedState
// in full, so that QML's type registrar finds the base of a foreign type.)
class SharedState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
public:
    bool isLoading() const { return m_isLoading; }
    // Null for a state object that keeps nothing on the disk.
    LocalDatabase *localDatabase() const { return m_database; }

Q_SIGNALS:
    void changed();

protected:
    SharedState(ApiService *api, LocalDatabase *database, QObject *parent);

    void _initDb();
    void notifyListeners() { Q_EMIT changed(); }
    void setLoading(bool loading);

    // Busy for as long as it lives: isLoading goes true (with a notification)
    // when it is made and false (with another) when it goes, on every way out
    // of an operation, a raised failure included; nothing once the object is
    // gone.
    class LoadingScope
    {
    public:
        explicit LoadingScope(SharedState *owner) : m_owner(owner) { owner->setLoading(true); }
        ~LoadingScope()
        {
            if (m_owner)
                m_owner->setLoading(false);
        }
        LoadingScope(const LoadingScope &) = delete;
        LoadingScope &operator=(const LoadingScope &) = delete;

    private:
        QPointer<SharedState> m_owner;
    };

    ApiService *m_api;
    LocalDatabase *m_database;

private:
    bool m_isLoading = false;
};

} // namespace qorvan
