#include "screens/exams/take_exam_screen.h"

#include "app/app_context.h"
#include "models/records.h"
#include "providers/exam_provider.h"
#include "providers/outbox.h"
#include "services/connectivity.h"
#include "screens/exams/exam_fields.h"
#include "services/log.h"

#include <QCoroTimer>

#include <algorithm>

namespace qorvan {

namespace {
const QString kProgress = QString::fromLatin1(TakeExamScreenState::kProgressDialog);
const QString kResult = QString::fromLatin1(TakeExamScreenState::kResultDialog);
const QString kFailure = QString::fromLatin1(TakeExamScreenState::kFailureDialog);
const QString kUnreadable = QString::fromLatin1(TakeExamScreenState::kUnreadableResultDialog);
const QString kGoTo = QString::fromLatin1(TakeExamScreenState::kGoToDialog);

// Translated where the page is told it cannot run.
const char *const kNoQuestions =
    QT_TRANSLATE_NOOP("qorvan::TakeExamScreenState", "This exam has no questions yet. Please choose another exam.");
const char *const kUnreadableExam =
    QT_TRANSLATE_NOOP("qorvan::TakeExamScreenState", "This exam could not be read. Please try again later or choose another exam.");

// A result member as the dialog writes it: its text form, "N/A" when absent or null.
QString shownValue(const JsonObject &result, std::string_view key)
{
    const JsonValue *value = result.if_contains(boost::json::string_view(key.data(), key.size()));
    return value && !value->is_null() ? json::textForm(*value) : TakeExamScreenState::tr("N/A");
}
} // namespace

TakeExamScreenState::TakeExamScreenState(QObject *parent) : ScreenState(parent)
{
    _timer.setInterval(1000);
    connect(&_timer, &QTimer::timeout, this, &TakeExamScreenState::tick);
    m_leaseTimer.setInterval(Outbox::kDefaultLeaseMs / 3);
    connect(&m_leaseTimer, &QTimer::timeout, this, [this] {
        if (m_outboxId && AppContext::current())
            AppContext::current()->outbox().renew(*m_outboxId, outboxHolder());
    });
    // Leaving the page (back, the result's "OK", a new route) hands a held
    // entry to the outbox.
    connect(&router(), &Router::stackChanged, this, [this] {
        if (!isShown())
            releaseOutboxEntry();
    });
    // Every change of where the exam stands goes to its journal.
    connect(this, &TakeExamScreenState::progressChanged, this, &TakeExamScreenState::noteJournalChange);
    connect(this, &TakeExamScreenState::flagsChanged, this, &TakeExamScreenState::noteJournalChange);
}

TakeExamScreenState::~TakeExamScreenState()
{
    // Closing the app counts as leaving.
    releaseOutboxEntry();
}

void TakeExamScreenState::start(const QVariant &exam, const QVariant &resume)
{
    if (!exam.canConvert<JsonObject>()) {
        cannotRun(tr(kUnreadableExam), QStringLiteral("no exam detail was given"));
        return;
    }
    std::optional<ExamJournalEntry> entry;
    if (resume.canConvert<ExamJournalEntry>())
        entry = resume.value<ExamJournalEntry>();
    start(exam.value<JsonObject>(), entry);
}

void TakeExamScreenState::start(const JsonObject &exam, const std::optional<ExamJournalEntry> &resume)
{
    try {
        m_title = exam::titleOf(exam);
        const JsonValue *questions = exam.if_contains("questions");
        if (!questions || questions->is_null() || (questions->is_array() && questions->get_array().empty())) {
            cannotRun(tr(kNoQuestions), QStringLiteral("no questions"));
            return;
        }
        _questions = recordsOf<QuestionModel>(json::read<JsonArray>(exam, "questions", JsonArray()), QStringLiteral("question"));
        const std::optional<qint64> seconds = exam::durationSecondsOf(exam);
        if (!seconds) {
            cannotRun(tr(kUnreadableExam), QStringLiteral("\"duration_minutes\" %1 is no whole number of seconds")
                                            .arg(json::textForm(exam.at("duration_minutes"))));
            return;
        }
        m_totalSeconds = *seconds;
        // An exam that could never be submitted is not started: its end
        // would only fail.
        m_examId = exam::idOf(exam);
    } catch (const JsonTypeError &error) {
        cannotRun(tr(kUnreadableExam), error.text());
        return;
    }
    _remainingSeconds = m_totalSeconds;
    m_canRun = true;
    m_navigator.reset(questionCount());
    const bool resumed = resume && resumeFrom(*resume);
    _timer.start();
    Q_EMIT examChanged();
    Q_EMIT progressChanged();
    Q_EMIT flagsChanged();
    // Made last: starting is no change. A resumed exam's row is this page's
    // from the start; a new exam's replaces an earlier one at its first change.
    m_journal = std::make_shared<ExamJournalWriter>(AppContext::examJournal(), m_examId, resumed);
}

bool TakeExamScreenState::resumeFrom(const ExamJournalEntry &entry)
{
    QList<qint64> ids;
    for (const QuestionModel &question : std::as_const(_questions))
        ids.append(question.id());
    if (entry.examId != m_examId || entry.questionIds != ids) {
        logLine(lcExams(), QStringLiteral("⚠️ Unfinished exam %1 not resumed: its questions have changed").arg(m_examId));
        return false;
    }
    for (const auto &[questionId, answerId] : entry.answers) {
        for (int i = 0; i < questionCount(); ++i) {
            if (_questions[i].id() != questionId)
                continue;
            const QList<AnswerModel> &answers = _questions[i].answers();
            const bool offered = std::any_of(answers.begin(), answers.end(), [&](const AnswerModel &a) { return a.id() == answerId; });
            const bool known = std::any_of(_selectedAnswers.begin(), _selectedAnswers.end(),
                                           [&](const auto &picked) { return picked.first == questionId; });
            if (offered && !known)
                _selectedAnswers.append({questionId, answerId});
            if (offered)
                m_navigator.setAnswered(i, true);
        }
    }
    for (int index : entry.flagged)
        m_navigator.setFlagged(index, true);
    _currentIndex = std::clamp(entry.currentIndex, 0, questionCount() - 1);
    m_navigator.setCurrent(_currentIndex);
    // The time the app was not running is not counted: the learner saw no question.
    _remainingSeconds = std::max<qint64>(0, m_totalSeconds - entry.secondsOnScreen);
    logLine(lcExams(), QStringLiteral("▶️ Resuming exam %1 at question %2 with %3 answered, %4 s left")
                .arg(m_examId)
                .arg(_currentIndex + 1)
                .arg(_selectedAnswers.size())
                .arg(_remainingSeconds));
    return true;
}

ExamJournalEntry TakeExamScreenState::journalEntry() const
{
    ExamJournalEntry entry;
    entry.examId = m_examId;
    for (const QuestionModel &question : _questions)
        entry.questionIds.append(question.id());
    entry.answers = _selectedAnswers;
    for (int i = 0; i < questionCount(); ++i) {
        if (m_navigator.isFlagged(i))
            entry.flagged.append(i);
    }
    entry.currentIndex = _currentIndex;
    entry.secondsOnScreen = m_totalSeconds - _remainingSeconds;
    return entry;
}

void TakeExamScreenState::noteJournalChange()
{
    // While answering only: a submission under way is the outbox's business.
    if (m_journal && m_canRun && m_submission == Submission::None)
        m_journal->record(journalEntry());
}

void TakeExamScreenState::cannotRun(const QString &message, const QString &reason)
{
    logLine(lcExams(), QStringLiteral("⚠️ Exam cannot run: ") + oneLine(reason));
    _questions.clear();
    m_navigator.reset(0);
    m_canRun = false;
    m_cannotRunMessage = message;
    Q_EMIT examChanged();
    Q_EMIT progressChanged();
}

QString TakeExamScreenState::timeText() const
{
    return tr("Time: %1:%2").arg(_remainingSeconds / 60).arg(_remainingSeconds % 60, 2, 10, QLatin1Char('0'));
}

QString TakeExamScreenState::progressText() const
{
    return tr("Q %1/%2").arg(_currentIndex + 1).arg(questionCount());
}

QVariant TakeExamScreenState::currentQuestion() const
{
    if (_currentIndex < 0 || _currentIndex >= questionCount())
        return {};
    return QVariant::fromValue(_questions[_currentIndex]);
}

QVariant TakeExamScreenState::selectedAnswer() const
{
    if (_currentIndex < 0 || _currentIndex >= questionCount())
        return {};
    const qint64 questionId = _questions[_currentIndex].id();
    // Answers are looked up by question id, not by position, so two questions with the same id
    // show the same pick.
    for (const auto &[question, answer] : _selectedAnswers) {
        if (question == questionId)
            return answer;
    }
    return {};
}

QVariant TakeExamScreenState::selectedAnswerPosition() const
{
    const QVariant picked = selectedAnswer();
    if (!picked.isValid())
        return {};
    // A valid pick shows that the current index is in range, since selectedAnswer() has checked
    // it.
    const QList<AnswerModel> &answers = _questions[_currentIndex].answers();
    for (int i = 0; i < answers.size(); ++i) {
        if (answers[i].id() == picked.toLongLong())
            return i;
    }
    return {};
}

QString TakeExamScreenState::rightButtonText() const
{
    return isLastQuestion() ? tr("Submit") : tr("Next");
}

bool TakeExamScreenState::submissionDialogOpen() const
{
    return isDialogOpen(kProgress) || isDialogOpen(kResult) || isDialogOpen(kFailure) || isDialogOpen(kUnreadable);
}

bool TakeExamScreenState::dialogOpen() const
{
    return submissionDialogOpen() || isDialogOpen(kGoTo);
}

void TakeExamScreenState::stopCountdown()
{
    // The signal is sent only when the timer was running, so repeated calls are harmless and
    // silent.
    if (_timer.isActive()) {
        _timer.stop();
        Q_EMIT progressChanged();
    }
}

void TakeExamScreenState::tick()
{
    // Only a running countdown beats; once stopped it stays stopped.
    if (!_timer.isActive())
        return;
    // The page is on its way out (popped, still in its transition).
    if (!isShown()) {
        stopCountdown();
        return;
    }
    // Zero is shown for a full beat before the submission: with 2 seconds left, two beats count
    // down to 0 and the third submits.
    if (_remainingSeconds > 0) {
        --_remainingSeconds;
        Q_EMIT progressChanged();
    } else {
        stopCountdown();
        run(_submit());
    }
}

void TakeExamScreenState::setCurrentIndex(int index)
{
    if (index == _currentIndex)
        return;
    // Read before the index moves, so that flagsChanged is sent only when the new question's flag
    // differs from the old one's.
    const bool flagged = currentFlagged();
    _currentIndex = index;
    m_navigator.setCurrent(index);
    Q_EMIT progressChanged();
    if (currentFlagged() != flagged)
        Q_EMIT flagsChanged();
}

void TakeExamScreenState::previous()
{
    if (_currentIndex == 0)
        return;
    setCurrentIndex(_currentIndex - 1);
}

void TakeExamScreenState::_goToNextQuestion()
{
    if (_currentIndex < questionCount() - 1)
        setCurrentIndex(_currentIndex + 1);
}

bool TakeExamScreenState::goToQuestion(int index)
{
    if (!takesInput() || index < 0 || index >= questionCount())
        return false;
    setCurrentIndex(index);
    return true;
}

bool TakeExamScreenState::goToQuestionNumber(int number)
{
    // The field is itself a dialog of the page; a submission comes first.
    if (!m_canRun || submitting() || submissionDialogOpen() || number < 1 || number > questionCount())
        return false;
    closeDialog(kGoTo);
    // Numbers count from 1 and indexes from 0, so question 3 is index 2.
    setCurrentIndex(number - 1);
    return true;
}

bool TakeExamScreenState::toggleFlag()
{
    if (!takesInput())
        return false;
    m_navigator.setFlagged(_currentIndex, !currentFlagged());
    Q_EMIT flagsChanged();
    return true;
}

void TakeExamScreenState::pressRightButton()
{
    if (!m_canRun)
        return;
    // No test for a running submission is needed on this path, because _submit() returns at once
    // when there is one.
    if (isLastQuestion())
        submit();
    else
        _goToNextQuestion();
}

void TakeExamScreenState::pickAnswer(const QVariant &answerId)
{
    // When the exam cannot run the question list is empty, and the access by index below would be
    // out of bounds.
    if (!m_canRun || !answerId.isValid() || answerId.isNull())
        return;
    const qint64 answer = answerId.toLongLong();
    const qint64 questionId = _questions[_currentIndex].id();
    // A new question goes to the end; an answered one keeps its place.
    auto it = std::find_if(_selectedAnswers.begin(), _selectedAnswers.end(),
                           [questionId](const auto &entry) { return entry.first == questionId; });
    if (it != _selectedAnswers.end())
        it->second = answer;
    else
        _selectedAnswers.append({questionId, answer});
    // Every question of that id counts as answered, as selectedAnswer() reads it.
    for (int i = 0; i < questionCount(); ++i) {
        if (_questions[i].id() == questionId)
            m_navigator.setAnswered(i, true);
    }
    Q_EMIT progressChanged();
}

bool TakeExamScreenState::pickAnswerAt(int position)
{
    if (!m_canRun)
        return false;
    const QList<AnswerModel> &answers = _questions[_currentIndex].answers();
    if (position < 0 || position >= answers.size())
        return false;
    pickAnswer(answers[position].id());
    return true;
}

void TakeExamScreenState::submit()
{
    run(_submit());
}

void TakeExamScreenState::leave()
{
    // Left on purpose: the answers go, and there is nothing to carry on with.
    if (m_journal)
        m_journal->removeLater();
    stopCountdown();
    router().pop();
}

bool TakeExamScreenState::shortcut(int key, int modifiers)
{
    if (!takesInput())
        return false;
    // The digit keys have consecutive codes, so Key_3 gives position 2. A digit beyond the last
    // answer returns false.
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return pickAnswerAt(key - Qt::Key_1);
    // Shift and the keypad modifier are masked out, so F works with or without Shift. Control must
    // be the only one of the three held for G, so Ctrl+Alt+G does nothing.
    const auto held = Qt::KeyboardModifiers(modifiers) & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key == Qt::Key_G && held == Qt::ControlModifier) {
        openDialog(kGoTo);
        return true;
    }
    if (key == Qt::Key_F && held == Qt::NoModifier)
        return toggleFlag();
    switch (key) {
    case Qt::Key_Left:
        // At either end the arrow key is reported as unused instead of being swallowed.
        if (!canGoBack())
            return false;
        previous();
        return true;
    case Qt::Key_Right:
        if (isLastQuestion())
            return false;
        _goToNextQuestion();
        return true;
    case Qt::Key_Return:
    // Key_Return is the main key and Key_Enter the one on the keypad.
    case Qt::Key_Enter:
        pressRightButton();
        return true;
    default:
        return false;
    }
}

QString TakeExamScreenState::outboxHolder() const
{
    return QStringLiteral("page-%1").arg(pageId());
}

void TakeExamScreenState::holdOutboxEntry(qint64 id)
{
    m_outboxId = id;
    // The hold lasts while the page is open; a run that dies lets it lapse.
    m_leaseTimer.start();
}

void TakeExamScreenState::releaseOutboxEntry()
{
    m_leaseTimer.stop();
    if (!m_outboxId)
        return;
    if (AppContext *context = AppContext::current())
        context->outbox().release(*m_outboxId, outboxHolder());
    m_outboxId.reset();
}

void TakeExamScreenState::setSubmission(Submission submission)
{
    if (m_submission == submission)
        return;
    m_submission = submission;
    Q_EMIT progressChanged();
}

QCoro::Task<void> TakeExamScreenState::_submit()
{
    // One at a time, and none after a success: the backend keeps every post
    // as an attempt of its own.
    if (m_submission != Submission::None)
        co_return;
    setSubmission(Submission::Running);
    stopCountdown();
    // The time may run out while the learner types a question number.
    closeDialog(kGoTo);
    if (!isShown())
        co_return;
    QPointer<ScreenState> self(this);
    openDialog(kProgress);

    const qint64 timeTaken = m_totalSeconds - _remainingSeconds;
    JsonArray answers;
    for (const auto &[question, answer] : _selectedAnswers)
        answers.push_back(JsonObject{{"question_id", question}, {"selected_answer_id", answer}});
    ExamProvider *provider = AppContext::current()->registry().lookup<ExamProvider>();
    // What the outbox needs, kept here: the page may go while the request runs.
    const std::optional<qint64> held = m_outboxId;
    const QString holder = outboxHolder();
    const qint64 examId = m_examId;
    const QString title = m_title;
    const QDateTime finishedAt = QDateTime::currentDateTime();
    const std::shared_ptr<ExamJournalWriter> journal = m_journal;

    // On the disk, held by this page, before the request starts; the
    // outbox sends it and says how it ended. (A held entry goes again with
    // the answers of now; the time taken stays.)
    // The exam's journal goes once the attempt itself is on the disk, so
    // that a run that dies mid-send leaves the attempt, not a second way to
    // send it ("Resume").
    std::function<void()> whenOnDisk;
    if (journal)
        whenOnDisk = [journal] { journal->removeLater(); };
    const Outbox::Outcome outcome
        = co_await provider->submitFromPage(holder, held, examId, title, answers, timeTaken, finishedAt, std::move(whenOnDisk));
    // Sent, or kept by the outbox: nothing to resume.
    if (journal && (outcome.sent || outcome.entry))
        journal->removeLater();
    if (!stillShown(self)) {
        // Gone while the request ran: no dialog; what is kept is the outbox's now.
        if (outcome.entry && AppContext::current())
            AppContext::current()->outbox().release(*outcome.entry, holder);
        co_return;
    }
    if (outcome.entry)
        holdOutboxEntry(*outcome.entry);
    else {
        // Sent, and removed from the outbox.
        m_outboxId.reset();
        m_leaseTimer.stop();
    }
    // Closed only if still open, so nothing else is ever closed in its place.
    closeDialog(kProgress);
    if (!outcome.result) {
        // The learner may change answers and submit again.
        setSubmission(Submission::None);
        QVariantMap properties;
        const bool saved = outcome.entry && outcome.state == Outbox::State::Waiting && !outcome.needsSignIn && !outcome.mayHaveBeenSent;
        QString message = failureMessage(errorText(outcome.failure), saved);
        if (outcome.mayHaveBeenSent)
            message += QStringLiteral("\n\n") + tr("It may have been sent; see My Attempts.");
        properties.insert(QStringLiteral("message"), message);
        // Back to the questions afterwards, with the countdown stopped.
        co_await showDialog(kFailure, properties);
        co_return;
    }
    setSubmission(Submission::Succeeded);
    co_await QCoro::sleepFor(std::chrono::milliseconds(m_resultDelayMs));
    if (!stillShown(self))
        co_return;
    co_await showOutcome(*outcome.result);
}

QString TakeExamScreenState::failureMessage(const QString &failureText, bool saved)
{
    if (!saved)
        return failureText;
    return failureText + QStringLiteral("\n\n") + tr("Your answers are saved on this device and will be sent when you are back online.");
}

QCoro::Task<void> TakeExamScreenState::showOutcome(JsonObject result)
{
    QPointer<ScreenState> self(this);
    const JsonValue *passed = result.if_contains("passed");
    std::optional<int> closed;
    if (passed && !passed->is_null() && !passed->is_bool()) {
        // The backend has stored the attempt but its verdict cannot be read:
        // say so and lead out, rather than invite a second submission.
        logLine(lcExams(), QStringLiteral("⚠️ Exam result not readable: \"passed\" is ") + oneLine(json::textForm(*passed)));
        closed = co_await showDialog(kUnreadable);
    } else {
        QVariantMap properties;
        properties.insert(QStringLiteral("passed"), passed && passed->is_bool() && passed->get_bool());
        properties.insert(QStringLiteral("score"), shownValue(result, "score"));
        properties.insert(QStringLiteral("percentage"), shownValue(result, "percentage"));
        closed = co_await showDialog(kResult, properties);
    }
    if (closed && stillShown(self))
        static_cast<TakeExamScreenState *>(self.data())->goToExams();
}

void TakeExamScreenState::goToExams()
{
    // The pages are popped before the route changes. This page may be leaving from here on, so the
    // caller does nothing after it.
    router().popToFirst();
    router().go(QStringLiteral("/exams"));
}

} // namespace qorvan
