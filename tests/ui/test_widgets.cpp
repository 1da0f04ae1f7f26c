// The shared iOS-style controls, each made on its own in a window offscreen.
#include "app/app_context.h"
#include "support/app_window.h"
#include "support/session_fixture.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtMath>
#include <QtTest>

#include <cmath>

// Puts QML controls in a shown window and checks what a user or assistive tool would get from
// them: geometry, click counts, accessible roles and names, and drawn pixels. Qt Test runs init()
// before every data row and cleanup() after it, so app, engine and window are new each time. A
// test hands make() a QML snippet, drives the item with mouse, keys or setProperty, and reads
// properties back; handlers in the snippets record signals in int properties that C++ can read.
// The import macro links in the static plugin behind the snippets' module.
Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;


class WidgetsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void iconFontDrawsLigatures();
    void tappableCardIsAButton_data();
    void tappableCardIsAButton();
    void navigationBarBackControl();
    void progressBarClampsItsFill_data();
    void progressBarClampsItsFill();
    void filledButtonBusyAndDisabled();
    void activityIndicatorSpokes();
    void alertDialogStaysUntilAnAction();
    void alertDialogFitsTheWindow_data();
    void alertDialogFitsTheWindow();

private:
    // Makes `qml` (a root item of the Qorvan module's types) inside a window.
    QQuickItem *make(const QByteArray &qml);
    // Mouse events take window positions, so the item's centre is mapped to the scene first. The
    // event goes through the window's own delivery, so a hidden or disabled item does not get it.
    // The item must not be null.
    void click(QQuickItem *item)
    {
        QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    std::unique_ptr<TestApp> app;
    std::unique_ptr<QQmlEngine> engine;
    // Owned by hand: made in init() and deleted in cleanup(), and through its content item it owns
    // what make() returns.
    QQuickWindow *window = nullptr;
};

void WidgetsTest::initTestCase()
{
    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded, so it is
    // set once here, ahead of the first engine.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void WidgetsTest::init()
{
    app = std::make_unique<TestApp>(QUrl(QStringLiteral("http://127.0.0.1:9/api/")));
    engine = std::make_unique<QQmlEngine>();
    // Lets the engine look for modules from the root of the resource tree as well as in its
    // default places.
    engine->addImportPath(QStringLiteral("qrc:/"));
    window = new QQuickWindow;
    window->resize(400, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void WidgetsTest::cleanup()
{
    // The window goes first because it takes the items from make() with it, and their bindings
    // still need a living engine. The app goes last, so it outlasts the QML.
    delete window;
    window = nullptr;
    engine.reset();
    app.reset();
}

QQuickItem *WidgetsTest::make(const QByteArray &qml)
{
    QQmlComponent component(engine.get());
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Qorvan\n" + qml, QUrl(QStringLiteral("qrc:/probe.qml")));
    auto *item = qobject_cast<QQuickItem *>(component.create());
    // Null when the snippet does not compile or its root is not an item; callers check for it with
    // QVERIFY.
    if (!item) {
        qWarning() << component.errorString();
        return nullptr;
    }
    // Both parents are needed: the QObject parent owns the item and deletes it with the window,
    // while the visual parent gets it drawn, sent events and given something for `anchors.fill:
    // parent` to fill.
    item->setParent(window->contentItem());
    item->setParentItem(window->contentItem());
    return item;
}

void WidgetsTest::iconFontDrawsLigatures()
{
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Material Icons")));
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")));
    QQuickItem *icon = make("Icon { name: \"directions_car\"; size: 24 }");
    QVERIFY(icon);
    // The ligature turns the fourteen letters into one glyph about one size wide.
    const qreal width = icon->property("contentWidth").toReal();
    // The bounds are half and one and a half times the size of 24. Spelled out, fourteen
    // characters would pass 36 at under 3 pixels each.
    QVERIFY2(width > 12 && width < 36, qPrintable(QString::number(width)));
    // Decorative unless described.
    QQuickItem *described = make("Icon { name: \"error\"; description: \"Error\" }");
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(described);
    QCOMPARE(iface->role(), QAccessible::Graphic);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Error"));
}

void WidgetsTest::tappableCardIsAButton_data()
{
    QTest::addColumn<bool>("tappable");
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("clicks");
    QTest::newRow("tappable") << true << int(QAccessible::Button) << 1;
    QTest::newRow("plain") << false << int(QAccessible::Grouping) << 0;
}

void WidgetsTest::tappableCardIsAButton()
{
    QFETCH(bool, tappable);
    QFETCH(int, role);
    QFETCH(int, clicks);
    // The newline after `taps++` ends the handler; with Label on the same line the snippet would
    // not parse.
    QQuickItem *card = make(QByteArray("Card { width: 300; height: 120; name: \"Practice Tests\"; tappable: ")
                            + (tappable ? "true" : "false") + "; property int taps: 0; onClicked: taps++\n"
                            "  Label { text: \"Practice Tests\" } }");
    QVERIFY(card);
    click(card);
    QCOMPARE(card->property("taps").toInt(), clicks);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(card);
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Practice Tests"));
    if (tappable) {
        // A press through the accessibility interface must reach the same handler as the mouse:
        // one tap from the click plus one from here makes 2.
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(card->property("taps").toInt(), 2);
    }
}

void WidgetsTest::navigationBarBackControl()
{
    QQuickItem *bar = make("NavigationBar { width: 400; title: \"Exam\"; property int backs: 0; onBackClicked: backs++ }");
    QVERIFY(bar);
    QQuickItem *back = findItem(bar, QStringLiteral("navigationBack"));
    QQuickItem *title = findItem(bar, QStringLiteral("navigationTitle"));
    QVERIFY(!back->isVisible()); // after a "go" there is nothing to go back to
    QCOMPARE(title->property("color").value<QColor>(), QColor(Qt::white));
    QCOMPARE(title->property("font").value<QFont>().pixelSize(), 20);
    QVERIFY(title->property("font").value<QFont>().bold());

    bar->setProperty("showBack", true);
    bar->setProperty("light", true);
    QVERIFY(back->isVisible());
    // The shade is left open: nearly opaque and not white. The alpha check matters because a fully
    // transparent title would also count as not white.
    QCOMPARE(title->property("color").value<QColor>().alphaF() > 0.8, true);
    QVERIFY(title->property("color").value<QColor>() != QColor(Qt::white));
    click(back);
    QCOMPARE(bar->property("backs").toInt(), 1);
    QCOMPARE(QAccessible::queryAccessibleInterface(back)->text(QAccessible::Name), QStringLiteral("Back"));
}

void WidgetsTest::progressBarClampsItsFill_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("fillWidth");
    // The bar is 200 wide, so 0.5 fills 100. Unclamped, 1.7 would give 340 and -0.2 would give
    // -40; the fill has to stop at 200 and 0.
    QTest::newRow("half") << 0.5 << 100.0;
    QTest::newRow("over") << 1.7 << 200.0;
    QTest::newRow("under") << -0.2 << 0.0;
}

void WidgetsTest::progressBarClampsItsFill()
{
    QFETCH(double, value);
    QFETCH(double, fillWidth);
    QQuickItem *bar = make("AppProgressBar { width: 200; value: " + QByteArray::number(value) + " }");
    QVERIFY(bar);
    QCOMPARE(bar->height(), 8.0);
    QQuickItem *fill = findItem(bar, QStringLiteral("progressFill"));
    // Retried, so the fill may take a moment to reach its width.
    QTRY_COMPARE(fill->width(), fillWidth);
    QCOMPARE(QAccessible::queryAccessibleInterface(bar)->role(), QAccessible::ProgressBar);
}

void WidgetsTest::filledButtonBusyAndDisabled()
{
    QQuickItem *button = make("FilledButton { width: 300; text: \"Submit\"; property int presses: 0; onClicked: presses++ }");
    QVERIFY(button);
    click(button);
    QCOMPARE(button->property("presses").toInt(), 1);
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), QStringLiteral("Submit"));

    // Both properties are set before the second click, so a count still at 1 speaks for the two
    // together.
    button->setProperty("busy", true);
    button->setProperty("enabled", false);
    click(button);
    QCOMPARE(button->property("presses").toInt(), 1);
    auto *content = button->property("contentItem").value<QQuickItem *>();
    const auto children = content->childItems();
    // The checks below go by child order, label first and spinner second, so adding or reordering
    // children of the content item breaks them.
    QCOMPARE(children.size(), 2); // the label and the spinner
    QVERIFY(!children.at(0)->isVisible());
    QVERIFY(children.at(1)->isVisible());
}

void WidgetsTest::activityIndicatorSpokes()
{
    // Twelve spokes round the centre, as drawn: ink on each spoke's middle,
    // none in the gaps between them; the spoke at `step` the darkest, the
    // others fading behind it round the circle.
    QQuickItem *spinner = make("ActivityIndicator { x: 20; y: 20; size: 60 }");
    QVERIFY(spinner);
    QImage frame;
    int shownStep = -1;
    // The spinner keeps turning during the grab, so a frame is accepted only if `step` is the same
    // before and after it; otherwise it is unclear which step was drawn. The remainder keeps the
    // index within 0 to 11.
    for (int attempt = 0; attempt < 20 && shownStep < 0; ++attempt) {
        const int before = spinner->property("step").toInt();
        frame = window->grabWindow();
        if (spinner->property("step").toInt() == before)
            shownStep = before % 12;
    }
    QVERIFY(shownStep >= 0);
    // (30, 30) is the middle of the 60 wide item. The grabbed image is in device pixels, hence the
    // ratio: at x and y of 20 the centre is (50, 50) at ratio 1 and (100, 100) at ratio 2.
    const QPointF centre = spinner->mapToScene(QPointF(30, 30)) * frame.devicePixelRatio();
    const qreal reach = 0.36 * 60 * frame.devicePixelRatio(); // a spoke's middle, from the centre
    // Degrees run clockwise from the top; cosine is negated because y grows downwards. At ratio 1
    // reach is 21.6, so 0 degrees samples (50, 28) and 90 degrees samples (72, 50). The result is
    // darkness, 0 for white and 255 for black.
    auto inkAt = [&](qreal degrees) {
        const qreal angle = qDegreesToRadians(degrees);
        const QPoint at = (centre + QPointF(reach * std::sin(angle), -reach * std::cos(angle))).toPoint();
        return 255 - qGray(frame.pixel(at));
    };
    QList<int> ink;
    for (int spoke = 0; spoke < 12; ++spoke) {
        // Spokes sit 30 degrees apart, so 15 degrees further on is the middle of a gap. Even the
        // faintest spoke must exceed 15, clear of the 8 allowed in a gap.
        ink << inkAt(spoke * 30);
        QVERIFY2(inkAt(spoke * 30 + 15) < 8, qPrintable(QStringLiteral("gap after spoke %1: %2").arg(spoke).arg(inkAt(spoke * 30 + 15))));
        QVERIFY2(ink.last() > 15, qPrintable(QStringLiteral("spoke %1: %2").arg(spoke).arg(ink.last())));
    }
    // Walks back from the darkest spoke. With shownStep 3 it compares 3 with 2, later 0 with 11,
    // and ends at 5 with 4. A twelfth round would compare the faintest with the darkest and fail.
    // Adding 12 keeps the remainder from going negative, and the 2 allows for rounding.
    for (int behind = 0; behind < 11; ++behind) {
        const int newer = ink.at((shownStep - behind + 12) % 12);
        const int older = ink.at((shownStep - behind - 1 + 12) % 12);
        QVERIFY2(newer + 2 >= older, qPrintable(QStringLiteral("step %1: %2").arg(shownStep).arg(
                                         [&ink] { QStringList t; for (int v : ink) t << QString::number(v); return t.join(QLatin1Char(' ')); }())));
    }
    QVERIFY(ink.at(shownStep) > ink.at((shownStep + 1) % 12) + 40); // the brightest beside the faintest
    // It turns.
    const int step = spinner->property("step").toInt();
    QTRY_VERIFY(spinner->property("step").toInt() != step);
    spinner->setProperty("running", false);
    QVERIFY(!spinner->isVisible());
}

void WidgetsTest::alertDialogStaysUntilAnAction()
{
    // The root is an Item because make() accepts nothing else, and the alias lets C++ reach the
    // dialog, whose id it cannot see. `last` starts at -1 so that action 0 can be told from no
    // action.
    QQuickItem *root = make("Item { anchors.fill: parent; property alias dialog: dialog; property int last: -1\n"
                            "  AlertDialog { id: dialog; title: \"Delete?\"; message: \"Really?\"\n"
                            "    actions: [{ text: \"Cancel\" }, { text: \"Delete\", isDefault: true, destructive: true }]\n"
                            "    onActionTriggered: function (i) { last = i } } }");
    QVERIFY(root);
    QObject *dialog = root->property("dialog").value<QObject *>();
    QMetaObject::invokeMethod(dialog, "open");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QVERIFY(dialog->property("modal").toBool());

    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5)); // outside
    // A fixed wait, because a retrying check would pass at once on a dialog that has not yet had
    // time to close.
    QTest::qWait(100);
    QVERIFY(dialog->property("opened").toBool());

    auto *content = dialog->property("contentItem").value<QQuickItem *>();
    // Searched from the dialog's content item, since a popup's items live in the window's overlay
    // and not under `root`.
    QQuickItem *destructive = findItem(content, QStringLiteral("alertAction_Delete"));
    QQuickItem *cancel = findItem(content, QStringLiteral("alertAction_Cancel"));
    auto label = [](QQuickItem *action) { return action->property("contentItem").value<QQuickItem *>(); };
    QCOMPARE(label(destructive)->property("font").value<QFont>().weight(), QFont::DemiBold);
    QCOMPARE(label(cancel)->property("font").value<QFont>().weight(), QFont::Normal);
    click(destructive);
    // The signal carries the index into `actions`: Cancel is 0 and Delete is 1.
    QCOMPARE(root->property("last").toInt(), 1);
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

void WidgetsTest::alertDialogFitsTheWindow_data()
{
    QTest::addColumn<int>("words");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("short message") << 3 << false;
    QTest::newRow("long message") << 400 << true;
}

// An alert is no taller than the window less its margins: a longer message
// scrolls, by the arrows too, and the title and actions stay in the window.
void WidgetsTest::alertDialogFitsTheWindow()
{
    QFETCH(int, words);
    QFETCH(bool, scrolls);
    window->resize(400, 400);
    QQuickItem *root = make("Item { anchors.fill: parent; property alias dialog: dialog; property int last: -1\n"
                            "  AlertDialog { id: dialog; title: \"Failed\"\n"
                            "    actions: [{ text: \"Retry\" }, { text: \"OK\", isDefault: true }]\n"
                            "    onActionTriggered: function (i) { last = i } } }");
    QVERIFY(root);
    auto *dialog = root->property("dialog").value<QObject *>();
    QStringList message;
    for (int word = 0; word < words; ++word)
        message << QStringLiteral("word%1").arg(word);
    // Set before opening, so the dialog is already sized for the full text when its height is
    // read.
    dialog->setProperty("message", message.join(QLatin1Char(' ')));
    QMetaObject::invokeMethod(dialog, "open");
    QTRY_VERIFY(dialog->property("opened").toBool());

    auto *content = dialog->property("contentItem").value<QQuickItem *>();
    QQuickItem *area = findItem(content, QStringLiteral("alertMessageArea"));
    QVERIFY(area);
    const qreal height = dialog->property("height").toReal();
    // With the window 400 high the limit is 352; the half pixel absorbs rounding.
    QVERIFY2(height <= window->height() - 48 + 0.5, qPrintable(QString::number(height)));
    // implicitHeight is what the content asks for. The dialog must be squeezed below it exactly in
    // the row that scrolls, and the message area must be interactive in that same row.
    QCOMPARE(height < dialog->property("implicitHeight").toReal() - 0.5, scrolls);
    QCOMPARE(area->property("interactive").toBool(), scrolls);
    const QRectF windowArea(0, 0, window->width(), window->height());
    for (const char *name : {"alertTitle", "alertAction_Retry", "alertAction_OK"}) {
        QQuickItem *item = findItem(content, QString::fromLatin1(name));
        QVERIFY2(item, name);
        QVERIFY2(windowArea.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))), name);
    }

    // The default action has the keyboard: Down and Up scroll a long message.
    QTRY_COMPARE(window->activeFocusItem(), findItem(content, QStringLiteral("alertAction_OK")));
    // contentY is read straight after the keys with no retry, so scrolling has to take effect at
    // once. In the short row it must stay at 0.
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    const qreal scrolled = area->property("contentY").toReal();
    QCOMPARE(scrolled > 0, scrolls);
    // Up may not move further down or run past the top, so contentY stays between 0 and the
    // earlier position.
    QTest::keyClick(window, Qt::Key_Up);
    QVERIFY(area->property("contentY").toReal() <= scrolled);
    QVERIFY(area->property("contentY").toReal() >= 0);

    // Escape is still the default action.
    QTest::keyClick(window, Qt::Key_Escape);
    // OK is index 1, so Escape must have triggered the action and not merely closed the dialog,
    // which would leave -1.
    QCOMPARE(root->property("last").toInt(), 1);
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

// Supplies main() with a GUI application. The moc include after it is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(WidgetsTest)
#include "test_widgets.moc"
