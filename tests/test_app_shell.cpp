/*
 * Exercises the application shell: lazy making of shared objects, navigation, the wiring of the
 * application context, and shutdown with requests outstanding. The registry is checked through
 * small objects that write their making and their end to one log, so the order of events can be
 * compared as text. The router is driven on its own, with signal spies standing where the window
 * would be. The last two tests build a whole context, which is reachable through
 * AppContext::current() while it lives, so one has to be gone before the next is made.
 */
#include "app/app_context.h"
#include "providers/auth_provider.h"
#include "providers/exam_provider.h"
#include "providers/tutorial_provider.h"
#include "services/tasks.h"
#include "support/fake_http_server.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// Leaves a trace of its life in a log the test owns; the log has to outlive the object, since the
// destructor writes to it too.
class Counted : public QObject
{
    Q_OBJECT
public:
    explicit Counted(QStringList *log, QString name) : m_log(log), m_name(std::move(name)) { m_log->append(QStringLiteral("made ") + m_name); }
    ~Counted() override { m_log->append(QStringLiteral("gone ") + m_name); }

private:
    QStringList *m_log;
    QString m_name;
};

// Two separate types are needed because the registry finds its objects by type, not by name.
class First : public Counted
{
    Q_OBJECT
public:
    using Counted::Counted;
};

class Second : public Counted
{
    Q_OBJECT
public:
    using Counted::Counted;
};

} // namespace

class AppShellTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registryMakesEachObjectOnFirstLookupOnly();
    void routerGoPushPop();
    void unknownPathShowsTheFallbackPage();
    void contextWiring();
    void runEndsWithRequestsInFlight();
};

void AppShellTest::registryMakesEachObjectOnFirstLookupOnly()
{
    // Declared outside the inner block, so the objects destroyed with the registry can still write
    // to it.
    QStringList log;
    {
        Registry registry;
        registry.add<First>([&log] { return std::make_unique<First>(&log, QStringLiteral("first")); });
        registry.add<Second>([&log] { return std::make_unique<Second>(&log, QStringLiteral("second")); });
        QCOMPARE(registry.entryNames().size(), 2);
        // Only the ending is compared, so whatever qualifies the class name in front does not
        // matter.
        QVERIFY(registry.entryNames()[0].endsWith(QLatin1String("First")));
        QVERIFY(registry.entryNames()[1].endsWith(QLatin1String("Second")));
        QVERIFY(log.isEmpty());
        QVERIFY(!registry.isCreated<First>());

        // Second is looked up before First, against the order of registration, so the log shows
        // which of the two orders decides creation.
        Second *second = registry.lookup<Second>();
        QCOMPARE(registry.lookup<Second>(), second);
        First *first = registry.lookup<First>();
        QVERIFY(first && second);
        QCOMPARE(log, QStringList({QStringLiteral("made second"), QStringLiteral("made first")}));
    }
    // Disposed at the end, in the reverse order of creation.
    QCOMPARE(log.mid(2), QStringList({QStringLiteral("gone first"), QStringLiteral("gone second")}));
}

void AppShellTest::routerGoPushPop()
{
    Router router(nullptr);
    // DetailScreen gets no route on purpose: it can be reached by its name only, through push().
    router.addScreen(QStringLiteral("HomeScreen"), QStringLiteral("screens/HomeScreen.qml"));
    router.addScreen(QStringLiteral("LoginScreen"), QStringLiteral("screens/auth/LoginScreen.qml"));
    router.addScreen(QStringLiteral("DetailScreen"), QStringLiteral("screens/DetailScreen.qml"));
    router.addRoute(QStringLiteral("/home"), QStringLiteral("HomeScreen"));
    router.addRoute(QStringLiteral("/login"), QStringLiteral("LoginScreen"));
    QSignalSpy replaced(&router, &Router::replaced);
    QSignalSpy pushed(&router, &Router::pushed);
    QSignalSpy popped(&router, &Router::popped);

    router.go(QStringLiteral("/login"));
    QCOMPARE(router.location(), QStringLiteral("/login"));
    QCOMPARE(replaced.size(), 1);
    // The address is "qrc:/Qorvan/" followed by the source given to addScreen().
    QCOMPARE(replaced[0][0].toUrl(), QUrl(QStringLiteral("qrc:/Qorvan/screens/auth/LoginScreen.qml")));
    // What main() compiles ahead is the page that go() then shows.
    QCOMPARE(router.sourceOfPath(QStringLiteral("/login")), replaced[0][0].toUrl());

    // The stack is now /login, DetailScreen, /home, which makes the depth of 3 below.
    router.push(QStringLiteral("DetailScreen"), {{QStringLiteral("examId"), 7}});
    router.pushRoute(QStringLiteral("/home"));
    QCOMPARE(router.depth(), 3);
    QCOMPARE(pushed[0][1].toMap().value(QStringLiteral("examId")).toInt(), 7);
    router.pop();
    // A screen pushed by name has no path, so its name serves as the location.
    QCOMPARE(router.location(), QStringLiteral("DetailScreen"));
    // An unknown screen name leaves the stack as it was, whereas go() with an unknown path shows
    // the fallback page.
    router.push(QStringLiteral("NoSuchScreen"));
    QCOMPARE(router.depth(), 2);

    // Going somewhere replaces the whole stack: nothing to go back to.
    router.go(QStringLiteral("/home"));
    QCOMPARE(router.depth(), 1);
    QVERIFY(!router.canPop());
    router.pop();
    QCOMPARE(router.depth(), 1);

    router.push(QStringLiteral("DetailScreen"));
    router.push(QStringLiteral("DetailScreen"));
    // Two screens lie above /home; both go with one signal, whose argument is the number removed.
    router.popToFirst();
    QCOMPARE(router.depth(), 1);
    QCOMPARE(router.location(), QStringLiteral("/home"));
    QCOMPARE(popped.last()[0].toInt(), 2);
}

void AppShellTest::unknownPathShowsTheFallbackPage()
{
    Router router(nullptr);
    router.go(QStringLiteral("/nowhere"));
    QCOMPARE(router.stack().last().screen, QStringLiteral("NotFoundPage"));
    QCOMPARE(router.location(), QStringLiteral("/nowhere"));
}

void AppShellTest::contextWiring()
{
    // Declared before the context, so the folder of the preferences file is still there when the
    // context goes.
    QTemporaryDir dir;
    auto store = std::make_unique<MemoryCredentialStore>();
    // Taken before the store is moved into the context; it may be used only while the context
    // lives.
    MemoryCredentialStore *storePtr = store.get();
    storePtr->entries().insert(QStringLiteral("authToken"), QStringLiteral("kept"));
    AppSettings settings = AppSettings::fromBuild();
    settings.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9/api/"));
    AppContext context({settings, std::move(store), std::make_unique<Preferences>(dir.filePath(QStringLiteral("p.ini")))});

    QCOMPARE(AppContext::current(), &context);
    QCOMPARE(context.router().routes().value(0), QStringLiteral("/"));
    QCOMPARE(context.router().sourceOfPath(QString::fromLatin1(Router::kInitialLocation)),
             QUrl(QStringLiteral("qrc:/Qorvan/screens/SplashScreen.qml")));
    QCOMPARE(context.registry().entryNames().value(0), QStringLiteral("qorvan::AuthProvider"));
    // Start-up alone makes no state object.
    QVERIFY(!context.registry().isCreated<AuthProvider>());

    auto *auth = context.registry().lookup<AuthProvider>();
    QVERIFY(auth);
    // The token is read from the store by a task, so tokenText() is checked only after that task
    // ended without an exception.
    QVERIFY(!failureOf(auth->whenLoaded()));
    QCOMPARE(auth->tokenText(), QStringLiteral("kept"));
    // The one ApiService serves it: a token saved there is the one requests use.
    QVERIFY(!failureOf(context.api().saveAuthToken(QStringLiteral("shared"))));
    QCOMPARE(context.api().token().value_or(QString()), QStringLiteral("shared"));
}

// Closing the application while requests still run: each ends as cancelled,
// whoever waited for it is resumed and stops quietly (nothing is left
// suspended for the leak checker to find, nothing gone is touched).
void AppShellTest::runEndsWithRequestsInFlight()
{
    // Outlives the application below; its silent replies keep the three requests open.
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const RecordedRequest &) { return ScriptedReply::silent(); });
    auto app = std::make_unique<TestApp>(server.url(QStringLiteral("/api/")));
    AuthProvider *auth = (*app)->registry().lookup<AuthProvider>();
    QVERIFY(!failureOf(auth->whenLoaded()));
    startDetached(auth->login(QStringLiteral("0771234567"), QStringLiteral("123456")), QStringLiteral("sign-in"));
    startDetached((*app)->registry().lookup<TutorialProvider>()->fetchTutorials(), QStringLiteral("tutorials"));
    startDetached((*app)->registry().lookup<ExamProvider>()->fetchExams(), QStringLiteral("exams"));
    // Without this wait the application could close before the requests are under way, and nothing
    // would be cancelled.
    QVERIFY(server.waitForRequests(3));

    app.reset();
    // Gives events still queued after the closing a chance to run, so a late touch of a gone
    // object would show here.
    QCoreApplication::processEvents();
    QCOMPARE(AppContext::current(), nullptr);
}

QTEST_GUILESS_MAIN(AppShellTest)
#include "test_app_shell.moc"
