// The splash, login and registration views, loaded in the real window
// offscreen: typing into the real fields, pressing the real buttons, and
// reading the dialogs, the banner, the busy indicators and the route.
//
// With QORVAN_SHOTS_DIR set, the window is also saved as PNG at the main
// moments (run under Xvfb with QT_QPA_PLATFORM=xcb for the real look).
#include "providers/auth_provider.h"
#include "screens/home_screen.h"
#include "support/app_window.h"
#include "support/fake_http_server.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>

// In a static build nothing else refers to the plugin class, so the linker could drop it and the
// QML module would not be found at run time. This macro creates that reference.
Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {
using View = AppWindow;
using Node = AccessibleNode;
// Lets the tests write isOpen(dialog) without naming the window class. It takes a QObject because
// a Qt Quick Controls popup is not itself a QQuickItem.
bool isOpen(QObject *dialog) { return AppWindow::isOpen(dialog); }
} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each test function and each data row. A test scripts the server's replies, opens a window on a
// route and drives it with input events. QTRY_ macros are used where the result arrives through
// the event loop, and plain checks where it must already hold. Keep the last slot last, since it
// looks at what the earlier ones left behind in the process.
class SessionViewsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void splashShowsBrandThenLogin();
    // Qt Test pairs this slot with the test of the same name through the _data suffix, so the two
    // must be renamed together.
    void splashFallsBackToCarIcon_data();
    void splashFallsBackToCarIcon();
    void loginValidationWithKeyboard();
    void loginBusyThenFailureDialog();
    void loginSuccessGoesHome();
    void leavingLoginWhileSigningIn();
    void registrationBannerBusyAndSuccess();
    void controlsAreNamedForAssistiveTechnology();

    // Last: what the functions above showed never mapped the shader effects.
    void shaderEffectsNeverMapped();
private:
    // Replaced for each test, so queued replies and recorded requests do not carry over. The
    // windows are locals of the test functions, so they are gone before cleanup() destroys the
    // server they point to.
    std::unique_ptr<FakeHttpServer> server;
    std::unique_ptr<LogCapture> log;
};

void SessionViewsTest::initTestCase()
{
    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded, so it is
    // set here, once, ahead of the first window.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void SessionViewsTest::init()
{
    server = std::make_unique<FakeHttpServer>();
    // If listening fails, Qt Test skips the test function. The log is then still null, and
    // resetting it in cleanup() does no harm.
    QVERIFY(server->listen());
    log = std::make_unique<LogCapture>();
}

void SessionViewsTest::cleanup()
{
    // Released in the reverse order of creation, so the log capture is still in place for nothing
    // that the server does while it is destroyed.
    log.reset();
    server.reset();
}

void SessionViewsTest::splashShowsBrandThenLogin()
{
    // No token is passed here, unlike in the fallback test below, and that is what makes the
    // splash lead to login.
    View view(server->url(QStringLiteral("/api/")));
    QVERIFY(view.open(QStringLiteral("/")));
    QCOMPARE(view.location(), QStringLiteral("/"));
    QQuickItem *logo = view.item(QStringLiteral("splashLogo"));
    QVERIFY(logo);
    QCOMPARE(logo->property("status").toInt(), 1); // Image.Ready: the asset is there
    QVERIFY(logo->isVisible());
    QCOMPARE(logo->property("sourceSize").toSize(), QSize(200, 200)); // read sharp, at twice its size
    QVERIFY(!view.item(QStringLiteral("splashLogoFallback"))); // made only when needed
    QVERIFY(view.item(QStringLiteral("splashSpinner"))->isVisible());
    view.shoot(QStringLiteral("1-splash"));

    // After the 1.5 s wait, with nothing stored: the login screen.
    QTRY_COMPARE_WITH_TIMEOUT(view.location(), QStringLiteral("/login"), 4000);
    // The route can change before the new screen has been created, so the screen gets its own
    // wait.
    QTRY_VERIFY(view.item(QStringLiteral("loginScreen")));
    // Choosing the login route must not need the network: with no stored token, nothing may have
    // been asked of the server.
    QVERIFY(server->requests().isEmpty());
}

void SessionViewsTest::splashFallsBackToCarIcon_data()
{
    // The column name must match the QFETCH variable in the test. Each row runs the whole test
    // again with a fresh server and window.
    QTest::addColumn<QUrl>("logoSource");
    QTest::newRow("resource missing") << QUrl(QStringLiteral("qrc:/assets/images/no-such-logo.png"));
    QTest::newRow("preloaded picture missing") << QUrl(QStringLiteral("image://preloaded/assets/images/no-such-logo.png"));
    // This path names a QML file rather than something under assets/images, and the expected
    // outcome is the same as for a missing picture.
    QTest::newRow("preloaded picture outside the images") << QUrl(QStringLiteral("image://preloaded/Qorvan/app/Main.qml"));
}

void SessionViewsTest::splashFallsBackToCarIcon()
{
    QFETCH(QUrl, logoSource);
    // The second argument is the token the session starts with, which sends the splash to /home
    // instead of /login.
    View view(server->url(QStringLiteral("/api/")), QStringLiteral("stored-token"));
    QVERIFY(view.open(QStringLiteral("/")));
    QQuickItem *splash = view.item(QStringLiteral("splashScreen"));
    QVERIFY(splash);
    // The source is swapped on the live screen, so this and the checks that follow have to finish
    // before the splash wait runs out and the route changes.
    splash->setProperty("logoSource", logoSource);

    // The fallback does not exist until the logo has failed, so the first half of the condition
    // guards the second against a null item on the early polls.
    QTRY_VERIFY(view.item(QStringLiteral("splashLogoFallback")) && view.item(QStringLiteral("splashLogoFallback"))->isVisible());
    QVERIFY(!view.item(QStringLiteral("splashLogo"))->isVisible());
    QCOMPARE(view.item(QStringLiteral("splashLogoFallback"))->property("text").toString(), QStringLiteral("directions_car"));
    // The decision is unchanged: a stored token leads home.
    QTRY_COMPARE_WITH_TIMEOUT(view.location(), QStringLiteral("/home"), 4000);
}

void SessionViewsTest::loginValidationWithKeyboard()
{
    View view(server->url(QStringLiteral("/api/")));
    QVERIFY(view.open(QStringLiteral("/login")));
    view.shoot(QStringLiteral("2-login-idle"));
    // The dialog object exists while closed, so one pointer serves for both times it opens in this
    // test.
    QObject *dialog = view.find(QStringLiteral("loginErrorDialog"));
    QVERIFY(dialog);

    // Both empty: only the phone number is asked for.
    view.click(view.item(QStringLiteral("loginButton")));
    QTRY_VERIFY(isOpen(dialog));
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Login Error"));
    QCOMPARE(dialog->property("message").toString(), QStringLiteral("Please enter your phone number"));
    // The message property alone would not prove that the text is shown, so the label inside the
    // dialog's content is read as well.
    auto *content = dialog->property("contentItem").value<QQuickItem *>();
    QCOMPARE(findObject(content, QStringLiteral("alertMessage"))->property("text").toString(),
             QStringLiteral("Please enter your phone number"));
    // A tap outside does not close it; "OK" does.
    QTest::mouseClick(view.window, Qt::LeftButton, {}, QPoint(8, view.window->height() - 8));
    // Nothing is expected to happen, so there is no condition to poll for. The fixed wait gives a
    // wrong close time to show itself.
    QTest::qWait(100);
    QVERIFY(isOpen(dialog));
    view.click(view.dialogAction(dialog, QStringLiteral("OK")));
    // A popup stays visible until its exit transition has ended, so this waits for it to be fully
    // gone before the next input is sent.
    QTRY_VERIFY(!dialog->property("visible").toBool());

    // Tab moves to the token field; Enter there runs the sign-in.
    view.type(QStringLiteral("loginPhoneField"), QStringLiteral("0771234567"));
    QTest::keyClick(view.window, Qt::Key_Tab);
    QQuickItem *tokenField = view.item(QStringLiteral("loginTokenField"));
    QVERIFY(tokenField->hasActiveFocus());
    // Seven characters with five digits between two spaces: the token is not six long whether or
    // not the spaces are counted. The seven dots checked further down show that the spaces stay in
    // the field.
    keyClicks(view.window, QStringLiteral(" 12345 "));
    QTest::keyClick(view.window, Qt::Key_Return);
    QTRY_VERIFY(isOpen(dialog));
    QCOMPARE(dialog->property("message").toString(), QStringLiteral("Token must be exactly 6 digits"));
    // Return answers the alert, as a tap on its one action would.
    QTRY_VERIFY(view.dialogAction(dialog, QStringLiteral("OK"))->hasActiveFocus());
    QTest::keyClick(view.window, Qt::Key_Return);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    // The typed token shows only as dots; the fields keep what was typed.
    QCOMPARE(tokenField->property("displayText").toString(), QString(7, QChar(0x2022)));
    QCOMPARE(view.item(QStringLiteral("loginPhoneField"))->property("text").toString(), QStringLiteral("0771234567"));
    QCOMPARE(tokenField->property("text").toString(), QStringLiteral(" 12345 "));
    // Both attempts failed the form's own checks, so neither may have reached the server.
    QVERIFY(server->requests().isEmpty());
}

void SessionViewsTest::loginBusyThenFailureDialog()
{
    ScriptedReply reply = ScriptedReply::json(404, R"({"detail":"Not found."})");
    // The delay holds the sign-in open long enough for the busy state to be seen and saved as a
    // picture. Without it the reply could arrive before the first poll.
    reply.delayMs = 700;
    server->enqueue(reply);
    View view(server->url(QStringLiteral("/api/")));
    QVERIFY(view.open(QStringLiteral("/login")));
    view.type(QStringLiteral("loginPhoneField"), QStringLiteral("0771234567"));
    view.type(QStringLiteral("loginTokenField"), QStringLiteral("123456"));
    QQuickItem *button = view.item(QStringLiteral("loginButton"));
    QQuickItem *spinner = view.item(QStringLiteral("loginBusyIndicator"));
    // The spinner is already there but hidden, so the same pointer can be followed through the
    // whole sign-in.
    QVERIFY(!spinner->isVisible());

    view.click(button);
    // While signing in, the spinner stands in for the button.
    QTRY_VERIFY(spinner->isVisible());
    QVERIFY(!button->isVisible());
    view.shoot(QStringLiteral("3-login-busy"));

    QObject *dialog = view.find(QStringLiteral("loginErrorDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(isOpen(dialog), 4000);
    QCOMPARE(dialog->property("message").toString(),
             QStringLiteral("Account not found. Please check your phone number or register first."));
    QCOMPARE(dialog->property("iconName").toString(), QStringLiteral("error"));
    // Checked without waiting: by the time the dialog is open, the busy state must already have
    // ended.
    QVERIFY(button->isVisible());
    QVERIFY(!spinner->isVisible());
    view.shoot(QStringLiteral("4-login-error-dialog"));
    QCOMPARE(view.location(), QStringLiteral("/login"));
}

void SessionViewsTest::loginSuccessGoesHome()
{
    server->enqueue(ScriptedReply::json(200, R"({"token":"sess-9"})"));
    View view(server->url(QStringLiteral("/api/")));
    QVERIFY(view.open(QStringLiteral("/login")));
    view.type(QStringLiteral("loginPhoneField"), QStringLiteral("0771234567"));
    view.type(QStringLiteral("loginTokenField"), QStringLiteral("654321"));
    // This is the keypad Enter, a different key code from the Key_Return used in the other tests.
    // It goes to the token field, which was typed into last.
    QTest::keyClick(view.window, Qt::Key_Enter);

    QTRY_COMPARE(view.location(), QStringLiteral("/home"));
    // The stored value is the session token from the reply, not the six digits that were typed.
    QCOMPARE(view.app.storedToken(), std::optional<QString>(QStringLiteral("sess-9")));
}

void SessionViewsTest::leavingLoginWhileSigningIn()
{
    ScriptedReply reply = ScriptedReply::json(401, R"({"detail":"Invalid token"})");
    // Long enough for the login screen to be left and the register screen to settle while the
    // request is still pending, so the failure arrives with its screen gone.
    reply.delayMs = 800;
    server->enqueue(reply);
    View view(server->url(QStringLiteral("/api/")));
    QVERIFY(view.open(QStringLiteral("/login")));
    view.type(QStringLiteral("loginPhoneField"), QStringLiteral("0771234567"));
    view.type(QStringLiteral("loginTokenField"), QStringLiteral("123456"));
    // The dialog may be destroyed along with the login screen. A QPointer then becomes null, where
    // a plain pointer would dangle in the last check.
    QPointer<QObject> loginDialog = view.find(QStringLiteral("loginErrorDialog"));
    view.click(view.item(QStringLiteral("loginButton")));
    AuthProvider *auth = view.app->registry().lookup<AuthProvider>();
    // The sign-in must really be running before the screen is left, otherwise the test would pass
    // without covering the late reply. It is followed on the provider because the login screen's
    // spinner goes away with the screen.
    QTRY_VERIFY(auth->isLoading());

    view.click(view.item(QStringLiteral("createAccountButton")));
    QTRY_COMPARE(view.location(), QStringLiteral("/register"));
    QVERIFY(view.settled());
    QTRY_VERIFY_WITH_TIMEOUT(!auth->isLoading(), 4000);
    // The end of loading is not the end of the test: this leaves time for a late dialog or route
    // change caused by the failure to appear.
    QTest::qWait(300);

    QCOMPARE(view.location(), QStringLiteral("/register"));
    QVERIFY(view.item(QStringLiteral("registerScreen")));
    QVERIFY(!view.item(QStringLiteral("loginScreen")));
    QVERIFY(!isOpen(loginDialog));
}

void SessionViewsTest::registrationBannerBusyAndSuccess()
{
    View view(server->url(QStringLiteral("/api/")));
    QVERIFY(view.open(QStringLiteral("/register")));
    QQuickItem *banner = view.item(QStringLiteral("registerErrorBanner"));
    QQuickItem *button = view.item(QStringLiteral("registerButton"));
    QVERIFY(!banner->isVisible());
    // The contact numbers come from the settings.
    QCOMPARE(view.item(QStringLiteral("whatsAppNumber"))->property("text").toString(), QStringLiteral("+263 77 000 0001"));
    QCOMPARE(view.item(QStringLiteral("ecoCashNumber"))->property("text").toString(), QStringLiteral("+263 78 000 0002"));

    view.click(button);
    QTRY_VERIFY(banner->isVisible());
    QCOMPARE(view.item(QStringLiteral("registerErrorText"))->property("text").toString(),
             QStringLiteral("Please enter your phone number"));

    // The spaces make the number non-empty but not acceptable. The form therefore gets past the
    // empty check, and the number is refused only once the other fields are filled.
    view.type(QStringLiteral("registerPhoneField"), QStringLiteral("0771 234 567"));
    QTest::keyClick(view.window, Qt::Key_Tab);
    QVERIFY(view.item(QStringLiteral("registerFirstNameField"))->hasActiveFocus());
    keyClicks(view.window, QStringLiteral("Tariro"));
    QTest::keyClick(view.window, Qt::Key_Tab);
    keyClicks(view.window, QStringLiteral("Moyo"));
    QTest::keyClick(view.window, Qt::Key_Tab);
    keyClicks(view.window, QStringLiteral("password1"));
    QTest::keyClick(view.window, Qt::Key_Tab);
    // Tab goes from the password straight to the confirmation, so the eye button between them is
    // not a stop in the tab order.
    QVERIFY(view.item(QStringLiteral("registerConfirmField"))->hasActiveFocus());
    keyClicks(view.window, QStringLiteral("password1"));
    // The eye shows the password and turns into an open eye.
    QQuickItem *passwordField = view.item(QStringLiteral("registerPasswordField"));
    // One dot for each of the nine characters of "password1".
    QCOMPARE(passwordField->property("displayText").toString(), QString(9, QChar(0x2022)));
    // The Return sent below goes to whichever item has focus, so this click must not take focus
    // away from the form's fields.
    view.click(view.item(QStringLiteral("passwordEye")));
    QCOMPARE(passwordField->property("displayText").toString(), QStringLiteral("password1"));
    QCOMPARE(view.item(QStringLiteral("passwordEye"))->property("obscured").toBool(), false);

    // Enter in the last field submits: the phone check comes last.
    QTest::keyClick(view.window, Qt::Key_Return);
    QTRY_COMPARE(view.item(QStringLiteral("registerErrorText"))->property("text").toString(),
                 QStringLiteral("Phone number can only contain numbers and +"));
    view.shoot(QStringLiteral("5-register-banner"));

    // Fix the phone number and register for real.
    QQuickItem *phone = view.item(QStringLiteral("registerPhoneField"));
    // Setting the property replaces the whole text, so no part of the refused number is left over.
    phone->setProperty("text", QStringLiteral("0771234567"));
    ScriptedReply reply = ScriptedReply::json(201, R"({"id":12})");
    reply.delayMs = 600;
    server->enqueue(reply);
    view.click(button);
    // Here the button stays in place, disabled and marked busy, whereas the login screen swaps its
    // button for a spinner.
    QTRY_VERIFY(!button->isEnabled());
    // A new submit clears the earlier error at once, without waiting for the reply.
    QVERIFY(!banner->isVisible());
    QVERIFY(button->property("busy").toBool());
    view.shoot(QStringLiteral("6-register-busy"));

    QObject *dialog = view.find(QStringLiteral("registerSuccessDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(isOpen(dialog), 4000);
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Registration Successful!"));
    QCOMPARE(dialog->property("message").toString(),
             QStringLiteral("Your account has been created successfully.\n\n"
                            "Please complete payment and contact us to receive your 6-digit login token."));
    QVERIFY(button->isEnabled());
    // Creating an account does not open a session. The user still has to sign in with a token,
    // which is why the dialog leads to login.
    QVERIFY(!view.app->registry().lookup<AuthProvider>()->signedIn());
    view.shoot(QStringLiteral("7-register-success-dialog"));

    view.click(view.dialogAction(dialog, QStringLiteral("Go to Login")));
    QTRY_COMPARE(view.location(), QStringLiteral("/login"));
    QTRY_VERIFY(view.item(QStringLiteral("loginScreen")));
}

void SessionViewsTest::controlsAreNamedForAssistiveTechnology()
{
    View view(server->url(QStringLiteral("/api/")));
    QVERIFY(view.open(QStringLiteral("/login")));
    view.type(QStringLiteral("loginPhoneField"), QStringLiteral("0771234567"));
    view.type(QStringLiteral("loginTokenField"), QStringLiteral("987654"));

    // Everything assistive technology can reach from the window.
    const QList<Node> nodes = accessibleTree(view.window);
    // Searches the snapshot taken above and returns a copy of the first node whose role and exact
    // name both match, or nullopt. It does not see later changes to the window.
    auto find = [&nodes](QAccessible::Role role, const QString &name) -> std::optional<Node> {
        for (const Node &node : nodes) {
            if (node.role == role && node.name == name)
                return node;
        }
        return std::nullopt;
    };
    // The typed token must not leak through any node, not just its own field. On failure the
    // message gives the node's name and texts, which shows where it came out.
    for (const Node &node : nodes)
        QVERIFY2(!node.texts.contains(QStringLiteral("987654")), qPrintable(node.name + QStringLiteral(": ") + node.texts));

    const auto token = find(QAccessible::EditableText, QStringLiteral("6-digit token"));
    QVERIFY(token);
    QVERIFY(token->texts.contains(QStringLiteral("Secure text field")));
    const auto phone = find(QAccessible::EditableText, QStringLiteral("Phone number"));
    QVERIFY(phone);
    QVERIFY(phone->texts.contains(QStringLiteral("0771234567"))); // an ordinary field reads out
    QVERIFY(find(QAccessible::Button, QStringLiteral("Login")));
    QVERIFY(find(QAccessible::Button, QStringLiteral("Create New Account")));
    // The screen title and the button share the name "Login", so the role is what tells them
    // apart.
    QVERIFY(find(QAccessible::ToolBar, QStringLiteral("Login")));
    // Names are compared exactly, so the trailing space is part of the expected text.
    QVERIFY(find(QAccessible::StaticText, QStringLiteral("Powered by ")));
    QVERIFY(find(QAccessible::Graphic, QStringLiteral("Velmora logo")));

    // The dialog is named by its title; its message is readable text.
    view.click(view.item(QStringLiteral("loginButton")));
    QObject *dialog = view.find(QStringLiteral("loginErrorDialog"));
    QTRY_VERIFY(isOpen(dialog));
    // The first list was taken before the dialog opened, so the tree has to be read again.
    const QList<Node> withDialog = accessibleTree(view.window);
    bool dialogFound = false;
    bool messageFound = false;
    for (const Node &node : withDialog) {
        // The comparisons and && bind tighter than |=, so each flag turns true on the first
        // matching node and stays true for the rest of the loop.
        dialogFound |= node.role == QAccessible::Dialog && node.name == QStringLiteral("Login Error");
        // Compared with the dialog's own message rather than a fixed text, so this check holds
        // whichever error the sign-in reports.
        messageFound |= node.role == QAccessible::StaticText && node.name == dialog->property("message").toString();
    }
    QVERIFY(dialogFound);
    QVERIFY(messageFound);
}

// Inspects the process as a whole, so its result means something only after the other tests have
// drawn their screens. Run alone, it would pass without having covered them.
void SessionViewsTest::shaderEffectsNeverMapped()
{
    // The screens above (their popups, panels and tinted pictures) were
    // drawn with the software scene graph, which runs no shader effect.
    QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    // An empty list is the expected result. The backend is checked first because that is what the
    // expectation rests on.
    QCOMPARE(mappedShaderEffectLibraries(), QStringList());
}

// Supplies main() with the application object and the test run. The moc include after it is needed
// because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(SessionViewsTest)
#include "test_session_views.moc"
