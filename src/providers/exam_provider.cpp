/*
 * Loads the exam list, exam details and the attempt history, keeps stored copies of them, and
 * passes finished attempts on to the outbox. A load has two halves: an askFor... task makes the
 * request and records its result, while a CopyLookup and a CopyTarget tell the shared
 * fetchWithCopy() where the stored copy is and how to show or withdraw it. Failures travel between
 * the halves as values in FetchEnd, not as exceptions. Coroutines that touch the provider after a
 * wait first test a QPointer to it. The history belongs to one learner, so the learner's key is
 * noted before the request and compared again after it.
 */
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
    // Bytes give nothing here: decodedBody() parses them itself, while examListOf() takes them for
    // an unexpected format.
    return std::nullopt;
}

// The body as a JSON value: text decoded (text that is not JSON raises), no
// body as null.
JsonValue decodedBody(const ResponseBody &body)
{
    // Tried before the plain JsonValue case, because a JSON string that holds a list would
    // otherwise come back as a string. One layer is unwrapped: text that decodes to a string stays
    // a string.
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
    // Tests for the key and not for its kind, so that {"results": null} counts as a page and
    // readPageObject() can refuse it with an error, instead of its passing for an unknown format.
    return body.is_object() && body.get_object().contains("results");
}

ExamProvider::AttemptPage readPageObject(const JsonObject &object)
{
    // Present, so null is no empty list here.
    if (object.at("results").is_null())
        throw JsonTypeError(QStringLiteral("Type error: \"results\" is null, expected an array"));
    JsonArray items = json::read<JsonArray>(object, "results", JsonArray());
    // Braced initialisers run from left to right, so the models are built from `items` before it
    // is moved into the page. The raw items travel along because the stored copy is made from
    // them, not from the models.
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
    // Lets readStoredHistory() read again for the next learner.
    m_storedHistoryAsked = false;
    *m_attemptsCopy = CopyState{};
    // Comes after all the fields are reset, so listeners never see a mix of two learners' state.
    notifyListeners();
}

QCoro::Task<void> ExamProvider::fetchExams()
{
    // Lives in the coroutine's frame, so loading lasts over the whole wait, for the stored copy as
    // well as for the backend.
    LoadingScope loading(this);
    CopyTarget<JsonArray> target;
    // A stored list may only fill an empty one, so it cannot replace exams that are already there.
    target.mayShow = [this] { return m_exams.empty(); };
    target.show = [this](const JsonArray &copy) {
        m_exams = copy;
        return true;
    };
    target.withdraw = [this] { m_exams = JsonArray(); };
    target.shownText = [](const JsonArray &copy) { return QStringLiteral("%1 stored exams").arg(copy.size()); };
    target.changed = [this] { notifyListeners(); };
    // (Each named, not made inside the await expression: gcc 12 destroys
    // some temporaries of an await expression twice.)
    CopyLookup<JsonArray> lookup{StoredCopies::Kind::Exams, QString(), QStringLiteral("exams"), &ExamProvider::storedExamsOf};
    // A QCoro task runs at once up to its first real wait, so the request is on its way before the
    // stored copy is looked up.
    QCoro::Task<FetchEnd> ask = askForExams();
    co_await fetchWithCopy<JsonArray>(m_examsCopy, std::move(lookup), std::move(target), std::move(ask));
}

QCoro::Task<FetchEnd> ExamProvider::askForExams()
{
    QPointer<ExamProvider> self(this);
    std::exception_ptr failure;
    try {
        HttpResponse response = co_await m_api->getExams();
        // The provider is gone: the end carries no failure, and nothing of it is touched or
        // logged.
        if (!self)
            co_return FetchEnd{};
        // If the body cannot be decoded this raises before the assignment, and the earlier list
        // stays. The current list goes in as well, for the case where examListOf() has to keep it.
        m_exams = examListOf(std::move(response.body), m_exams);
        keepCopy(StoredCopies::Kind::Exams, QString(), m_exams);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && failure)
        logLine(lcExams(), QStringLiteral("⚠️ Fetch exams failed: ") + errorText(failure));
    co_return FetchEnd{failure};
}

JsonArray ExamProvider::storedExamsOf(JsonValue exams)
{
    if (!exams.is_array())
        throw JsonTypeError(QStringLiteral("Type error: the stored exams are %1, expected an array").arg(json::kindName(exams)));
    // The parameter is this function's own value, so its array can be moved out instead of copied.
    return std::move(exams.get_array());
}

QList<AttemptModel> ExamProvider::storedAttemptsOf(JsonValue items)
{
    if (!items.is_array())
        throw JsonTypeError(QStringLiteral("Type error: the stored attempts are %1, expected an array").arg(json::kindName(items)));
    // Stored attempts are the backend's raw items and become models here in the same way as a
    // fresh page.
    return attemptsOf(items.get_array());
}

// Takes an object with "results", a bare array, or text that holds either. `current` matters only
// for text that decodes to something else; a body of another kind gives an empty list.
JsonArray ExamProvider::examListOf(ResponseBody body, const JsonArray &current)
{
    logLineUtf8(lcExams(), bodyTextUtf8(body, "📡 Exam API Response: "));
    logLine(lcExams(), QStringLiteral("📡 Response Type: ") + bodyTypeName(body));
    const auto found = [](std::size_t count, const char *where) {
        logLine(lcExams(), QStringLiteral("📊 Found %1 exams %2").arg(count).arg(QLatin1String(where)));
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
        // Only a real array is moved out. A missing "results" or one of another kind goes through
        // resultsOf(), so it is treated as in the text case above.
        JsonArray exams = results && results->is_array() ? std::move(results->get_array()) : resultsOf(value->get_object());
        found(exams.size(), "in paginated response");
        return exams;
    }
    if (value && value->is_array()) {
        found(value->get_array().size(), "in list response");
        return std::move(value->get_array());
    }
    logLine(lcExams(), QStringLiteral("⚠️ Unexpected exam response format"));
    return JsonArray();
}

QCoro::Task<JsonObject> ExamProvider::getExamDetail(qint64 examId)
{
    QPointer<ExamProvider> self(this);
    const HttpResponse response = co_await m_api->getExamDetail(examId);
    JsonObject detail;
    // Stricter than the exam list: a body of the wrong shape raises, so the caller gets a JSON
    // object or an exception.
    if (const auto text = textOf(response.body))
        detail = json::asObject(json::parse(*text), QStringLiteral("the exam detail"));
    else if (const auto *value = std::get_if<JsonValue>(&response.body); value && value->is_object())
        detail = value->get_object();
    else
        throw MessageError(QStringLiteral("Unexpected exam detail format"));
    // Guards the stored copy only. The detail lives in this coroutine's frame and is returned even
    // when the provider has gone.
    if (self)
        keepCopy(StoredCopies::Kind::ExamDetail, QString::number(examId), detail);
    co_return detail;
}

SharedState::CopyLookup<JsonObject> ExamProvider::storedDetailLookup(qint64 examId)
{
    // The key must stay the plain decimal id under which getExamDetail() keeps the copy, or the
    // two would miss each other.
    return {StoredCopies::Kind::ExamDetail, QString::number(examId), QStringLiteral("exam %1").arg(examId),
            [](JsonValue detail) { return json::asObject(detail, QStringLiteral("the stored exam detail")); }};
}

QCoro::Task<std::optional<StoredCopies::Copy<JsonObject>>> ExamProvider::storedExamDetail(qint64 examId)
{
    // Reads the disk copy only and asks the backend nothing. The copies object and the lookup are
    // named locals so that they live in the frame during the wait.
    StoredCopies copies = storedCopies();
    const CopyLookup<JsonObject> lookup = storedDetailLookup(examId);
    co_return co_await copies.load<JsonObject>(lookup.kind, lookup.key, lookup.read, lookup.what);
}

QCoro::Task<ExamProvider::DetailOutcome> ExamProvider::loadExamDetail(qint64 examId, std::shared_ptr<CopyState> state,
                                                                      CopyTarget<JsonObject> target,
                                                                      std::function<void(const JsonObject &)> check)
{
    // FetchEnd has room for a failure only, so the fetched detail comes back through this shared
    // slot; it stays empty when the request or the check fails.
    auto detail = std::make_shared<std::optional<JsonObject>>();
    // Copied before `target` is moved into fetchWithCopy(); the request asks it later whether
    // anyone still waits for the answer.
    std::function<bool()> wanted = target.mayShow;
    DetailOutcome outcome;
    CopyLookup<JsonObject> lookup = storedDetailLookup(examId);
    QCoro::Task<FetchEnd> ask = askForExamDetail(examId, std::move(check), std::move(wanted), detail);
    const FetchEnd end = co_await fetchWithCopy<JsonObject>(std::move(state), std::move(lookup), std::move(target), std::move(ask));
    outcome.failure = end.failure;
    outcome.detail = std::move(*detail);
    co_return outcome;
}

// Both callbacks must be set, as they are called without a test: `check` after a successful
// request, `wanted` after a failure.
QCoro::Task<FetchEnd> ExamProvider::askForExamDetail(qint64 examId, std::function<void(const JsonObject &)> check,
                                                               std::function<bool()> wanted,
                                                               std::shared_ptr<std::optional<JsonObject>> detail)
{
    std::exception_ptr failure;
    try {
        JsonObject fresh = co_await getExamDetail(examId);
        // A detail the page cannot show fails here, not while it is drawn.
        check(fresh);
        *detail = std::move(fresh);
    } catch (...) {
        // An exception from check() ends up here like one from the request. `detail` is filled
        // only after the check, so it is still empty then.
        failure = std::current_exception();
    }
    // Said only while someone waits for it (the page may have been left).
    if (failure && wanted())
        logLine(lcExams(), QStringLiteral("⚠️ Exam detail %1 not loaded: %2").arg(examId).arg(oneLine(errorText(failure))));
    co_return FetchEnd{failure};
}

QCoro::Task<JsonObject> ExamProvider::submitAttempt(qint64 examId, JsonArray answers, qint64 timeTakenSeconds)
{
    // Without an outbox the attempt goes straight to the backend; with one it takes the page's
    // route through submitFromPage(). Either way the caller gets the result object or an
    // exception.
    Outbox *outbox = m_outboxWhenNeeded ? m_outboxWhenNeeded() : nullptr;
    if (!outbox) {
        // Nothing of the provider is touched after the wait.
        co_return Outbox::resultOf(co_await Outbox::exchange(m_api, examId, std::move(answers), timeTakenSeconds));
    }
    // The title the list gave, for the card while it is kept.
    QString title;
    // Entries of another shape are skipped, and the title stays empty when no exam matches. The
    // loop does not stop at a match, so with duplicate ids the last titled one counts.
    for (const JsonValue &exam : m_exams) {
        const JsonObject *object = exam.if_object();
        const JsonValue *id = object ? object->if_contains("id") : nullptr;
        const JsonValue *name = object ? object->if_contains("title") : nullptr;
        if (id && id->is_int64() && id->as_int64() == examId && name && name->is_string())
            title = json::toText(name->get_string());
    }
    const Outbox::Outcome outcome = co_await submitFromPage(QString(), std::nullopt, examId, title, std::move(answers),
                                                            timeTakenSeconds, QDateTime::currentDateTime());
    // The outbox route reports failure as a value; raising it again makes both routes look alike
    // to the caller. An outcome without a failure is relied on to carry a result.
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
    // A missing outbox comes back as a failed outcome and not as an exception, so the page has one
    // way of handling failure.
    if (!outbox) {
        Outbox::Outcome outcome;
        outcome.failure = std::make_exception_ptr(MessageError(QStringLiteral("The attempt cannot be sent now.")));
        co_return outcome;
    }
    Outbox::Outcome outcome = co_await outbox->submitFromPage(std::move(holder), held, examId, std::move(examTitle), std::move(answers),
                                                              timeTakenSeconds, std::move(finishedAt), std::move(whenOnDisk));
    // The history is read again when the attempt was sent, and also after a failure that leaves it
    // in doubt, since the backend may have it by then. Other failures do not touch the history.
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
    // shown to the next, and only a learner the app knows has a stored one.
    const QString learner = m_api->learnerKey();
    // False for an empty key even when both sides are equal, so a session without a known learner
    // is never shown a stored history.
    const auto sameLearner = [this, learner] { return !learner.isEmpty() && learner == m_api->learnerKey(); };
    CopyTarget<QList<AttemptModel>> target;
    target.mayShow = sameLearner;
    // Stricter than mayShow: it also wants an empty list, so attempts already on screen are not
    // swapped for older stored ones.
    target.mayShowMeanwhile = [this, sameLearner] { return sameLearner() && m_attempts.isEmpty(); };
    target.show = [this](const QList<AttemptModel> &copy) {
        // exchange() puts the new list in place and gives away the old one in one step.
        releaseOffThread(std::exchange(m_attempts, copy));
        return true;
    };
    target.withdraw = [this] { releaseOffThread(std::move(m_attempts)); };
    target.shownText = [](const QList<AttemptModel> &copy) { return QStringLiteral("%1 stored attempts").arg(copy.size()); };
    target.changed = [this] { notifyListeners(); };
    CopyLookup<QList<AttemptModel>> lookup{StoredCopies::Kind::Attempts, learner, QStringLiteral("attempts"),
                                           &ExamProvider::storedAttemptsOf};
    QCoro::Task<FetchEnd> ask = askForAttempts(learner);
    const FetchEnd end =
        co_await fetchWithCopy<QList<AttemptModel>>(m_attemptsCopy, std::move(lookup), std::move(target), std::move(ask));
    const std::exception_ptr failure = end.failure;
    if (!self || !failure)
        co_return;
    // Compared again because the learner can change during the wait; forgetAttempts() has emptied
    // the lists by then, and this failure belongs to the earlier session.
    if (learner != m_api->learnerKey()) {
        // Nothing of it is the next learner's.
        *m_attemptsCopy = CopyState{};
        co_return;
    }
    // A failure is never shown as an empty history: the stored one where the
    // backend is out of reach, else the failure view (also in place of a
    // copy shown before).
    if (const FetchFailure kind = fetchFailureOf(failure); kind != FetchFailure::Unreachable)
        *m_attemptsCopy = CopyState{CopyState::Source::Failed, QDateTime(), false, kind};
    // Any failure but Unreachable has just set the source to Failed, so the list goes. After
    // Unreachable it stays only if what is shown is a stored copy.
    if (!m_attemptsCopy->isStored())
        releaseOffThread(std::move(m_attempts));
}

QCoro::Task<FetchEnd> ExamProvider::askForAttempts(QString learner)
{
    QPointer<ExamProvider> self(this);
    std::exception_ptr failure;
    QString stackTrace;
    try {
        HttpResponse response = co_await m_api->getExamAttempts();
        if (!self)
            co_return FetchEnd{};
        QList<AttemptModel> attempts;
        JsonArray items;
        if (std::optional<AttemptPage> page = firstAttemptPage(response.body)) {
            attempts = std::move(page->attempts);
            items = std::move(page->items);
            // A paged history is read whole, while its pages stay on the
            // backend's origin (the only one the token goes to) and within
            // the bound.
            for (int pagesRead = 1; page->next; ++pagesRead) {
                // `response` is replaced in each round, so a link is resolved against the page it
                // came on; the backend's address stands in when the response has no URL.
                const QUrl pageUrl = response.url.isEmpty() ? m_api->baseUrl() : response.url;
                const std::optional<QUrl> next = attemptPageLink(pageUrl, *page->next, m_api->baseUrl());
                if (!next)
                    break;
                // Tested only once there is a link to follow, so a history of exactly the
                // permitted length is not reported as cut. With a bound of 3, pages 2 and 3 are
                // fetched at pagesRead 1 and 2, and a further link stops the loop at 3.
                if (pagesRead >= m_maxAttemptPages) {
                    logLine(lcExams(), QStringLiteral("⚠️ Attempt history has more than %1 pages; only the first %1 are shown")
                                           .arg(m_maxAttemptPages));
                    break;
                }
                response = co_await m_api->getNextPage(*next);
                if (!self)
                    co_return FetchEnd{};
                // pagesRead + 1 is the number of the page just fetched, for the error text. A
                // later page of the wrong shape raises, so the whole fetch fails and no partial
                // history replaces the old one.
                page = laterAttemptPage(response.body, pagesRead + 1);
                attempts += page->attempts;
                for (JsonValue &item : page->items)
                    items.push_back(std::move(item));
            }
        }
        // Loaded, whoever is signed in by now: the line says so either way.
        logLine(lcExams(), QStringLiteral("✅ Loaded %1 attempts successfully.").arg(attempts.size()));
        // The list is published in one go after the last page. If the learner changed while pages
        // were read, the result is neither shown nor stored.
        if (learner == m_api->learnerKey()) {
            releaseOffThread(std::exchange(m_attempts, std::move(attempts)));
            // Personal: kept only for a learner the app knows.
            if (!learner.isEmpty())
                keepCopy(StoredCopies::Kind::Attempts, learner, std::move(items));
        }
    } catch (...) {
        failure = std::current_exception();
        stackTrace = stackTraceText();
    }
    if (self && failure)
        logLine(lcExams(), QStringLiteral("❌ Fetch attempts error: ") + errorText(failure) + QLatin1Char('\n') + stackTrace);
    co_return FetchEnd{failure};
}

QCoro::Task<void> ExamProvider::readStoredHistory()
{
    QPointer<ExamProvider> self(this);
    const QString learner = m_api->learnerKey();
    // Needs a known learner, is pointless once attempts are loaded, and runs once until
    // forgetAttempts() clears the flag.
    if (learner.isEmpty() || !m_attempts.isEmpty() || m_storedHistoryAsked)
        co_return;
    // Set before the wait, so that a second call during the read returns at once. It stays set
    // when the read finds nothing.
    m_storedHistoryAsked = true;
    StoredCopies copies = storedCopies();
    auto copy = co_await copies.load<QList<AttemptModel>>(StoredCopies::Kind::Attempts, learner, &ExamProvider::storedAttemptsOf,
                                                          QStringLiteral("attempts"));
    // The signal is sent only for a copy that was read and still belongs to the current learner;
    // otherwise the call ends silently.
    if (!self || !copy || learner != m_api->learnerKey())
        co_return;
    releaseOffThread(std::exchange(m_storedHistory, std::move(copy->value)));
    Q_EMIT storedHistoryRead();
}

std::optional<ExamProvider::AttemptPage> ExamProvider::firstAttemptPage(const ResponseBody &body)
{
    const JsonValue decoded = decodedBody(body);
    // A bare array is the whole history: it has no next link, so the paging loop does not run.
    if (decoded.is_array())
        return AttemptPage{attemptsOf(decoded.get_array()), std::nullopt, decoded.get_array()};
    if (isPageObject(decoded))
        return readPageObject(decoded.get_object());
    logLine(lcExams(), QStringLiteral("⚠️ Unexpected attempts format: ") + json::kindName(decoded));
    return std::nullopt;
}

ExamProvider::AttemptPage ExamProvider::laterAttemptPage(const ResponseBody &body, int pageNumber)
{
    const JsonValue decoded = decodedBody(body);
    const QString what = QStringLiteral("attempts page %1").arg(pageNumber);
    // Once the first answer was paged, the later ones must be pages too. A bare array, which
    // firstAttemptPage() would accept, raises here.
    if (!isPageObject(json::asObject(decoded, what)))
        throw JsonTypeError(QStringLiteral("Type error: %1 has no \"results\"").arg(what));
    return readPageObject(decoded.get_object());
}

std::optional<QUrl> ExamProvider::attemptPageLink(const QUrl &pageUrl, const QString &next, const QUrl &backendUrl)
{
    // A relative link such as "?page=2" is completed from the page's URL, while an absolute one
    // replaces it, so the origin can only be judged after resolving. It is compared with the
    // backend's and not the page's, so a page that came from elsewhere cannot vouch for its own
    // links.
    const QUrl url = pageUrl.resolved(QUrl(next));
    if (!sameOrigin(url, backendUrl)) {
        // The user name and password in a valid link are cut out before it reaches the log.
        logLine(lcExams(), QStringLiteral("⚠️ Attempts page link leaves the backend, not followed: ")
                + (url.isValid() ? url.toString(QUrl::RemoveUserInfo) : next));
        return std::nullopt;
    }
    return url;
}

} // namespace qorvan
