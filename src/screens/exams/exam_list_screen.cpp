#include "screens/exams/exam_list_screen.h"

#include "app/app_context.h"
#include "providers/exam_provider.h"
#include "screens/exams/exam_fields.h"
#include "services/log.h"

namespace qorvan {

ExamListModel::ExamListModel(QObject *parent) : QAbstractListModel(parent) {}

int ExamListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_exams.size());
}

QVariant ExamListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || role != TitleRole)
        return {};
    return titleOf(m_exams[std::size_t(index.row())]);
}

QHash<int, QByteArray> ExamListModel::roleNames() const
{
    return {{TitleRole, "title"}};
}

bool ExamListModel::take(const JsonArray &exams)
{
    if (exams == m_exams)
        return false;
    beginResetModel();
    m_exams = exams;
    endResetModel();
    return true;
}

QString ExamListModel::titleOf(const JsonValue &exam)
{
    if (!exam.is_object())
        return {};
    const JsonValue *title = exam.get_object().if_contains("title");
    return title && title->is_string() ? json::toText(title->get_string()) : QString();
}

ExamListScreenState::ExamListScreenState(QObject *parent)
    : ScreenState(parent)
    , m_provider(AppContext::current()->registry().lookup<ExamProvider>())
{
    // Rows from an earlier visit show at once; the fetch replaces them.
    m_model.take(m_provider->exams());
    connect(m_provider, &ExamProvider::changed, this, &ExamListScreenState::onProviderChanged);
}

bool ExamListScreenState::isLoading() const
{
    return m_provider->isLoading();
}

void ExamListScreenState::onProviderChanged()
{
    // The list changes between a fetch's two notifications; the first one
    // finds it unchanged and only the busy flag moves.
    m_model.take(m_provider->exams());
    Q_EMIT contentChanged();
}

void ExamListScreenState::fetch()
{
    // Runs to its end even if the learner leaves: the provider lives on.
    run(m_provider->fetchExams());
}

void ExamListScreenState::initState()
{
    fetch();
}

void ExamListScreenState::retry()
{
    fetch();
}

void ExamListScreenState::openExam(int row)
{
    if (row < 0 || row >= m_model.rowCount())
        return;
    try {
        const qint64 examId = exam::idOf(m_model.exams()[std::size_t(row)]);
        pushOnTop(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), examId}});
    } catch (const JsonTypeError &error) {
        logLine(QStringLiteral("⚠️ Exam %1 not opened: %2").arg(row + 1).arg(error.text()));
    }
}

void ExamListScreenState::viewAttempts()
{
    pushRouteOnTop(QStringLiteral("/attempts"));
}

void ExamListScreenState::goHome()
{
    router().go(QStringLiteral("/home"));
}

} // namespace qorvan
