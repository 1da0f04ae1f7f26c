/*
 * Tests the home screen's state object without a view: the timed welcome popup, tab and feature
 * navigation, and signing out. Each test first builds a Fixture, whose AppContext supplies the
 * router, preferences and credential store, and then drives a HomeScreenState and watches its
 * signals, the route and the stored values. The popup and sign-out tests depend on the event loop
 * turning, so they wait or poll after starting the action.
 */
#include "app/app_context.h"
#include "providers/auth_provider.h"
#include "screens/home_screen.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// A credential store whose removal takes a while, like a real keyring.
class SlowStore : public MemoryCredentialStore
{
public:
    QCoro::Task<void> remove(QString key) override
    {
        // The timer can't fire before the co_await, because the event loop doesn't run between the
        // two. The key is a by-value parameter, so the coroutine keeps its own copy across the
        // wait.
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(200);
        co_await wait;
        co_await MemoryCredentialStore::remove(key);
    }
};

// Member order matters: dir is declared first, so it is ready when the constructor calls
// prefsPath() and is deleted only after the context is gone. The raw store pointer owns nothing;
// it lets tests inspect the credentials after the context has taken them over.
struct Fixture
{
    QTemporaryDir dir;
    MemoryCredentialStore *store = nullptr;
    std::unique_ptr<AppContext> context;

    explicit Fixture(std::unique_ptr<MemoryCredentialStore> credentials = std::make_unique<MemoryCredentialStore>())
    {
        // Must come before the std::move below, which leaves credentials null.
        store = credentials.get();
        AppSettings settings = AppSettings::fromBuild();
        // Loopback address, so requests stay on this machine.
        settings.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9/api/"));
        context = std::make_unique<AppContext>(AppContext::Parts{settings, std::move(credentials),
                                                                 std::make_unique<Preferences>(prefsPath())});
    }
    QString prefsPath() const { return dir.filePath(QStringLiteral("prefs.ini")); }
    // What a fresh run would read from the file.
    std::optional<bool> storedWelcome() const { return Preferences(prefsPath()).boolValue(QStringLiteral("hasShownWelcome")); }
};

// A hub as the route "/home" shows it.
std::unique_ptr<HomeScreenState> makeHome(int delayMs = 50, int durationMs = 150)
{
    AppContext::current()->router().go(QStringLiteral("/home"));
    auto home = std::make_unique<HomeScreenState>();
    // The timings are set by property name and must be in place before the caller runs
    // initState(). A misspelled name would not fail here: Qt would add a dynamic property and the
    // real timing would stay.
    home->setProperty("welcomeDelayMs", delayMs);
    home->setProperty("welcomeDurationMs", durationMs);
    closeDialogsOnRequest(home.get());
    return home;
}

} // namespace

// QtTest runs the private slots as tests and pairs each one with its _data slot by name, so both
// must be renamed together.
class HomeScreenTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void welcomePopupDecision_data();
    void welcomePopupDecision();
    void leavingBeforeThePopupStillSetsThePreference_data();
    void leavingBeforeThePopupStillSetsThePreference();
    void popupClosedAnotherWayIsLeftAlone();
    void defaultsAreTheRealTimings();
    void tabsAndCards();
    void signOutEndsOnLoginWithNothingStored();
    void signOutFinishingAfterTheScreenWentDoesNotNavigate();
};

void HomeScreenTest::welcomePopupDecision_data()
{
    QTest::addColumn<QString>("stored"); // "absent", "false", "true"
    QTest::addColumn<bool>("popupShown");
    QTest::newRow("absent") << "absent" << true;
    QTest::newRow("false") << "false" << true;
    QTest::newRow("true") << "true" << false;
}

void HomeScreenTest::welcomePopupDecision()
{
    QFETCH(QString, stored);
    QFETCH(bool, popupShown);
    Fixture f;
    if (stored != QLatin1String("absent"))
        f.context->preferences().setBool(QStringLiteral("hasShownWelcome"), stored == QLatin1String("true"));

    auto home = makeHome();
    QSignalSpy popup(home.get(), &ScreenState::openDialogsChanged);
    home->initState();
    // No event loop has run since initState(), so even a short delay can't have elapsed.
    QVERIFY(!home->welcomePopupOpen()); // not before the wait

    if (popupShown) {
        QTRY_VERIFY_WITH_TIMEOUT(home->welcomePopupOpen(), 1000);
        QCOMPARE(f.storedWelcome(), std::optional<bool>(true)); // true from the moment it opened
        QTRY_VERIFY_WITH_TIMEOUT(!home->welcomePopupOpen(), 1000); // closes by itself
        // One signal for opening and one for closing.
        QCOMPARE(popup.size(), 2);
    } else {
        // Longer than the 50 ms delay plus the 150 ms duration, so a wrongly opened popup would
        // have been counted.
        QTest::qWait(300);
        QCOMPARE(popup.size(), 0);
        QCOMPARE(f.storedWelcome(), std::optional<bool>(true));
    }

    // A second visit never shows it.
    auto again = makeHome();
    QSignalSpy second(again.get(), &ScreenState::openDialogsChanged);
    again->initState();
    QTest::qWait(300);
    QCOMPARE(second.size(), 0);
}

void HomeScreenTest::leavingBeforeThePopupStillSetsThePreference_data()
{
    QTest::addColumn<bool>("viewTornDown");
    QTest::newRow("page replaced, view still in its transition") << false;
    QTest::newRow("view gone") << true;
}

void HomeScreenTest::leavingBeforeThePopupStillSetsThePreference()
{
    QFETCH(bool, viewTornDown);
    Fixture f;
    auto home = makeHome(100);
    QSignalSpy popup(home.get(), &ScreenState::openDialogsChanged);
    home->initState();
    // Runs in the same event loop turn as initState(), so the 100 ms delay is still pending.
    f.context->router().go(QStringLiteral("/exams")); // the learner left within the wait
    if (viewTornDown)
        home.reset();
    QTRY_COMPARE_WITH_TIMEOUT(f.storedWelcome(), std::optional<bool>(true), 1000);
    // Leaves time for a late popup to show up in the spy. The count is checked only while the
    // screen, which sends the signal, still exists.
    QTest::qWait(100);
    if (!viewTornDown)
        QCOMPARE(popup.size(), 0);
}

void HomeScreenTest::popupClosedAnotherWayIsLeftAlone()
{
    Fixture f;
    auto home = makeHome(20, 200);
    QSignalSpy popup(home.get(), &ScreenState::openDialogsChanged);
    home->initState();
    QTRY_VERIFY_WITH_TIMEOUT(home->welcomePopupOpen(), 1000);
    // Closes the popup ahead of its 200 ms timer. If that timer closed it again, the spy would
    // count a third change.
    home->dialogClosed(QString::fromLatin1(HomeScreenState::kWelcomePopup));
    QVERIFY(!home->welcomePopupOpen());
    QTest::qWait(400); // past the closing timer
    QCOMPARE(popup.size(), 2); // opened, closed once; the timer did nothing
    QVERIFY(!home->welcomePopupOpen());
}

void HomeScreenTest::defaultsAreTheRealTimings()
{
    Fixture f;
    // Built directly, because makeHome() would overwrite the timings under test.
    HomeScreenState home;
    QCOMPARE(home.property("welcomeDelayMs").toInt(), 500);
    QCOMPARE(home.property("welcomeDurationMs").toInt(), 2000);
    QCOMPARE(home.selectedIndex(), 0);
}

void HomeScreenTest::tabsAndCards()
{
    Fixture f;
    f.context->preferences().setBool(QStringLiteral("hasShownWelcome"), true);
    Router &router = f.context->router();
    router.go(QStringLiteral("/home"));
    HomeScreenState home;

    home.selectTab(0);
    QCOMPARE(router.location(), QStringLiteral("/home")); // "Home" never navigates
    QCOMPARE(home.selectedIndex(), 0);

    const QList<QPair<int, QString>> tabs{{1, QStringLiteral("/tutorials")}, {2, QStringLiteral("/exams")}, {3, QStringLiteral("/about")}};
    for (const auto &[index, route] : tabs) {
        // Starts each pass from the same route, so a tab that did nothing would be caught. Depth 1
        // afterwards shows that the tab's route replaced "/home" instead of stacking on it.
        router.go(QStringLiteral("/home"));
        home.selectTab(index);
        QCOMPARE(home.selectedIndex(), index);
        QCOMPARE(router.location(), route);
        QCOMPARE(router.depth(), 1);
    }
    for (const QString &route : {QStringLiteral("/tutorials"), QStringLiteral("/exams"), QStringLiteral("/attempts")}) {
        router.go(QStringLiteral("/home"));
        home.openFeature(route);
        QCOMPARE(router.location(), route);
    }
}

void HomeScreenTest::signOutEndsOnLoginWithNothingStored()
{
    Fixture f;
    f.store->entries().insert(QStringLiteral("authToken"), QStringLiteral("session"));
    auto *auth = f.context->registry().lookup<AuthProvider>();
    // Waits for loading to end without a failure; signedIn() then shows that the token put in the
    // store was picked up.
    QVERIFY(!failureOf(auth->whenLoaded()));
    QVERIFY(auth->signedIn());
    f.context->router().go(QStringLiteral("/home"));

    HomeScreenState home;
    home.signOut();
    QTRY_COMPARE(f.context->router().location(), QStringLiteral("/login"));
    // These checks don't poll, so the session must already be cleared by the time the route
    // becomes "/login".
    QVERIFY(!auth->signedIn());
    QVERIFY(!f.store->entries().contains(QStringLiteral("authToken")));
    QVERIFY(!f.context->api().token());
}

void HomeScreenTest::signOutFinishingAfterTheScreenWentDoesNotNavigate()
{
    Fixture f(std::make_unique<SlowStore>());
    f.store->entries().insert(QStringLiteral("authToken"), QStringLiteral("session"));
    f.context->router().go(QStringLiteral("/home"));
    auto home = std::make_unique<HomeScreenState>();
    home->signOut();
    // The route change and the reset follow signOut() with no event loop turn between them, so the
    // 200 ms removal is still pending when the screen is destroyed.
    f.context->router().go(QStringLiteral("/about"));
    home.reset();
    QTRY_VERIFY(!f.store->entries().contains(QStringLiteral("authToken")));
    // Gives whatever resumes after the removal a chance to run; a late jump to "/login" would show
    // in the next check.
    QTest::qWait(50);
    QCOMPARE(f.context->router().location(), QStringLiteral("/about"));
}

// A QCoreApplication is enough for the timers, and no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(HomeScreenTest)
#include "test_home_screen.moc"
