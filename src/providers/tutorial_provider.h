#pragma once

#include "models/tutorial.h"
#include "providers/local_database.h"
#include "services/api_service.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qorvan {

// The driving tutorials of the run. Listeners are told through changed():
// once when a fetch starts and once when it ends, with the new list in place
// before the second.
class TutorialProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(int tutorialCount READ tutorialCount NOTIFY changed)
public:
    static constexpr int kSchemaVersion = 2;

    explicit TutorialProvider(ApiService *api, QObject *parent = nullptr);
    static TutorialProvider *create(QQmlEngine *, QJSEngine *);

    const QList<DrivingTutorial> &tutorials() const { return m_tutorials; }
    bool isLoading() const { return m_isLoading; }
    int tutorialCount() const { return int(m_tutorials.size()); }

    // Loads the list from the backend, unless it already holds tutorials and
    // no refresh is forced. Never fails: a failure is logged and the list kept.
    QCoro::Task<void> fetchTutorials(bool forceRefresh = false);
    QCoro::Task<void> refreshTutorials();

    // The records a fetch makes of a response body; logs the response and
    // the count, raises on a body or an item it cannot read.
    static QList<DrivingTutorial> tutorialsOf(const ResponseBody &body);

    // Opens the local database; run once, on the event loop, after creation.
    void _initDb();
    const LocalDatabase &localDatabase() const { return m_database; }

Q_SIGNALS:
    void changed();

private:
    void notifyListeners() { Q_EMIT changed(); }
    void setLoading(bool loading);

    ApiService *m_api;
    QList<DrivingTutorial> m_tutorials;
    bool m_isLoading = false;
    LocalDatabase m_database;
};

} // namespace qorvan
