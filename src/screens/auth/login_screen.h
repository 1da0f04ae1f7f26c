#pragma once

#include "screens/screen_state.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace qorvan {

// The login screen's state: the two inputs, their checks, the sign-in through
// AuthProvider, and the error dialog. The busy state is AuthProvider.isLoading,
// which the view binds to.
class LoginScreenState : public qorvan::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString phoneNumber READ phoneNumber WRITE setPhoneNumber NOTIFY inputsChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY inputsChanged)
public:
    explicit LoginScreenState(QObject *parent = nullptr);

    QString phoneNumber() const { return m_phoneNumber; }
    void setPhoneNumber(const QString &text);
    QString token() const { return m_token; }
    void setToken(const QString &text);

    // The "Login" button; nothing waits for the result.
    Q_INVOKABLE void login();
    // The "Create New Account" link.
    Q_INVOKABLE void createNewAccount();

    static constexpr auto kErrorDialog = "loginErrorDialog";

    QCoro::Task<void> _login();
    // Shows the error dialog and completes when it has been closed.
    QCoro::Task<void> _showError(QString message);

    // The fixed message for a failure's text form: first matching keyword wins.
    static QString _getUserFriendlyLoginError(const QString &errorText);

Q_SIGNALS:
    void inputsChanged();

private:
    QString m_phoneNumber;
    QString m_token;
};

} // namespace qorvan
