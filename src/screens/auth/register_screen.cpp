/*
 * Checks the registration form, sends it through AuthProvider and reports the outcome. submit()
 * starts registerAccount(), which trims the inputs and puts the first failed check into the error
 * banner; if none fails, it raises the busy flag, awaits the provider, and ends in the banner or
 * in a success dialog that leads to /login. The flag, the banner and the two eye toggles share
 * stateChanged(), while the inputs have inputsChanged().
 */
#include "screens/auth/register_screen.h"

#include "app/app_context.h"
#include "providers/auth_provider.h"
#include "services/errors.h"
#include "services/keyword_table.h"

#include <QRegularExpression>

namespace qorvan {

RegisterScreenState::RegisterScreenState(QObject *parent) : ScreenState(parent) {}

// Replaces all five inputs under a single signal, where writing the properties one at a time would
// notify for each changed field.
void RegisterScreenState::setInputs(const QString &phoneNumber, const QString &firstName, const QString &lastName,
                                    const QString &password, const QString &confirmPassword)
{
    m_phoneNumber = phoneNumber;
    m_firstName = firstName;
    m_lastName = lastName;
    m_password = password;
    m_confirmPassword = confirmPassword;
    Q_EMIT inputsChanged();
}

void RegisterScreenState::submit()
{
    run(registerAccount());
}

void RegisterScreenState::toggleObscurePassword()
{
    _obscurePassword = !_obscurePassword;
    Q_EMIT stateChanged();
}

void RegisterScreenState::toggleObscureConfirmPassword()
{
    _obscureConfirmPassword = !_obscureConfirmPassword;
    Q_EMIT stateChanged();
}

void RegisterScreenState::goToLogin()
{
    router().go(QStringLiteral("/login"));
}

// Expects trimmed values, so that a field of blanks counts as empty. The phone pattern comes last:
// with the number "12a" and no first name, the message is about the name.
std::optional<QString> RegisterScreenState::validationMessage(const QString &phoneNumber, const QString &firstName,
                                                              const QString &lastName, const QString &password,
                                                              const QString &confirmPassword) const
{
    if (phoneNumber.isEmpty())
        return tr("Please enter your phone number");
    if (firstName.isEmpty())
        return tr("Please enter your first name");
    if (lastName.isEmpty())
        return tr("Please enter your last name");
    if (password.isEmpty())
        return tr("Please enter a password");
    // Counted after trimming: "abc1234 " has 7 characters left and is refused.
    if (password.length() < 8)
        return tr("Password must be at least 8 characters long");
    if (confirmPassword.isEmpty())
        return tr("Please confirm your password");
    if (password != confirmPassword)
        return tr("Passwords do not match. Please check and try again.");
    // Digits and "+" only, in any order; the backend judges the rest.
    static const QRegularExpression phonePattern(QStringLiteral("^[0-9+]+$"));
    if (!phonePattern.match(phoneNumber).hasMatch())
        return tr("Phone number can only contain numbers and +");
    return std::nullopt;
}

QCoro::Task<void> RegisterScreenState::registerAccount()
{
    // Local copies, so the request sends exactly what was checked even if the fields are edited
    // while it runs.
    const QString phoneNumber = m_phoneNumber.trimmed();
    const QString firstName = m_firstName.trimmed();
    const QString lastName = m_lastName.trimmed();
    const QString password = m_password.trimmed();
    const QString confirmPassword = m_confirmPassword.trimmed();

    if (auto message = validationMessage(phoneNumber, firstName, lastName, password, confirmPassword)) {
        _errorMessage = std::move(message);
        Q_EMIT stateChanged();
        co_return;
    }

    // The busy flag goes up and the old banner goes away in one notification, before the request
    // starts.
    _isLoading = true;
    _errorMessage.reset();
    Q_EMIT stateChanged();

    QPointer<ScreenState> self(this);
    AuthProvider *auth = AppContext::current()->registry().lookup<AuthProvider>();
    std::optional<QString> failureText;
    try {
        co_await auth->registerAccount(phoneNumber, firstName, lastName, password);
    } catch (...) {
        failureText = errorText(std::current_exception());
    }
    // The screen may be gone after the await; the members below must not be touched before this
    // check.
    if (!stillShown(self))
        co_return;
    // The message is set before the flag drops and the signal goes out, so listeners see the end
    // of the load and its error together.
    if (failureText)
        _errorMessage = _getUserFriendlyRegisterError(*failureText);
    _isLoading = false;
    Q_EMIT stateChanged();
    if (failureText)
        co_return;
    // "Go to Login", the dialog's one action, moves on to the login screen.
    const std::optional<int> action = co_await showDialog(QString::fromLatin1(kSuccessDialog));
    // An empty optional is not equal to 0, so without that button the screen stays. The dialog was
    // a second await, hence the second check.
    if (action == 0 && stillShown(self))
        router().go(QStringLiteral("/login"));
}

// The more specific rows must stay on top: "duplicate phone number" fits the first two rows and is
// reported as already registered.
QString RegisterScreenState::_getUserFriendlyRegisterError(const QString &errorText)
{
    static const QList<KeywordRow> rows = {
        {{{"already exists", "duplicate"}}, QT_TR_NOOP("This phone number is already registered. Please login or use a different number.")},
        {{{"invalid phone", "phone number"}}, QT_TR_NOOP("Invalid phone number format. Please enter a valid phone number.")},
        {{{"password"}}, QT_TR_NOOP("Password must be at least 8 characters long and meet security requirements.")},
        {{{"network", "connection"}}, QT_TR_NOOP("Network error. Please check your internet connection and try again.")},
        {{{"timeout"}}, QT_TR_NOOP("Connection timeout. Please check your internet and try again.")},
        {{{"server", "500"}}, QT_TR_NOOP("Server error. Please try again in a few moments.")},
    };
    return tr(matchKeywords(errorText, rows, QT_TR_NOOP("Registration failed. Please check your information and try again.")));
}

} // namespace qorvan
