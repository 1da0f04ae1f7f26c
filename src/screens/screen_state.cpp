/*
 * Ties a screen's state object to its page on the router's stack and tracks which of its dialogs
 * are open. The page id taken at construction is what later checks compare with the stack. Dialog
 * requests go out to the view as signals; the view reports back through dialogClosed(), which in
 * turn resumes a coroutine waiting in showDialog().
 */
#include "screens/screen_state.h"

#include "app/app_context.h"
#include "app/router.h"
#include "app/startup.h"
#include "services/tasks.h"

namespace qorvan {

ScreenState::ScreenState(QObject *parent) : QObject(parent)
{
    // A view is made while the router announces its page: by then the page is
    // on top of the stack.
    const auto &stack = router().stack();
    m_page = stack.isEmpty() ? 0 : stack.last().id;
}

ScreenState::~ScreenState()
{
    releaseFreedMemorySoon();
}

bool ScreenState::isShown() const
{
    AppContext *context = AppContext::current();
    // No context counts as not shown, so a coroutine that resumes after the context has gone just
    // stops.
    return context && context->router().hasPage(m_page);
}

bool ScreenState::isOnTop() const
{
    AppContext *context = AppContext::current();
    return context && !context->router().stack().isEmpty() && context->router().stack().last().id == m_page;
}

Router &ScreenState::router() const
{
    // Needs a current context, unlike isShown() and isOnTop(), which test for one.
    return AppContext::current()->router();
}

QVariantMap ScreenState::pageArguments() const
{
    for (const Router::Page &page : router().stack()) {
        if (page.id == m_page)
            return page.arguments;
    }
    return {};
}

bool ScreenState::pushOnTop(const QString &screen, const QVariantMap &arguments)
{
    if (!isOnTop())
        return false;
    router().push(screen, arguments);
    return true;
}

bool ScreenState::pushRouteOnTop(const QString &path)
{
    if (!isOnTop())
        return false;
    router().pushRoute(path);
    return true;
}

void ScreenState::run(QCoro::Task<void> task)
{
    // className() is virtual through metaObject(), so the label names the derived screen, not
    // ScreenState.
    startDetached(std::move(task), QString::fromLatin1(metaObject()->className()));
}

void ScreenState::openDialog(const QString &name, const QVariantMap &properties)
{
    m_openDialogs.insert(name);
    Q_EMIT openDialogsChanged();
    Q_EMIT dialogRequested(name, properties);
}

void ScreenState::closeDialog(const QString &name)
{
    // Only asks: the name stays in m_openDialogs until the view calls dialogClosed().
    if (isDialogOpen(name))
        Q_EMIT dialogCloseRequested(name);
}

void ScreenState::dialogClosed(const QString &name, int action)
{
    // A repeated report for one closing ends here, so dialogFinished fires once per opening.
    if (!m_openDialogs.remove(name))
        return;
    Q_EMIT openDialogsChanged();
    Q_EMIT dialogFinished(name, action);
}

QCoro::Task<std::optional<int>> ScreenState::showDialog(QString name, QVariantMap properties)
{
    QPointer<ScreenState> self(this);
    openDialog(name, properties);
    // Waits for this dialog's closing, or for the screen to go away.
    while (true) {
        QString closed;
        int action = -1;
        const bool fired = co_await signalOrGone(this, &ScreenState::dialogFinished, [&](const QString &n, int a) {
            closed = n;
            action = a;
        });
        if (!fired || !self)
            co_return std::nullopt;
        // Another dialog's closing, say welcomePopup while signOutDialog is awaited, loops back to
        // wait again.
        if (closed == name)
            co_return action;
    }
}

} // namespace qorvan
