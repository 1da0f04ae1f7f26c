/*
 * Runs the application's Main.qml offscreen with a real AppContext and checks that the window
 * shows what the Router says. The first page is placed in a plain holder; a page stack is loaded
 * later and adopts it, either after the first frame or at once when the Router moves before that.
 * FrameRun builds the context and window for the first two tests, while the test of the not-found
 * page uses the shared AppWindow helper. Items are found by objectName and page types by class
 * name.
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

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

// The window and its page stack, offscreen.
class AppFrameTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void windowFollowsTheRouter();
    void pageStackLoadsEarlyWhenNeeded_data();
    void pageStackLoadsEarlyWhenNeeded();
    void unknownPathHasAWayHome();

private:
    QTemporaryDir m_dir;
};

namespace {

// The class name of a type written in QML carries a generated suffix, so callers compare its
// beginning. A null object gives an empty string.
QString typeOf(QObject *object)
{
    return object ? QString::fromLatin1(object->metaObject()->className()) : QString();
}

QObject *currentPage(QQuickItem *stack)
{
    return stack->property("currentItem").value<QObject *>();
}

// A run context and the application's window, not yet on any page.
struct FrameRun
{
    // Leaves window null when Main.qml does not load exactly one root object; a test must check it
    // before calling named().
    explicit FrameRun(const QString &preferencesFile)
        : context({withBaseUrl(AppSettings::fromBuild()), std::make_unique<MemoryCredentialStore>(),
                   std::make_unique<Preferences>(preferencesFile)})
    {
        setUpViewEngine(engine);
        engine.load(QUrl(QStringLiteral("qrc:/Qorvan/app/Main.qml")));
        if (engine.rootObjects().size() == 1)
            window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    }
    static AppSettings withBaseUrl(AppSettings settings)
    {
        settings.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9/api/"));
        return settings;
    }
    QQuickItem *named(const QString &name) const { return window->findChild<QQuickItem *>(name); }

    // Declared before the engine, so it is destroyed after it: the context outlives the window and
    // its QML objects.
    AppContext context;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

} // namespace

void AppFrameTest::windowFollowsTheRouter()
{
    FrameRun run(m_dir.filePath(QStringLiteral("p.ini")));
    AppContext &context = run.context;
    // A second name for the not-found page, so that it can be pushed by name and its path argument
    // read back.
    context.router().addScreen(QStringLiteral("NotFoundPageAgain"), QStringLiteral("app/NotFoundPage.qml"));
    QQuickWindow *window = run.window;
    QVERIFY(window);
    QCOMPARE(window->title(), QStringLiteral("QORVAN"));
    QCOMPARE(window->color(), QColor(QStringLiteral("#FBFBFB")));

    // The first page is shown before the page stack exists, which comes once
    // that page is on screen and takes it as its own first page.
    context.router().go(QString::fromLatin1(Router::kInitialLocation));
    auto *first = run.named(QStringLiteral("firstPage"));
    QVERIFY(first);
    QVERIFY(!run.named(QStringLiteral("pageStack")));
    QCOMPARE(first->childItems().size(), 1);
    QObject *splash = first->childItems().constFirst();
    QVERIFY(typeOf(splash).startsWith(QLatin1String("SplashScreen")));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QQuickItem *stack = nullptr;
    // The stack appears some time after the window is exposed, so the lookup is repeated until it
    // succeeds.
    QTRY_VERIFY((stack = run.named(QStringLiteral("pageStack"))));
    QCOMPARE(stack->property("depth").toInt(), 1);
    QCOMPARE(currentPage(stack), splash);

    context.router().push(QStringLiteral("NotFoundPageAgain"), {{QStringLiteral("path"), QStringLiteral("/x")}});
    QCOMPARE(stack->property("depth").toInt(), 2);
    QCOMPARE(currentPage(stack)->property("path").toString(), QStringLiteral("/x"));
    context.router().pop();
    QTRY_COMPARE(stack->property("depth").toInt(), 1);
    context.router().push(QStringLiteral("NotFoundPageAgain"));
    context.router().push(QStringLiteral("NotFoundPageAgain"));
    // From depth 3 straight to 1, back to the same splash object.
    context.router().popToFirst();
    QTRY_COMPARE(stack->property("depth").toInt(), 1);
    QCOMPARE(currentPage(stack), splash);

    // Replaced, the first page is gone, not left behind the stack.
    QPointer<QObject> splashLeft(splash);
    context.router().go(QStringLiteral("/"));
    QTRY_VERIFY(!splashLeft);
    QCOMPARE(stack->property("depth").toInt(), 1);
    QVERIFY(typeOf(currentPage(stack)).startsWith(QLatin1String("SplashScreen")));
    QTRY_VERIFY(!stack->property("busy").toBool());
    QVERIFY(first->childItems().isEmpty());
}

// A move of the Router before the first frame loads the page stack at once,
// with the first page under the new one (a push) or gone (a replacement).
void AppFrameTest::pageStackLoadsEarlyWhenNeeded_data()
{
    QTest::addColumn<bool>("push");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("top");
    QTest::newRow("push") << true << 2 << QStringLiteral("AboutScreen");
    QTest::newRow("replace") << false << 1 << QStringLiteral("LoginScreen");
}

void AppFrameTest::pageStackLoadsEarlyWhenNeeded()
{
    QFETCH(bool, push);
    QFETCH(int, depth);
    QFETCH(QString, top);
    FrameRun run(m_dir.filePath(QStringLiteral("q.ini")));
    AppContext &context = run.context;
    QQuickWindow *window = run.window;
    QVERIFY(window);

    context.router().go(QString::fromLatin1(Router::kInitialLocation));
    QVERIFY(!run.named(QStringLiteral("pageStack")));
    // value(0) gives null instead of asserting on an empty list, and the next line catches that.
    QPointer<QObject> splash(run.named(QStringLiteral("firstPage"))->childItems().value(0));
    QVERIFY(splash);
    if (push)
        context.router().pushRoute(QStringLiteral("/about"));
    else
        context.router().go(QStringLiteral("/login"));
    // Looked up once, without waiting: the move itself must have loaded the stack before it
    // returned.
    auto *stack = run.named(QStringLiteral("pageStack"));
    QVERIFY(stack);
    QCOMPARE(stack->property("depth").toInt(), depth);
    QVERIFY(typeOf(currentPage(stack)).startsWith(top));
    QTRY_VERIFY(!stack->property("busy").toBool());
    if (push) {
        context.router().pop();
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        QCOMPARE(currentPage(stack), splash.data());
    } else {
        QTRY_VERIFY(!splash);
    }
}

void AppFrameTest::unknownPathHasAWayHome()
{
    // Started before the window opens, so exactly one line is allowed for the whole opening.
    LogCapture log;
    AppWindow view(QUrl(QStringLiteral("http://127.0.0.1:9/api/")));
    QVERIFY(view.open(QStringLiteral("/somewhere-else")));
    QCOMPARE(log.lines, QStringList{QStringLiteral("⚠️ No route for /somewhere-else: showing the not-found page")});
    QQuickItem *path = view.visibleItem(QStringLiteral("notFoundPath"));
    QVERIFY(path);
    QCOMPARE(path->property("text").toString(), QStringLiteral("/somewhere-else"));
    view.shoot(QStringLiteral("not-found"));

    // The bar's back control, also when the page was pushed over another.
    QVERIFY(view.tap(QStringLiteral("navigationBack")));
    QCOMPARE(view.location(), QStringLiteral("/home"));
    QVERIFY(view.settled());
    // Pushed over home, so the depth is 2; the button must leave home as the sole page, not add
    // another one on top.
    view.router().pushRoute(QStringLiteral("/nowhere"));
    QVERIFY(view.settled());
    QVERIFY(view.tap(QStringLiteral("notFoundHome")));
    QCOMPARE(view.location(), QStringLiteral("/home"));
    QCOMPARE(view.router().depth(), 1);
}

QTEST_MAIN(AppFrameTest)
#include "test_app_frame.moc"
