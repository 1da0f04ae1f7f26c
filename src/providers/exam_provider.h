#pragma once

#include "models/attempt_model.h"
#include "providers/outbox.h"
#include "providers/shared_state.h"

#include <QList>

namespace qorvan {

// The practice exams: the exam list (the backend's JSON values, as decoded),
// one exam's detail, the submission of an attempt, and the learner's attempt
// history. Listeners are told through changed(): once when a fetch starts and
// once when it ends, with the new list in place before the second.
class ExamProvider : public qorvan::SharedState
{
    Q_OBJECT
    Q_PROPERTY(int examCount READ examCount NOTIFY changed)
    Q_PROPERTY(int attemptCount READ attemptCount NOTIFY changed)
    // "Connecting… · last updated …" while the list shown is a stored copy
    // and its fetch runs on, "Offline · last updated …" once the fetch could
    // not reach the backend; empty otherwise.
    Q_PROPERTY(QString examsOfflineBanner READ examsOfflineBanner NOTIFY changed)
    Q_PROPERTY(QString attemptsOfflineBanner READ attemptsOfflineBanner NOTIFY changed)
    // The stored copy is shown while the fetch runs on: rows, not the spinner.
    Q_PROPERTY(bool examsConnecting READ examsConnecting NOTIFY changed)
    Q_PROPERTY(bool attemptsConnecting READ attemptsConnecting NOTIFY changed)
    // The last load of the history failed and nothing stored stands in for it.
    Q_PROPERTY(bool attemptsFailed READ attemptsFailed NOTIFY changed)
public:
    static constexpr int kDefaultMaxAttemptPages = 50;

    // Why a load of the history failed, as far as the learner can act on it.
    using AttemptsFailure = FetchFailure;

    ExamProvider(ApiService *api, LocalDatabase *database, QObject *parent = nullptr);

    const JsonArray &exams() const { return m_exams; }
    const QList<AttemptModel> &attempts() const { return m_attempts; }
    // isLoading: true while fetchExams or fetchAttempts runs; the end of either clears it.
    int examCount() const { return int(m_exams.size()); }
    int attemptCount() const { return int(m_attempts.size()); }

    // Refreshes `exams`; never fails (failures are logged, the list kept).
    // When there is no list, the stored copy stands in (see
    // SharedState::fetchWithCopy).
    QCoro::Task<void> fetchExams();
    // The exam's detail object (a copy is kept); failures reach the caller.
    QCoro::Task<JsonObject> getExamDetail(qint64 examId);
    // The kept copy of the exam's detail, if any.
    QCoro::Task<std::optional<StoredCopies::Copy<JsonObject>>> storedExamDetail(qint64 examId);
    // The exam's detail for its page, by the rule of SharedState::fetchWithCopy:
    // getExamDetail, with the stored copy put into `target` meanwhile or in
    // its place; `check` raises for a detail the page cannot show (a fresh
    // one that fails it is a failure). `state` says what the page shows.
    struct DetailOutcome
    {
        std::optional<JsonObject> detail; // a fresh one
        std::exception_ptr failure;
    };
    QCoro::Task<DetailOutcome> loadExamDetail(qint64 examId, std::shared_ptr<CopyState> state, CopyTarget<JsonObject> target,
                                              std::function<void(const JsonObject &)> check);
    // Posts a finished attempt ({"question_id", "selected_answer_id"} objects)
    // and gives back the backend's result object; failures reach the caller.
    // Through the outbox when there is one (setOutbox): kept on the device
    // until its outcome is known.
    QCoro::Task<JsonObject> submitAttempt(qint64 examId, JsonArray answers, qint64 timeTakenSeconds);
    // The exam page's submission, through the outbox (Outbox::submitFromPage).
    QCoro::Task<Outbox::Outcome> submitFromPage(QString holder, std::optional<qint64> held, qint64 examId, QString examTitle,
                                                JsonArray answers, qint64 timeTakenSeconds, QDateTime finishedAt,
                                                std::function<void()> whenOnDisk = {});
    // Where submissions are kept until their outcome is known: asked for at
    // the first submission (the app's outbox).
    void setOutbox(std::function<Outbox *()> outbox) { m_outboxWhenNeeded = std::move(outbox); }
    // Refreshes `attempts`, all pages of a paged history; never fails. A
    // failure is logged; the learner's stored history stands in (see
    // SharedState::fetchWithCopy), else the history is empty and
    // attemptsFailed() is true.
    QCoro::Task<void> fetchAttempts();

    // The history the exam rows' lines are made from: the one this run has
    // loaded, else the learner's stored copy (readStoredHistory()).
    const QList<AttemptModel> &historyForStandings() const { return m_attempts.isEmpty() ? m_storedHistory : m_attempts; }
    // Reads the learner's stored history for those lines, from the local
    // database only (no request), when this run has loaded none; once per
    // learner. Emits storedHistoryRead() when it has one.
    QCoro::Task<void> readStoredHistory();

    QString examsOfflineBanner() const { return m_examsCopy->bannerText(); }
    QString attemptsOfflineBanner() const { return m_attemptsCopy->bannerText(); }
    bool examsConnecting() const { return m_examsCopy->connecting; }
    bool attemptsConnecting() const { return m_attemptsCopy->connecting; }
    bool attemptsFailed() const { return attemptsFailure() != AttemptsFailure::None; }
    AttemptsFailure attemptsFailure() const { return m_attemptsCopy->failure; }
    static AttemptsFailure attemptsFailureOf(const std::exception_ptr &failure) { return fetchFailureOf(failure); }

    // How many pages of a paged attempt history are read at most.
    int maxAttemptPages() const { return m_maxAttemptPages; }
    void setMaxAttemptPages(int pages) { m_maxAttemptPages = qMax(1, pages); }

    // The exam list a fetch leaves for a response body (`current` is the list
    // before it); logs the response and the count, raises on a body it cannot
    // read.
    static JsonArray examListOf(ResponseBody body, const JsonArray &current);

    // One page of the attempt history and the link to the page after it.
    struct AttemptPage
    {
        QList<AttemptModel> attempts;
        std::optional<QString> next;
        JsonArray items; // what the records were made of
    };
    // The history's first response: an array, or a page object ("results"
    // and perhaps "next"); none, with a log line, for any other shape.
    static std::optional<AttemptPage> firstAttemptPage(const ResponseBody &body);
    // A later page, which must be a page object (`pageNumber` names it).
    static AttemptPage laterAttemptPage(const ResponseBody &body, int pageNumber);
    // The next page's URL, resolved against the page it came from; none, with
    // a log line, when it leaves the backend's origin.
    static std::optional<QUrl> attemptPageLink(const QUrl &pageUrl, const QString &next, const QUrl &backendUrl);

    // The records and lists of stored copies, by the same rules as answers.
    static JsonArray storedExamsOf(JsonValue exams);
    static QList<AttemptModel> storedAttemptsOf(JsonValue items);

Q_SIGNALS:
    void storedHistoryRead();

private:
    QCoro::Task<FetchEnd> askForExams();
    QCoro::Task<FetchEnd> askForAttempts(QString learner);
    QCoro::Task<FetchEnd> askForExamDetail(qint64 examId, std::function<void(const JsonObject &)> check,
                                                     std::function<bool()> wanted, std::shared_ptr<std::optional<JsonObject>> detail);
    void forgetAttempts();
    // After a submission that reached (or may have reached) the backend: the
    // history is loaded again, so that the exam rows and the chart count it.
    void historyChanged();
    // Where the stored copy of an exam's detail is, for storedExamDetail and loadExamDetail.
    static CopyLookup<JsonObject> storedDetailLookup(qint64 examId);

    JsonArray m_exams;
    QList<AttemptModel> m_attempts;
    QList<AttemptModel> m_storedHistory; // for the exam rows' lines only
    bool m_storedHistoryAsked = false;
    std::shared_ptr<CopyState> m_examsCopy = std::make_shared<CopyState>();
    std::shared_ptr<CopyState> m_attemptsCopy = std::make_shared<CopyState>();
    int m_maxAttemptPages = kDefaultMaxAttemptPages;
    std::function<Outbox *()> m_outboxWhenNeeded;
};

} // namespace qorvan
