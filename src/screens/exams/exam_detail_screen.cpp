/*
 * Loads one exam's detail, turns it into display texts and decides whether an unfinished run of it
 * can be resumed. _load() gives the provider callbacks that show or withdraw a stored copy while
 * the request runs, then puts the final detail or an error message in place. The journal lookup
 * follows, because showJournal() compares the journal with the questions in _exam. Starting and
 * resuming both push the exam page with that held object. After an await, the coroutines check
 * that the page is still shown before they touch its members.
 */
#include "screens/exams/exam_detail_screen.h"

#include "app/app_context.h"
#include "providers/exam_provider.h"
#include "screens/exams/exam_fields.h"
#include "services/keyword_table.h"
#include "services/log.h"

namespace qorvan {

namespace {
// These texts are only marked for translation here; tr() in showJournal() translates them when
// they are used, so the context named here must stay the class's own.
const char *const kNotStored = QT_TRANSLATE_NOOP("qorvan::ExamDetailScreenState",
                                                 "This unfinished exam cannot be resumed: its questions are no longer stored on this device.");
const char *const kChanged =
    QT_TRANSLATE_NOOP("qorvan::ExamDetailScreenState", "This unfinished exam cannot be resumed: the exam has changed since.");
const char *const kUnreadableJournal =
    QT_TRANSLATE_NOOP("qorvan::ExamDetailScreenState", "An unfinished exam was found on this device, but it could not be read.");
} // namespace

ExamDetailScreenState::ExamDetailScreenState(QObject *parent) : ScreenState(parent)
{
    m_examId = pageArguments().value(QStringLiteral("examId")).toLongLong();
    // Back from the exam page: what it left (or removed) is shown.
    connect(&router(), &Router::stackChanged, this, [this] {
        const bool onTop = isOnTop();
        // Only the change from covered to on top starts a lookup; other stack changes do not.
        // During a load it is skipped, since _load() ends with its own lookup.
        if (onTop && !m_wasOnTop && !_loading)
            run(findJournal());
        m_wasOnTop = onTop;
    });
}

void ExamDetailScreenState::setExamId(qint64 examId)
{
    m_examId = examId;
}

void ExamDetailScreenState::initState()
{
    if (m_started)
        return;
    m_started = true;
    run(_load());
}

void ExamDetailScreenState::retry()
{
    if (_loading || !failed())
        return;
    // Set before the coroutine starts, so a second tap returns at the guard above instead of
    // starting a parallel load.
    _loading = true;
    _errorMessage.clear();
    Q_EMIT stateChanged();
    run(_load());
}

QCoro::Task<void> ExamDetailScreenState::_load()
{
    QPointer<ScreenState> self(this);
    QPointer<ExamDetailScreenState> page(this);
    QPointer<ExamProvider> provider = AppContext::current()->registry().lookup<ExamProvider>();
    // What the provider says to show of the stored copy: shown meanwhile,
    // in place of a failure, or taken away again.
    CopyTarget<JsonObject> target;
    // The callbacks capture a guarded pointer rather than this, so a call after the page is
    // destroyed does nothing, or answers false.
    target.mayShow = [page] { return page && page->isShown(); };
    target.show = [page](const JsonObject &copy) { return page && page->showStored(copy); };
    target.withdraw = [page] {
        if (page)
            page->withdrawStored();
    };
    target.shownText = [](const JsonObject &copy) { return QStringLiteral("the stored exam \"%1\"").arg(exam::titleOf(copy)); };
    target.changed = [page] {
        if (page)
            Q_EMIT page->stateChanged();
    };
    // The texts are built and discarded: what counts is the JsonTypeError raised by a member of
    // the wrong kind. The provider thus tests a detail with the same reads that
    // show(textsOf(*_exam)) depends on below.
    std::function<void(const JsonObject &)> check = [](const JsonObject &detail) { textsOf(detail); };
    // (Named: gcc 12 destroys some temporaries of an await expression twice.)
    QCoro::Task<ExamProvider::DetailOutcome> loading = provider->loadExamDetail(m_examId, m_copy, std::move(target), std::move(check));
    const ExamProvider::DetailOutcome outcome = co_await std::move(loading);
    // The learner may have left while the request ran: the result is dropped.
    if (!stillShown(self))
        co_return;
    _loading = false;
    if (outcome.failure) {
        // Out of reach of the backend: the copy kept when it was last seen,
        // if the provider put it in place; else the error view.
        if (!m_copy->isStored())
            _errorMessage = _getUserFriendlyError(errorText(outcome.failure));
    } else {
        _exam = outcome.detail;
        show(textsOf(*_exam));
    }
    Q_EMIT stateChanged();
    // Runs after a failed load too: with no _exam, a readable journal is then reported with
    // kNotStored.
    co_await findJournal();
}

QCoro::Task<void> ExamDetailScreenState::findJournal()
{
    QPointer<ScreenState> self(this);
    const ExamJournal journal = AppContext::examJournal();
    const ExamJournal::Lookup lookup = co_await journal.find(m_examId);
    if (!stillShown(self))
        co_return;
    showJournal(lookup);
}

void ExamDetailScreenState::showJournal(const ExamJournal::Lookup &lookup)
{
    // Cleared first, so that a lookup which finds nothing also removes the line and the problem of
    // an earlier one.
    m_journal.reset();
    m_resumeLine.clear();
    m_resumeProblem.clear();
    const QString when = ExamJournal::whenText(lookup.savedAt, QDateTime::currentDateTime());
    if (lookup.found == ExamJournal::Lookup::Found::Unreadable) {
        m_resumeLine = tr("Unfinished · %1").arg(when);
        m_resumeProblem = tr(kUnreadableJournal);
    } else if (lookup.found == ExamJournal::Lookup::Found::Readable) {
        const ExamJournalEntry &entry = lookup.entry;
        m_resumeLine = tr("Unfinished · %1 of %2 answered · %3").arg(entry.answeredCount()).arg(entry.questionIds.size()).arg(when);
        QList<qint64> ids;
        // Without a detail there is nothing to compare, which counts the same as a question list
        // that cannot be read.
        bool readable = _exam.has_value();
        try {
            if (_exam) {
                for (const JsonValue &question : json::read<JsonArray>(*_exam, "questions", JsonArray()))
                    ids.append(json::read<qint64>(json::asObject(question, QStringLiteral("question")), "id", 0));
            }
        } catch (const JsonTypeError &) {
            readable = false;
        }
        if (!readable)
            m_resumeProblem = tr(kNotStored);
        else if (ids != entry.questionIds)
            m_resumeProblem = tr(kChanged);
        else
            m_journal = entry;
    }
    Q_EMIT journalChanged();
}

// Every read happens before show() assigns anything, so a member of the wrong kind raises while
// the page's old texts are still whole. A detail without a duration gives "Duration: 8 minutes".
ExamDetailScreenState::Texts ExamDetailScreenState::textsOf(const JsonObject &detail)
{
    return {exam::titleOf(detail), json::read<QString>(detail, "description", QString()),
            tr("Duration: %1 minutes").arg(exam::durationMinutesText(detail))};
}

void ExamDetailScreenState::show(const Texts &texts)
{
    m_title = texts.title;
    m_description = texts.description;
    m_durationText = texts.duration;
}

bool ExamDetailScreenState::showStored(const JsonObject &stored)
{
    try {
        show(textsOf(stored));
    } catch (const JsonTypeError &error) {
        logLine(lcExams(), QStringLiteral("⚠️ Stored copy of exam %1 not shown: %2").arg(m_examId).arg(oneLine(error.text())));
        return false;
    }
    // The request may still be running, but the spinner gives way to the copy, and a return to the
    // page may now look up the journal against it. No signal is sent here; the target's changed
    // callback and the end of _load() do that.
    _loading = false;
    _exam = stored;
    return true;
}

void ExamDetailScreenState::withdrawStored()
{
    _loading = true;
    // With _exam empty, startExam() does nothing and canResume() is false until another detail is
    // in place.
    _exam.reset();
    show(Texts{});
}

void ExamDetailScreenState::startExam()
{
    // Every tap starts a fresh exam from the same object; nothing is fetched again.
    if (_exam)
        pushOnTop(QStringLiteral("TakeExamScreen"), {{QStringLiteral("exam"), QVariant::fromValue(*_exam)}});
}

void ExamDetailScreenState::resume()
{
    // canResume() requires both optionals to hold a value, which makes the two dereferences below
    // valid.
    if (canResume())
        pushOnTop(QStringLiteral("TakeExamScreen"),
                  {{QStringLiteral("exam"), QVariant::fromValue(*_exam)}, {QStringLiteral("resume"), QVariant::fromValue(*m_journal)}});
}

void ExamDetailScreenState::goBack()
{
    router().pop();
}

QString ExamDetailScreenState::_getUserFriendlyError(const QString &errorText)
{
    // Row order matters: "connection timeout" contains the keywords of the first two rows, and the
    // timeout row has to come first to give its more specific advice.
    static const QList<KeywordRow> rows = {
        {{{"timeout"}}, QT_TR_NOOP("Connection timeout. Please check your internet connection and try again.")},
        {{{"connection"}}, QT_TR_NOOP("Unable to connect to server. Please check your internet connection.")},
        {{{"404"}}, QT_TR_NOOP("This exam could not be found. It may have been removed.")},
        {{{"401", "403"}}, QT_TR_NOOP("You are not allowed to open this exam. Please sign in again.")},
        {{{"server"}}, QT_TR_NOOP("Server error. Please try again later.")},
        {{{"type error", "formatexception", "unexpected exam detail format"}},
         QT_TR_NOOP("This exam's details could not be read. Please try again later.")},
    };
    // The static table keeps source texts and the translation happens on each call, so the
    // language of the first call is not frozen into it.
    return tr(matchKeywords(errorText, rows, QT_TR_NOOP("Unable to load this exam. Please try again.")));
}

} // namespace qorvan
