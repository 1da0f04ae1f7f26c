#pragma once

#include "screens/screen_state.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace qorvan {

// The splash screen's state: after a short wait, sends the learner to the home
// screen when a session token is stored, to the login screen otherwise.
class SplashScreenState : public qorvan::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    // How long the brand stays up before the decision.
    Q_PROPERTY(int delayMs READ delayMs WRITE setDelayMs NOTIFY delayMsChanged)
public:
    static constexpr int kDefaultDelayMs = 1500;

    explicit SplashScreenState(QObject *parent = nullptr);

    int delayMs() const { return m_delayMs; }
    void setDelayMs(int ms);

    // Called by the view once it is shown; nothing waits for the result.
    Q_INVOKABLE void start();

    QCoro::Task<void> _checkAuthAndNavigate();

Q_SIGNALS:
    void delayMsChanged();

private:
    int m_delayMs = kDefaultDelayMs;
};

} // namespace qorvan
