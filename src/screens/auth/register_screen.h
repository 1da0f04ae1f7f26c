#pragma once

#include "screens/screen_state.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qorvan {

// The registration screen's state: five inputs, their checks in a fixed order,
// the error banner, the busy flag, the two eye toggles, and the registration
// through AuthProvider (which does not sign in).
class RegisterScreenState : public qorvan::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString phoneNumber MEMBER m_phoneNumber NOTIFY inputsChanged)
    Q_PROPERTY(QString firstName MEMBER m_firstName NOTIFY inputsChanged)
    Q_PROPERTY(QString lastName MEMBER m_lastName NOTIFY inputsChanged)
    Q_PROPERTY(QString password MEMBER m_password NOTIFY inputsChanged)
    Q_PROPERTY(QString confirmPassword MEMBER m_confirmPassword NOTIFY inputsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    // Empty when there is no banner (a message is never empty).
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool obscurePassword READ obscurePassword NOTIFY stateChanged)
    Q_PROPERTY(bool obscureConfirmPassword READ obscureConfirmPassword NOTIFY stateChanged)
public:
    explicit RegisterScreenState(QObject *parent = nullptr);

    bool isLoading() const { return _isLoading; }
    QString errorMessage() const { return _errorMessage.value_or(QString()); }
    const std::optional<QString> &errorMessageOrNone() const { return _errorMessage; }
    bool obscurePassword() const { return _obscurePassword; }
    bool obscureConfirmPassword() const { return _obscureConfirmPassword; }

    void setInputs(const QString &phoneNumber, const QString &firstName, const QString &lastName, const QString &password,
                   const QString &confirmPassword);

    // The "Register" button; nothing waits for the result.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void toggleObscurePassword();
    Q_INVOKABLE void toggleObscureConfirmPassword();
    // The link "Have admin token? Go to Login".
    Q_INVOKABLE void goToLogin();

    static constexpr auto kSuccessDialog = "registerSuccessDialog";

    QCoro::Task<void> registerAccount();

    // The fixed message for a failure's text form: first matching keyword wins.
    static QString _getUserFriendlyRegisterError(const QString &errorText);

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();

private:
    // The first failed check's message, in the order the form is checked.
    std::optional<QString> validationMessage(const QString &phoneNumber, const QString &firstName, const QString &lastName,
                                             const QString &password, const QString &confirmPassword) const;

    QString m_phoneNumber;
    QString m_firstName;
    QString m_lastName;
    QString m_password;
    QString m_confirmPassword;

    bool _isLoading = false;
    std::optional<QString> _errorMessage;
    bool _obscurePassword = true;
    bool _obscureConfirmPassword = true;
};

} // namespace qorvan
