// The state objects of the splash, login and registration screens, driven
// without their views against the fake backend.
#include "providers/auth_provider.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/splash_screen.h"
#include "support/fake_http_server.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"

#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// Shows a route the way the window does: the router announces the page, then
// the screen's state object is made for it.
template<typename State>
std::unique_ptr<State> show(TestApp &app, const QString &path)
{
    // The page has to be current before the state object is constructed; the tests that go to
    // another route afterwards rely on the state belonging to this one.
    app->router().go(path);
    return std::make_unique<State>();
}

// Returns a copy, because the parsed document is a temporary that ends with the statement.
JsonObject bodyOf(const RecordedRequest &request)
{
    return json::parse(request.body).as_object();
}

// The key must be present and hold a string; the result is converted to QString for comparing with
// the typed inputs.
QString member(const JsonObject &object, const char *key)
{
    return json::toText(object.at(key).as_string());
}

// Takes the reply by value, so a freshly built one can be wrapped and queued in a single
// expression.
ScriptedReply delayed(ScriptedReply reply, int ms)
{
    reply.delayMs = ms;
    return reply;
}

} // namespace

// Each test function, and each data row of it, gets its own server and log capture through init()
// and cleanup(). The TestApp is a local of the test, so it is gone before cleanup() takes the
// server away. Requests and log lines counted in one row therefore never include those of another.
class SessionScreensTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void splashDecidesOnStoredToken_data();
    void splashDecidesOnStoredToken();
    void splashWaitsForTheTokenRead();
    void splashGoneBeforeTheWaitEnds_data();
    void splashGoneBeforeTheWaitEnds();

    void loginValidation_data();
    void loginValidation();
    void loginSignsInWithTrimmedInputs();
    void loginFailureShowsFixedMessage();
    void loginLeftWhileSigningIn_data();
    void loginLeftWhileSigningIn();

    void registerValidation_data();
    void registerValidation();
    void registerAcceptedInputs_data();
    void registerAcceptedInputs();
    void registerSuccessFlow();
    void registerFailureShowsBanner();
    void registerLeftWhileRunning();

private:
    std::unique_ptr<FakeHttpServer> server;
    // Owned by hand: made in init(), deleted in cleanup(). It is null in between, so cleanup() may
    // also run when init() stopped at a failed listen().
    LogCapture *log = nullptr;
};

void SessionScreensTest::init()
{
    server = std::make_unique<FakeHttpServer>();
    QVERIFY(server->listen());
    log = new LogCapture;
}

void SessionScreensTest::cleanup()
{
    delete log;
    log = nullptr;
    server.reset();
}

// --- Splash -----------------------------------------------------------------

void SessionScreensTest::splashDecidesOnStoredToken_data()
{
    // An empty optional stands for a device without a stored token, which is different from a
    // stored empty string.
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("destination");
    QTest::newRow("first run") << std::optional<QString>() << QStringLiteral("/login");
    QTest::newRow("signed in before") << std::optional<QString>(QStringLiteral("tok")) << QStringLiteral("/home");
}

void SessionScreensTest::splashDecidesOnStoredToken()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, destination);
    TestApp app(server->url(QStringLiteral("/api/")), stored);
    auto splash = show<SplashScreenState>(app, QStringLiteral("/"));
    // The real delay is checked first and then shortened, so that the test need not wait 1.5
    // seconds.
    QCOMPARE(splash->delayMs(), 1500);
    splash->setDelayMs(80);

    // Started before the splash, so the elapsed time covers the whole wait and can be held against
    // the 80 ms below.
    QElapsedTimer clock;
    clock.start();
    splash->start();
    // Nothing is decided, nor the session object made, before the wait is over.
    QTest::qWait(30);
    QCOMPARE(app->router().location(), QStringLiteral("/"));
    QVERIFY(!app->registry().isCreated<AuthProvider>());

    QTRY_COMPARE(app->router().location(), destination);
    QVERIFY(clock.elapsed() >= 80);
    QCOMPARE(app->router().depth(), 1); // replaced, nothing to go back to
    QVERIFY(server->requests().isEmpty()); // the token is not checked with the backend
}

void SessionScreensTest::splashWaitsForTheTokenRead()
{
    // The store answers long after the wait: the decision waits for it.
    TestApp app(server->url(QStringLiteral("/api/")), QStringLiteral("tok"), {},
                std::make_unique<SlowCredentialStore>(400));
    auto splash = show<SplashScreenState>(app, QStringLiteral("/"));
    splash->setDelayMs(10);
    splash->start();
    // 150 ms lies well after the 10 ms delay and well before the store's 400 ms. Still being on
    // "/" shows that the end of the delay alone does not decide.
    QTest::qWait(150);
    QCOMPARE(app->router().location(), QStringLiteral("/"));
    QTRY_COMPARE(app->router().location(), QStringLiteral("/home"));
}

void SessionScreensTest::splashGoneBeforeTheWaitEnds_data()
{
    QTest::addColumn<bool>("destroyState");
    QTest::newRow("page replaced") << false;
    QTest::newRow("state destroyed") << true;
}

void SessionScreensTest::splashGoneBeforeTheWaitEnds()
{
    QFETCH(bool, destroyState);
    TestApp app(server->url(QStringLiteral("/api/")), QStringLiteral("tok"));
    auto splash = show<SplashScreenState>(app, QStringLiteral("/"));
    splash->setDelayMs(50);
    splash->start();
    // Both ways of leaving happen within the 50 ms wait: the state dies with its wait pending, or
    // it lives on while another page is shown.
    if (destroyState)
        splash.reset();
    else
        app->router().go(QStringLiteral("/register"));
    // Read after leaving: "/register" in the first row, still "/" in the second, where nothing
    // navigated.
    const QString where = app->router().location();

    // Four times the splash delay, so a decision that was still going to be made would have shown
    // by now.
    QTest::qWait(200);
    QCOMPARE(app->router().location(), where);
    QVERIFY(!app->registry().isCreated<AuthProvider>());
}

// --- Login ------------------------------------------------------------------

void SessionScreensTest::loginValidation_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("message");
    // With both fields empty only the phone message appears: the phone is checked first, and the
    // first failure ends the checks.
    QTest::newRow("both empty") << "" << "" << "Please enter your phone number";
    QTest::newRow("phone only spaces") << "   " << "123456" << "Please enter your phone number";
    QTest::newRow("token empty") << "0771234567" << "" << "Please enter your 6-digit token";
    QTest::newRow("token only spaces") << "0771234567" << "  \t " << "Please enter your 6-digit token";
    // The length is taken after trimming: nine characters were typed, but the five left are too
    // few.
    QTest::newRow("five digits with spaces") << "0771234567" << "  12345  " << "Token must be exactly 6 digits";
    QTest::newRow("seven digits") << "0771234567" << "1234567" << "Token must be exactly 6 digits";
}

void SessionScreensTest::loginValidation()
{
    QFETCH(QString, phone);
    QFETCH(QString, token);
    QFETCH(QString, message);
    TestApp app(server->url(QStringLiteral("/api/")));
    auto login = show<LoginScreenState>(app, QStringLiteral("/login"));
    login->setPhoneNumber(phone);
    login->setToken(token);
    QSignalSpy dialogs(login.get(), &ScreenState::dialogRequested);

    // Calls the coroutine itself and keeps its task, so that the test can see when it ends.
    // Validation needs no answer from the backend, so the dialog has been requested by the time
    // the call returns.
    QCoro::Task<void> running = login->_login();

    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogShown(dialogs, 0).value(QStringLiteral("message")).toString(), message);
    // The operation ends when the dialog has been closed.
    QVERIFY(!running.isReady());
    login->dialogClosed(QString::fromLatin1(LoginScreenState::kErrorDialog), 0);
    QVERIFY(running.isReady());
    QVERIFY(server->requests().isEmpty());
    QCOMPARE(app->router().location(), QStringLiteral("/login"));
    // Trimming works on copies: a token typed as "  12345  " is still in the field with its
    // spaces, for the user to correct.
    QCOMPARE(login->phoneNumber(), phone);
    QCOMPARE(login->token(), token);
}

void SessionScreensTest::loginSignsInWithTrimmedInputs()
{
    // The delay keeps the request open long enough for isLoading() to be seen as true.
    server->enqueue(delayed(ScriptedReply::json(200, R"({"token":"sess-42"})"), 200));
    TestApp app(server->url(QStringLiteral("/api/")));
    auto login = show<LoginScreenState>(app, QStringLiteral("/login"));
    // Six letters pass: only the length is checked here.
    login->setPhoneNumber(QStringLiteral("  0771234567 "));
    login->setToken(QStringLiteral(" abcdef "));
    QSignalSpy dialogs(login.get(), &ScreenState::dialogRequested);

    // Unlike _login(), this hands back no task; the test follows the sign-in through the provider
    // and the router.
    login->login();
    AuthProvider *auth = app->registry().lookup<AuthProvider>();
    QVERIFY(auth->isLoading()); // the view shows the spinner instead of the button
    QTRY_COMPARE(app->router().location(), QStringLiteral("/home"));

    QVERIFY(!auth->isLoading());
    QCOMPARE(dialogs.size(), 0);
    const JsonObject body = bodyOf(server->lastRequest());
    // The spaces around both inputs are gone from what was sent, so " abcdef " went out as six
    // characters.
    QCOMPARE(member(body, "phone_number"), QStringLiteral("0771234567"));
    QCOMPARE(member(body, "token"), QStringLiteral("abcdef"));
    QCOMPARE(app.storedToken(), std::optional<QString>(QStringLiteral("sess-42")));
    // A token sent to the backend never shows in the log either.
    QVERIFY(!log->lines.join('\n').contains(QStringLiteral("abcdef")));
}

void SessionScreensTest::loginFailureShowsFixedMessage()
{
    // The 404 leads to the account message below. The body's "Not found." has no part in it, since
    // a failure's text leaves the body out.
    server->enqueue(ScriptedReply::json(404, R"({"detail":"Not found."})"));
    TestApp app(server->url(QStringLiteral("/api/")));
    auto login = show<LoginScreenState>(app, QStringLiteral("/login"));
    login->setPhoneNumber(QStringLiteral("0771234567"));
    login->setToken(QStringLiteral("123456"));
    QSignalSpy dialogs(login.get(), &ScreenState::dialogRequested);

    QCoro::Task<void> running = login->_login();
    // The dialog comes only after the server's answer, so this has to turn the event loop, unlike
    // the validation test.
    QTRY_COMPARE(dialogs.size(), 1);

    QCOMPARE(dialogShown(dialogs, 0).value(QStringLiteral("message")).toString(),
             QStringLiteral("Account not found. Please check your phone number or register first."));
    // Loading has ended although the dialog is still open: it covers the request, not the wait for
    // the user.
    QVERIFY(!app->registry().lookup<AuthProvider>()->isLoading());
    login->dialogClosed(QString::fromLatin1(LoginScreenState::kErrorDialog), 0);
    QVERIFY(running.isReady());
    QCOMPARE(app->router().location(), QStringLiteral("/login"));
    QCOMPARE(login->phoneNumber(), QStringLiteral("0771234567"));
    QCOMPARE(app.storedToken(), std::nullopt);
}

void SessionScreensTest::loginLeftWhileSigningIn_data()
{
    // Even an accepted sign-in must not pull the user to the home page once the login page has
    // been left.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("destroyState");
    QTest::newRow("accepted, left for registration") << 200 << false;
    QTest::newRow("refused, left for registration") << 401 << false;
    QTest::newRow("refused, screen destroyed") << 401 << true;
}

void SessionScreensTest::loginLeftWhileSigningIn()
{
    QFETCH(int, status);
    QFETCH(bool, destroyState);
    // The same body goes with both statuses. The 300 ms leave time to check the loading state and
    // then leave the screen before the answer comes.
    server->enqueue(delayed(ScriptedReply::json(status, R"({"token":"sess-7"})"), 300));
    TestApp app(server->url(QStringLiteral("/api/")));
    auto login = show<LoginScreenState>(app, QStringLiteral("/login"));
    login->setPhoneNumber(QStringLiteral("0771234567"));
    login->setToken(QStringLiteral("123456"));
    QSignalSpy dialogs(login.get(), &ScreenState::dialogRequested);
    // The provider belongs to the app's registry and not to the screen, so this pointer stays
    // usable after login.reset().
    AuthProvider *auth = app->registry().lookup<AuthProvider>();

    login->login();
    QVERIFY(auth->isLoading());
    if (destroyState)
        login.reset();
    else
        login->createNewAccount(); // stays enabled while signing in
    // The page to stay on: the one createNewAccount() went to, or the unchanged login page when
    // only the state was destroyed.
    const QString where = app->router().location();
    QTRY_VERIFY(!auth->isLoading());
    // Loading ends in the provider, before the screen's own continuation has surely run. These
    // extra turns of the event loop let a late dialog or page change show itself.
    QTest::qWait(50);

    QCOMPARE(app->router().location(), where);
    QCOMPARE(dialogs.size(), 0);
}

// --- Registration -----------------------------------------------------------

void SessionScreensTest::registerValidation_data()
{
    // Each row passes the checks before the one it names, so the rows together fix the order:
    // phone, first name, last name, password, its length, confirmation, match, and last the
    // characters of the phone number.
    QTest::addColumn<QStringList>("inputs"); // phone, first, last, password, confirmation
    QTest::addColumn<QString>("message");
    QTest::newRow("all empty") << QStringList{"", "", "", "", ""} << "Please enter your phone number";
    QTest::newRow("first name") << QStringList{"0771", " ", "Moyo", "password1", "password1"}
                                << "Please enter your first name";
    QTest::newRow("last name") << QStringList{"0771", "Tariro", "", "password1", "password1"}
                               << "Please enter your last name";
    QTest::newRow("password") << QStringList{"0771", "Tariro", "Moyo", "   ", "password1"} << "Please enter a password";
    // Eleven characters as typed, seven after trimming: the spaces do not count towards the eight.
    QTest::newRow("seven characters inside spaces") << QStringList{"0771", "Tariro", "Moyo", "  abcdefg  ", "  abcdefg  "}
                                                    << "Password must be at least 8 characters long";
    QTest::newRow("confirmation") << QStringList{"0771", "Tariro", "Moyo", "password1", ""} << "Please confirm your password";
    QTest::newRow("mismatch") << QStringList{"0771", "Tariro", "Moyo", "password1", "password2"}
                              << "Passwords do not match. Please check and try again.";
    // The phone check comes last, after the password checks.
    QTest::newRow("space in phone, short password") << QStringList{"0771 234", "Tariro", "Moyo", "short", "short"}
                                                    << "Password must be at least 8 characters long";
    QTest::newRow("space in phone") << QStringList{"0771 234", "Tariro", "Moyo", "password1", "password1"}
                                    << "Phone number can only contain numbers and +";
    QTest::newRow("dash in phone") << QStringList{"0771-234", "Tariro", "Moyo", "password1", "password1"}
                                   << "Phone number can only contain numbers and +";
    QTest::newRow("letters in phone") << QStringList{"07a1", "Tariro", "Moyo", "password1", "password1"}
                                      << "Phone number can only contain numbers and +";
}

void SessionScreensTest::registerValidation()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, message);
    TestApp app(server->url(QStringLiteral("/api/")));
    auto screen = show<RegisterScreenState>(app, QStringLiteral("/register"));
    screen->setInputs(inputs[0], inputs[1], inputs[2], inputs[3], inputs[4]);
    QSignalSpy dialogs(screen.get(), &ScreenState::dialogRequested);

    // Can be waited for directly, because a refused input sets the banner and opens no dialog. The
    // accepted path would wait for its dialog to be closed.
    QCoro::waitFor(screen->registerAccount());

    QCOMPARE(screen->errorMessageOrNone(), std::optional<QString>(message));
    QVERIFY(!screen->isLoading());
    QVERIFY(server->requests().isEmpty());
    QCOMPARE(dialogs.size(), 0);
    // The field keeps what was typed, including characters that were refused, as in "0771-234".
    QCOMPARE(screen->property("phoneNumber").toString(), inputs[0]);
}

void SessionScreensTest::registerAcceptedInputs_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("sentPassword");
    // Only the kind of character is checked, not where a plus stands or whether there are digits
    // at all, so "+++" is sent.
    QTest::newRow("plus signs only") << "+++" << "password1" << "password1" << "password1";
    QTest::newRow("plus in the middle") << "0771+234" << "password1" << "password1" << "password1";
    QTest::newRow("plus at the end") << "0771234+" << "password1" << "password1" << "password1";
    // Password and confirmation are compared after trimming, so spaces before the one and after
    // the other still make a match.
    QTest::newRow("equal after trimming") << " +263771234567 " << "  password1" << "password1  " << "password1";
}

void SessionScreensTest::registerAcceptedInputs()
{
    QFETCH(QString, phone);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, sentPassword);
    server->enqueue(ScriptedReply::json(201, "{}"));
    TestApp app(server->url(QStringLiteral("/api/")));
    auto screen = show<RegisterScreenState>(app, QStringLiteral("/register"));
    screen->setInputs(phone, QStringLiteral(" Tariro "), QStringLiteral("Moyo "), password, confirmation);

    // Kept as a task instead of being waited for: it ends only when the success dialog is closed,
    // which the test itself has to do.
    QCoro::Task<void> running = screen->registerAccount();
    QTRY_VERIFY(screen->isDialogOpen(QString::fromLatin1(RegisterScreenState::kSuccessDialog)));
    screen->dialogClosed(QString::fromLatin1(RegisterScreenState::kSuccessDialog), 0);
    QVERIFY(running.isReady());

    QCOMPARE(screen->errorMessageOrNone(), std::nullopt);
    QCOMPARE(server->requests().size(), 1);
    const JsonObject body = bodyOf(server->lastRequest());
    QCOMPARE(member(body, "phone_number"), phone.trimmed());
    QCOMPARE(member(body, "first_name"), QStringLiteral("Tariro"));
    QCOMPARE(member(body, "last_name"), QStringLiteral("Moyo"));
    QCOMPARE(member(body, "password"), sentPassword);
    // The confirmation is sent as well, trimmed like the password, so the backend receives two
    // equal values.
    QCOMPARE(member(body, "password2"), sentPassword);
}

void SessionScreensTest::registerSuccessFlow()
{
    // The answer carries a token on purpose: registering must not sign the user in, so the checks
    // below expect no session and nothing stored.
    server->enqueue(delayed(ScriptedReply::json(201, R"({"token":"not-a-session"})"), 250));
    TestApp app(server->url(QStringLiteral("/api/")));
    auto screen = show<RegisterScreenState>(app, QStringLiteral("/register"));
    QSignalSpy dialogs(screen.get(), &ScreenState::dialogRequested);

    // A refused first press leaves a banner that stays until the next press.
    screen->setInputs(QStringLiteral("0771234567"), QStringLiteral("Tariro"), QString(), QString(), QString());
    screen->submit();
    QCOMPARE(screen->errorMessage(), QStringLiteral("Please enter your last name"));
    screen->setInputs(QStringLiteral("0771234567"), QStringLiteral("Tariro"), QStringLiteral("Moyo"),
                      QStringLiteral("password1"), QStringLiteral("password1"));
    // Editing the fields does not clear the banner, even when the inputs have become valid.
    QCOMPARE(screen->errorMessage(), QStringLiteral("Please enter your last name"));

    screen->submit();
    QVERIFY(screen->isLoading());
    // The second press removed the old banner before the answer arrived, so it never stands beside
    // the spinner.
    QCOMPARE(screen->errorMessageOrNone(), std::nullopt);
    QTRY_COMPARE(dialogs.size(), 1);

    QVERIFY(!screen->isLoading()); // the button is enabled again behind the dialog
    QCOMPARE(screen->errorMessageOrNone(), std::nullopt);
    AuthProvider *auth = app->registry().lookup<AuthProvider>();
    QVERIFY(!auth->signedIn());
    QCOMPARE(app.storedToken(), std::nullopt);
    // Success alone does not leave the page; closing the dialog does.
    QCOMPARE(app->router().location(), QStringLiteral("/register"));
    QVERIFY(!log->lines.join('\n').contains(QStringLiteral("password1")));

    QCOMPARE(dialogs.at(0).at(0).toString(), QString::fromLatin1(RegisterScreenState::kSuccessDialog));
    screen->dialogClosed(QString::fromLatin1(RegisterScreenState::kSuccessDialog), 0); // "Go to Login"
    // Compared at once, because dialogClosed() resumes the registration within the call. A depth
    // of 1 means that the login page replaced this one, with no way back to the filled form.
    QCOMPARE(app->router().location(), QStringLiteral("/login"));
    QCOMPARE(app->router().depth(), 1);
}

void SessionScreensTest::registerFailureShowsBanner()
{
    server->enqueue(ScriptedReply::json(400, R"({"phone_number":["user with this phone number already exists."]})"));
    TestApp app(server->url(QStringLiteral("/api/")));
    auto screen = show<RegisterScreenState>(app, QStringLiteral("/register"));
    screen->setInputs(QStringLiteral("0771234567"), QStringLiteral("Tariro"), QStringLiteral("Moyo"),
                      QStringLiteral("password1"), QStringLiteral("password1"));
    QSignalSpy dialogs(screen.get(), &ScreenState::dialogRequested);

    // Returns without any help from the test, since a failed registration ends with the banner and
    // not with a dialog.
    QCoro::waitFor(screen->registerAccount());

    // The body is not part of the failure's text: only the status speaks.
    QCOMPARE(screen->errorMessage(), QStringLiteral("Server error. Please try again in a few moments."));
    QVERIFY(!screen->isLoading());
    QCOMPARE(dialogs.size(), 0);
    // The inputs survive the failure, so the user can press again without typing them anew.
    QCOMPARE(screen->property("password").toString(), QStringLiteral("password1"));
    QVERIFY(!log->lines.join('\n').contains(QStringLiteral("password1")));
}

void SessionScreensTest::registerLeftWhileRunning()
{
    // A failure is the telling case here: on a page still shown, a 500 would set the banner and
    // emit stateChanged.
    server->enqueue(delayed(ScriptedReply::json(500, "{}"), 300));
    TestApp app(server->url(QStringLiteral("/api/")));
    auto screen = show<RegisterScreenState>(app, QStringLiteral("/register"));
    screen->setInputs(QStringLiteral("0771234567"), QStringLiteral("Tariro"), QStringLiteral("Moyo"),
                      QStringLiteral("password1"), QStringLiteral("password1"));
    QSignalSpy dialogs(screen.get(), &ScreenState::dialogRequested);
    QSignalSpy changes(screen.get(), &RegisterScreenState::stateChanged);

    screen->submit();
    screen->goToLogin(); // the link stays usable
    QCOMPARE(app->router().location(), QStringLiteral("/login"));
    // Drops the changes made while the page was still shown, such as the start of loading. What is
    // counted from here on comes after leaving.
    changes.clear();
    AuthProvider *auth = app->registry().lookup<AuthProvider>();
    QTRY_VERIFY(!auth->isLoading());
    // Gives the screen's continuation time to run after the provider has finished; without it the
    // checks below could pass too early.
    QTest::qWait(50);

    QCOMPARE(changes.size(), 0); // nothing of the gone screen changes
    QCOMPARE(dialogs.size(), 0);
    // The state object is still alive, so its empty banner shows that the failure was dropped on
    // purpose and not lost with the object.
    QCOMPARE(screen->errorMessageOrNone(), std::nullopt);
    QCOMPARE(app->router().location(), QStringLiteral("/login"));
}

QTEST_GUILESS_MAIN(SessionScreensTest)
#include "test_session_screens.moc"
