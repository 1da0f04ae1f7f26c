// The base of the app's buttons (Pressable): what makes a press a click, and
// when the keyboard's ring shows, as the controls' buttons behave.
#include "widgets/pressable.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace qorvan;

// Drives a real Pressable in a shown window with synthetic mouse and key events, and checks its
// clicks, its down state, its keyboard ring and how its focus policy is applied. Qt Test runs
// init() before each data row and cleanup() after it, so a row that disables the button or changes
// its policy can't affect the next. The _data functions supply the rows that the test of the same
// name fetches. The tests share the window, the button under test and a second item that holds or
// takes the focus.
class PressableTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void pressesThatClick_data();
    void pressesThatClick();
    void ringOnlyForTheKeyboard_data();
    void ringOnlyForTheKeyboard();
    void focusPolicy_data();
    void focusPolicy();

private:
    // Mouse events take window coordinates, so the middle of the button is mapped out of its own:
    // (50, 20) in the button becomes (100, 70) in the window.
    QPoint centre() const { return button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint(); }

    std::unique_ptr<QQuickWindow> window;
    // Both items are owned through the window's content item; these pointers are valid only while
    // the window lives.
    Pressable *button = nullptr;
    QQuickItem *other = nullptr;
};

void PressableTest::init()
{
    window = std::make_unique<QQuickWindow>();
    window->resize(300, 300);
    // Created before the button, so it comes first in the tab order and one Tab from it reaches a
    // button that accepts Tab.
    other = new QQuickItem(window->contentItem());
    other->setSize(QSizeF(40, 40));
    other->setActiveFocusOnTab(true);
    button = new Pressable(window->contentItem());
    button->setPosition(QPointF(50, 50));
    button->setSize(QSizeF(100, 40));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void PressableTest::cleanup()
{
    window.reset();
    button = nullptr;
    other = nullptr;
}

void PressableTest::pressesThatClick_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("clicks");
    QTest::newRow("tap") << "tap" << 1;
    QTest::newRow("pressed, released outside") << "out" << 0;
    QTest::newRow("pressed, out and back in") << "back" << 1;
    QTest::newRow("Space") << "space" << 1;
    QTest::newRow("Space while disabled") << "space-disabled" << 0;
    QTest::newRow("tap while disabled") << "tap-disabled" << 0;
}

void PressableTest::pressesThatClick()
{
    QFETCH(QString, how);
    QFETCH(int, clicks);
    QSignalSpy clicked(button, &Pressable::clicked);
    QSignalSpy downs(button, &Pressable::downChanged);
    // Inside the 300 by 300 window but clear of the button, which covers x 50 to 150 and y 50 to
    // 90.
    const QPoint outside(250, 250);
    if (how.endsWith(QLatin1String("-disabled")))
        button->setEnabled(false);
    // The prefix also matches "tap-disabled"; "space" and "space-disabled" fall through to the
    // last branch.
    if (how.startsWith(QLatin1String("tap"))) {
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre());
    } else if (how == QLatin1String("out") || how == QLatin1String("back")) {
        QTest::mousePress(window.get(), Qt::LeftButton, {}, centre());
        QVERIFY(button->isDown());
        QTest::mouseMove(window.get(), outside);
        QVERIFY(!button->isDown());
        if (how == QLatin1String("back")) {
            QTest::mouseMove(window.get(), centre());
            QVERIFY(button->isDown());
        }
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, how == QLatin1String("back") ? centre() : outside);
    } else {
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyPress(window.get(), Qt::Key_Space);
        // Covers both Space rows: an enabled button goes down with the key, a disabled one stays
        // up.
        QCOMPARE(button->isDown(), button->isEnabled());
        QTest::keyRelease(window.get(), Qt::Key_Space);
    }
    QCOMPARE(clicked.count(), clicks);
    QVERIFY(!button->isDown());
    // A press that ends without a click still changes the down state, so only the disabled rows
    // may leave this spy empty.
    QCOMPARE(downs.isEmpty(), !button->isEnabled());
}

void PressableTest::ringOnlyForTheKeyboard_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("ring");
    QTest::newRow("Tab") << int(Qt::TabFocusReason) << true;
    QTest::newRow("Backtab") << int(Qt::BacktabFocusReason) << true;
    QTest::newRow("shortcut") << int(Qt::ShortcutFocusReason) << true;
    QTest::newRow("tap") << int(Qt::MouseFocusReason) << false;
    QTest::newRow("given by the page") << int(Qt::OtherFocusReason) << false;
    QTest::newRow("a popup closing") << int(Qt::PopupFocusReason) << false;
}

void PressableTest::ringOnlyForTheKeyboard()
{
    QFETCH(int, reason);
    QFETCH(bool, ring);
    // The mouse row uses a real click, so the button itself must take the focus and pass on the
    // reason.
    if (reason == Qt::MouseFocusReason)
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre());
    else
        button->forceActiveFocus(Qt::FocusReason(reason));
    QVERIFY(button->hasActiveFocus());
    QCOMPARE(button->hasVisualFocus(), ring);
    // Tab is a reason that shows the ring, but here the focus goes to the other item, so the
    // button's ring must go.
    other->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(!button->hasVisualFocus());
}

void PressableTest::focusPolicy_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("byTab");
    QTest::addColumn<bool>("byTap");
    QTest::newRow("strong") << int(Qt::StrongFocus) << true << true;
    QTest::newRow("tab") << int(Qt::TabFocus) << true << false;
    QTest::newRow("click") << int(Qt::ClickFocus) << false << true;
    QTest::newRow("none") << int(Qt::NoFocus) << false << false;
}

void PressableTest::focusPolicy()
{
    QFETCH(int, policy);
    QFETCH(bool, byTab);
    QFETCH(bool, byTap);
    button->setFocusPolicy(Qt::FocusPolicy(policy));
    other->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Tab);
    QCOMPARE(button->hasActiveFocus(), byTab);
    // Takes the focus back first; otherwise a button already focused by Tab would pass the tap
    // check without the tap doing anything.
    other->forceActiveFocus();
    QSignalSpy clicked(button, &Pressable::clicked);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre());
    QCOMPARE(button->hasActiveFocus(), byTap);
    QCOMPARE(clicked.count(), 1); // a tap clicks whether or not it takes the focus
}

QTEST_MAIN(PressableTest)
#include "test_pressable.moc"
