#pragma once

#include "providers/local_database.h"
#include "providers/stored_copies.h"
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

    // The stored copies of this backend's answers in the local database.
    StoredCopies storedCopies() const { return StoredCopies(m_database, m_api->baseUrl()); }
    // Keeps a copy of a good answer, written off the GUI thread; nothing waits for it.
    void keepCopy(StoredCopies::Kind kind, QString key, JsonValue value);
    // "📦 Showing 8 stored tutorials from 2026-12-16 09:12"
    static void logShowingStored(const QString &what, const QDateTime &fetchedAt);

    // Puts the stored copy of a list (`what`: "tutorials", "exams") in `list`
    // if there is one and the list is still empty when it has been read, and
    // notes when it was fetched in `storedAt`. The two point into this object.
    template<typename List>
    QCoro::Task<void> showStoredList(StoredCopies::Kind kind, List *list, QDateTime *storedAt, List (*read)(JsonValue), QString what)
    {
        QPointer<SharedState> self(this);
        StoredCopies copies = storedCopies();
        auto copy = co_await copies.load<List>(kind, QString(), read, what);
        if (!self || !copy || !list->empty())
            co_return;
        *list = std::move(copy->value);
        *storedAt = copy->fetchedAt;
        logShowingStored(QStringLiteral("%1 stored %2").arg(list->size()).arg(what), *storedAt);
    }

    ApiService *m_api;
    LocalDatabase *m_database;

private:
    bool m_isLoading = false;
};

} // namespace qorvan
