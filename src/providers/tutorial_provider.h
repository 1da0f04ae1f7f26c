#pragma once

#include "models/tutorial.h"
#include "providers/shared_state.h"

#include <QList>

namespace qorvan {

// The driving tutorials of the run. Listeners are told through changed():
// once when a fetch starts and once when it ends, with the new list in place
// before the second.
class TutorialProvider : public qorvan::SharedState
{
    Q_OBJECT
    Q_PROPERTY(int tutorialCount READ tutorialCount NOTIFY changed)
    // "Connecting… · last updated …" while the list shown is a stored copy and
    // the fetch runs on, "Offline · last updated …" once it failed to reach
    // the backend; empty otherwise.
    Q_PROPERTY(QString offlineBanner READ offlineBanner NOTIFY changed)
    // The stored copy is shown while the fetch runs on: rows, not the spinner.
    Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
public:
    TutorialProvider(ApiService *api, LocalDatabase *database, QObject *parent = nullptr);

    const QList<DrivingTutorial> &tutorials() const { return m_tutorials; }
    int tutorialCount() const { return int(m_tutorials.size()); }

    // Loads the list from the backend, unless it already holds tutorials
    // fetched in this run and no refresh is forced (a list taken from the
    // store does not count). Never fails: a failure is logged and the list
    // kept; when the list is empty, the stored copy stands in (see
    // SharedState::fetchWithCopy).
    QCoro::Task<void> fetchTutorials(bool forceRefresh = false);
    QCoro::Task<void> refreshTutorials();

    // The records a fetch makes of a response body; logs the response and
    // the count, raises on a body or an item it cannot read.
    // `items`, if given, receives the items the records were made of.
    static QList<DrivingTutorial> tutorialsOf(const ResponseBody &body, JsonArray *items = nullptr);
    // The records of a stored copy (the items array), by the same rules, quietly.
    static QList<DrivingTutorial> storedTutorialsOf(JsonValue items);

    QString offlineBanner() const { return m_copy->bannerText(); }
    bool connecting() const { return m_copy->connecting; }

private:
    QCoro::Task<FetchEnd> askBackend();

    QList<DrivingTutorial> m_tutorials;
    std::shared_ptr<CopyState> m_copy = std::make_shared<CopyState>();
};

} // namespace qorvan
