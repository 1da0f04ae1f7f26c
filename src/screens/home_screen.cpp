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

int HomeScreenState::waitingAttempts() const
{
    // Only what waits to be sent: one in doubt or refused does not go by itself.
    return m_outbox ? m_outbox->waitingCount() : 0;
}

QString HomeScreenState::signOutQuestion(int waiting, int inDoubt)
{
    const int notSent = waiting - inDoubt;
    if (inDoubt <= 0)
        return tr("%n attempt(s) have not been sent yet. Sign out and discard them?", nullptr, waiting);
    if (notSent <= 0)
        return tr("%n attempt(s) may or may not have reached the school. Sign out and discard them?", nullptr, inDoubt);
    //: "1 attempt has not been sent yet, and 2 may have reached the school. Sign out and discard them?"
    return tr("%1, and %2. Sign out and discard them?")
        .arg(tr("%n attempt(s) have not been sent yet", nullptr, notSent), tr("%n may have reached the school", nullptr, inDoubt));
}

void HomeScreenState::initState()
{
    run(_handleWelcomePopup());
    // The attempts that wait go once the learner is here (the splash sends
    // nothing); the badge counts them.
    if (AppContext *context = AppContext::current()) {
        m_outbox = &context->outbox();
        connect(m_outbox, &Outbox::changed, this, &HomeScreenState::waitingAttemptsChanged);
        Q_EMIT waitingAttemptsChanged();
        run(sendWaiting());
    }
}

QCoro::Task<void> HomeScreenState::sendWaiting()
{
    QPointer<Outbox> outbox = m_outbox;
    co_await outbox->refresh();
    if (outbox)
        co_await outbox->sendWaiting();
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
    // One question at a time; a press under it (assistive technology) does nothing.
    if (isDialogOpen(QString::fromLatin1(kSignOutDialog)))
        return;
    run(_signOut());
}

QCoro::Task<void> HomeScreenState::_signOut()
{
    QPointer<ScreenState> self(this);
    // Attempts that have not been sent would be lost with the session: ask.
    if (QPointer<Outbox> outbox = &AppContext::current()->outbox()) {
        co_await outbox->refresh();
        if (const int waiting = outbox ? outbox->discardableCount() : 0; waiting > 0) {
            // Nobody left to ask: nothing is discarded, nobody signed out.
            if (!stillShown(self))
                co_return;
            QVariantMap properties;
            properties.insert(QStringLiteral("title"), signOutQuestion(waiting, outbox->discardableInDoubtCount()));
            const std::optional<int> answer = co_await showDialog(QString::fromLatin1(kSignOutDialog), properties);
            // 0: "Cancel", 1: "Discard and Sign Out".
            if (!answer || *answer != 1 || !stillShown(self) || !outbox)
                co_return;
            // Asked and answered: the sign-out goes on whatever happens meanwhile.
            co_await outbox->discardAll();
        }
    }
    AuthProvider *auth = AppContext::current()->registry().lookup<AuthProvider>();
    // Never fails: a stored session that cannot be removed is logged and
    // marked to be removed at the next start.
    co_await auth->logout();
    if (stillShown(self))
        router().go(QStringLiteral("/login"));
}

} // namespace qorvan
