#pragma once

#include "screens/exams/take_exam_screen.h"

#include <QPointer>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace qorvan {

// The timed exam's questions as the review sheet lists them: the
// navigator's chips (number, answered, flagged, on screen) filtered to all,
// the flagged or the unanswered ones, each with its question's text.
class ReviewSheetModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ReviewSheetState")
public:
    enum Filter { All, Flagged, Unanswered };
    Q_ENUM(Filter)
    enum Role { QuestionTextRole = Qt::UserRole + 100, IndexRole };

    explicit ReviewSheetModel(QObject *parent = nullptr);

    void setExam(TakeExamScreenState *exam);
    Filter filter() const { return m_filter; }
    void setFilter(Filter filter);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The question (from 0) of row `row`, -1 for none.
    int questionAt(int row) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QPointer<TakeExamScreenState> m_exam;
    Filter m_filter = All;
};

// The review sheet of the timed exam ("Review" at the end of the chips): the
// questions with their state, filtered All / Flagged / Unanswered; a tap puts
// the question on screen and closes the sheet. It opens and jumps only while
// the exam takes input (no dialog open, no submission running), leaves the
// countdown alone, and a submission (the learner's or the time's) closes it.
class ReviewSheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qorvan::TakeExamScreenState *exam READ exam WRITE setExam NOTIFY examChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(qorvan::ReviewSheetModel *questions READ questions CONSTANT)
    Q_PROPERTY(int flaggedCount READ flaggedCount NOTIFY countsChanged)
    Q_PROPERTY(int unansweredCount READ unansweredCount NOTIFY countsChanged)
    // "No flagged questions" / "Every question is answered" for an empty filter.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY filterChanged)
public:
    explicit ReviewSheetState(QObject *parent = nullptr);

    TakeExamScreenState *exam() const { return m_exam; }
    void setExam(TakeExamScreenState *exam);
    bool isOpen() const { return m_open; }
    int filter() const { return int(m_model.filter()); }
    void setFilter(int filter);
    ReviewSheetModel *questions() { return &m_model; }
    int flaggedCount() const;
    int unansweredCount() const;
    QString emptyText() const;

    // "Review": false while the exam takes no input.
    Q_INVOKABLE bool open();
    Q_INVOKABLE void close();
    // A row of the sheet: its question on screen, and the sheet closed;
    // false (and nothing changes) while the exam takes no input.
    Q_INVOKABLE bool jump(int row);

Q_SIGNALS:
    void examChanged();
    void openChanged();
    void filterChanged();
    void countsChanged();

private:
    bool examTakesInput() const;
    void setOpen(bool open);

    QPointer<TakeExamScreenState> m_exam;
    ReviewSheetModel m_model;
    bool m_open = false;
};

} // namespace qorvan
