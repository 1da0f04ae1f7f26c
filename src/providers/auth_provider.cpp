#include "providers/auth_provider.h"

#include "app/app_context.h"
#include "services/log.h"

#include <QCoroSignal>

namespace qorvan {

AuthProvider::AuthProvider(ApiService *api, QObject *parent) : QObject(parent), m_api(api)
{
    // A change made outside this object's own operations (none of which
    // announce the token by itself) reaches the listeners once it is loaded.
    connect(m_api, &ApiService::tokenChanged, this, [this] {
        if (m_loaded && !m_isLoading)
            notifyListeners();
    });
    [](QPointer<AuthProvider> self) -> QCoro::Task<void> {
        try {
            co_await self->_loadFromPrefs();
        } catch (const std::exception &e) {
            // Stays signed out; the failure is only reported.
            logLine(QStringLiteral("⚠️ Could not read the stored session token: ") + QString::fromUtf8(e.what()));
        }
        if (self) {
            self->m_loaded = true;
            Q_EMIT self->loadedChanged();
        }
    }(this);
}

AuthProvider *AuthProvider::create(QQmlEngine *, QJSEngine *)
{
    return qmlSingletonFromRegistry<AuthProvider>();
}

QCoro::Task<void> AuthProvider::_loadFromPrefs()
{
    QPointer<AuthProvider> self(this);
    co_await m_api->_loadToken();
    if (!self)
        co_return;
    if (token())
        notifyListeners();
}

QCoro::Task<void> AuthProvider::whenLoaded()
{
    if (!m_loaded)
        co_await qCoro(this, &AuthProvider::loadedChanged);
}

void AuthProvider::setLoading(bool loading)
{
    m_isLoading = loading;
    notifyListeners();
}

QCoro::Task<void> AuthProvider::login(QString phoneNumber, QString signInToken)
{
    QPointer<AuthProvider> self(this);
    setLoading(true);
    try {
        const HttpResponse response = co_await m_api->loginStudent(phoneNumber, signInToken);
        if (!self)
            co_return; // the run is ending
        const auto *body = std::get_if<JsonValue>(&response.body);
        if (!body)
            throw JsonTypeError(QStringLiteral("Type error: the sign-in response is %1, expected an object")
                                    .arg(std::holds_alternative<QString>(response.body) ? QStringLiteral("text") : QStringLiteral("empty")));
        const JsonObject &object = json::asObject(*body, QStringLiteral("the sign-in response"));
        const auto token = json::read<std::optional<QString>>(object, "token", std::nullopt);
        m_api->setToken(token);
        if (!token)
            throw MessageError(QStringLiteral("The sign-in response carried no session token."));
        co_await m_api->saveAuthToken(*token);
    } catch (...) {
        if (self)
            setLoading(false);
        throw;
    }
    if (self)
        setLoading(false);
}

QCoro::Task<void> AuthProvider::registerAccount(QString phoneNumber, QString firstName, QString lastName, QString password)
{
    QPointer<AuthProvider> self(this);
    setLoading(true);
    try {
        JsonObject data;
        data["phone_number"] = json::fromText(phoneNumber);
        data["first_name"] = json::fromText(firstName);
        data["last_name"] = json::fromText(lastName);
        data["password"] = json::fromText(password);
        data["password2"] = json::fromText(password); // the confirmation, same text
        co_await m_api->registerStudent(std::move(data));
    } catch (...) {
        if (self)
            setLoading(false);
        throw;
    }
    if (self)
        setLoading(false);
}

QCoro::Task<void> AuthProvider::logout()
{
    QPointer<AuthProvider> self(this);
    setLoading(true);
    try {
        co_await m_api->clearAuthToken(); // forgets the token at once, then removes the stored one
    } catch (...) {
        if (self)
            setLoading(false);
        throw;
    }
    if (self)
        setLoading(false);
}

} // namespace qorvan
