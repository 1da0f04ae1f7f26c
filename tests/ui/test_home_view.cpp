/*
 * Drives the application's real window through its home and about pages and checks what a user
 * would see. Every test but the last builds its own window and context, moves the router to a
 * page, finds items by object name, taps them, and then reads back the route, the stack depth,
 * item properties or stored state. Screens change over time, so most checks poll until a condition
 * holds. The last test opens no window and depends on the others having run before it in the same
 * process.
 */
#include "app/app_context.h"
#include "providers/outbox.h"
#include "support/app_window.h"
#include "support/provider_fixture.h"
#include "support/test_helpers.h"

#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

// A statically linked QML plugin has to be referenced by name, or the linker may drop it and the
// QML import fails at run time.
Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {

// The real window offscreen, with a context of its own per test.
struct Window : AppWindow
{
    // The address is a loopback port on which no test here starts a server. The empty optional
    // means no stored token, and passing false for the flag lets the welcome popup appear.
    explicit Window(bool welcomeShown) : AppWindow(QUrl(QStringLiteral("http://127.0.0.1:9/api/")), std::nullopt, welcomeShown)
    {
        // Borrowed from the base class's app, so it must not be used after this window is gone.
        context = app.context.get();
    }
    QQuickItem *find(const QString &name) const { return visibleItem(name); }
    // Popups and dialogs are QObjects but not QQuickItems, so they are looked up here rather than
    // with find().
    QObject *findObject(const QString &name) const { return window->findChild<QObject *>(name); }
    void tap(QQuickItem *target) const
    {
        // A failed QVERIFY returns from tap() only. The test is marked as failed, but the calling
        // function carries on with its next line.
        QVERIFY(target);
        click(target);
    }
    void screenshot(const QString &name) const { shoot(name); }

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
    void waitingBadgeAndTheSignOutQuestion();
    // Last: what the functions above showed never mapped the shader effects.
    void shaderEffectsNeverMapped();
};

void HomeViewTest::welcomePopupOpensClosesAndBlocksTaps()
{
    Window w(false);
    QVERIFY(w.window);
    w.context->router().go(QStringLiteral("/home"));
    QObject *popup = w.findObject(QStringLiteral("welcomePopup"));
    QVERIFY(popup);
    // A popup's "opened" turns true only when its enter transition has ended, unlike "visible",
    // which is already true during it.
    QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 2000);
    QTest::qWait(450);
    w.screenshot(QStringLiteral("home-welcome"));

    // The barrier and everything behind it take no taps while it is up.
    w.tap(w.find(QStringLiteral("featureCard:/exams")));
    // Checked straight after the tap, because the popup later closes by itself and would hide
    // whether the tap had closed it.
    QCOMPARE(w.location(), QStringLiteral("/home"));
    QVERIFY(popup->property("visible").toBool());

    QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 3500); // closes by itself
    // Comparing with an optional tells a stored true from a preference that was never written.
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
    // The lookup is repeated on each poll: the item may not exist yet, and before layout it has no
    // width to tap on.
    QTRY_VERIFY(w.find(control) && w.find(control)->width() > 0);
    QVERIFY(w.settled()); // the page's entry transition
    w.tap(w.find(control));
    QCOMPARE(w.location(), route);
    // A depth of 1 shows that the tap replaced the stack. A push would give the same location with
    // a deeper stack.
    QCOMPARE(w.context->router().depth(), 1);
}

void HomeViewTest::bannerAnimatesOnceOnly()
{
    Window w(true);
    w.context->router().go(QStringLiteral("/home"));
    QQuickItem *text = w.find(QStringLiteral("homeBannerText"));
    QVERIFY(text);
    // No settled() before this, since waiting could miss the fade. An opacity of 0.5 passes, while
    // 0 and 1 do not.
    QTRY_VERIFY(text->opacity() > 0.0 && text->opacity() < 1.0); // on its way in
    QTRY_COMPARE_WITH_TIMEOUT(text->opacity(), 1.0, 2000);
    w.tap(w.find(QStringLiteral("tab:Home")));
    // Leaves a replayed fade time to pull the opacity below 1 before it is read again.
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
    w.context->router().pushRoute(QStringLiteral("/about"));
    QTRY_VERIFY(w.find(QStringLiteral("aboutScreen")) && w.find(QStringLiteral("navigationBack")));
    QVERIFY(w.settled()); // the push transition
    w.tap(w.find(QStringLiteral("navigationBack")));
    QCOMPARE(w.location(), QStringLiteral("/home"));
    QCOMPARE(w.context->router().depth(), 1);
}

void HomeViewTest::waitingBadgeAndTheSignOutQuestion()
{
    // Declared before the window, so it is destroyed after it.
    ThrowAwayDataFolder folder;
    Window w(true);
    w.context->api().setLearner(QStringLiteral("+263771234567"));
    Outbox &outbox = w.context->outbox();
    const JsonArray answers{JsonObject{{"question_id", 101}, {"selected_answer_id", 1011}}};
    // Blocks until the coroutine has finished, so the attempt is already queued when the home page
    // is opened.
    QVERIFY(QCoro::waitFor(outbox.queue(QString(), 6, QStringLiteral("Road Signs"), answers, 60, QDateTime::currentDateTime())));
    w.context->router().go(QStringLiteral("/home"));
    QVERIFY(w.settled());

    QTRY_VERIFY(w.find(QStringLiteral("waitingBadge")));
    QQuickItem *badge = w.find(QStringLiteral("waitingBadge"));
    QVERIFY(badge->isVisible());
    QCOMPARE(findItem(badge, QStringLiteral("waitingBadgeText"))->property("text").toString(), QStringLiteral("1"));
    const QList<AccessibleNode> nodes = accessibleTree(w.window);
    QVERIFY(std::any_of(nodes.cbegin(), nodes.cend(), [](const AccessibleNode &node) {
        return node.name == QLatin1String("My Attempts")
               && node.texts.contains(QLatin1String("View your previous exam results and progress. 1 attempt waiting to be sent"));
    }));
    // Only the card that leads to them carries it.
    QCOMPARE(findItem(w.find(QStringLiteral("featureCard:/exams")), QStringLiteral("waitingBadge"), true), nullptr);
    w.screenshot(QStringLiteral("home-waiting-badge"));

    // "Exit" asks first; "Cancel" keeps everything as it was.
    w.tap(w.find(QStringLiteral("exitButton")));
    QObject *question = w.findObject(QStringLiteral("signOutDialog"));
    // The same dialog object serves both openings below, so the pointer is fetched only once.
    QTRY_VERIFY(AppWindow::isOpen(question));
    QCOMPARE(question->property("title").toString(), QStringLiteral("1 attempt has not been sent yet. Sign out and discard it?"));
    QTRY_VERIFY2(unnamedForScreenReaders(w.window).isEmpty(), qPrintable(unnamedForScreenReaders(w.window).join(QLatin1Char('\n'))));
    w.screenshot(QStringLiteral("home-sign-out-question"));
    w.tap(AppWindow::dialogAction(question, QStringLiteral("Cancel")));
    QTRY_VERIFY(!question->property("visible").toBool());
    QCOMPARE(w.location(), QStringLiteral("/home"));
    QCOMPARE(outbox.count(), 1);

    w.tap(w.find(QStringLiteral("exitButton")));
    QTRY_VERIFY(AppWindow::isOpen(question));
    w.tap(AppWindow::dialogAction(question, QStringLiteral("Discard and Sign Out")));
    QTRY_COMPARE(w.location(), QStringLiteral("/login"));
    // Polled separately from the route, so the test does not depend on the outbox being empty the
    // moment the login page appears.
    QTRY_COMPARE(outbox.count(), 0);
}

void HomeViewTest::shaderEffectsNeverMapped()
{
    // The screens above (their popups, panels and tinted pictures) were
    // drawn with the software scene graph, which runs no shader effect.
    QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    QCOMPARE(mappedShaderEffectLibraries(), QStringList());
}

// The class is declared in a .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(HomeViewTest)
#include "test_home_view.moc"
