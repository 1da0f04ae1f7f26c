#pragma once

#include "services/credential_store.h"
#include "services/http_client.h"
#include "services/preferences.h"

#include <QObject>

namespace qorvan {

// The backend client's time-outs; the defaults are the production values.
struct ApiTimeouts
{
    Milliseconds connect{40000};
    Milliseconds send{40000};
    Milliseconds receive{40000};
    // The whole exchange: a backend that keeps a response trickling in never
    // holds a screen in its loading state for longer than this.
    Milliseconds total{120000};
};

// The one client of the backend REST service. Keeps the session token, adds it
// to every request, and logs the failures of some requests before passing them on.
class ApiService : public QObject, private RequestInterceptor, private ErrorInterceptor
{
    Q_OBJECT
public:
    static constexpr auto kTokenKey = "authToken";
    // A preference (true, nothing secret) left when the stored token could not
    // be removed at sign-out or replaced at sign-in: the next run removes the
    // stored token before it reads anything, and starts signed out.
    static constexpr auto kForgetStoredTokenKey = "forgetStoredSession";
    // The preference that says whose session this is: a hash of the phone
    // number given at sign-in (the app knows its learner by nothing else).
    static constexpr auto kLearnerKey = "learnerKey";
    // A random salt made once per installation and kept in the preference
    // store: a phone number's hash can be found by trying numbers, so the
    // keys of two installations' files must not match.
    static constexpr auto kLearnerSaltKey = "learnerKeySalt";

    using Timeouts = ApiTimeouts;

    // When the stored token is first read: as the service is made, or when its
    // owner calls startTokenLoad(). The application waits for its first frame:
    // the platform's keychain loads its libraries and reaches the Secret
    // Service on the GUI thread, which the splash does not need (everything
    // that needs the token reads it when it is not there yet).
    enum class FirstTokenRead { AtConstruction, WhenStarted };

    ApiService(const QUrl &baseUrl, CredentialStore *credentials, Preferences *preferences, Timeouts timeouts = {},
               QObject *parent = nullptr, FirstTokenRead firstRead = FirstTokenRead::AtConstruction);
    ~ApiService() override;

    QCoro::Task<HttpResponse> loginStudent(QString phoneNumber, QString token);
    QCoro::Task<HttpResponse> registerStudent(JsonObject data);
    QCoro::Task<HttpResponse> getExams();
    QCoro::Task<HttpResponse> getExamDetail(qint64 examId);
    QCoro::Task<HttpResponse> submitExamAttempt(qint64 examId, JsonArray answers, qint64 durationTakenSeconds);
    QCoro::Task<HttpResponse> getExamAttempts();
    QCoro::Task<HttpResponse> getDrivingTutorials();
    // A further page of a paged list, by the full URL that the page before it
    // named as "next". Failures are passed on without log lines.
    QCoro::Task<HttpResponse> getNextPage(QUrl url);

    // Whether a URL is on the backend's origin, the only one the token goes to.
    bool isBackendUrl(const QUrl &url) const { return sameOrigin(url, baseUrl()); }

    // Sets the token for this run's requests at once, then stores it. Never
    // fails: a token that cannot be stored serves this run only (one log line
    // says so), and the stored one is marked to be forgotten.
    QCoro::Task<void> saveAuthToken(QString token);
    // Forgets the token (and the learner) at once, then removes the stored
    // token. Never fails: a stored token that cannot be removed is marked to
    // be forgotten (one log line).
    QCoro::Task<void> clearAuthToken();
    // The session token for this run's requests, in memory only (sign-in sets
    // it before it is stored). Emits tokenChanged() when the value changes.
    void setToken(std::optional<QString> token);

    // Whose session this is: a hash of the phone number given at sign-in, kept
    // across runs with the session, empty when signed out or not known (a
    // session from before it was kept). Personal copies are kept under it.
    const QString &learnerKey() const { return m_learnerKey; }
    // Sign-in: the learner is the owner of this phone number (trimmed).
    // Emits learnerKeyReplaced(the key earlier versions used, the key now).
    void setLearner(const QString &phoneNumber);
    // The learner's key for a phone number on this installation (salted).
    QString learnerKeyOf(const QString &phoneNumber);
    static QString learnerKeyOf(const QString &phoneNumber, const QString &salt);
    // The key earlier versions kept things under (no salt).
    static QString unsaltedLearnerKeyOf(const QString &phoneNumber);
    // This installation's salt, made at its first use.
    QString learnerSalt();
    // Whom finished attempts kept on this device belong to: the learner's key,
    // or, for a session from before the learner was kept, a hash of its
    // token (so they go only with that session); empty when signed out.
    QString ownerKey() const;

    // Reads the stored session token: from the credential store, or, when that
    // holds none, from the preference store where an earlier installation left
    // it (moving it into the credential store on the way). A token marked to be
    // forgotten is removed instead, and none is read. Raises when the store fails.
    QCoro::Task<std::optional<QString>> readStoredToken();

    // Reads the stored token into token(). Never fails: a failure is logged
    // once and leaves the token unset, and the store is not asked again until
    // the next sign-in or sign-out. Reads asked for while one runs share it.
    QCoro::Task<void> _loadToken();
    QCoro::Task<void> _ensureToken();
    void _handleRequestError(const RequestFailure &failure);

    // The one copy of the session token in the run; AuthProvider follows it.
    const std::optional<QString> &token() const { return m_token; }
    // Starts reading the stored token without waiting for it; a failure to
    // read leaves the token unset.
    void startTokenLoad();
    QUrl baseUrl() const { return m_baseUrl; }

Q_SIGNALS:
    void tokenChanged();
    void storedTokenReadEnded();
    // The learner changed: a sign-in as someone else, or a sign-out.
    void learnerChanged();
    // At sign-in: what is kept under `oldKey` belongs under `newKey`.
    void learnerKeyReplaced(const QString &oldKey, const QString &newKey);
    // A backend request has just succeeded.
    void requestSucceeded();
    // A sign-in has just set a new session token.
    void signedIn();

private:
    QCoro::Task<void> interceptRequest(HttpRequest &request) override;
    void interceptError(const RequestFailure &failure) override;
    // Every request goes through here, so that the run knows whether the
    // backend answers.
    QCoro::Task<HttpResponse> exchange(HttpRequest request);
    void setLearnerKey(const QString &key);
    QCoro::Task<HttpResponse> sendLogged(HttpRequest request);
    // Awaits a write or removal of the stored token: on success the marker
    // to forget it goes; on failure it is set and `failureLine` logged with
    // the reason. Never fails.
    QCoro::Task<void> changeStoredToken(QCoro::Task<void> change, QString failureLine);
    QCoro::Task<HttpResponse> sendListLogged(HttpRequest request, QString what);

    QUrl m_baseUrl;
    HttpClient *m_client;
    CredentialStore *m_credentials;
    Preferences *m_preferences;
    std::optional<QString> m_token;
    QString m_learnerKey;
    QString m_learnerSalt;
    // Bumped by every explicit change of the token, so that a stored-token read
    // that was started before it cannot overwrite it when it ends.
    quint64 m_tokenGeneration = 0;
    enum class StoredRead { NotRead, Running, Done, Failed };
    StoredRead m_storedRead = StoredRead::NotRead;
    // After a sign-in or sign-out the store may be asked again.
    void allowStoredRead();
};

} // namespace qorvan
