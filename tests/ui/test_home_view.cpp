/*
 * Drives the home and about screens in a real window by route changes and clicks, then checks
 * where the router ended up and what the items show. Each test builds its own Window, so no route
 * or preference change made through one context is carried over by the test object. The usual
 * order is to go to a route, wait until the page is laid out or settled, tap, and compare location
 * and stack depth.
 */
#include "app/app_context.h"
#include "support/app_window.h"
#include "support/test_helpers.h"

#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

// A statically linked QML plugin has to be imported by name, or its types may be missing at run
// time.
Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {

// The real window offscreen, with a context of its own per test.
struct Window : AppWindow
{
    // The null option leaves the window without a stored token; welcomeShown false lets the
    // welcome popup appear.
    explicit Window(bool welcomeShown) : AppWindow(QUrl(QStringLiteral("http://127.0.0.1:9/api/")), std::nullopt, welcomeShown)
    {
        context = app.context.get();
    }
    QQuickItem *find(const QString &name) const { return visibleItem(name); }
    QObject *findObject(const QString &name) const { return window->findChild<QObject *>(name); }
    void tap(QQuickItem *target) const
    {
        // A null target fails the test but returns from tap() alone, so the caller still runs on
        // to its next check.
        QVERIFY(target);
        click(target);
    }
    void screenshot(const QString &name) const { shoot(name); }

    // Borrowed from app, which keeps ownership; valid only as long as this Window.
    AppContext *context = nullptr;
};

} // namespace

class HomeViewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void welcomePopupOpensClosesAndBlocksTaps();
    void cardsAndTabsReachTheirRoutes_data();
    void cardsAndTabsReachTheirRoutes();
    void bannerAnimatesOnceOnly();
    void aboutScreen();
};

void HomeViewTest::welcomePopupOpensClosesAndBlocksTaps()
{
    Window w(false);
    QVERIFY(w.window);
    w.context->router().go(QStringLiteral("/home"));
    QObject *popup = w.findObject(QStringLiteral("welcomePopup"));
    QVERIFY(popup);
    QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 2000);
    QTest::qWait(450);
    w.screenshot(QStringLiteral("home-welcome"));

    // The barrier and everything behind it take no taps while it is up.
    w.tap(w.find(QStringLiteral("featureCard:/exams")));
    QCOMPARE(w.location(), QStringLiteral("/home"));
    // Still visible, so the tap neither reached the card nor dismissed the popup.
    QVERIFY(popup->property("visible").toBool());

    QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 3500); // closes by itself
    // Comparing with a filled optional makes an unset preference fail just as a stored false does.
    QCOMPARE(w.context->preferences().boolValue(QStringLiteral("hasShownWelcome")), std::optional<bool>(true));
    w.screenshot(QStringLiteral("home"));
}

void HomeViewTest::cardsAndTabsReachTheirRoutes_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("route");
    QTest::newRow("Learning Tutorials") << "featureCard:/tutorials" << "/tutorials";
    QTest::newRow("Practice Tests") << "featureCard:/exams" << "/exams";
    QTest::newRow("My Attempts") << "featureCard:/attempts" << "/attempts";
    // Tapping the tab of the current page must leave both the route and the depth of 1 as they
    // were.
    QTest::newRow("Home tab") << "tab:Home" << "/home";
    QTest::newRow("Tutorials tab") << "tab:Tutorials" << "/tutorials";
    QTest::newRow("Exams tab") << "tab:Exams" << "/exams";
    QTest::newRow("About tab") << "tab:About" << "/about";
}

void HomeViewTest::cardsAndTabsReachTheirRoutes()
{
    QFETCH(QString, control);
    QFETCH(QString, route);
    Window w(true);
    w.context->router().go(QStringLiteral("/home"));
    // Looked up afresh on each try, since the item may not exist yet; a width above 0 means it has
    // been laid out and can be clicked.
    QTRY_VERIFY(w.find(control) && w.find(control)->width() > 0);
    QVERIFY(w.settled()); // the page's entry transition
    w.tap(w.find(control));
    QCOMPARE(w.location(), route);
    // Depth 1 shows that the tap replaced the stack; a page pushed over home would give 2.
    QCOMPARE(w.context->router().depth(), 1);
}

void HomeViewTest::bannerAnimatesOnceOnly()
{
    Window w(true);
    w.context->router().go(QStringLiteral("/home"));
    QQuickItem *text = w.find(QStringLiteral("homeBannerText"));
    QVERIFY(text);
    // Must follow the route change without a settled() wait: once the fade has ended, opacity
    // stays at 1.0 and this check can't pass.
    QTRY_VERIFY(text->opacity() > 0.0 && text->opacity() < 1.0); // on its way in
    QTRY_COMPARE_WITH_TIMEOUT(text->opacity(), 1.0, 2000);
    w.tap(w.find(QStringLiteral("tab:Home")));
    // Gives a replay time to start, which would pull the opacity below 1.0.
    QTest::qWait(50);
    QCOMPARE(text->opacity(), 1.0); // a tab tap does not replay it
    QCOMPARE(w.find(QStringLiteral("tab:Home"))->property("selected").toBool(), true);
}

void HomeViewTest::aboutScreen()
{
    Window w(true);
    w.window->resize(400, 560); // small: the page scrolls under its bar
    w.context->router().go(QStringLiteral("/about"));
    QQuickItem *website = w.find(QStringLiteral("makerWebsite"));
    QVERIFY(website);
    QCOMPARE(website->property("text").toString(), AppSettings::fromBuild().makerWebsite);
    QCOMPARE(w.find(QStringLiteral("makerDescription"))->property("text").toString(), AppSettings::fromBuild().makerDescription);
    QVERIFY(w.settled());
    w.screenshot(QStringLiteral("about"));

    auto *scroller = w.find(QStringLiteral("aboutScroller"));
    QTRY_VERIFY(scroller->property("contentHeight").toReal() > scroller->height()); // once laid out

    // Back always leads home, by replacing the stack.
    w.context->router().go(QStringLiteral("/home"));
    // Puts about on top of home, so the depth of 1 checked after the tap proves that the pushed
    // page is gone.
    w.context->router().pushRoute(QStringLiteral("/about"));
    QTRY_VERIFY(w.find(QStringLiteral("aboutScreen")) && w.find(QStringLiteral("navigationBack")));
    QVERIFY(w.settled()); // the push transition
    w.tap(w.find(QStringLiteral("navigationBack")));
    QCOMPARE(w.location(), QStringLiteral("/home"));
    QCOMPARE(w.context->router().depth(), 1);
}

QTEST_MAIN(HomeViewTest)
#include "test_home_view.moc"
