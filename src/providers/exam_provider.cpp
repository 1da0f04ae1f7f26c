#include "providers/exam_provider.h"

#include "models/records.h"
#include "services/log.h"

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
    return recordsOf<AttemptModel>(items, QStringLiteral("attempt"));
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
    ExamProvider::AttemptPage page{attemptsOf(json::read<JsonArray>(object, "results", JsonArray())), std::nullopt};
    // A "next" of another kind is no link (older backends never sent one).
    if (const JsonValue *next = object.if_contains("next"); next && next->is_string() && !next->get_string().empty())
        page.next = json::toText(next->get_string());
    return page;
}

} // namespace

ExamProvider::ExamProvider(ApiService *api, LocalDatabase *database, QObject *parent)
    : SharedState(api, database, parent)
{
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
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        logLine(QStringLiteral("⚠️ Fetch exams failed: ") + errorText(failure));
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
    // Nothing of the provider is touched after the wait.
    const HttpResponse response = co_await m_api->getExamDetail(examId);
    if (const auto text = textOf(response.body))
        co_return json::asObject(json::parse(*text), QStringLiteral("the exam detail"));
    if (const auto *value = std::get_if<JsonValue>(&response.body); value && value->is_object())
        co_return value->get_object();
    throw MessageError(QStringLiteral("Unexpected exam detail format"));
}

QCoro::Task<JsonObject> ExamProvider::submitAttempt(qint64 examId, JsonArray answers, qint64 timeTakenSeconds)
{
    // Nothing of the provider is touched after the wait.
    const HttpResponse response = co_await m_api->submitExamAttempt(examId, std::move(answers), timeTakenSeconds);
    if (std::holds_alternative<std::monostate>(response.body))
        throw JsonTypeError(QStringLiteral("Type error: the submission result is empty, expected an object"));
    co_return json::asObject(decodedBody(response.body), QStringLiteral("the submission result"));
}

QCoro::Task<void> ExamProvider::fetchAttempts()
{
    QPointer<ExamProvider> self(this);
    LoadingScope loading(this);
    std::exception_ptr failure;
    QString stackTrace;
    try {
        HttpResponse response = co_await m_api->getExamAttempts();
        if (!self)
            co_return;
        QList<AttemptModel> attempts;
        if (std::optional<AttemptPage> page = firstAttemptPage(response.body)) {
            attempts = std::move(page->attempts);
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
            }
        }
        m_attempts = std::move(attempts);
        logLine(QStringLiteral("✅ Loaded %1 attempts successfully.").arg(m_attempts.size()));
    } catch (...) {
        failure = std::current_exception();
        stackTrace = stackTraceText();
    }
    if (!self)
        co_return;
    if (failure) {
        logLine(QStringLiteral("❌ Fetch attempts error: ") + errorText(failure) + QLatin1Char('\n') + stackTrace);
        m_attempts.clear();
    }
}

std::optional<ExamProvider::AttemptPage> ExamProvider::firstAttemptPage(const ResponseBody &body)
{
    const JsonValue decoded = decodedBody(body);
    if (decoded.is_array())
        return AttemptPage{attemptsOf(decoded.get_array()), std::nullopt};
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
