/*
 * Checks the phone number and token typed on the login screen, signs in through AuthProvider and
 * shows what went wrong in a dialog. The setters hold the inputs; login() starts the _login()
 * coroutine, which stops at the first failed check, awaits the provider, then goes to /home or
 * turns the failure into a fixed message for _showError().
 */
#include "screens/auth/login_screen.h"

#include "app/app_context.h"
#include "providers/auth_provider.h"
#include "services/errors.h"
#include "services/keyword_table.h"

namespace qorvan {

LoginScreenState::LoginScreenState(QObject *parent) : ScreenState(parent) {}

// An unchanged text emits nothing, so a view that writes back the value it was just told of does
// not start another round.
void LoginScreenState::setPhoneNumber(const QString &text)
{
    if (m_phoneNumber == text)
        return;
    m_phoneNumber = text;
    Q_EMIT inputsChanged();
}

void LoginScreenState::setToken(const QString &text)
{
    if (m_token == text)
        return;
    m_token = text;
    Q_EMIT inputsChanged();
}

void LoginScreenState::login()
{
    run(_login());
}

void LoginScreenState::createNewAccount()
{
    router().go(QStringLiteral("/register"));
}

// `message` is taken by value: the coroutine keeps its own copy while the dialog is open, when the
// caller's string may be gone.
QCoro::Task<void> LoginScreenState::_showError(QString message)
{
    QVariantMap properties;
    properties.insert(QStringLiteral("message"), message);
    co_await showDialog(QString::fromLatin1(kErrorDialog), properties);
}

QCoro::Task<void> LoginScreenState::_login()
{
    const QString phoneNumber = m_phoneNumber.trimmed();
    if (phoneNumber.isEmpty()) {
        co_await _showError(tr("Please enter your phone number"));
        co_return;
    }
    const QString token = m_token.trimmed();
    if (token.isEmpty()) {
        co_await _showError(tr("Please enter your 6-digit token"));
        co_return;
    }
    // Only the length: the backend is the judge of what a token looks like.
    if (token.length() != 6) {
        co_await _showError(tr("Token must be exactly 6 digits"));
        co_return;
    }

    // Turns null if the screen is destroyed during the await; until stillShown() has passed, only
    // locals may be read.
    QPointer<ScreenState> self(this);
    AuthProvider *auth = AppContext::current()->registry().lookup<AuthProvider>();
    std::optional<QString> failureText;
    try {
        co_await auth->login(phoneNumber, token);
    } catch (...) {
        // C++ allows no co_await inside a catch block, so the text is kept here and the dialog
        // comes later.
        failureText = errorText(std::current_exception());
    }
    // The learner may have left (e.g. for registration) while the request ran.
    if (!stillShown(self))
        co_return;
    if (!failureText) {
        router().go(QStringLiteral("/home"));
        co_return;
    }
    co_await _showError(_getUserFriendlyLoginError(*failureText));
}

// Row order decides: a text with both "connection" and "timeout" gets the network message.
// QT_TR_NOOP only marks the strings; tr() translates the chosen one at each call.
QString LoginScreenState::_getUserFriendlyLoginError(const QString &errorText)
{
    static const QList<KeywordRow> rows = {
        {{{"invalid"}, {"token", "pin"}}, QT_TR_NOOP("The 6-digit token you entered is incorrect. Please check and try again.")},
        {{{"invalid"}, {"phone"}}, QT_TR_NOOP("Phone number not found. Please check your phone number or register first.")},
        {{{"expired"}}, QT_TR_NOOP("Your token has expired. Please contact admin for a new token.")},
        {{{"not found", "404"}}, QT_TR_NOOP("Account not found. Please check your phone number or register first.")},
        {{{"network", "connection"}}, QT_TR_NOOP("Network error. Please check your internet connection and try again.")},
        {{{"timeout"}}, QT_TR_NOOP("Connection timeout. Please check your internet and try again.")},
        {{{"inactive", "not active"}}, QT_TR_NOOP("Your account is not active yet. Please wait for admin approval.")},
    };
    return tr(matchKeywords(errorText, rows,
                            QT_TR_NOOP("Login failed. Please check your phone number and token, then try again.")));
}

} // namespace qorvan
