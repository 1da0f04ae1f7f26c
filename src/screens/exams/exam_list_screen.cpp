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
    // Refuses a row out of range and an index that has a parent, so the array access below stays
    // in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString title = titleOf(m_exams[std::size_t(index.row())]);
    switch (role) {
    case TitleRole:
        return title;
    case StandingRole:
        // A title without a line yields a default Line, so its text is empty.
        return m_standings.value(title).text;
    case SpokenStandingRole:
        return m_standings.value(title).spoken;
    default:
        return {};
    }
}

QHash<int, QByteArray> ExamListModel::roleNames() const
{
    return {{TitleRole, "title"}, {StandingRole, "standing"}, {SpokenStandingRole, "spokenStanding"}};
}

bool ExamListModel::take(const JsonArray &exams)
{
    if (exams == m_exams)
        return false;
    // In place, not reset: fresh rows over a stored copy keep the view where
    // it was scrolled to.
    const qsizetype before = qsizetype(m_exams.size());
    const qsizetype after = qsizetype(exams.size());
    if (before == 0 || after == 0) {
        beginResetModel();
        m_exams = exams;
        m_standings = standings();
        endResetModel();
        return true;
    }
    if (after < before)
        beginRemoveRows(QModelIndex(), int(after), int(before - 1));
    else if (after > before)
        beginInsertRows(QModelIndex(), int(before), int(after - 1));
    m_exams = exams;
    m_standings = standings();
    if (after < before)
        endRemoveRows();
    else if (after > before)
        endInsertRows();
    if (const qsizetype common = qMin(before, after); common > 0)
        Q_EMIT dataChanged(index(0), index(int(common - 1)));
    return true;
}

void ExamListModel::takeHistory(const QList<AttemptModel> &history)
{
    if (history == m_history)
        return;
    m_history = history;
    QHash<QString, ExamStanding::Line> lines = standings();
    // A changed history can still give the same lines, as when the new attempt belongs to a title
    // that is not listed; then the view is told nothing.
    if (lines == m_standings)
        return;
    m_standings = std::move(lines);
    // The rows stay (and the view keeps its place); only their lines change.
    if (!m_exams.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {StandingRole, SpokenStandingRole});
}

QHash<QString, ExamStanding::Line> ExamListModel::standings() const
{
    QStringList titles;
    titles.reserve(qsizetype(m_exams.size()));
    for (const JsonValue &exam : m_exams)
        titles.append(titleOf(exam));
    return ExamStanding::linesByTitle(titles, m_history);
}

QString ExamListModel::titleOf(const JsonValue &exam)
{
    // Unlike exam::titleOf, this returns an empty text for a wrong kind instead of raising, so one
    // malformed element spoils neither the drawing of the rows nor the standings of the others.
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
    m_model.takeHistory(m_provider->historyForStandings());
    connect(m_provider, &ExamProvider::changed, this, &ExamListScreenState::onProviderChanged);
    connect(m_provider, &ExamProvider::storedHistoryRead, this,
            [this] { m_model.takeHistory(m_provider->historyForStandings()); });
}

bool ExamListScreenState::isLoading() const
{
    // A stored copy shown while the fetch runs on is rows, not the spinner.
    return m_provider->isLoading() && !m_provider->examsConnecting();
}

void ExamListScreenState::onProviderChanged()
{
    // The list changes between a fetch's two notifications; the first one
    // finds it unchanged and only the busy flag moves.
    m_model.take(m_provider->exams());
    m_model.takeHistory(m_provider->historyForStandings());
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
    // Where each exam stands, before this run has loaded the history: from
    // the learner's stored copy, with no request of its own.
    run(m_provider->readStoredHistory());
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
        logLine(lcExams(), QStringLiteral("⚠️ Exam %1 not opened: %2").arg(row + 1).arg(error.text()));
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
