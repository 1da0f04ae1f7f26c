#pragma once

#include "app/preloaded_images.h"
#include "screens/home_screen.h"
#include "support/session_fixture.h"

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace qorvan::test {

// The first object named `name` under `root`: items through the visual tree
// (delegates and popups have no QObject parent there), and each item's own
// non-visual children. With `visibleOnly`, hidden items are passed over.
inline QObject *findObject(QQuickItem *root, const QString &name, bool visibleOnly = false)
{
    if (!root || (visibleOnly && !root->isVisible()))
        return nullptr;
    if (root->objectName() == name)
        return root;
    if (!visibleOnly) {
        if (QObject *own = root->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
            return own;
    }
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (QObject *found = findObject(child, name, visibleOnly))
            return found;
    }
    return nullptr;
}

inline QQuickItem *findItem(QQuickItem *root, const QString &name, bool visibleOnly = false)
{
    return qobject_cast<QQuickItem *>(findObject(root, name, visibleOnly));
}

// QTest::keyClicks takes widgets only.
inline void keyClicks(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

struct AccessibleNode
{
    QAccessible::Role role;
    QString name;
    QString texts; // name, value, description and text, as one string
    QAccessible::State state;
};

// Walks the accessibility tree the way a screen reader does, from the window
// down through the children it is given.
inline QList<AccessibleNode> accessibleTree(QQuickWindow *window)
{
    QList<AccessibleNode> nodes;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *iface, int depth) {
        if (!iface || depth > 64)
            return;
        QString texts = iface->text(QAccessible::Name) + QLatin1Char('|') + iface->text(QAccessible::Value) + QLatin1Char('|')
                        + iface->text(QAccessible::Description);
        if (QAccessibleTextInterface *text = iface->textInterface())
            texts += QLatin1Char('|') + text->text(0, text->characterCount());
        nodes.append(AccessibleNode{iface->role(), iface->text(QAccessible::Name), texts, iface->state()});
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    return nodes;
}

// The first node of that role and name, if any.
inline std::optional<AccessibleNode> findAccessible(const QList<AccessibleNode> &nodes, QAccessible::Role role, const QString &name)
{
    for (const AccessibleNode &node : nodes) {
        if (node.role == role && node.name == name)
            return node;
    }
    return std::nullopt;
}

// Whether QML marked `item` Accessible.ignored (a decorative icon, a label
// whose row speaks for it).
inline bool accessibleIgnored(const QQuickItem *item)
{
    const auto children = item->children();
    for (const QObject *child : children) {
        if (child->inherits("QQuickAccessibleAttached"))
            return child->property("ignored").toBool();
    }
    return false;
}

// How an item is shown in failure messages: its type, name and text, and the
// nearest named item it lies in.
inline QString describeItem(const QQuickItem *item)
{
    QString text = QString::fromLatin1(item->metaObject()->className());
    if (!item->objectName().isEmpty())
        text += QLatin1Char(' ') + item->objectName();
    if (const QVariant shown = item->property("text"); shown.isValid())
        text += QStringLiteral(" \"") + shown.toString().left(60) + QLatin1Char('"');
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->objectName().isEmpty()) {
            text += QStringLiteral(" in ") + up->objectName();
            break;
        }
    }
    return text;
}

// Whether `item` is an icon glyph (its text is the glyph's ligature name, not
// something the learner reads).
inline bool isIconGlyph(const QQuickItem *item)
{
    return item->inherits("QQuickText") && item->property("font").value<QFont>().family() == QLatin1String("Material Icons");
}

// The text a control or a label shows, when it shows one the learner reads
// (not a field's input, not an icon's glyph name).
inline QString visibleText(const QQuickItem *item)
{
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextField")
        || item->inherits("QQuickTextArea") || isIconGlyph(item))
        return QString();
    if (!item->inherits("QQuickText") && !item->inherits("QQuickAbstractButton"))
        return QString();
    return item->property("text").toString().simplified();
}

// What a screen reader would miss on the window as it is now: every item the
// learner can see and read (a text, a picture, a list) or use (a button, a
// field, anything that takes taps or the keyboard) must lie in the
// accessibility tree with a name, itself or through the nearest item of the
// tree around it (a card speaks for its labels); and every node of the tree
// in a role that a learner reads or uses must have a name. Items marked
// Accessible.ignored count as decoration. Besides:
// - a control that Tab reaches is a node of its own, in a role a control has;
// - a node's name is the text its control or label shows, when it shows one;
// - each row of a list says its place in its description ("3 of 12");
// - an open dialog's title and message are in the tree.
// Returns one line per miss.
inline QStringList unnamedForScreenReaders(QQuickWindow *window)
{
    static const QList<QAccessible::Role> kNamedRoles = {
        QAccessible::Button,      QAccessible::RadioButton, QAccessible::CheckBox,    QAccessible::PageTab,
        QAccessible::EditableText, QAccessible::StaticText, QAccessible::Graphic,     QAccessible::List,
        QAccessible::ListItem,    QAccessible::Dialog,      QAccessible::AlertMessage, QAccessible::Document,
        QAccessible::ProgressBar, QAccessible::Heading,     QAccessible::Link,        QAccessible::Indicator,
    };
    // Roles that say nothing of what a control does.
    static const QList<QAccessible::Role> kNoControlRoles = {
        QAccessible::NoRole, QAccessible::Client, QAccessible::Pane,   QAccessible::Grouping, QAccessible::Graphic,
        QAccessible::Window, QAccessible::Border, QAccessible::Separator, QAccessible::Whitespace, QAccessible::StaticText,
    };
    struct Node
    {
        QAccessible::Role role;
        QString name;
        QString description;
    };
    QStringList misses;
    QHash<QObject *, Node> inTree;
    QStringList allTexts; // every node's texts, for the dialogs
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *iface, int depth) {
        if (!iface || depth > 64)
            return;
        const QString name = iface->text(QAccessible::Name);
        if (QObject *object = iface->object())
            inTree.insert(object, Node{iface->role(), name, iface->text(QAccessible::Description)});
        QString texts = name + QLatin1Char('\n') + iface->text(QAccessible::Description) + QLatin1Char('\n') + iface->text(QAccessible::Value);
        if (QAccessibleTextInterface *text = iface->textInterface())
            texts += QLatin1Char('\n') + text->text(0, text->characterCount());
        allTexts << texts.simplified();
        auto *item = qobject_cast<QQuickItem *>(iface->object());
        if (name.trimmed().isEmpty() && kNamedRoles.contains(iface->role()) && !iface->state().invisible) {
            misses << QStringLiteral("node of role %1 without a name: %2")
                          .arg(int(iface->role()))
                          .arg(item ? describeItem(item) : QStringLiteral("?"));
        }
        if (item && item->isVisible() && !name.trimmed().isEmpty()) {
            const QString shown = visibleText(item);
            if (!shown.isEmpty() && shown != name.simplified())
                misses << QStringLiteral("name \"%1\" is not the text shown: %2").arg(name.left(60), describeItem(item));
        }
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);

    const QRectF windowArea(0, 0, window->width(), window->height());
    auto namedInTree = [&inTree](const QQuickItem *item) {
        const auto found = inTree.constFind(const_cast<QQuickItem *>(item));
        return found != inTree.cend() && !found->name.trimmed().isEmpty();
    };
    std::function<void(QQuickItem *, qreal)> visit = [&](QQuickItem *item, qreal opacity) {
        opacity *= item->opacity();
        if (!item->isVisible() || opacity <= 0.01)
            return;
        // A text field speaks for what it holds (its text, its placeholder),
        // itself or, while it hides its text, through a named stand-in inside it.
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
            bool named = namedInTree(item);
            const auto parts = item->childItems();
            for (const QQuickItem *part : parts)
                named |= accessibleIgnored(item) && namedInTree(part);
            if (!named)
                misses << QStringLiteral("field without a name: ") + describeItem(item);
            return;
        }
        const bool onScreen = item->width() > 0 && item->height() > 0
                              && item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).intersects(windowArea);
        bool readable = false;
        bool usable = false;
        if (item->inherits("QQuickText"))
            readable = !item->property("text").toString().trimmed().isEmpty();
        if (item->inherits("QQuickImage"))
            readable = item->property("status").toInt() == 1; // Image.Ready
        if (item->inherits("QQuickListView"))
            readable = item->property("count").toInt() > 0;
        if (item->isEnabled()) {
            usable = item->inherits("QQuickAbstractButton") || item->inherits("QQuickMouseArea") || item->activeFocusOnTab();
            const auto children = item->children();
            for (const QObject *child : children)
                usable |= child->inherits("QQuickTapHandler") && child->property("enabled").toBool();
        }
        if (onScreen && (readable || usable) && !accessibleIgnored(item)) {
            const QQuickItem *speaker = item;
            while (speaker && !inTree.contains(const_cast<QQuickItem *>(speaker)))
                speaker = speaker->parentItem();
            if (!speaker)
                misses << QStringLiteral("not in the tree: ") + describeItem(item);
            else if (!namedInTree(speaker))
                misses << QStringLiteral("no name: ") + describeItem(item)
                              + (speaker != item ? QStringLiteral(" (nearest node: ") + describeItem(speaker) + QLatin1Char(')') : QString());
            // What Tab reaches is a control of its own.
            if (speaker && item->isEnabled() && item->activeFocusOnTab() && !item->inherits("QQuickListView")) {
                if (speaker != item)
                    misses << QStringLiteral("Tab reaches it, yet it is no node of its own: ") + describeItem(item);
                else if (kNoControlRoles.contains(inTree.value(item).role))
                    misses << QStringLiteral("Tab reaches it, yet its role (%1) is no control's: ").arg(int(inTree.value(item).role))
                                  + describeItem(item);
            }
        }
        // The rows of a list: each says where it stands.
        if (onScreen && item->inherits("QQuickListView") && !accessibleIgnored(item)) {
            const int count = item->property("count").toInt();
            auto *content = item->property("contentItem").value<QQuickItem *>();
            const auto rows = content ? content->childItems() : QList<QQuickItem *>();
            for (QQuickItem *row : rows) {
                const QVariant index = row->property("index");
                if (!index.isValid() || !row->isVisible() || !inTree.contains(row))
                    continue;
                const QString place = QStringLiteral("%1 of %2").arg(index.toInt() + 1).arg(count);
                if (!inTree.value(row).description.contains(place))
                    misses << QStringLiteral("row without its place (\"%1\") in its description \"%2\": ").arg(place, inTree.value(row).description)
                                  + describeItem(row);
            }
        }
        const auto children = item->childItems();
        for (QQuickItem *child : children)
            visit(child, opacity);
    };
    visit(window->contentItem(), 1.0);

    // Open dialogs: their title and message are read out.
    QList<QObject *> popups = window->findChildren<QObject *>();
    for (QObject *object : window->contentItem()->findChildren<QObject *>()) {
        if (!popups.contains(object))
            popups << object;
    }
    for (QObject *popup : std::as_const(popups)) {
        if (!popup->inherits("QQuickPopup") || !popup->property("opened").toBool() || !popup->property("visible").toBool())
            continue;
        for (const char *part : {"title", "message"}) {
            const QString text = popup->property(part).toString().simplified();
            if (text.isEmpty())
                continue;
            const bool heard = std::any_of(allTexts.cbegin(), allTexts.cend(), [&text](const QString &texts) { return texts.contains(text); });
            if (!heard)
                misses << QStringLiteral("dialog %1 \"%2\" not in the tree: %3").arg(QString::fromLatin1(part), text.left(60), popup->objectName());
        }
    }
    return misses;
}

// The application's real window, offscreen, over a backend URL, with a run
// context of its own.
class AppWindow
{
public:
    explicit AppWindow(const QUrl &baseUrl, std::optional<QString> storedToken = std::nullopt, bool welcomeSeen = true)
        : app(baseUrl, storedToken)
    {
        // Most runs are not about the hub's one-time welcome popup.
        if (welcomeSeen)
            app->preferences().setBool(QString::fromLatin1(HomeScreenState::kWelcomePreference), true);
        setUpViewEngine(engine);
        engine.load(QUrl(QStringLiteral("qrc:/Qorvan/app/Main.qml")));
        window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        // QORVAN_SHOTS_SIZE=1200x800 looks at the screens in a wide window.
        const QStringList size = qEnvironmentVariable("QORVAN_SHOTS_SIZE").split(QLatin1Char('x'));
        if (window && size.size() == 2)
            window->resize(size[0].toInt(), size[1].toInt());
    }

    // Goes to `path` and waits for the page transition to end.
    bool open(const QString &path)
    {
        if (!window || !QTest::qWaitForWindowExposed(window))
            return false;
        window->requestActivate();
        app->router().go(path);
        return settled();
    }

    // Also waits for the page stack, which the window loads after its first
    // frame, to take over the first page.
    bool settled()
    {
        return QTest::qWaitFor(
            [this] {
                QObject *stack = find(QStringLiteral("pageStack"));
                return stack && !stack->property("busy").toBool();
            },
            3000);
    }

    // Waits for the window to draw a frame. Positioners and lists lay their
    // items out in the polish that precedes a frame (a Column's height, a
    // list header's effect on its cards), so geometry read before it is a
    // step behind what the learner sees.
    bool drawn(int timeoutMs = 3000)
    {
        bool swapped = false;
        const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swapped] { swapped = true; });
        window->update();
        const bool ok = QTest::qWaitFor([&swapped] { return swapped; }, timeoutMs);
        QObject::disconnect(connection);
        return ok;
    }

    QObject *find(const QString &name) const { return findObject(window->contentItem(), name); }
    QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name); }
    // The first visible item of that name.
    QQuickItem *visibleItem(const QString &name) const { return findItem(window->contentItem(), name, true); }

    QPoint centreOf(QQuickItem *target) const
    {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void click(QQuickItem *target) const { QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(target)); }
    bool tap(const QString &name) const
    {
        QQuickItem *target = visibleItem(name);
        if (!target)
            return false;
        click(target);
        return true;
    }

    void type(const QString &fieldName, const QString &text)
    {
        QQuickItem *field = visibleItem(fieldName);
        QVERIFY2(field, qPrintable(fieldName));
        click(field);
        QVERIFY(field->hasActiveFocus());
        keyClicks(window, text);
    }

    // The action button of an open alert dialog.
    static QQuickItem *dialogAction(QObject *dialog, const QString &text)
    {
        auto *content = dialog->property("contentItem").value<QQuickItem *>();
        return findItem(content, QStringLiteral("alertAction_") + text);
    }
    static bool isOpen(QObject *dialog) { return dialog && dialog->property("opened").toBool(); }

    // Saves the window as PNG when QORVAN_SHOTS_DIR is set (run under Xvfb
    // with QT_QPA_PLATFORM=xcb for the real look).
    void shoot(const QString &name) const
    {
        const QString dir = qEnvironmentVariable("QORVAN_SHOTS_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(400); // let transitions and a dialog's entrance finish
        window->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    QString location() const { return app.context->router().location(); }
    Router &router() { return app->router(); }

    TestApp app;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

} // namespace qorvan::test
