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
    void unknownPathHasAWayHome();

private:
    QTemporaryDir m_dir;
};

void AppFrameTest::windowFollowsTheRouter()
{
    AppSettings settings = AppSettings::fromBuild();
    settings.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9/api/"));
    AppContext context({settings, std::make_unique<MemoryCredentialStore>(),
                        std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("p.ini")))});
    context.router().addScreen(QStringLiteral("NotFoundPageAgain"), QStringLiteral("app/NotFoundPage.qml"));

    QQmlApplicationEngine engine;
    setUpViewEngine(engine);
    engine.load(QUrl(QStringLiteral("qrc:/Qorvan/app/Main.qml")));
    QCOMPARE(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QVERIFY(window);
    QCOMPARE(window->title(), QStringLiteral("QORVAN"));
    QCOMPARE(window->color(), QColor(QStringLiteral("#FBFBFB")));

    auto *stack = window->findChild<QQuickItem *>(QStringLiteral("pageStack"));
    QVERIFY(stack);
    context.router().go(QString::fromLatin1(Router::kInitialLocation));
    QCOMPARE(stack->property("depth").toInt(), 1);
    QVERIFY(QString::fromLatin1(stack->property("currentItem").value<QObject *>()->metaObject()->className()).startsWith(QLatin1String("SplashScreen")));

    context.router().push(QStringLiteral("NotFoundPageAgain"), {{QStringLiteral("path"), QStringLiteral("/x")}});
    QCOMPARE(stack->property("depth").toInt(), 2);
    QCOMPARE(stack->property("currentItem").value<QObject *>()->property("path").toString(), QStringLiteral("/x"));
    context.router().pop();
    QTRY_COMPARE(stack->property("depth").toInt(), 1);
    context.router().push(QStringLiteral("NotFoundPageAgain"));
    context.router().push(QStringLiteral("NotFoundPageAgain"));
    context.router().popToFirst();
    QTRY_COMPARE(stack->property("depth").toInt(), 1);
    context.router().go(QStringLiteral("/"));
    QTRY_COMPARE(stack->property("depth").toInt(), 1);
}

void AppFrameTest::unknownPathHasAWayHome()
{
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
    view.router().pushRoute(QStringLiteral("/nowhere"));
    QVERIFY(view.settled());
    QVERIFY(view.tap(QStringLiteral("notFoundHome")));
    QCOMPARE(view.location(), QStringLiteral("/home"));
    QCOMPARE(view.router().depth(), 1);
}

QTEST_MAIN(AppFrameTest)
#include "test_app_frame.moc"
