// The two keyword tables of the sign-in forms, fed with the text forms of real
// failures of the backend client (and a few backend-style texts for the rules
// that no transport failure reaches).
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "services/api_service.h"
#include "support/fake_http_server.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"

#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// The expected texts are compared whole with what the two forms return, so a changed word or full
// stop in either form's table has to be changed here too.
const QString kLoginNetwork = QStringLiteral("Network error. Please check your internet connection and try again.");
const QString kLoginTimeout = QStringLiteral("Connection timeout. Please check your internet and try again.");
const QString kLoginNotFound = QStringLiteral("Account not found. Please check your phone number or register first.");
const QString kLoginFailed = QStringLiteral("Login failed. Please check your phone number and token, then try again.");
// Both forms word network and timeout trouble alike. Copying the login strings works because the
// objects of one source file are initialised in the order they are defined, so these lines have to
// stay below them.
const QString kRegisterNetwork = kLoginNetwork;
const QString kRegisterTimeout = kLoginTimeout;
const QString kRegisterServer = QStringLiteral("Server error. Please try again in a few moments.");

// Status is the one kind that uses the status number; the rows for the other kinds pass 0.
enum class Trouble { Refused, UnknownHost, Status, ReceiveTimeout, ConnectTimeout };

// Sends a real sign-in and a real registration through ApiService and gives the
// text forms of the two failures.
struct RealFailure
{
    // Left empty when the call did not fail. The login table answers an empty text with its
    // general failure message as well, so a row expecting that message proves a real failure
    // through loginKind, not through the wording.
    QString login;
    QString registration;
    // Stays empty when sign-in succeeded or failed with something other than a RequestFailure. An
    // empty optional equals no kind, so realFailures then fails.
    std::optional<FailureKind> loginKind;
};

// Sets up the address and time-outs for one kind of trouble, then runs sign-in and registration
// against it, one after the other. The server and the silent host are locals of this function, so
// they are still there for both requests.
RealFailure provoke(Trouble trouble, int status)
{
    FakeHttpServer server;
    // Declared outside the switch because the host has to outlive its case: the requests are sent
    // after the switch ends.
    std::unique_ptr<SilentHost> silent;
    ApiTimeouts timeouts;
    QUrl base;
    switch (trouble) {
    case Trouble::Refused:
        base = QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(closedPort()));
        break;
    case Trouble::UnknownHost:
        // The name lies under .invalid, a top-level domain reserved so that it does not resolve.
        // Ten seconds leave a slow lookup time to fail by itself; a short limit could turn the
        // expected ConnectionError into a ConnectionTimeout.
        timeouts.connect = Milliseconds(10000);
        base = QUrl(QStringLiteral("http://qorvan-backend.invalid/api/"));
        break;
    case Trouble::Status:
    case Trouble::ReceiveTimeout:
        server.listen();
        base = server.url(QStringLiteral("/api/"));
        if (trouble == Trouble::Status) {
            server.setHandler([status](const RecordedRequest &) {
                return ScriptedReply::json(status, R"({"detail":"Invalid token or phone number not found"})");
            });
        } else {
            // Answers after the (shortened) receive time-out.
            timeouts.receive = Milliseconds(150);
            // The reply is a good sign-in, so the time-out alone makes the request fail: a delay
            // of 600 ms against a limit of 150 ms leaves 450 ms of margin.
            server.setHandler([](const RecordedRequest &) {
                ScriptedReply reply = ScriptedReply::json(200, R"({"token":"late"})");
                reply.delayMs = 600;
                return reply;
            });
        }
        break;
    case Trouble::ConnectTimeout:
        silent = std::make_unique<SilentHost>();
        // Kept short because the limit is waited out twice, once for each form.
        timeouts.connect = Milliseconds(300);
        base = QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(silent->port()));
        break;
    }

    // Each request on a client of its own, as after a restart: the second
    // must not queue behind the first one's dead connection.
    auto send = [&base, &timeouts](bool login) {
        // The client is given pointers to the store and the preferences, so both are declared
        // before it and outlive it. The preferences file goes with its folder at the end of the
        // call, so registration starts without anything sign-in saved.
        MemoryCredentialStore store;
        QTemporaryDir dir;
        Preferences preferences(dir.filePath(QStringLiteral("prefs.ini")));
        ApiService api(base, &store, &preferences, timeouts);
        LogCapture quiet;
        if (login)
            return failureOf(api.loginStudent(QStringLiteral("0771234567"), QStringLiteral("123456")));
        JsonObject registration;
        registration["phone_number"] = "0771234567";
        registration["password"] = "s3cret-pass";
        return failureOf(api.registerStudent(registration));
    };
    const std::exception_ptr login = send(true);
    const std::exception_ptr registered = send(false);
    RealFailure result;
    result.login = login ? errorText(login) : QString();
    result.registration = registered ? errorText(registered) : QString();
    if (const auto failure = failureAs<RequestFailure>(login))
        result.loginKind = failure->kind();
    return result;
}

} // namespace

class ErrorMessagesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void realFailures_data();
    void realFailures();
    void hostLookupReadsAsNetworkFailure();
    void loginRulesInOrder_data();
    void loginRulesInOrder();
    void registerRulesInOrder_data();
    void registerRulesInOrder();
};

void ErrorMessagesTest::realFailures_data()
{
    QTest::addColumn<Trouble>("trouble");
    QTest::addColumn<int>("status");
    QTest::addColumn<FailureKind>("kind");
    QTest::addColumn<QString>("loginMessage");
    QTest::addColumn<QString>("registerMessage");

    QTest::newRow("refused") << Trouble::Refused << 0 << FailureKind::ConnectionError << kLoginNetwork << kRegisterNetwork;
    QTest::newRow("unknown host") << Trouble::UnknownHost << 0 << FailureKind::ConnectionError << kLoginNetwork << kRegisterNetwork;
    // The body says "Invalid token" and "not found"; the text form never carries
    // the body, so only the status decides.
    QTest::newRow("400") << Trouble::Status << 400 << FailureKind::BadResponse << kLoginFailed << kRegisterServer;
    // Sign-in singles out 404, while registration gives the server message for each status listed
    // here, 4xx included.
    QTest::newRow("401") << Trouble::Status << 401 << FailureKind::BadResponse << kLoginFailed << kRegisterServer;
    QTest::newRow("403") << Trouble::Status << 403 << FailureKind::BadResponse << kLoginFailed << kRegisterServer;
    QTest::newRow("404") << Trouble::Status << 404 << FailureKind::BadResponse << kLoginNotFound << kRegisterServer;
    QTest::newRow("500") << Trouble::Status << 500 << FailureKind::BadResponse << kLoginFailed << kRegisterServer;
    QTest::newRow("503") << Trouble::Status << 503 << FailureKind::BadResponse << kLoginFailed << kRegisterServer;
    // "receive timeout" holds "timeout" and not "connection"; for registration
    // the timeout rule comes before "server".
    QTest::newRow("receive timeout") << Trouble::ReceiveTimeout << 0 << FailureKind::ReceiveTimeout << kLoginTimeout
                                     << kRegisterTimeout;
    // "connection timeout" holds "connection", whose rule comes first.
    QTest::newRow("connect timeout") << Trouble::ConnectTimeout << 0 << FailureKind::ConnectionTimeout << kLoginNetwork
                                     << kRegisterNetwork;
}

void ErrorMessagesTest::realFailures()
{
    QFETCH(Trouble, trouble);
    QFETCH(int, status);
    QFETCH(FailureKind, kind);
    QFETCH(QString, loginMessage);
    QFETCH(QString, registerMessage);

    const RealFailure failure = provoke(trouble, status);

    // Comes before the wording, so that a request that succeeded or failed in another way is
    // reported as that and not as a wrong message.
    QVERIFY2(failure.loginKind == kind, qPrintable(failure.login));
    if (status)
        QVERIFY(failure.login.contains(QString::number(status)));
    // Both functions are static, so no screen has to be built. Each gets the text of its own
    // request.
    QCOMPARE(LoginScreenState::_getUserFriendlyLoginError(failure.login), loginMessage);
    QCOMPARE(RegisterScreenState::_getUserFriendlyRegisterError(failure.registration), registerMessage);
}

void ErrorMessagesTest::hostLookupReadsAsNetworkFailure()
{
    // Qt words it "Host ... not found", which would read as an unknown account.
    const RealFailure failure = provoke(Trouble::UnknownHost, 0);
    // With "not found" in the text the account rule would win, since it comes before the network
    // rule. The second check lower-cases the text because the table ignores case too, as the
    // "INVALID PIN" row shows.
    QVERIFY2(failure.login.contains(QStringLiteral("Failed host lookup")), qPrintable(failure.login));
    QVERIFY2(!failure.login.toLower().contains(QStringLiteral("not found")), qPrintable(failure.login));
}

// The rows pin this order: "invalid" with a token or PIN, "invalid" with a phone, "expired", "not
// found" or 404, network or connection, timeout. Texts holding two keywords show which rule is
// asked first, so moving a rule in the form breaks them.
void ErrorMessagesTest::loginRulesInOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString wrongToken = QStringLiteral("The 6-digit token you entered is incorrect. Please check and try again.");
    const QString unknownPhone = QStringLiteral("Phone number not found. Please check your phone number or register first.");
    const QString expired = QStringLiteral("Your token has expired. Please contact admin for a new token.");
    const QString inactive = QStringLiteral("Your account is not active yet. Please wait for admin approval.");

    QTest::newRow("invalid + phone + token: rule 1 wins") << "Invalid phone number or token" << wrongToken;
    QTest::newRow("invalid PIN, upper case") << "INVALID PIN" << wrongToken;
    // Keywords are found anywhere in the text, not as whole words: "invalidated" holds "invalid"
    // and "tokens" holds "token".
    QTest::newRow("keywords inside words") << "invalidated tokens" << wrongToken;
    QTest::newRow("invalid phone") << "Invalid phone" << unknownPhone;
    QTest::newRow("invalid alone") << "Invalid request" << kLoginFailed;
    QTest::newRow("expired before not found") << "Token expired; account not found" << expired;
    QTest::newRow("not found") << "User not found" << kLoginNotFound;
    QTest::newRow("404 before network") << "network said 404" << kLoginNotFound;
    QTest::newRow("network") << "Network is unreachable" << kLoginNetwork;
    QTest::newRow("connection before timeout") << "connection timeout" << kLoginNetwork;
    QTest::newRow("timeout") << "read timeout" << kLoginTimeout;
    QTest::newRow("inactive") << "Account inactive" << inactive;
    // "not active" does not contain "inactive", so each spelling needs a row.
    QTest::newRow("not active") << "Account is not active" << inactive;
    // "token" by itself matches no rule; it needs "invalid" or "expired" beside it.
    QTest::newRow("no keyword") << "Exception: The sign-in response carried no session token." << kLoginFailed;
    QTest::newRow("empty") << "" << kLoginFailed;
}

void ErrorMessagesTest::loginRulesInOrder()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QCOMPARE(LoginScreenState::_getUserFriendlyLoginError(text), message);
}

// The order here is: number taken, phone, password, network or connection, timeout, server or 500.
// Unlike sign-in, the phone rule also fires on "phone number" without "invalid".
void ErrorMessagesTest::registerRulesInOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString taken = QStringLiteral("This phone number is already registered. Please login or use a different number.");
    const QString badPhone = QStringLiteral("Invalid phone number format. Please enter a valid phone number.");
    const QString badPassword = QStringLiteral("Password must be at least 8 characters long and meet security requirements.");
    const QString failed = QStringLiteral("Registration failed. Please check your information and try again.");

    QTest::newRow("already exists before phone number") << "User with this phone number already exists" << taken;
    QTest::newRow("duplicate") << "DUPLICATE key" << taken;
    QTest::newRow("invalid phone") << "Invalid phone" << badPhone;
    QTest::newRow("phone number before password") << "phone number and password rejected" << badPhone;
    QTest::newRow("password") << "This password is too common" << badPassword;
    QTest::newRow("network") << "network down" << kRegisterNetwork;
    // Holds both "server" and "connection"; were the server rule asked first, a dropped connection
    // would read as a server error.
    QTest::newRow("connection before server") << "server closed the connection" << kRegisterNetwork;
    QTest::newRow("timeout before server") << "server timeout" << kRegisterTimeout;
    QTest::newRow("server") << "Server error" << kRegisterServer;
    QTest::newRow("500") << "HTTP 500" << kRegisterServer;
    QTest::newRow("no keyword") << "Something else" << failed;
}

void ErrorMessagesTest::registerRulesInOrder()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QCOMPARE(RegisterScreenState::_getUserFriendlyRegisterError(text), message);
}

QTEST_GUILESS_MAIN(ErrorMessagesTest)
#include "test_error_messages.moc"
