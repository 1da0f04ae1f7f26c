#pragma once

#include "services/tasks.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <coroutine>
#include <optional>

namespace qorvan {

class Router;

// Base of the state object of a shown screen. The view creates it and owns it,
// so it lives as long as the page. A page also stops being shown the moment the
// router replaces the stack or pops it, before the view has torn it down (a
// page transition still runs); isShown() turns false at that moment.
class ScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the base of the screens' own states")
public:
    explicit ScreenState(QObject *parent = nullptr);
    // The page is going: what it used is handed back once it has gone.
    ~ScreenState() override;

    bool isShown() const;
    // Shown and not covered by a page pushed over it: the page the learner
    // sees and acts on (a second tap while a page slides in is not).
    bool isOnTop() const;

    // For coroutines, after every co_await: the state object still exists and
    // its page is still on the stack.
    static bool stillShown(const QPointer<ScreenState> &state) { return state && state->isShown(); }

    // Dialogs: the view names each of its dialogs (its objectName); the state
    // asks for one by that name and learns when it has been closed.
    bool isDialogOpen(const QString &name) const { return m_openDialogs.contains(name); }
    // From the view: the dialog `name` has been closed, by its action `action`
    // (an index into its actions; -1 when no action closed it).
    Q_INVOKABLE void dialogClosed(const QString &name, int action = -1);

Q_SIGNALS:
    // For the view: set these properties on the dialog `name`, then open it.
    void dialogRequested(const QString &name, const QVariantMap &properties);
    // For the view: close the dialog `name`.
    void dialogCloseRequested(const QString &name);
    void dialogFinished(const QString &name, int action);
    void openDialogsChanged();

protected:
    Router &router() const;

    // The arguments this screen's page was pushed with (empty for a route).
    QVariantMap pageArguments() const;
    // The router's id of this screen's page, unique for the run.
    quint64 pageId() const { return m_page; }

    // Opens a page over this one, only while this page is the one on top: a
    // second tap or key press during the page's slide pushes nothing more.
    // True when it pushed.
    bool pushOnTop(const QString &screen, const QVariantMap &arguments = {});
    bool pushRouteOnTop(const QString &path);

    // Starts an operation that nothing awaits (a button's action): it runs to
    // its end, and a failure that escapes it is logged, never lost.
    void run(QCoro::Task<void> task);

    // Opens the dialog and completes when it has been closed, with the index of
    // the action that closed it (-1 for none), or none when the screen went away
    // first. The one way a screen shows a dialog and waits for it.
    QCoro::Task<std::optional<int>> showDialog(QString name, QVariantMap properties = {});
    // Opens the dialog without waiting for it.
    void openDialog(const QString &name, const QVariantMap &properties = {});
    // Closes the dialog if, and only if, it is still open.
    void closeDialog(const QString &name);

private:
    quint64 m_page; // the router's id of this screen's page
    QSet<QString> m_openDialogs;
};

} // namespace qorvan
