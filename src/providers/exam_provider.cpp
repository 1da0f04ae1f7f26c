#include "providers/exam_provider.h"

#include "models/records.h"
#include "services/connectivity.h"
#include "services/log.h"
#include "services/request_failure.h"
#include "services/tasks.h"

#include <QMetaObject>
#include <QPointer>

namespace qorvan {

namespace {

// A body that came as text, or as a JSON string value, is JSON text to decode.
std::optional<QString> textOf(const ResponseBody &body)
{
    if (const auto *text = std::get_if<QString>(&body))
        return *text;
    if (const auto *value = std::get_if<JsonValue>(&body); value && value->is_string())
        return json::toText(value->get_string());
    return std::nullopt;
}

// The body as a JSON value: text decoded (text that is not JSON raises), no
// body as null.
JsonValue decodedBody(const ResponseBody &body)
{
    if (const auto text = textOf(body))
        return json::parse(*text);
    if (const auto *value = std::get_if<JsonValue>(&body))
        return *value;
    if (const auto *bytes = std::get_if<QByteArray>(&body))
        return json::parse(*bytes);
    return JsonValue(nullptr);
}

JsonArray resultsOf(const JsonObject &object)
{
    return json::read<JsonArray>(object, "results", JsonArray());
}

QList<AttemptModel> attemptsOf(const JsonArray &items)
{
    return AttemptModel::listFromJson(items);
}

// A page object is an object that has "results", which must then be an array
// (null included); its "next", when a non-empty text, links the next page.
bool isPageObject(const JsonValue &body)
{
    return body.is_object() && body.get_object().contains("results");
}

ExamProvider::AttemptPage readPageObject(const JsonObject &object)
{
    // Present, so null is no empty list here.
    if (object.at("results").is_null())
        throw JsonTypeError(QStringLiteral("Type error: \"results\" is null, expected an array"));
    JsonArray items = json::read<JsonArray>(object, "results", JsonArray());
    ExamProvider::AttemptPage page{attemptsOf(items), std::nullopt, std::move(items)};
    // A "next" of another kind is no link (older backends never sent one).
    if (const JsonValue *next = object.if_contains("next"); next && next->is_string() && !next->get_string().empty())
        page.next = json::toText(next->get_string());
    return page;
}

} // namespace

ExamProvider::ExamProvider(ApiService *api, LocalDatabase *database, QObject *parent)
    : SharedState(api, database, parent)
{
    // Another learner never sees this one's history, not even for a frame.
    connect(m_api, &ApiService::learnerChanged, this, &ExamProvider::forgetAttempts);
}

void ExamProvider::forgetAttempts()
{
    releaseOffThread(std::move(m_attempts));
    releaseOffThread(std::move(m_storedHistory));
    m_storedHistoryAsked = false;
    m_attemptsStoredAt = QDateTime();
    m_attemptsFailure = AttemptsFailure::None;
    notifyListeners();
}

QCoro::Task<void> ExamProvider::fetchExams()
{
    QPointer<ExamProvider> self(this);
    LoadingScope loading(this);
    std::exception_ptr failure;
    try {
        HttpResponse response = co_await m_api->getExams();
        if (!self)
            co_return;
        m_exams = examListOf(std::move(response.body), m_exams);
        m_examsStoredAt = QDateTime();
        keepCopy(StoredCopies::Kind::Exams, QString(), m_exams);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return;
    logLine(QStringLiteral("⚠️ Fetch exams failed: ") + errorText(failure));
    if (backendUnreachable(failure) && m_exams.empty())
        co_await showStoredList(StoredCopies::Kind::Exams, &m_exams, &m_examsStoredAt, &ExamProvider::storedExamsOf,
                                QStringLiteral("exams"));
}

JsonArray ExamProvider::storedExamsOf(JsonValue exams)
{
    if (!exams.is_array())
        throw JsonTypeError(QStringLiteral("Type error: the stored exams are %1, expected an array").arg(json::kindName(exams)));
    return std::move(exams.get_array());
}

QList<AttemptModel> ExamProvider::storedAttemptsOf(JsonValue items)
{
    if (!items.is_array())
        throw JsonTypeError(QStringLiteral("Type error: the stored attempts are %1, expected an array").arg(json::kindName(items)));
    return attemptsOf(items.get_array());
}

QString ExamProvider::examsOfflineBanner() const
{
    return m_examsStoredAt.isValid() ? StoredCopies::bannerText(m_examsStoredAt) : QString();
}

QString ExamProvider::attemptsOfflineBanner() const
{
    return m_attemptsStoredAt.isValid() ? StoredCopies::bannerText(m_attemptsStoredAt) : QString();
}

JsonArray ExamProvider::examListOf(ResponseBody body, const JsonArray &current)
{
    logLineUtf8(bodyTextUtf8(body, "📡 Exam API Response: "));
    logLine(QStringLiteral("📡 Response Type: ") + bodyTypeName(body));
    const auto found = [](std::size_t count, const char *where) {
        logLine(QStringLiteral("📊 Found %1 exams %2").arg(count).arg(QLatin1String(where)));
    };
    if (const auto text = textOf(body)) {
        const JsonValue decoded = json::parse(*text);
        JsonArray exams = current;
        if (decoded.is_object())
            exams = resultsOf(decoded.get_object());
        else if (decoded.is_array())
            exams = decoded.get_array();
        // Any other decoded value leaves the list as it was.
        found(exams.size(), "from string response");
        return exams;
    }
    // The body is this call's own: its list is moved out, not copied.
    auto *value = std::get_if<JsonValue>(&body);
    if (value && value->is_object()) {
        JsonValue *results = value->get_object().if_contains("results");
        JsonArray exams = results && results->is_array() ? std::move(results->get_array()) : resultsOf(value->get_object());
        found(exams.size(), "in paginated response");
        return exams;
    }
    if (value && value->is_array()) {
        found(value->get_array().size(), "in list response");
        return std::move(value->get_array());
    }
    logLine(QStringLiteral("⚠️ Unexpected exam response format"));
    return JsonArray();
}

QCoro::Task<JsonObject> ExamProvider::getExamDetail(qint64 examId)
{
    QPointer<ExamProvider> self(this);
    const HttpResponse response = co_await m_api->getExamDetail(examId);
    JsonObject detail;
    if (const auto text = textOf(response.body))
        detail = json::asObject(json::parse(*text), QStringLiteral("the exam detail"));
    else if (const auto *value = std::get_if<JsonValue>(&response.body); value && value->is_object())
        detail = value->get_object();
    else
        throw MessageError(QStringLiteral("Unexpected exam detail format"));
    if (self)
        keepCopy(StoredCopies::Kind::ExamDetail, QString::number(examId), detail);
    co_return detail;
}

QCoro::Task<std::optional<StoredCopies::Copy<JsonObject>>> ExamProvider::storedExamDetail(qint64 examId)
{
    StoredCopies copies = storedCopies();
    co_return co_await copies.load<JsonObject>(
        StoredCopies::Kind::ExamDetail, QString::number(examId),
        [](JsonValue detail) { return json::asObject(detail, QStringLiteral("the stored exam detail")); },
        QStringLiteral("exam %1").arg(examId));
}

QCoro::Task<JsonObject> ExamProvider::submitAttempt(qint64 examId, JsonArray answers, qint64 timeTakenSeconds)
{
    Outbox *outbox = m_outboxWhenNeeded ? m_outboxWhenNeeded() : nullptr;
    if (!outbox) {
        // Nothing of the provider is touched after the wait.
        co_return Outbox::resultOf(co_await Outbox::exchange(m_api, examId, std::move(answers), timeTakenSeconds));
    }
    // The title the list gave, for the card while it is kept.
    QString title;
    for (const JsonValue &exam : m_exams) {
        const JsonObject *object = exam.if_object();
        const JsonValue *id = object ? object->if_contains("id") : nullptr;
        const JsonValue *name = object ? object->if_contains("title") : nullptr;
        if (id && id->is_int64() && id->as_int64() == examId && name && name->is_string())
            title = json::toText(name->get_string());
    }
    const Outbox::Outcome outcome = co_await submitFromPage(QString(), std::nullopt, examId, title, std::move(answers),
                                                            timeTakenSeconds, QDateTime::currentDateTime());
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return *outcome.result;
}

QCoro::Task<Outbox::Outcome> ExamProvider::submitFromPage(QString holder, std::optional<qint64> held, qint64 examId, QString examTitle,
                                                          JsonArray answers, qint64 timeTakenSeconds, QDateTime finishedAt,
                                                          std::function<void()> whenOnDisk)
{
    QPointer<ExamProvider> self(this);
    QPointer<Outbox> outbox = m_outboxWhenNeeded ? m_outboxWhenNeeded() : nullptr;
    if (!outbox) {
        Outbox::Outcome outcome;
        outcome.failure = std::make_exception_ptr(MessageError(QStringLiteral("The attempt cannot be sent now.")));
        co_return outcome;
    }
    Outbox::Outcome outcome = co_await outbox->submitFromPage(std::move(holder), held, examId, std::move(examTitle), std::move(answers),
                                                              timeTakenSeconds, std::move(finishedAt), std::move(whenOnDisk));
    if (self && (outcome.sent || (outcome.failure && outcome.state == Outbox::State::InDoubt)))
        historyChanged();
    co_return outcome;
}

void ExamProvider::historyChanged()
{
    // Not waited for: the result dialog does not wait on the history.
    startDetached(fetchAttempts(), QStringLiteral("ExamProvider"));
}

QCoro::Task<void> ExamProvider::fetchAttempts()
{
    QPointer<ExamProvider> self(this);
    LoadingScope loading(this);
    // Whose history this is: one that ends after a change of learner is not
    // shown to the next.
    const QString learner = m_api->learnerKey();
    std::exception_ptr failure;
    QString stackTrace;
    try {
        HttpResponse response = co_await m_api->getExamAttempts();
        if (!self)
            co_return;
        QList<AttemptModel> attempts;
        JsonArray items;
        if (std::optional<AttemptPage> page = firstAttemptPage(response.body)) {
            attempts = std::move(page->attempts);
            items = std::move(page->items);
            // A paged history is read whole, while its pages stay on the
            // backend's origin (the only one the token goes to) and within
            // the bound.
            for (int pagesRead = 1; page->next; ++pagesRead) {
                const QUrl pageUrl = response.url.isEmpty() ? m_api->baseUrl() : response.url;
                const std::optional<QUrl> next = attemptPageLink(pageUrl, *page->next, m_api->baseUrl());
                if (!next)
                    break;
                if (pagesRead >= m_maxAttemptPages) {
                    logLine(QStringLiteral("⚠️ Attempt history has more than %1 pages; only the first %1 are shown")
                                .arg(m_maxAttemptPages));
                    break;
                }
                response = co_await m_api->getNextPage(*next);
                if (!self)
                    co_return;
                page = laterAttemptPage(response.body, pagesRead + 1);
                attempts += page->attempts;
                for (JsonValue &item : page->items)
                    items.push_back(std::move(item));
            }
        }
        // Loaded, whoever is signed in by now: the line says so either way.
        logLine(QStringLiteral("✅ Loaded %1 attempts successfully.").arg(attempts.size()));
        if (learner != m_api->learnerKey())
            co_return;
        releaseOffThread(std::exchange(m_attempts, std::move(attempts)));
        m_attemptsStoredAt = QDateTime();
        m_attemptsFailure = AttemptsFailure::None;
        // Personal: kept only for a learner the app knows.
        if (!learner.isEmpty())
            keepCopy(StoredCopies::Kind::Attempts, learner, std::move(items));
    } catch (...) {
        failure = std::current_exception();
        stackTrace = stackTraceText();
    }
    if (!self || !failure)
        co_return;
    logLine(QStringLiteral("❌ Fetch attempts error: ") + errorText(failure) + QLatin1Char('\n') + stackTrace);
    if (learner != m_api->learnerKey())
        co_return;
    // A failure is never shown as an empty history: the stored one where the
    // backend is out of reach, else the failure view.
    if (backendUnreachable(failure)) {
        const bool shown = co_await showStoredAttempts();
        if (shown || !self || learner != m_api->learnerKey())
            co_return;
    }
    releaseOffThread(std::move(m_attempts));
    m_attemptsStoredAt = QDateTime();
    m_attemptsFailure = attemptsFailureOf(failure);
}

ExamProvider::AttemptsFailure ExamProvider::attemptsFailureOf(const std::exception_ptr &failure)
{
    if (!failure)
        return AttemptsFailure::None;
    if (backendUnreachable(failure))
        return AttemptsFailure::Unreachable;
    try {
        std::rethrow_exception(failure);
    } catch (const RequestFailure &requestFailure) {
        switch (requestFailure.kind()) {
        case FailureKind::BadResponse: {
            const int status = requestFailure.response() ? requestFailure.response()->statusCode : 0;
            if (status == 401 || status == 403)
                return AttemptsFailure::SessionEnded;
            // A 5xx, and any other status the history cannot come with
            // (a 404, a 429): the backend's side, to try again later.
            return AttemptsFailure::ServerProblem;
        }
        // A redirect that cannot be followed, a reply the network layer
        // could not make sense of.
        case FailureKind::Unknown: return AttemptsFailure::Unreadable;
        // A certificate refused (often a network that intercepts), a
        // request cancelled: the connection, not the backend.
        default: return AttemptsFailure::Unreachable;
        }
    } catch (...) {
        // Not JSON, a member of the wrong kind, a bad date: the answer came
        // and could not be read.
        return AttemptsFailure::Unreadable;
    }
}

QCoro::Task<void> ExamProvider::readStoredHistory()
{
    QPointer<ExamProvider> self(this);
    const QString learner = m_api->learnerKey();
    if (learner.isEmpty() || !m_attempts.isEmpty() || m_storedHistoryAsked)
        co_return;
    m_storedHistoryAsked = true;
    StoredCopies copies = storedCopies();
    auto copy = co_await copies.load<QList<AttemptModel>>(StoredCopies::Kind::Attempts, learner, &ExamProvider::storedAttemptsOf,
                                                          QStringLiteral("attempts"));
    if (!self || !copy || learner != m_api->learnerKey())
        co_return;
    releaseOffThread(std::exchange(m_storedHistory, std::move(copy->value)));
    Q_EMIT storedHistoryRead();
}

QCoro::Task<bool> ExamProvider::showStoredAttempts()
{
    QPointer<ExamProvider> self(this);
    const QString learner = m_api->learnerKey();
    if (learner.isEmpty())
        co_return false;
    StoredCopies copies = storedCopies();
    auto copy = co_await copies.load<QList<AttemptModel>>(StoredCopies::Kind::Attempts, learner,
                                                                   &ExamProvider::storedAttemptsOf, QStringLiteral("attempts"));
    if (!self || !copy || learner != m_api->learnerKey())
        co_return false;
    releaseOffThread(std::exchange(m_attempts, std::move(copy->value)));
    m_attemptsStoredAt = copy->fetchedAt;
    m_attemptsFailure = AttemptsFailure::None;
    logShowingStored(QStringLiteral("%1 stored attempts").arg(m_attempts.size()), m_attemptsStoredAt);
    co_return true;
}

std::optional<ExamProvider::AttemptPage> ExamProvider::firstAttemptPage(const ResponseBody &body)
{
    const JsonValue decoded = decodedBody(body);
    if (decoded.is_array())
        return AttemptPage{attemptsOf(decoded.get_array()), std::nullopt, decoded.get_array()};
    if (isPageObject(decoded))
        return readPageObject(decoded.get_object());
    logLine(QStringLiteral("⚠️ Unexpected attempts format: ") + json::kindName(decoded));
    return std::nullopt;
}

ExamProvider::AttemptPage ExamProvider::laterAttemptPage(const ResponseBody &body, int pageNumber)
{
    const JsonValue decoded = decodedBody(body);
    const QString what = QStringLiteral("attempts page %1").arg(pageNumber);
    if (!isPageObject(json::asObject(decoded, what)))
        throw JsonTypeError(QStringLiteral("Type error: %1 has no \"results\"").arg(what));
    return readPageObject(decoded.get_object());
}

std::optional<QUrl> ExamProvider::attemptPageLink(const QUrl &pageUrl, const QString &next, const QUrl &backendUrl)
{
    const QUrl url = pageUrl.resolved(QUrl(next));
    if (!sameOrigin(url, backendUrl)) {
        logLine(QStringLiteral("⚠️ Attempts page link leaves the backend, not followed: ")
                + (url.isValid() ? url.toString(QUrl::RemoveUserInfo) : next));
        return std::nullopt;
    }
    return url;
}

} // namespace qorvan
