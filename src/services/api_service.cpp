/*
 * Sends requests to the backend through one HTTP client, and keeps the session token and the key
 * of the signed-in learner. Requests go through exchange(), which notes whether the backend seems
 * reachable; before one leaves, the client calls interceptRequest(), which waits for the stored
 * token and attaches it. Sign-in and sign-out change memory first and the credential store
 * afterwards. A generation counter tells a slow store read that it has been overtaken, and a flag
 * in the preferences carries a failed store change over to a later run.
 */
#include "services/api_service.h"

#include <QRandomGenerator>

#include "services/connectivity.h"
#include "services/log.h"
#include "services/tasks.h"

#include <QCryptographicHash>

namespace qorvan {

namespace {
const QString kTokenKeyText = QString::fromLatin1(ApiService::kTokenKey);
const QString kForgetKeyText = QString::fromLatin1(ApiService::kForgetStoredTokenKey);
const QString kLearnerKeyText = QString::fromLatin1(ApiService::kLearnerKey);

QString reasonOf(const std::exception &e)
{
    return oneLine(QString::fromUtf8(e.what()));
}

// The path is relative to the base URL, as in "exams/", or a complete URL when it comes from
// getNextPage().
HttpRequest makeRequest(QByteArray method, QString path)
{
    HttpRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    return request;
}

// Shared by the exam and tutorial lists, which ask for 1000 entries a page; the attempts list
// sends no page size.
QUrlQuery pageSizeQuery()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("page_size"), QStringLiteral("1000"));
    return query;
}
} // namespace

ApiService::ApiService(const QUrl &baseUrl, CredentialStore *credentials, Preferences *preferences, Timeouts timeouts,
                       QObject *parent, FirstTokenRead firstRead)
    : QObject(parent)
    , m_baseUrl(baseUrl)
    , m_credentials(credentials)
    , m_preferences(preferences)
{
    HttpOptions options;
    options.baseUrl = baseUrl;
    options.headers = {{"Content-Type", "application/json"}};
    options.connectTimeout = timeouts.connect;
    options.sendTimeout = timeouts.send;
    options.receiveTimeout = timeouts.receive;
    options.totalTimeout = timeouts.total;
    m_client = new HttpClient(std::move(options), this);
    // Read at once, unlike the token, so ownerKey() can name the learner before the credential
    // store has answered.
    if (m_preferences)
        m_learnerKey = m_preferences->textValue(kLearnerKeyText).value_or(QString());
    // Otherwise the read starts at the latest with the first request sent while no token is held,
    // through _ensureToken().
    if (firstRead == FirstTokenRead::AtConstruction)
        startTokenLoad();
    m_client->setRequestInterceptor(this);
    m_client->setErrorInterceptor(this);
}

ApiService::~ApiService()
{
    // The client goes first, while this object is still whole: the requests it
    // cancels resume their callers, which may still log through it.
    m_client->setRequestInterceptor(nullptr);
    m_client->setErrorInterceptor(nullptr);
    delete m_client;
    m_client = nullptr;
}

void ApiService::startTokenLoad()
{
    // Started without waiting; a failure is logged there and leaves the token unset.
    startDetached(_loadToken(), QStringLiteral("ApiService"));
}

// Looks in three places in order: the forget flag, the credential store, then the copy in the
// preferences. A failing store throws out of here, and _loadToken() turns that into a log line.
QCoro::Task<std::optional<QString>> ApiService::readStoredToken()
{
    if (m_preferences && m_preferences->boolValue(kForgetKeyText).value_or(false)) {
        // Left by a run that could not remove or replace it: never read it,
        // so that the next person at this computer starts signed out.
        if (m_preferences->contains(kTokenKeyText))
            m_preferences->remove(kTokenKeyText);
        // The flag goes only after the removal has succeeded. If the removal throws, the flag
        // stays and a later read starts with the removal again.
        co_await m_credentials->remove(kTokenKeyText);
        m_preferences->remove(kForgetKeyText);
        logLine(lcSession(), QStringLiteral("✅ A session an earlier run could not remove has been removed"));
        co_return std::nullopt;
    }
    std::optional<QString> stored = co_await m_credentials->read(kTokenKeyText);
    if (stored)
        co_return stored;
    const std::optional<QString> legacy = m_preferences ? m_preferences->textValue(kTokenKeyText) : std::nullopt;
    if (!legacy)
        co_return std::nullopt;
    // Written to the store before the preferences copy is dropped: if the write throws, the copy
    // is still there for a later read.
    co_await m_credentials->write(kTokenKeyText, *legacy);
    m_preferences->remove(kTokenKeyText);
    co_return legacy;
}

// Lets the store be asked again after a sign-in or sign-out, also when the last read failed. A
// read under way keeps its state, since a second one must not start beside it; it finds the raised
// generation and resets the state itself.
void ApiService::allowStoredRead()
{
    if (m_storedRead != StoredRead::Running)
        m_storedRead = StoredRead::NotRead;
}

void ApiService::setToken(std::optional<QString> token)
{
    // Counted up even when the token stays the same. Signing out while the first read is still
    // running changes nothing in m_token, which is unset already, but without the new generation
    // that read would then bring the old session back.
    ++m_tokenGeneration;
    if (m_token == token)
        return;
    m_token = std::move(token);
    Q_EMIT tokenChanged();
}

// Reads the store into m_token, with one read running at a time. Failed is the only state that
// refuses a call; after Done, a call made while no token is held reads the store once more.
QCoro::Task<void> ApiService::_loadToken()
{
    if (m_storedRead == StoredRead::Running) {
        // One read at a time: the requests waiting share its outcome.
        co_await signalOrGone(this, &ApiService::storedTokenReadEnded);
        co_return;
    }
    if (m_storedRead == StoredRead::Failed)
        co_return; // not asked again until the next sign-in or sign-out
    QPointer<ApiService> self(this);
    m_storedRead = StoredRead::Running;
    // Taken before the wait: if it is 4 here and a sign-in makes it 5, the value read is thrown
    // away.
    const quint64 generation = m_tokenGeneration;
    std::optional<QString> stored;
    QString failure;
    try {
        stored = co_await readStoredToken();
    } catch (const std::exception &e) {
        failure = reasonOf(e);
    }
    // The service may have been destroyed during the wait. Only locals may be touched until this
    // check has passed.
    if (!self)
        co_return;
    if (!failure.isEmpty())
        logLine(lcSession(), QStringLiteral("⚠️ Could not read the stored session token: ") + failure);
    // A token set or cleared meanwhile (sign-in, sign-out) is newer than what
    // was read, and the store may be asked again.
    if (generation != m_tokenGeneration) {
        m_storedRead = StoredRead::NotRead;
    } else {
        m_storedRead = failure.isEmpty() ? StoredRead::Done : StoredRead::Failed;
        if (failure.isEmpty() && m_token != stored) {
            m_token = std::move(stored);
            Q_EMIT tokenChanged();
        }
    }
    // Comes last, once token and state are settled, because the requests waiting above resume on
    // it and then look at m_token. It also goes out after a failed or overtaken read, or they
    // would go on waiting.
    Q_EMIT storedTokenReadEnded();
}

QCoro::Task<void> ApiService::_ensureToken()
{
    if (!m_token)
        co_await _loadToken();
}

QCoro::Task<void> ApiService::saveAuthToken(QString token)
{
    // The token is in place before signedIn goes out, so requests made by its listeners already
    // carry it, whether or not the store accepts the write.
    setToken(token);
    allowStoredRead();
    Q_EMIT signedIn();
    // On failure what the store holds may be an earlier learner's token.
    co_await changeStoredToken(m_credentials->write(kTokenKeyText, token),
                               QStringLiteral("⚠️ Signed in for this run only: the session will not be remembered after the app closes"));
}

// Needed only to name the old key in setLearner(), so that what was kept under it can be moved.
QString ApiService::unsaltedLearnerKeyOf(const QString &phoneNumber)
{
    return QString::fromLatin1(
        QCryptographicHash::hash("qorvan-learner:" + phoneNumber.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Gives 64 hex digits. The number is trimmed first, so " 0712" and "0712" belong to the same
// learner.
QString ApiService::learnerKeyOf(const QString &phoneNumber, const QString &salt)
{
    // The number itself is not kept: only which learner a copy belongs to.
    return QString::fromLatin1(QCryptographicHash::hash("qorvan-learner:" + salt.toLatin1() + ':' + phoneNumber.trimmed().toUtf8(),
                                                        QCryptographicHash::Sha256)
                                   .toHex());
}

QString ApiService::learnerKeyOf(const QString &phoneNumber)
{
    return learnerKeyOf(phoneNumber, learnerSalt());
}

QString ApiService::learnerSalt()
{
    if (!m_learnerSalt.isEmpty())
        return m_learnerSalt;
    const QString salt = m_preferences ? m_preferences->textValue(QString::fromLatin1(kLearnerSaltKey)).value_or(QString()) : QString();
    // A stored salt shorter than 32 characters counts as missing and is replaced; a fresh one is
    // 32 random bytes, written as 64 hex digits.
    if (salt.size() >= 32) {
        m_learnerSalt = salt;
        return m_learnerSalt;
    }
    QByteArray bytes(32, Qt::Uninitialized);
    // The generator fills whole 32-bit values: 32 bytes make 8 of them.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    m_learnerSalt = QString::fromLatin1(bytes.toHex());
    // The salt has to outlast the run: with another one, the same number would get another key and
    // no longer match what was kept under the first. Without preferences it holds for this run
    // only.
    if (m_preferences)
        m_preferences->setText(QString::fromLatin1(kLearnerSaltKey), m_learnerSalt);
    return m_learnerSalt;
}

// Names whose data is being kept: the learner's key if known, otherwise a hash of the session
// token, otherwise an empty string for nobody. The "session:" prefix keeps the second kind apart
// from the bare hex of the first. Such a key lasts only as long as its token.
QString ApiService::ownerKey() const
{
    if (!m_learnerKey.isEmpty())
        return m_learnerKey;
    if (!m_token || m_token->isEmpty())
        return QString();
    return QStringLiteral("session:")
        + QString::fromLatin1(QCryptographicHash::hash("qorvan-session:" + m_token->toUtf8(), QCryptographicHash::Sha256).toHex());
}

void ApiService::setLearner(const QString &phoneNumber)
{
    const QString key = learnerKeyOf(phoneNumber);
    // The new key is set before the signal below, so a listener that asks ownerKey() already gets
    // it. That signal goes out on each call, even when the key has not changed.
    setLearnerKey(key);
    // What earlier versions kept under the unsalted key moves to this one.
    Q_EMIT learnerKeyReplaced(unsaltedLearnerKeyOf(phoneNumber), key);
}

void ApiService::setLearnerKey(const QString &key)
{
    // An empty key means no learner, and its entry is removed rather than stored empty. The
    // preferences are brought up to date even if the key in memory is already the same; only the
    // signal depends on a change.
    if (m_preferences) {
        if (key.isEmpty())
            m_preferences->remove(kLearnerKeyText);
        else
            m_preferences->setText(kLearnerKeyText, key);
    }
    if (key == m_learnerKey)
        return;
    m_learnerKey = key;
    Q_EMIT learnerChanged();
}

QCoro::Task<void> ApiService::clearAuthToken()
{
    // Everything in memory is cleared before the store is waited for, so requests prepared from
    // here on leave without the token, even if the store is slow or fails.
    setToken(std::nullopt);
    allowStoredRead();
    setLearnerKey(QString());
    // The preferences copy has to go as well: with the store empty, the next readStoredToken()
    // would take it up and restore the session just ended.
    if (m_preferences && m_preferences->contains(kTokenKeyText))
        m_preferences->remove(kTokenKeyText);
    co_await changeStoredToken(m_credentials->remove(kTokenKeyText),
                               QStringLiteral("⚠️ The stored session could not be removed; it will be removed when the app next starts"));
}

// Waits for a write or removal in the credential store and records how it ended. A failure is
// logged and sets the forget flag instead of reaching the caller, so sign-in and sign-out complete
// either way.
QCoro::Task<void> ApiService::changeStoredToken(QCoro::Task<void> change, QString failureLine)
{
    QPointer<ApiService> self(this);
    QString failure;
    try {
        co_await std::move(change);
    } catch (const std::exception &e) {
        failure = reasonOf(e);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        logLine(lcSession(), failureLine + QStringLiteral(" (") + failure + QLatin1Char(')'));
    if (!m_preferences)
        co_return;
    // After a failure the store may hold a token that must not be used again, so the next read is
    // told to remove it. After a success the flag has to go, or that read would delete the token
    // just written.
    if (!failure.isEmpty())
        m_preferences->setBool(kForgetKeyText, true);
    else if (m_preferences->contains(kForgetKeyText))
        m_preferences->remove(kForgetKeyText);
}

// Runs before a request is sent, so early requests are held until the stored token has been read.
// Where the token does not belong, any Authorization header the request already had is taken off
// too.
QCoro::Task<void> ApiService::interceptRequest(HttpRequest &request)
{
    QPointer<ApiService> self(this);
    // An unreadable store sends the request without a token.
    co_await _ensureToken();
    if (!self)
        co_return; // the run is ending; the client cancels the request
    // The token goes to the backend's own origin only, whatever URL a request names.
    if (m_token && !m_token->isEmpty() && isBackendUrl(m_client->resolve(request.path, request.query)))
        request.setHeader("Authorization", QByteArrayLiteral("Token ") + m_token->toUtf8());
    else
        request.removeHeader("Authorization");
}

void ApiService::interceptError(const RequestFailure &)
{
    // Every failure goes on unchanged: no retry, no token refresh.
}

void ApiService::_handleRequestError(const RequestFailure &failure)
{
    logLine(lcHttp(), QStringLiteral("🔴 ") + RequestFailure::typeName() + QStringLiteral(" Type: ") + failureKindWords(failure.kind()));
    // Four lines, each one line, whatever the server sent.
    logLine(lcHttp(), QStringLiteral("🔴 Error Message: ") + oneLine(failure.message().value_or(QStringLiteral("null"))));
    // When no answer came, as after a timeout, status and data are both logged as "null".
    const auto &response = failure.response();
    logLine(lcHttp(), QStringLiteral("🔴 Response Status: ") + (response ? QString::number(response->statusCode) : QStringLiteral("null")));
    logLine(lcHttp(), QStringLiteral("🔴 Response Data: ") + (response ? oneLine(bodyText(response->body)) : QStringLiteral("null")));
}

QCoro::Task<HttpResponse> ApiService::exchange(HttpRequest request)
{
    QPointer<ApiService> self(this);
    try {
        HttpResponse response = co_await m_client->send(std::move(request));
        // The response goes to the caller even if the service has gone meanwhile; only the state
        // and the signal need it.
        if (self) {
            setSeemsOffline(false);
            Q_EMIT requestSucceeded();
        }
        co_return response;
    } catch (const RequestFailure &failure) {
        // Any answer, even a 404 or a 500, shows that the backend can be reached. A failure with
        // no answer that does not count as unreachable leaves the offline state as it was.
        if (failure.response())
            setSeemsOffline(false); // the backend answered
        else if (backendUnreachable(std::current_exception()))
            setSeemsOffline(true);
        // Passed on unchanged, so the callers can log it or handle it.
        throw;
    }
}

QCoro::Task<HttpResponse> ApiService::sendLogged(HttpRequest request)
{
    try {
        co_return co_await exchange(std::move(request));
    } catch (const RequestFailure &failure) {
        _handleRequestError(failure);
        throw;
    }
}

// Like sendLogged(), but the log lines name the list that failed, and the response lines appear
// only if the server answered.
QCoro::Task<HttpResponse> ApiService::sendListLogged(HttpRequest request, QString what)
{
    try {
        co_return co_await exchange(std::move(request));
    } catch (const RequestFailure &failure) {
        logLine(lcHttp(), QStringLiteral("Error fetching %1: ").arg(what) + failure.text());
        if (const auto &response = failure.response()) {
            logLine(lcHttp(), QStringLiteral("Error response data: ") + bodyText(response->body));
            logLine(lcHttp(), QStringLiteral("Error response status: ") + QString::number(response->statusCode));
        }
        throw;
    }
}

// The token given here travels in the body and is not kept. A successful answer is simply
// returned: the session token is set by saveAuthToken().
QCoro::Task<HttpResponse> ApiService::loginStudent(QString phoneNumber, QString token)
{
    HttpRequest request = makeRequest("POST", QStringLiteral("login/"));
    JsonObject body;
    body["phone_number"] = json::fromText(phoneNumber);
    body["token"] = json::fromText(token);
    request.jsonBody = std::move(body);
    co_return co_await sendLogged(std::move(request));
}

QCoro::Task<HttpResponse> ApiService::registerStudent(JsonObject data)
{
    HttpRequest request = makeRequest("POST", QStringLiteral("register/"));
    request.jsonBody = std::move(data);
    co_return co_await sendLogged(std::move(request));
}

QCoro::Task<HttpResponse> ApiService::getExams()
{
    HttpRequest request = makeRequest("GET", QStringLiteral("exams/"));
    request.query = pageSizeQuery();
    co_return co_await sendListLogged(std::move(request), QStringLiteral("exams"));
}

// Uses exchange() directly, so a failure reaches the caller without being logged here; the calls
// for attempts and next pages do the same.
QCoro::Task<HttpResponse> ApiService::getExamDetail(qint64 examId)
{
    co_return co_await exchange(makeRequest("GET", QStringLiteral("exams/%1/").arg(examId)));
}

QCoro::Task<HttpResponse> ApiService::submitExamAttempt(qint64 examId, JsonArray answers, qint64 durationTakenSeconds)
{
    HttpRequest request = makeRequest("POST", QStringLiteral("my-exam-attempts/"));
    JsonObject body;
    body["exam"] = examId;
    body["answers"] = std::move(answers);
    body["duration_taken_seconds"] = durationTakenSeconds;
    request.jsonBody = std::move(body);
    // The backend keeps every post as an attempt of its own.
    request.sendOnce = true;
    co_return co_await exchange(std::move(request));
}

QCoro::Task<HttpResponse> ApiService::getExamAttempts()
{
    co_return co_await exchange(makeRequest("GET", QStringLiteral("my-exam-attempts/")));
}

QCoro::Task<HttpResponse> ApiService::getDrivingTutorials()
{
    HttpRequest request = makeRequest("GET", QStringLiteral("tutorials/"));
    request.query = pageSizeQuery();
    co_return co_await sendListLogged(std::move(request), QStringLiteral("driving tutorials"));
}

// The complete URL is passed as the path and already carries its own query, so no page size is
// added. Full encoding keeps its escapes, such as "%20", intact. interceptRequest() still checks
// its origin before attaching the token.
QCoro::Task<HttpResponse> ApiService::getNextPage(QUrl url)
{
    co_return co_await exchange(makeRequest("GET", url.toString(QUrl::FullyEncoded)));
}

} // namespace qorvan
