#include "screens/splash_screen.h"

#include "app/app_context.h"
#include "providers/auth_provider.h"

#include <QCoroTimer>

namespace qorvan {

SplashScreenState::SplashScreenState(QObject *parent) : ScreenState(parent) {}

void SplashScreenState::setDelayMs(int ms)
{
    if (m_delayMs == ms)
        return;
    m_delayMs = ms;
    Q_EMIT delayMsChanged();
}

void SplashScreenState::start()
{
    _checkAuthAndNavigate();
}

QCoro::Task<void> SplashScreenState::_checkAuthAndNavigate()
{
    QPointer<ScreenState> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(m_delayMs));
    if (!stillShown(self))
        co_return;

    // The first lookup creates the provider, which starts reading the stored
    // token; the decision waits for that reading to finish.
    AuthProvider *auth = AppContext::current()->registry().lookup<AuthProvider>();
    co_await auth->whenLoaded();
    if (!stillShown(self))
        co_return;
    router().go(auth->token() ? QStringLiteral("/home") : QStringLiteral("/login"));
}

} // namespace qorvan
