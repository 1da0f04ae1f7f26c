/*
 * Backs the sheet that lists a running exam's questions, filtered to all, flagged or unanswered,
 * and jumps to one of them. The model is a proxy over the exam's navigator chips and adds each
 * question's text from the exam itself. The state object opens and closes the sheet, keeps its
 * counts current and turns a tapped row back into a question index before asking the exam to move.
 */
#include "screens/exams/review_sheet.h"

#include "screens/exams/take_exam_screen.h"

namespace qorvan {

ReviewSheetModel::ReviewSheetModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    // A chip that changes (answered, flagged) moves in or out of the filter.
    setDynamicSortFilter(true);
}

void ReviewSheetModel::setExam(TakeExamScreenState *exam)
{
    // The exam is set before the source, because changing the source resets the model and views
    // may then ask for question texts.
    m_exam = exam;
    setSourceModel(exam ? exam->navigator() : nullptr);
}

void ReviewSheetModel::setFilter(Filter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    // Dynamic filtering reacts to changes in the chips only, so a new filter has to ask for the
    // rows to be tested again.
    invalidateFilter();
}

bool ReviewSheetModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const auto *chips = qobject_cast<const QuestionNavigatorModel *>(sourceModel());
    if (!chips)
        return false;
    switch (m_filter) {
    case All: return true;
    case Flagged: return chips->isFlagged(sourceRow);
    case Unanswered: return !chips->isAnswered(sourceRow);
    }
    return false;
}

QVariant ReviewSheetModel::data(const QModelIndex &index, int role) const
{
    // The question's index in the exam, from 0, not the row in the sheet: with questions 2 and 7
    // flagged, row 1 of the flagged list gives 7.
    const int question = index.isValid() ? mapToSource(index).row() : -1;
    if (role == IndexRole)
        return question;
    // The texts and the chips are separate lists, so the index is checked against the texts as
    // well.
    if (role == QuestionTextRole)
        return m_exam && question >= 0 && question < m_exam->questions().size() ? m_exam->questions()[question].text() : QString();
    return QSortFilterProxyModel::data(index, role);
}

QHash<int, QByteArray> ReviewSheetModel::roleNames() const
{
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    names.insert(QuestionTextRole, "questionText");
    names.insert(IndexRole, "questionIndex");
    return names;
}

int ReviewSheetModel::questionAt(int row) const
{
    const QModelIndex proxy = index(row, 0);
    return proxy.isValid() ? mapToSource(proxy).row() : -1;
}

// --- ReviewSheetState --------------------------------------------------------

ReviewSheetState::ReviewSheetState(QObject *parent) : QObject(parent)
{
    connect(&m_model, &QAbstractItemModel::dataChanged, this, &ReviewSheetState::countsChanged);
    // Covers a navigator that is reset, which the proxy passes on as its own reset.
    connect(&m_model, &QAbstractItemModel::modelReset, this, &ReviewSheetState::countsChanged);
}

void ReviewSheetState::setExam(TakeExamScreenState *exam)
{
    if (exam == m_exam)
        return;
    if (m_exam)
        disconnect(m_exam, nullptr, this, nullptr);
    m_exam = exam;
    m_model.setExam(exam);
    if (m_exam) {
        // A submission, the learner's or the time's, closes the sheet.
        connect(m_exam, &TakeExamScreenState::progressChanged, this, [this] {
            if (m_exam && m_exam->submitting())
                close();
        });
        // The navigator is heard directly as well: a chip that leaves the filter, or is hidden by
        // it, changes the counts without a dataChanged from the proxy.
        connect(m_exam->navigator(), &QAbstractItemModel::dataChanged, this, &ReviewSheetState::countsChanged);
    }
    Q_EMIT examChanged();
    Q_EMIT countsChanged();
}

bool ReviewSheetState::examTakesInput() const
{
    return m_exam && m_exam->canRun() && !m_exam->dialogOpen() && !m_exam->submitting();
}

void ReviewSheetState::setFilter(int filter)
{
    // The value arrives as a plain int, so it is held to the enum's range before the cast; one
    // outside it leaves the filter as it was.
    if (filter < ReviewSheetModel::All || filter > ReviewSheetModel::Unanswered || filter == this->filter())
        return;
    m_model.setFilter(ReviewSheetModel::Filter(filter));
    Q_EMIT filterChanged();
}

int ReviewSheetState::flaggedCount() const
{
    return m_exam ? m_exam->navigator()->flaggedCount() : 0;
}

int ReviewSheetState::unansweredCount() const
{
    if (!m_exam)
        return 0;
    int count = 0;
    // Counted over the exam's questions and independent of the filter: 20 questions with 17
    // answered give 3. A question without a chip counts as unanswered.
    for (int i = 0; i < m_exam->questionCount(); ++i)
        count += m_exam->navigator()->isAnswered(i) ? 0 : 1;
    return count;
}

QString ReviewSheetState::emptyText() const
{
    switch (m_model.filter()) {
    case ReviewSheetModel::Flagged: return tr("No flagged questions");
    case ReviewSheetModel::Unanswered: return tr("Every question is answered");
    case ReviewSheetModel::All: break;
    }
    return QString();
}

void ReviewSheetState::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    Q_EMIT openChanged();
}

bool ReviewSheetState::open()
{
    if (!examTakesInput())
        return false;
    setOpen(true);
    return true;
}

void ReviewSheetState::close()
{
    setOpen(false);
}

bool ReviewSheetState::jump(int row)
{
    // Checked again although open() did so, since a dialog or a submission may have begun while
    // the sheet was up.
    if (!m_open || !examTakesInput())
        return false;
    const int question = m_model.questionAt(row);
    // The sheet closes only after the exam has moved; a row that is out of range or a refused move
    // leaves it open.
    if (question < 0 || !m_exam->goToQuestion(question))
        return false;
    close();
    return true;
}

} // namespace qorvan
