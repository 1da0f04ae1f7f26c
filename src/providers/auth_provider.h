#pragma once

#include "services/api_service.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qorvan {

// The learner's session: the token (none = signed out) and a busy flag, with
// sign-in, registration and sign-out. Listeners are told through changed().
// The token itself is ApiService's, the one copy in the run: this object reads
// it from there and follows its changes, so the two never disagree.
class AuthProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString token READ tokenText NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
public:
    explicit AuthProvider(ApiService *api, QObject *parent = nullptr);
    static AuthProvider *create(QQmlEngine *, QJSEngine *);

    const std::optional<QString> &token() const { return m_api->token(); }
    QString tokenText() const { return token().value_or(QString()); }
    bool signedIn() const { return token().has_value(); }
    bool isLoading() const { return m_isLoading; }

    // Completes once the stored token has been read at creation, whatever the outcome.
    QCoro::Task<void> whenLoaded();
    bool isLoaded() const { return m_loaded; }

    QCoro::Task<void> login(QString phoneNumber, QString signInToken);
    // Creates an account; does not sign in. ("register" itself is a C++ keyword.)
    QCoro::Task<void> registerAccount(QString phoneNumber, QString firstName, QString lastName, QString password);
    QCoro::Task<void> logout();

    QCoro::Task<void> _loadFromPrefs();

Q_SIGNALS:
    void changed();
    void loadedChanged();

private:
    void notifyListeners() { Q_EMIT changed(); }
    void setLoading(bool loading);

    ApiService *m_api;
    bool m_isLoading = false;
    bool m_loaded = false;
};

} // namespace qorvan
