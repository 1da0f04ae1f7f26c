#pragma once

#include "models/exam.h"
#include "providers/exam_journal.h"
#include "screens/exams/question_navigator.h"
#include "screens/screen_state.h"
#include "services/json.h"

#include <QList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <utility>

namespace qorvan {

// One timed exam: its questions one at a time, the countdown, the picked
// answers (in the order the questions were first answered), the submission
// and its outcome in a dialog.
//
// The countdown is a 1-second timer whose every beat calls tick(); tests call
// tick() themselves. The learner may also jump to any question (the
// navigator's chips, or the "Go to question" field) and flag questions to come
// back to; flags stay on the page and are never sent. One page posts one
// attempt: from the moment a submission starts until it has failed nothing
// starts another (a key, a tap, the countdown, an accessibility press under
// the progress dialog), and after a success nothing posts again from this page.
class TakeExamScreenState : public qorvan::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    // False when the exam cannot run (no questions, a member of the wrong
    // kind, a time that is no whole number of seconds, no integer "id" to
    // submit it under): the page then says so and offers only the way back.
    Q_PROPERTY(bool canRun READ canRun NOTIFY examChanged)
    Q_PROPERTY(QString cannotRunMessage READ cannotRunMessage NOTIFY examChanged)
    Q_PROPERTY(QString title READ title NOTIFY examChanged)
    Q_PROPERTY(int questionCount READ questionCount NOTIFY examChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY progressChanged)
    Q_PROPERTY(qint64 remainingSeconds READ remainingSeconds NOTIFY progressChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    // The question on screen (a questionModel), undefined when the exam cannot run.
    Q_PROPERTY(QVariant currentQuestion READ currentQuestion NOTIFY progressChanged)
    // The id of the answer picked for the question on screen, undefined if none.
    Q_PROPERTY(QVariant selectedAnswer READ selectedAnswer NOTIFY progressChanged)
    // Its position (from 0) among the question's answers, undefined if none:
    // what the view compares, as ids need not fit a QML number.
    Q_PROPERTY(QVariant selectedAnswerPosition READ selectedAnswerPosition NOTIFY progressChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY progressChanged)
    Q_PROPERTY(bool isLastQuestion READ isLastQuestion NOTIFY progressChanged)
    Q_PROPERTY(QString rightButtonText READ rightButtonText NOTIFY progressChanged)
    Q_PROPERTY(bool countdownRunning READ countdownRunning NOTIFY progressChanged)
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY openDialogsChanged)
    // A submission is running, or has succeeded: the page takes no more input.
    Q_PROPERTY(bool submitting READ submitting NOTIFY progressChanged)
    // One chip per question: answered, flagged, the one on screen.
    Q_PROPERTY(qorvan::QuestionNavigatorModel *navigator READ navigator CONSTANT)
    // The question on screen is flagged for review.
    Q_PROPERTY(bool currentFlagged READ currentFlagged NOTIFY flagsChanged)
    // Options, so that tests need not wait; the defaults are the real ones.
    Q_PROPERTY(int tickIntervalMs READ tickIntervalMs WRITE setTickIntervalMs)
    Q_PROPERTY(int resultDelayMs MEMBER m_resultDelayMs)
public:
    static constexpr auto kProgressDialog = "progressDialog";
    static constexpr auto kResultDialog = "resultDialog";
    static constexpr auto kFailureDialog = "failureDialog";
    static constexpr auto kUnreadableResultDialog = "unreadableResultDialog";
    // The small "Go to question" field (Ctrl+G).
    static constexpr auto kGoToDialog = "goToDialog";

    explicit TakeExamScreenState(QObject *parent = nullptr);
    ~TakeExamScreenState() override;

    // Start-up from the exam's detail object (a JsonObject in the QVariant,
    // as the detail page hands it over); with `resume` (an ExamJournalEntry),
    // at the question, answers, flags and time left that the journal kept.
    Q_INVOKABLE void start(const QVariant &exam, const QVariant &resume = {});
    void start(const JsonObject &exam, const std::optional<ExamJournalEntry> &resume = std::nullopt);

    bool canRun() const { return m_canRun; }
    QString cannotRunMessage() const { return m_cannotRunMessage; }
    // The failure dialog's message: the failure's own text, and a sentence
    // that says so when the answers are kept on the device to be sent later.
    static QString failureMessage(const QString &failureText, bool saved);
    QString title() const { return m_title; }
    int questionCount() const { return int(_questions.size()); }
    int currentIndex() const { return _currentIndex; }
    qint64 remainingSeconds() const { return _remainingSeconds; }
    QString timeText() const;
    QString progressText() const;
    QVariant currentQuestion() const;
    QVariant selectedAnswer() const;
    QVariant selectedAnswerPosition() const;
    bool canGoBack() const { return _currentIndex != 0; }
    bool isLastQuestion() const { return _currentIndex == questionCount() - 1; }
    QString rightButtonText() const;
    bool countdownRunning() const { return _timer.isActive(); }
    bool dialogOpen() const;
    bool submitting() const { return m_submission != Submission::None; }
    QuestionNavigatorModel *navigator() { return &m_navigator; }
    bool currentFlagged() const { return m_navigator.isFlagged(_currentIndex); }
    int tickIntervalMs() const { return _timer.interval(); }
    void setTickIntervalMs(int ms) { _timer.setInterval(ms); }

    const QList<QuestionModel> &questions() const { return _questions; }
    // Question id -> picked answer id, in the order of first answering.
    const QList<std::pair<qint64, qint64>> &selectedAnswers() const { return _selectedAnswers; }
    // The writer of this exam's journal row; null until the exam runs.
    ExamJournalWriter *journal() const { return m_journal.get(); }
    // Where the exam stands now, as the journal keeps it.
    ExamJournalEntry journalEntry() const;
    // The outbox entry this page wrote and holds, if any.
    const std::optional<qint64> &outboxEntry() const { return m_outboxId; }

    // One beat of the countdown.
    Q_INVOKABLE void tick();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void _goToNextQuestion();
    // "Next", or "Submit" on the last question.
    Q_INVOKABLE void pressRightButton();
    // Picks answer `answerId` for the question on screen. (The view picks by
    // position, pickAnswerAt.)
    void pickAnswer(const QVariant &answerId);
    // The answer at `position` (from 0) of the question on screen; false if there is none.
    Q_INVOKABLE bool pickAnswerAt(int position);
    Q_INVOKABLE void submit();
    // The back control: closes the exam; nothing is submitted.
    Q_INVOKABLE void leave();
    // A chip: question `index` (from 0) on screen; false when it is none, or
    // while a dialog is open or a submission runs. The countdown goes on.
    Q_INVOKABLE bool goToQuestion(int index);
    // The "Go to question" field's Enter: question `number` (from 1); closes
    // the field. False, and the field stays, for a number that is no question.
    Q_INVOKABLE bool goToQuestionNumber(int number);
    // The flag control and F: flags the question on screen, or unflags it.
    Q_INVOKABLE bool toggleFlag();
    // The desktop shortcuts (a key of Qt::Key, with its Qt::KeyboardModifiers);
    // true when the key did something: 1–9 pick an answer, Left and Right
    // move, Enter presses the right-hand button, F flags, Ctrl+G opens "Go to
    // question". None acts while a dialog is open or once a submission has
    // started (until it fails).
    Q_INVOKABLE bool shortcut(int key, int modifiers = 0);

    QCoro::Task<void> _submit();

Q_SIGNALS:
    void examChanged();
    void progressChanged();
    void flagsChanged();

private:
    QString outboxHolder() const;
    void holdOutboxEntry(qint64 id);
    void releaseOutboxEntry();
    enum class Submission { None, Running, Succeeded };
    // The page takes a tap or a key: the exam runs, no dialog is open, no submission.
    bool takesInput() const { return m_canRun && !dialogOpen() && !submitting(); }
    // One of the submission's dialogs is open (the go-to field aside).
    bool submissionDialogOpen() const;
    void setCurrentIndex(int index);
    void setSubmission(Submission submission);
    void cannotRun(const QString &message, const QString &reason);
    // Takes the answers, flags, question and time from the journal; false
    // when they are not this exam's questions.
    bool resumeFrom(const ExamJournalEntry &entry);
    void noteJournalChange();
    void stopCountdown();
    QCoro::Task<void> showOutcome(JsonObject result);
    void goToExams();

    QList<QuestionModel> _questions;
    QList<std::pair<qint64, qint64>> _selectedAnswers;
    QTimer _timer;
    qint64 _remainingSeconds = 0;
    qint64 m_totalSeconds = 0;
    qint64 m_examId = 0;
    int _currentIndex = 0;
    bool m_canRun = false;
    QString m_cannotRunMessage;
    QString m_title = tr("Exam");
    int m_resultDelayMs = 500;
    Submission m_submission = Submission::None;
    std::optional<qint64> m_outboxId;
    QTimer m_leaseTimer;
    QuestionNavigatorModel m_navigator;
    // Shared with a submission under way, which may outlast the page.
    std::shared_ptr<ExamJournalWriter> m_journal;
};

} // namespace qorvan
