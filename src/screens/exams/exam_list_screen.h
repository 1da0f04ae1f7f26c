#pragma once

#include "screens/exams/exam_standing.h"
#include "screens/screen_state.h"
#include "services/json.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace qorvan {

class ExamProvider;

// The rows of the exam list: its own copy of the provider's exams, taken
// again (and the view reset) only when the provider's list has changed, so
// that a notification with the same list keeps the view's scroll position.
// A row's title is read from its exam when the view asks for it. Under it,
// where the exam stands (ExamStanding) from the attempt history that
// ExamProvider already holds.
class ExamListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the exam list's state")
public:
    enum Role { TitleRole = Qt::UserRole + 1, StandingRole, SpokenStandingRole };

    explicit ExamListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the list if it differs from the one shown; true when it did.
    bool take(const JsonArray &exams);
    // Takes the attempt history for the rows' standing lines; only rows
    // whose line changes are told.
    void takeHistory(const QList<AttemptModel> &history);
    const JsonArray &exams() const { return m_exams; }

    // A row's label: the exam's "title", empty when absent, null, of another
    // kind, or when the element is no object.
    static QString titleOf(const JsonValue &exam);

private:
    // Each titled row's line, from the rows and the history.
    QHash<QString, ExamStanding::Line> standings() const;

    JsonArray m_exams;
    QList<AttemptModel> m_history;
    QHash<QString, ExamStanding::Line> m_standings;
};

// The exam list's state: what ExamProvider holds, the first-frame fetch and
// "Retry", and the ways out (a row, "View My Attempts", back home).
class ExamListScreenState : public qorvan::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY contentChanged)
    Q_PROPERTY(int examCount READ examCount NOTIFY contentChanged)
    // No exams and not loading: the empty state with "Retry".
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY contentChanged)
    Q_PROPERTY(qorvan::ExamListModel *exams READ exams CONSTANT)
public:
    explicit ExamListScreenState(QObject *parent = nullptr);

    bool isLoading() const;
    int examCount() const { return m_model.rowCount(); }
    bool showsEmptyState() const { return examCount() == 0 && !isLoading(); }
    ExamListModel *exams() { return &m_model; }

    // After the first frame: a fresh fetch, not waited for.
    Q_INVOKABLE void initState();
    Q_INVOKABLE void retry();
    // A tap on row `row`: its exam's detail page.
    Q_INVOKABLE void openExam(int row);
    Q_INVOKABLE void viewAttempts();
    Q_INVOKABLE void goHome();

Q_SIGNALS:
    void contentChanged();

private:
    void fetch();
    void onProviderChanged();

    ExamProvider *m_provider;
    ExamListModel m_model;
};

} // namespace qorvan
