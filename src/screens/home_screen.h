#pragma once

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
    // Waits, as options so that tests need not sleep; the defaults are the real ones.
    Q_PROPERTY(int welcomeDelayMs MEMBER m_welcomeDelayMs)
    Q_PROPERTY(int welcomeDurationMs MEMBER m_welcomeDurationMs)
public:
    static constexpr auto kWelcomePreference = "hasShownWelcome";
    static constexpr auto kWelcomePopup = "welcomePopup";

    explicit HomeScreenState(QObject *parent = nullptr);

    int selectedIndex() const { return m_selectedIndex; }
    bool welcomePopupOpen() const { return isDialogOpen(QString::fromLatin1(kWelcomePopup)); }

    // Called by the view once it is shown: starts the welcome check.
    Q_INVOKABLE void initState();
    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void openFeature(const QString &route);
    Q_INVOKABLE void signOut();

    QCoro::Task<void> _handleWelcomePopup();
    void _showWelcomePopup();
    QCoro::Task<void> _signOut();

Q_SIGNALS:
    void selectedIndexChanged();

private:
    int m_selectedIndex = 0;
    int m_welcomeDelayMs = 500;
    int m_welcomeDurationMs = 2000;
};

} // namespace qorvan
