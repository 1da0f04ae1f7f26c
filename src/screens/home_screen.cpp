#include "screens/home_screen.h"

#include "app/app_context.h"
#include "providers/auth_provider.h"
#include "services/log.h"

#include <QCoroTimer>
#include <QTimer>

namespace qorvan {

namespace {
const QString kWelcomeKey = QString::fromLatin1(HomeScreenState::kWelcomePreference);
}

HomeScreenState::HomeScreenState(QObject *parent) : ScreenState(parent) {}

void HomeScreenState::initState()
{
    run(_handleWelcomePopup());
}

QCoro::Task<void> HomeScreenState::_handleWelcomePopup()
{
    QPointer<ScreenState> self(this);
    if (AppContext::current()->preferences().boolValue(kWelcomeKey).value_or(false))
        co_return;
    if (!stillShown(self))
        co_return;

    co_await QCoro::sleepFor(std::chrono::milliseconds(m_welcomeDelayMs));
    if (stillShown(self))
        static_cast<HomeScreenState *>(self.data())->_showWelcomePopup();
    // Set even when the screen went away before the popup could open, so that
    // the popup never shows on this device after a first visit. (Looked up
    // again: nothing from before the wait is assumed to be still there.)
    if (AppContext *context = AppContext::current())
        context->preferences().setBool(kWelcomeKey, true);
}

void HomeScreenState::_showWelcomePopup()
{
    const QString popup = QString::fromLatin1(kWelcomePopup);
    openDialog(popup);
    QTimer::singleShot(m_welcomeDurationMs, this, [this, popup] {
        // Only this popup is closed, and only while the hub is shown: if it
        // went another way, nothing happens.
        if (isShown())
            closeDialog(popup);
    });
}

void HomeScreenState::selectTab(int index)
{
    if (m_selectedIndex != index) {
        m_selectedIndex = index;
        Q_EMIT selectedIndexChanged();
    }
    static const char *const kTabRoutes[] = {nullptr, "/tutorials", "/exams", "/about"};
    if (index > 0 && index < 4)
        router().go(QString::fromLatin1(kTabRoutes[index]));
}

void HomeScreenState::openFeature(const QString &route)
{
    router().go(route);
}

void HomeScreenState::signOut()
{
    run(_signOut());
}

QCoro::Task<void> HomeScreenState::_signOut()
{
    QPointer<ScreenState> self(this);
    AuthProvider *auth = AppContext::current()->registry().lookup<AuthProvider>();
    // Never fails: a stored session that cannot be removed is logged and
    // marked to be removed at the next start.
    co_await auth->logout();
    if (stillShown(self))
        router().go(QStringLiteral("/login"));
}

} // namespace qorvan
