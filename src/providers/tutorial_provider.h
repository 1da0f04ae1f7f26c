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
public:
    TutorialProvider(ApiService *api, LocalDatabase *database, QObject *parent = nullptr);

    const QList<DrivingTutorial> &tutorials() const { return m_tutorials; }
    int tutorialCount() const { return int(m_tutorials.size()); }

    // Loads the list from the backend, unless it already holds tutorials and
    // no refresh is forced. Never fails: a failure is logged and the list kept.
    QCoro::Task<void> fetchTutorials(bool forceRefresh = false);
    QCoro::Task<void> refreshTutorials();

    // The records a fetch makes of a response body; logs the response and
    // the count, raises on a body or an item it cannot read.
    static QList<DrivingTutorial> tutorialsOf(const ResponseBody &body);

private:
    QList<DrivingTutorial> m_tutorials;
};

} // namespace qorvan
