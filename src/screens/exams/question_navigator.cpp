/*
 * Keeps one small record per question and the row of the current one, and presents them to the
 * view as roles. reset() sets the number of chips; afterwards the setters ignore rows out of range
 * and values that are already set, so callers may repeat a call without causing a repaint. Every
 * accepted change goes through changed(), which names the affected roles.
 */
#include "screens/exams/question_navigator.h"

#include <algorithm>

namespace qorvan {

QuestionNavigatorModel::QuestionNavigatorModel(QObject *parent) : QAbstractListModel(parent) {}

int QuestionNavigatorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_chips.size());
}

QVariant QuestionNavigatorModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case NumberRole:
        return row + 1;
    case AnsweredRole:
        return m_chips[row].answered;
    case FlaggedRole:
        return m_chips[row].flagged;
    case CurrentRole:
        return row == m_current;
    case SpokenTextRole:
        return spokenText(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> QuestionNavigatorModel::roleNames() const
{
    return {
        {NumberRole, "number"},
        {AnsweredRole, "answered"},
        {FlaggedRole, "flagged"},
        {CurrentRole, "current"},
        {SpokenTextRole, "spokenText"},
    };
}

void QuestionNavigatorModel::reset(int count)
{
    beginResetModel();
    // A negative count is taken as zero. The current row is 0 even then, so it is no proof that a
    // chip exists.
    m_chips = QList<Chip>(std::max(0, count));
    m_current = 0;
    endResetModel();
}

void QuestionNavigatorModel::changed(int row, const QList<int> &roles)
{
    const QModelIndex at = index(row);
    // The spoken text is composed from the other states, so it is out of date whenever one of them
    // changes.
    Q_EMIT dataChanged(at, at, QList<int>(roles) << SpokenTextRole);
}

void QuestionNavigatorModel::setAnswered(int row, bool answered)
{
    // The range tests come first, as the last test already reads the chip.
    if (row < 0 || row >= m_chips.size() || m_chips[row].answered == answered)
        return;
    m_chips[row].answered = answered;
    changed(row, {AnsweredRole});
}

void QuestionNavigatorModel::setFlagged(int row, bool flagged)
{
    if (row < 0 || row >= m_chips.size() || m_chips[row].flagged == flagged)
        return;
    m_chips[row].flagged = flagged;
    changed(row, {FlaggedRole});
}

void QuestionNavigatorModel::setCurrent(int row)
{
    if (row == m_current || row < 0 || row >= m_chips.size())
        return;
    const int previous = m_current;
    // Set before either signal, so a view that reads back at once sees the old row as no longer
    // current. Moving from row 2 to row 5 tells just those two.
    m_current = row;
    changed(previous, {CurrentRole});
    changed(row, {CurrentRole});
}

int QuestionNavigatorModel::flaggedCount() const
{
    return int(std::count_if(m_chips.cbegin(), m_chips.cend(), [](const Chip &chip) { return chip.flagged; }));
}

QString QuestionNavigatorModel::spokenText(int row) const
{
    if (row < 0 || row >= m_chips.size())
        return {};
    // Row 2, answered, flagged and current, reads "Question 3, answered, flagged, on screen".
    QStringList parts{tr("Question %1").arg(row + 1), m_chips[row].answered ? tr("answered") : tr("not answered")};
    if (m_chips[row].flagged)
        parts << tr("flagged");
    if (row == m_current)
        parts << tr("on screen");
    return parts.join(QStringLiteral(", "));
}

} // namespace qorvan
