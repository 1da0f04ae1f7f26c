#include "services/api_service.h"

#include "services/log.h"

namespace qorvan {

namespace {
const QString kTokenKeyText = QString::fromLatin1(ApiService::kTokenKey);

HttpRequest makeRequest(QByteArray method, QString path)
{
    HttpRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    return request;
}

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
    // Started without waiting: a failure to read leaves the token unset, and the
    // first request reads it again.
    [](ApiService *self) -> QCoro::Task<void> {
        try {
            co_await self->_loadToken();
        } catch (const std::exception &e) {
            logLine(QStringLiteral("⚠️ Could not read the stored session token: ") + QString::fromUtf8(e.what()));
        }
    }(this);
}

QCoro::Task<std::optional<QString>> ApiService::readStoredToken()
{
    std::optional<QString> stored = co_await m_credentials->read(kTokenKeyText);
    if (stored)
        co_return stored;
    const std::optional<QString> legacy = m_preferences ? m_preferences->textValue(kTokenKeyText) : std::nullopt;
    if (!legacy)
        co_return std::nullopt;
    co_await m_credentials->write(kTokenKeyText, *legacy);
    m_preferences->remove(kTokenKeyText);
    co_return legacy;
}

void ApiService::setToken(std::optional<QString> token)
{
    ++m_tokenGeneration;
    if (m_token == token)
        return;
    m_token = std::move(token);
    Q_EMIT tokenChanged();
}

QCoro::Task<void> ApiService::_loadToken()
{
    QPointer<ApiService> self(this);
    const quint64 generation = m_tokenGeneration;
    std::optional<QString> stored = co_await readStoredToken();
    // A token set or cleared meanwhile (sign-in, sign-out) is newer than what was read.
    if (!self || generation != m_tokenGeneration)
        co_return;
    if (m_token != stored) {
        m_token = std::move(stored);
        Q_EMIT tokenChanged();
    }
}

QCoro::Task<void> ApiService::_ensureToken()
{
    if (!m_token)
        co_await _loadToken();
}

QCoro::Task<void> ApiService::saveAuthToken(QString token)
{
    setToken(token);
    co_await m_credentials->write(kTokenKeyText, token);
}

QCoro::Task<void> ApiService::clearAuthToken()
{
    setToken(std::nullopt);
    co_await m_credentials->remove(kTokenKeyText);
    if (m_preferences && m_preferences->contains(kTokenKeyText))
        m_preferences->remove(kTokenKeyText);
}

QCoro::Task<void> ApiService::interceptRequest(HttpRequest &request)
{
    try {
        co_await _ensureToken();
    } catch (const std::exception &e) {
        // An unreadable store sends the request without a token.
        logLine(QStringLiteral("⚠️ Could not read the stored session token: ") + QString::fromUtf8(e.what()));
    }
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
    logLine(QStringLiteral("🔴 ") + RequestFailure::typeName() + QStringLiteral(" Type: ") + failureKindWords(failure.kind()));
    // Four lines, each one line, whatever the server sent.
    logLine(QStringLiteral("🔴 Error Message: ") + oneLine(failure.message().value_or(QStringLiteral("null"))));
    const auto &response = failure.response();
    logLine(QStringLiteral("🔴 Response Status: ") + (response ? QString::number(response->statusCode) : QStringLiteral("null")));
    logLine(QStringLiteral("🔴 Response Data: ") + (response ? oneLine(bodyText(response->body)) : QStringLiteral("null")));
}

QCoro::Task<HttpResponse> ApiService::sendLogged(HttpRequest request)
{
    try {
        co_return co_await m_client->send(std::move(request));
    } catch (const RequestFailure &failure) {
        _handleRequestError(failure);
        throw;
    }
}

QCoro::Task<HttpResponse> ApiService::sendListLogged(HttpRequest request, QString what)
{
    try {
        co_return co_await m_client->send(std::move(request));
    } catch (const RequestFailure &failure) {
        logLine(QStringLiteral("Error fetching %1: ").arg(what) + failure.text());
        if (const auto &response = failure.response()) {
            logLine(QStringLiteral("Error response data: ") + bodyText(response->body));
            logLine(QStringLiteral("Error response status: ") + QString::number(response->statusCode));
        }
        throw;
    }
}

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

QCoro::Task<HttpResponse> ApiService::getExamDetail(qint64 examId)
{
    co_return co_await m_client->send(makeRequest("GET", QStringLiteral("exams/%1/").arg(examId)));
}

QCoro::Task<HttpResponse> ApiService::submitExamAttempt(qint64 examId, JsonArray answers, qint64 durationTakenSeconds)
{
    HttpRequest request = makeRequest("POST", QStringLiteral("my-exam-attempts/"));
    JsonObject body;
    body["exam"] = examId;
    body["answers"] = std::move(answers);
    body["duration_taken_seconds"] = durationTakenSeconds;
    request.jsonBody = std::move(body);
    co_return co_await m_client->send(std::move(request));
}

QCoro::Task<HttpResponse> ApiService::getExamAttempts()
{
    co_return co_await m_client->send(makeRequest("GET", QStringLiteral("my-exam-attempts/")));
}

QCoro::Task<HttpResponse> ApiService::getDrivingTutorials()
{
    HttpRequest request = makeRequest("GET", QStringLiteral("tutorials/"));
    request.query = pageSizeQuery();
    co_return co_await sendListLogged(std::move(request), QStringLiteral("driving tutorials"));
}

QCoro::Task<HttpResponse> ApiService::getNextPage(QUrl url)
{
    co_return co_await m_client->send(makeRequest("GET", url.toString(QUrl::FullyEncoded)));
}

} // namespace qorvan
