#pragma once

#include "providers/shared_state.h"

namespace qorvan {

// The learner's session: the token (none = signed out) and a busy flag, with
// sign-in, registration and sign-out. Listeners are told through changed().
// The token itself is ApiService's, the one copy in the run: this object reads
// it from there and follows its changes, so the two never disagree.
class AuthProvider : public qorvan::SharedState
{
    Q_OBJECT
    Q_PROPERTY(QString token READ tokenText NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
public:
    // `database` gives the local database when sign-out needs it (the splash
    // makes this object, and opens no database).
    // `database`: the copies file; `attempts`: the attempts file (the journal, practice).
    explicit AuthProvider(ApiService *api, std::function<LocalDatabase *()> database = {},
                          std::function<LocalDatabase *()> attempts = {}, QObject *parent = nullptr);

    const std::optional<QString> &token() const { return m_api->token(); }
    QString tokenText() const { return token().value_or(QString()); }
    bool signedIn() const { return token().has_value(); }

    // Completes once the stored token has been read at creation, whatever the outcome.
    QCoro::Task<void> whenLoaded();
    bool isLoaded() const { return m_loaded; }

    QCoro::Task<void> login(QString phoneNumber, QString signInToken);
    // Creates an account; does not sign in. ("register" itself is a C++ keyword.)
    QCoro::Task<void> registerAccount(QString phoneNumber, QString firstName, QString lastName, QString password);
    // Signs out: forgets the token, removes the stored one, and deletes the
    // learner's stored history from the disk. Never fails.
    QCoro::Task<void> logout();

    QCoro::Task<void> _loadFromPrefs();

Q_SIGNALS:
    void loadedChanged();

private:
    std::function<LocalDatabase *()> m_databaseWhenNeeded;
    std::function<LocalDatabase *()> m_attemptsWhenNeeded;
    bool m_loaded = false;
};

} // namespace qorvan
