#pragma once

#include <QHash>
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QVector>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qorvan {

// The page stack of the window. Navigation is decided here, in C++, and the
// QML StackView follows the signals. A page is a route (a path of the route
// table) or a pushed screen with its arguments.
class Router : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY stackChanged)
public:
    struct Page
    {
        QString path; // empty for a pushed screen
        QString screen; // the screen's QML type name
        QVariantMap arguments;
        // Unique for the run: tells a page from a later page of the same screen.
        quint64 id = 0;
    };

    static constexpr auto kInitialLocation = "/";

    // No default constructor on purpose: Qt 6.4 builds a default-constructible
    // singleton itself instead of asking create().
    explicit Router(QObject *parent);

    // The QML singleton: the current run's router.
    static Router *create(QQmlEngine *, QJSEngine *);

    // Screens by QML type name, with their file in the QML module
    // ("screens/auth/LoginScreen.qml").
    void addScreen(const QString &screen, const QString &file);
    // The route table: path -> a screen added before.
    void addRoute(const QString &path, const QString &screen);
    QStringList routes() const;

    // The path of the top page, or the top screen's name when it has no path.
    QString location() const;
    int depth() const { return int(m_stack.size()); }
    bool canPop() const { return m_stack.size() > 1; }
    const QVector<Page> &stack() const { return m_stack; }
    // Whether the page with this id is still on the stack (covered or not).
    bool hasPage(quint64 id) const;
    QUrl sourceOf(const QString &screen) const;
    // The file of the page that go(path) shows.
    QUrl sourceOfPath(const QString &path) const;

    // Replaces the whole stack with the page of `path`.
    Q_INVOKABLE void go(const QString &path);
    // Puts the page of a route on top of the current one.
    Q_INVOKABLE void pushRoute(const QString &path);
    // Puts a pathless screen on top of the current one.
    Q_INVOKABLE void push(const QString &screen, const QVariantMap &arguments = {});
    // Removes the top page; does nothing on the first page.
    Q_INVOKABLE void pop();
    // Removes every page above the first.
    Q_INVOKABLE void popToFirst();

Q_SIGNALS:
    void stackChanged();
    // For the view: replace everything / push one / pop `count` pages.
    void replaced(const QUrl &source, const QVariantMap &arguments);
    void pushed(const QUrl &source, const QVariantMap &arguments);
    void popped(int count);

private:
    Page pageForPath(const QString &path) const;

    QVector<QPair<QString, QString>> m_routes;
    QHash<QString, QString> m_screenFiles;
    QVector<Page> m_stack;
    quint64 m_lastPageId = 0;
};

} // namespace qorvan
