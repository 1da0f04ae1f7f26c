#pragma once

#include "models/attempt_model.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qorvan {

class ExamProvider;

// A percentage held to 0–100 for drawing and comparing: a backend's 120 is a
// full score, a negative one none; a value that is no number counts as 0.
double heldPercentage(double percentage);
// "80.0%": one decimal, as the history's cards write it.
QString percentText(double percentage);

// The learner's progress over time as the attempts list draws it: one point
// per stored attempt, oldest on the left, at most the last kMaxPoints, and a
// one-sentence summary for screen readers. Pass marks are the backend's and
// differ per exam, so the chart draws no pass line: each point says itself
// whether it passed.
struct ProgressChart
{
    Q_DECLARE_TR_FUNCTIONS(ProgressChart)

public:
    // Beyond this the points would crowd each other at a phone's width.
    static constexpr int kMaxPoints = 50;
    // One attempt is no progress yet: the chart shows from two.
    static constexpr int kMinAttempts = 2;

    struct Point
    {
        double percentage = 0; // held to 0–100
        bool passed = false;
        QDateTime date;
        friend bool operator==(const Point &, const Point &) = default;
    };

    QList<Point> points; // oldest first
    int attemptCount = 0;
    int passedCount = 0;
    double last = 0; // the newest attempt's, held
    double best = 0; // over the whole history, held
    // "Progress: 14 attempts, 9 passed, last 80.0%, best 100.0%", and, when
    // not every attempt is drawn, "; showing the last 50". Empty for none.
    QString summary;
    // What the chart's caption says: "14 attempts, 9 passed", or "Last 50 of
    // 1000 attempts, 612 passed".
    QString caption;

    bool shown() const { return attemptCount >= kMinAttempts; }

    // The chart of a history as ExamProvider holds it (the backend's order,
    // newest first). Attempts are ordered by date; attempts of the same date
    // keep the order in which they were made, which is the history's order
    // read from its end.
    static ProgressChart of(const QList<AttemptModel> &history);
};

// The chart of ExamProvider's history for the attempts list, which shows it
// above the cards. Like the cards, it takes the history at its making (the
// last visit's) and again at the end of each load; the history holds only
// attempts the backend has stored.
class AttemptProgress : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The points, oldest first, as {percentage (0–100), passed} objects.
    Q_PROPERTY(QVariantList points READ points NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    // The dates under the first and the last point ("Mar 5", or "Dec 28,
    // 2025" and "Jan 3, 2026" when the points span a new year); the first is
    // empty when it is the last's.
    Q_PROPERTY(QString firstDate READ firstDate NOTIFY changed)
    Q_PROPERTY(QString lastDate READ lastDate NOTIFY changed)
public:
    explicit AttemptProgress(QObject *parent = nullptr);

    bool shown() const { return m_chart.shown(); }
    QVariantList points() const;
    QString summary() const { return m_chart.summary; }
    QString caption() const { return m_chart.caption; }
    QString firstDate() const;
    QString lastDate() const;
    const ProgressChart &chart() const { return m_chart; }
    // The two labels for the dates of the first and the last point, as
    // firstDate and lastDate give them.
    static std::pair<QString, QString> dateLabels(const QDateTime &first, const QDateTime &last);

Q_SIGNALS:
    void changed();

private:
    void take();

    QPointer<ExamProvider> m_provider;
    ProgressChart m_chart;
};

} // namespace qorvan
