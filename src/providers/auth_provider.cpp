#include "providers/auth_provider.h"

#include "providers/exam_journal.h"
#include "providers/practice_review_store.h"

#include "services/log.h"
#include "services/tasks.h"

namespace qorvan {

AuthProvider::AuthProvider(ApiService *api, std::function<LocalDatabase *()> database, std::function<LocalDatabase *()> attempts,
                           QObject *parent)
    : SharedState(api, nullptr, parent), m_databaseWhenNeeded(std::move(database)), m_attemptsWhenNeeded(std::move(attempts))
{
    // A change made outside this object's own operations (none of which
    // announce the token by itself) reaches the listeners once it is loaded.
    connect(m_api, &ApiService::tokenChanged, this, [this] {
        if (m_loaded && !isLoading())
            notifyListeners();
    });
    [](QPointer<AuthProvider> self) -> QCoro::Task<void> {
        try {
            co_await self->_loadFromPrefs();
        } catch (const std::exception &e) {
            // Stays signed out; the failure is only reported.
            logLine(lcSession(), QStringLiteral("⚠️ Could not read the stored session token: ") + QString::fromUtf8(e.what()));
        }
        if (self) {
            self->m_loaded = true;
            Q_EMIT self->loadedChanged();
        }
    }(this);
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
        co_await signalOrGone(this, &AuthProvider::loadedChanged);
}

QCoro::Task<void> AuthProvider::login(QString phoneNumber, QString signInToken)
{
    QPointer<AuthProvider> self(this);
    LoadingScope loading(this);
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
    m_api->setLearner(phoneNumber);
    // A token that cannot be stored still serves this run: the learner is
    // signed in, and the service says the session will not be remembered.
    co_await m_api->saveAuthToken(*token);
}

QCoro::Task<void> AuthProvider::registerAccount(QString phoneNumber, QString firstName, QString lastName, QString password)
{
    LoadingScope loading(this);
    JsonObject data;
    data["phone_number"] = json::fromText(phoneNumber);
    data["first_name"] = json::fromText(firstName);
    data["last_name"] = json::fromText(lastName);
    data["password"] = json::fromText(password);
    data["password2"] = json::fromText(password); // the confirmation, same text
    co_await m_api->registerStudent(std::move(data));
}

QCoro::Task<void> AuthProvider::logout()
{
    QPointer<AuthProvider> self(this);
    LoadingScope loading(this);
    const QString learner = m_api->learnerKey();
    // (Read before the token goes: a session without a known learner keys its rows by the token.)
    const QString owner = m_api->ownerKey();
    // Forgets the token at once, then removes the stored one; a removal that
    // fails still signs out (the service makes sure the next run does not
    // find the token).
    co_await m_api->clearAuthToken();
    if (!self || owner.isEmpty() || !m_databaseWhenNeeded)
        co_return;
    // On a shared computer the next learner must not find this one's results
    // (nor an exam left unfinished) on the disk. A delete that fails still
    // signs out (logged there).
    const QUrl baseUrl = m_api->baseUrl();
    LocalDatabase *database = m_databaseWhenNeeded();
    LocalDatabase *attempts = m_attemptsWhenNeeded ? m_attemptsWhenNeeded() : database;
    co_await ExamJournal(attempts, owner, baseUrl.toString(QUrl::FullyEncoded)).forgetLearner();
    if (learner.isEmpty())
        co_return;
    StoredCopies copies(database, baseUrl);
    co_await copies.forget(StoredCopies::Kind::Attempts, learner);
    // Practice answers too: they are this learner's alone.
    PracticeReviewStore practice(attempts);
    co_await practice.forget(learner);
}

} // namespace qorvan
