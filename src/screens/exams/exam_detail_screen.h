#pragma once

#include "providers/exam_journal.h"
#include "providers/shared_state.h"
#include "screens/screen_state.h"
#include "services/json.h"

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace qorvan {

// One exam before it starts: its detail object, loaded once per page (and
// again by "Retry" after a failure), shown as title, description and duration;
// "Start Exam" hands the object to a new exam page.
class ExamDetailScreenState : public qorvan::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // The detail could not be loaded or read: the error view with "Retry".
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString description READ description NOTIFY stateChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY stateChanged)
    // "Offline · last updated …" when the detail shown is the stored copy
    // (the backend could not be reached), "Connecting… · last updated …"
    // while it is shown as the request runs on; empty otherwise.
    Q_PROPERTY(QString offlineBanner READ offlineBanner NOTIFY stateChanged)
    // An unfinished exam of this id kept on this device (a run that ended
    // without the learner leaving it): "Unfinished · 7 of 20 answered · Today
    // 09:12", empty when there is none.
    Q_PROPERTY(QString resumeLine READ resumeLine NOTIFY journalChanged)
    // "Resume" is offered: the journal matches the detail shown.
    Q_PROPERTY(bool canResume READ canResume NOTIFY journalChanged)
    // Why an unfinished exam cannot be resumed; empty when it can, or there is none.
    Q_PROPERTY(QString resumeProblem READ resumeProblem NOTIFY journalChanged)
public:
    // Takes the exam's id from its page's arguments ("examId"), as a 64-bit
    // integer: it never passes through a QML number, which is exact only up
    // to 2^53.
    explicit ExamDetailScreenState(QObject *parent = nullptr);

    qint64 examId() const { return m_examId; }
    void setExamId(qint64 examId);
    bool loading() const { return _loading; }
    bool failed() const { return !_errorMessage.isEmpty(); }
    QString errorMessage() const { return _errorMessage; }
    QString title() const { return m_title; }
    QString description() const { return m_description; }
    QString durationText() const { return m_durationText; }
    QString offlineBanner() const { return m_copy->bannerText(); }
    const CopyState &copyState() const { return *m_copy; }
    const std::optional<JsonObject> &exam() const { return _exam; }
    QString resumeLine() const { return m_resumeLine; }
    bool canResume() const { return m_journal.has_value() && m_resumeProblem.isEmpty() && _exam.has_value(); }
    QString resumeProblem() const { return m_resumeProblem; }

    // Once, when the page is made: loads the detail.
    Q_INVOKABLE void initState();
    // From the error view: loads it again.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void startExam();
    // The unfinished exam, where it was left.
    Q_INVOKABLE void resume();
    Q_INVOKABLE void goBack();

    QCoro::Task<void> _load();
    // Looks for this exam's journal again (after the load, and whenever
    // the page is back on top).
    QCoro::Task<void> findJournal();

    // The fixed message for a failure's text form: first matching keyword wins.
    static QString _getUserFriendlyError(const QString &errorText);

Q_SIGNALS:
    void stateChanged();
    void journalChanged();

private:
    // What the page shows of a detail; raises on a member of the wrong kind.
    struct Texts
    {
        QString title;
        QString description;
        QString duration;
    };
    static Texts textsOf(const JsonObject &detail);
    void show(const Texts &texts);
    bool showStored(const JsonObject &stored);
    void withdrawStored();

    qint64 m_examId = 0;
    std::optional<JsonObject> _exam;
    bool _loading = true;
    bool m_started = false;
    QString _errorMessage;
    QString m_title;
    QString m_description;
    QString m_durationText;
    std::shared_ptr<CopyState> m_copy = std::make_shared<CopyState>(); // what the provider says is shown
    void showJournal(const ExamJournal::Lookup &lookup);
    std::optional<ExamJournalEntry> m_journal; // a readable one that matches
    QString m_resumeLine;
    QString m_resumeProblem;
    bool m_wasOnTop = true;
};

} // namespace qorvan
