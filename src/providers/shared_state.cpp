#include "providers/shared_state.h"

#include "services/connectivity.h"
#include "services/log.h"
#include "services/request_failure.h"
#include "services/tasks.h"

namespace qorvan {

FetchFailure fetchFailureOf(const std::exception_ptr &failure)
{
    if (!failure)
        return FetchFailure::None;
    if (backendUnreachable(failure))
        return FetchFailure::Unreachable;
    try {
        std::rethrow_exception(failure);
    } catch (const RequestFailure &requestFailure) {
        switch (requestFailure.kind()) {
        case FailureKind::BadResponse: {
            const int status = requestFailure.response() ? requestFailure.response()->statusCode : 0;
            if (status == 401 || status == 403)
                return FetchFailure::SessionEnded;
            // A 5xx, and any other status an answer cannot come with (a
            // 404, a 429): the backend's side, to try again later.
            return FetchFailure::ServerProblem;
        }
        // A redirect that cannot be followed, a reply the network layer
        // could not make sense of.
        case FailureKind::Unknown: return FetchFailure::Unreadable;
        // A certificate refused (often a network that intercepts), a
        // request cancelled: the connection, not the backend.
        default: return FetchFailure::Unreachable;
        }
    } catch (...) {
        // Not JSON, a member of the wrong kind, a bad date: the answer came
        // and could not be read.
        return FetchFailure::Unreadable;
    }
}

QString CopyState::bannerText() const
{
    if (!isStored())
        return QString();
    return connecting ? StoredCopies::connectingBannerText(storedAt) : StoredCopies::bannerText(storedAt);
}

SharedState::SharedState(ApiService *api, LocalDatabase *database, QObject *parent)
    : QObject(parent), m_api(api), m_database(database)
{
    _initDb();
}

void SharedState::_initDb()
{
    // Started without waiting, once, by the first state object that keeps
    // something there; the others find it open or opening.
    if (m_database)
        m_database->openLater();
}

void SharedState::keepCopy(StoredCopies::Kind kind, QString key, JsonValue value)
{
    auto save = [](StoredCopies copies, StoredCopies::Kind kind, QString key, JsonValue value) -> QCoro::Task<void> {
        co_await copies.save(kind, std::move(key), std::move(value), QDateTime::currentDateTime());
    };
    startDetached(save(storedCopies(), kind, std::move(key), std::move(value)), QStringLiteral("StoredCopies"));
}

void SharedState::logShowingStored(const QString &what, const QDateTime &fetchedAt)
{
    logLine(lcStore(), QStringLiteral("📦 Showing %1 from %2").arg(what, StoredCopies::logTime(fetchedAt)));
}

QTimer *SharedState::startDelay(std::function<void()> then)
{
    auto *timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("storedCopyDelay"));
    timer->setSingleShot(true);
    timer->setInterval(m_storedCopyDelay);
    connect(timer, &QTimer::timeout, this, [timer, then = std::move(then)] {
        timer->deleteLater();
        then();
    });
    timer->start();
    return timer;
}

void SharedState::endStoredCopyDelays()
{
    for (QTimer *timer : findChildren<QTimer *>(QStringLiteral("storedCopyDelay"), Qt::FindDirectChildrenOnly)) {
        // Due at once: it fires on the event loop's next turn.
        if (timer->isActive())
            timer->start(0);
    }
}

void SharedState::setLoading(bool loading)
{
    m_isLoading = loading;
    notifyListeners();
}

} // namespace qorvan
