#pragma once

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace qorvan {

// The timed exam's question chips, one per question in order: its number,
// whether it is answered, flagged for review, and the one on screen. The
// exam's state keeps it up to date and tells only the rows that change; the
// flags live here and go with the page.
class QuestionNavigatorModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        NumberRole = Qt::UserRole + 1,
        AnsweredRole,
        FlaggedRole,
        CurrentRole,
        SpokenTextRole,
    };
    Q_ENUM(Role)

    explicit QuestionNavigatorModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // `count` chips, none answered or flagged, the first current.
    void reset(int count);
    void setAnswered(int row, bool answered);
    void setFlagged(int row, bool flagged);
    void setCurrent(int row);

    bool isAnswered(int row) const { return row >= 0 && row < m_chips.size() && m_chips[row].answered; }
    bool isFlagged(int row) const { return row >= 0 && row < m_chips.size() && m_chips[row].flagged; }
    int current() const { return m_current; }
    int flaggedCount() const;

    // What a screen reader says for chip `row`: "Question 3, answered, flagged".
    QString spokenText(int row) const;

private:
    struct Chip
    {
        bool answered = false;
        bool flagged = false;
    };
    void changed(int row, const QList<int> &roles);

    QList<Chip> m_chips;
    int m_current = 0;
};

} // namespace qorvan
