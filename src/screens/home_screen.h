#pragma once

#include "providers/outbox.h"
#include "screens/screen_state.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace qorvan {

// The hub's state: the selected tab, sign-out, and the one-time welcome popup
// (shown the first time the hub is ever shown on this device).
class HomeScreenState : public qorvan::ScreenState
{
    Q_OBJECT
    QML_NAMED_ELEMENT(HomeScreenState)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(bool welcomePopupOpen READ welcomePopupOpen NOTIFY openDialogsChanged)
    // How many finished attempts wait to be sent (the "My Attempts" card's badge).
    Q_PROPERTY(int waitingAttempts READ waitingAttempts NOTIFY waitingAttemptsChanged)
    // Waits, as options so that tests need not sleep; the defaults are the real ones.
    Q_PROPERTY(int welcomeDelayMs MEMBER m_welcomeDelayMs)
    Q_PROPERTY(int welcomeDurationMs MEMBER m_welcomeDurationMs)
public:
    static constexpr auto kWelcomePreference = "hasShownWelcome";
    static constexpr auto kWelcomePopup = "welcomePopup";
    // "Exit" with attempts waiting asks first.
    static constexpr auto kSignOutDialog = "signOutDialog";

    explicit HomeScreenState(QObject *parent = nullptr);

    int selectedIndex() const { return m_selectedIndex; }
    bool welcomePopupOpen() const { return isDialogOpen(QString::fromLatin1(kWelcomePopup)); }
    int waitingAttempts() const;

    // "2 attempts have not been sent yet. Sign out and discard them?"; with
    // `inDoubt` of them that may have reached the school worded apart.
    static QString signOutQuestion(int waiting, int inDoubt = 0);

    // Called by the view once it is shown: starts the welcome check, and
    // sends what waits to be sent.
    Q_INVOKABLE void initState();
    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void openFeature(const QString &route);
    Q_INVOKABLE void signOut();

    QCoro::Task<void> _handleWelcomePopup();
    void _showWelcomePopup();
    QCoro::Task<void> _signOut();

Q_SIGNALS:
    void selectedIndexChanged();
    void waitingAttemptsChanged();

private:
    QCoro::Task<void> sendWaiting();

    QPointer<Outbox> m_outbox;
    int m_selectedIndex = 0;
    int m_welcomeDelayMs = 500;
    int m_welcomeDurationMs = 2000;
};

} // namespace qorvan
