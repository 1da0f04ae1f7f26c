#include "screens/exams/exam_detail_screen.h"

#include "app/app_context.h"
#include "providers/exam_provider.h"
#include "screens/exams/exam_fields.h"
#include "services/keyword_table.h"
#include "services/log.h"

namespace qorvan {

ExamDetailScreenState::ExamDetailScreenState(QObject *parent) : ScreenState(parent)
{
    m_examId = pageArguments().value(QStringLiteral("examId")).toLongLong();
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
    _loading = true;
    _errorMessage.clear();
    Q_EMIT stateChanged();
    run(_load());
}

QCoro::Task<void> ExamDetailScreenState::_load()
{
    QPointer<ScreenState> self(this);
    ExamProvider *provider = AppContext::current()->registry().lookup<ExamProvider>();
    std::optional<JsonObject> detail;
    QString title, description, failureText;
    try {
        detail = co_await provider->getExamDetail(m_examId);
        // A title or description of the wrong kind is no detail the page can
        // show: read them now, so that it fails here and not while drawing.
        title = exam::titleOf(*detail);
        description = json::read<QString>(*detail, "description", QString());
    } catch (...) {
        failureText = errorText(std::current_exception());
    }
    // The learner may have left while the request ran: the result is dropped.
    if (!stillShown(self))
        co_return;
    _loading = false;
    if (failureText.isEmpty()) {
        _exam = std::move(detail);
        m_title = title;
        m_description = description;
        m_durationText = QStringLiteral("Duration: ") + exam::durationMinutesText(*_exam) + QStringLiteral(" minutes");
    } else {
        logLine(QStringLiteral("⚠️ Exam detail %1 not loaded: %2").arg(m_examId).arg(oneLine(failureText)));
        _errorMessage = _getUserFriendlyError(failureText);
    }
    Q_EMIT stateChanged();
}

void ExamDetailScreenState::startExam()
{
    // Every tap starts a fresh exam from the same object; nothing is fetched again.
    if (_exam)
        pushOnTop(QStringLiteral("TakeExamScreen"), {{QStringLiteral("exam"), QVariant::fromValue(*_exam)}});
}

void ExamDetailScreenState::goBack()
{
    router().pop();
}

QString ExamDetailScreenState::_getUserFriendlyError(const QString &errorText)
{
    static const QList<KeywordRow> rows = {
        {{{"timeout"}}, QStringLiteral("Connection timeout. Please check your internet connection and try again.")},
        {{{"connection"}}, QStringLiteral("Unable to connect to server. Please check your internet connection.")},
        {{{"404"}}, QStringLiteral("This exam could not be found. It may have been removed.")},
        {{{"401", "403"}}, QStringLiteral("You are not allowed to open this exam. Please sign in again.")},
        {{{"server"}}, QStringLiteral("Server error. Please try again later.")},
        {{{"type error", "formatexception", "unexpected exam detail format"}},
         QStringLiteral("This exam's details could not be read. Please try again later.")},
    };
    return matchKeywords(errorText, rows, QStringLiteral("Unable to load this exam. Please try again."));
}

} // namespace qorvan
