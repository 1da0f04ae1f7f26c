/*
 * Keeps the stack of pages and tells the view how to follow it. Each navigation changes m_stack
 * first, then emits replaced, pushed or popped, and stackChanged last, so listeners find the new
 * stack in place. Paths are resolved by pageForPath(), while push() takes the name of a screen
 * added before.
 */
#include "app/router.h"

#include "app/app_context.h"
#include "services/log.h"

#include <QJSEngine>

#include <algorithm>

namespace qorvan {

namespace {
const QString kNotFoundScreen = QStringLiteral("NotFoundPage");
const QString kNotFoundFile = QStringLiteral("app/NotFoundPage.qml");
}

Router::Router(QObject *parent) : QObject(parent)
{
    // Registered here so that the fallback of pageForPath() has its file before any route is
    // added.
    addScreen(kNotFoundScreen, kNotFoundFile);
}

Router *Router::create(QQmlEngine *, QJSEngine *)
{
    // The context is used without a test, so one has to be current before QML first asks for the
    // router.
    return qmlSingletonFromContext(&AppContext::current()->router());
}

void Router::addRoute(const QString &path, const QString &screen)
{
    m_routes.append({path, screen});
}

void Router::addScreen(const QString &screen, const QString &file)
{
    m_screenFiles.insert(screen, file);
}

QStringList Router::routes() const
{
    QStringList paths;
    for (const auto &route : m_routes)
        paths << route.first;
    return paths;
}

QUrl Router::sourceOf(const QString &screen) const
{
    // A screen that was not added falls back to its own name: "Foo" gives "qrc:/Qorvan/Foo.qml".
    return QUrl(QStringLiteral("qrc:/Qorvan/") + m_screenFiles.value(screen, screen + QStringLiteral(".qml")));
}

QUrl Router::sourceOfPath(const QString &path) const
{
    return sourceOf(pageForPath(path).screen);
}

QString Router::location() const
{
    if (m_stack.isEmpty())
        return {};
    const Page &top = m_stack.last();
    return top.path.isEmpty() ? top.screen : top.path;
}

Router::Page Router::pageForPath(const QString &path) const
{
    for (const auto &[routePath, screen] : m_routes) {
        // The whole path has to match, and the first of two equal routes wins. The page leaves
        // with id 0; go() and pushRoute() number it.
        if (routePath == path)
            return Page{path, screen, {}};
    }
    // A path outside the table shows the not-found page, with a way home.
    logLine(lcApp(), QStringLiteral("⚠️ No route for ") + path + QStringLiteral(": showing the not-found page"));
    return Page{path, kNotFoundScreen, {{QStringLiteral("path"), path}}};
}

bool Router::hasPage(quint64 id) const
{
    return std::any_of(m_stack.cbegin(), m_stack.cend(), [id](const Page &page) { return page.id == id; });
}

void Router::go(const QString &path)
{
    Page page = pageForPath(path);
    // The counter only grows, so going to the same path again still makes a page that hasPage()
    // tells from the old one.
    page.id = ++m_lastPageId;
    m_stack = {page};
    Q_EMIT replaced(sourceOf(page.screen), page.arguments);
    Q_EMIT stackChanged();
}

void Router::pushRoute(const QString &path)
{
    Page page = pageForPath(path);
    page.id = ++m_lastPageId;
    m_stack.append(page);
    Q_EMIT pushed(sourceOf(page.screen), page.arguments);
    Q_EMIT stackChanged();
}

void Router::push(const QString &screen, const QVariantMap &arguments)
{
    // Unlike an unknown path, an unknown screen leaves the stack as it is.
    if (!m_screenFiles.contains(screen)) {
        logLine(lcApp(), QStringLiteral("⚠️ No screen named ") + screen);
        return;
    }
    m_stack.append(Page{QString(), screen, arguments, ++m_lastPageId});
    Q_EMIT pushed(sourceOf(screen), arguments);
    Q_EMIT stackChanged();
}

void Router::pop()
{
    if (m_stack.size() <= 1)
        return;
    m_stack.removeLast();
    Q_EMIT popped(1);
    Q_EMIT stackChanged();
}

void Router::popToFirst()
{
    // Four pages give one popped(3); an empty stack gives -1 and stops below.
    const int count = int(m_stack.size()) - 1;
    if (count <= 0)
        return;
    m_stack.resize(1);
    Q_EMIT popped(count);
    Q_EMIT stackChanged();
}

} // namespace qorvan
