/*
 * Turns the stored attempts into a progress chart and keeps it current for QML.
 * ProgressChart::of() orders, counts and words a history; AttemptProgress runs it over
 * ExamProvider's attempts at its making and again when the provider reports a change while not
 * loading, and emits changed() only if the result differs. The point list and the date labels are
 * derived from the kept chart on each read.
 */
#include "screens/exams/attempt_progress.h"

#include "app/app_context.h"
#include "providers/exam_provider.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace qorvan {

// NaN has to be caught first: comparisons with it are false, so std::clamp would not bring it into
// the range.
double heldPercentage(double percentage)
{
    if (std::isnan(percentage))
        return 0;
    return std::clamp(percentage, 0.0, 100.0);
}

QString percentText(double percentage)
{
    return QString::number(percentage, 'f', 1) + QLatin1Char('%');
}

ProgressChart ProgressChart::of(const QList<AttemptModel> &history)
{
    ProgressChart chart;
    chart.attemptCount = int(history.size());
    // Returns before ordered.last(), which needs an element; the summary and caption stay empty.
    if (history.isEmpty())
        return chart;

    // Newest first from the backend: read from the end, then ordered by date
    // without moving attempts of the same date past each other.
    QList<const AttemptModel *> ordered;
    // Pointers into `history`, which outlives them here, so sorting copies no records.
    ordered.reserve(history.size());
    for (auto it = history.crbegin(); it != history.crend(); ++it)
        ordered.append(&*it);
    // If the backend sends C, B, A and the last two share a date, the reversed list is A, B, C and
    // the stable sort keeps A before B.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const AttemptModel *a, const AttemptModel *b) { return a->attemptDate() < b->attemptDate(); });

    // Runs over the whole history, so the count and the best include attempts too old to be drawn.
    for (const AttemptModel *attempt : std::as_const(ordered)) {
        chart.passedCount += attempt->passed() ? 1 : 0;
        chart.best = std::max(chart.best, heldPercentage(attempt->percentage()));
    }
    chart.last = heldPercentage(ordered.last()->percentage());
    // With 60 attempts this is 10, and 10 to 59 are drawn; with 20 it is max(0, -30) = 0.
    const qsizetype first = std::max<qsizetype>(0, ordered.size() - kMaxPoints);
    for (qsizetype i = first; i < ordered.size(); ++i)
        chart.points.append(Point{heldPercentage(ordered[i]->percentage()), ordered[i]->passed(), ordered[i]->attemptDate()});

    const bool capped = chart.points.size() < chart.attemptCount;
    // tr() fills %n from the count and picks the plural form by it; arg() fills the numbered
    // places.
    chart.summary = tr("Progress: %n attempt(s), %1 passed, last %2, best %3", nullptr, chart.attemptCount)
                        .arg(chart.passedCount)
                        .arg(percentText(chart.last), percentText(chart.best));
    if (capped)
        chart.summary += tr("; showing the last %n", nullptr, int(chart.points.size()));
    chart.caption = capped ? tr("Last %1 of %n attempt(s), %2 passed", nullptr, chart.attemptCount)
                                 .arg(chart.points.size())
                                 .arg(chart.passedCount)
                           : tr("%n attempt(s), %1 passed", nullptr, chart.attemptCount).arg(chart.passedCount);
    return chart;
}

// --- AttemptProgress -----------------------------------------------------------

AttemptProgress::AttemptProgress(QObject *parent) : QObject(parent)
{
    if (AppContext *context = AppContext::current())
        m_provider = context->registry().lookup<ExamProvider>();
    // Without a provider the chart stays empty and nothing is connected.
    if (!m_provider)
        return;
    take();
    connect(m_provider, &ExamProvider::changed, this, [this] {
        // A load's end: the new history is in place.
        if (m_provider && !m_provider->isLoading())
            take();
    });
}

void AttemptProgress::take()
{
    ProgressChart chart = ProgressChart::of(m_provider->attempts());
    // The caption needs no comparison of its own: the counts it is built from are in the summary
    // too.
    if (chart.points == m_chart.points && chart.summary == m_chart.summary)
        return;
    m_chart = std::move(chart);
    Q_EMIT changed();
}

QVariantList AttemptProgress::points() const
{
    QVariantList points;
    points.reserve(m_chart.points.size());
    for (const ProgressChart::Point &point : m_chart.points)
        points.append(QVariantMap{{QStringLiteral("percentage"), point.percentage}, {QStringLiteral("passed"), point.passed}});
    return points;
}

std::pair<QString, QString> AttemptProgress::dateLabels(const QDateTime &first, const QDateTime &last)
{
    // Written the same way whatever the machine's language, in local time;
    // with the year when the two fall in different years, so that "Dec 28"
    // is not read as after "Jan 3".
    static const QLocale usEnglish(QLocale::English, QLocale::UnitedStates);
    // Converted before the date is taken, as the day can differ: 23:30 UTC is already the next day
    // at UTC+1.
    const QDate from = first.isValid() ? first.toLocalTime().date() : QDate();
    const QDate to = last.isValid() ? last.toLocalTime().date() : QDate();
    const bool withYear = from.isValid() && to.isValid() && from.year() != to.year();
    const QString pattern = withYear ? QStringLiteral("MMM d, yyyy") : QStringLiteral("MMM d");
    const auto label = [&](const QDate &date) { return date.isValid() ? usEnglish.toString(date, pattern) : QString(); };
    // One date under the last point says it when all were on the same day.
    return {from == to ? QString() : label(from), label(to)};
}

QString AttemptProgress::firstDate() const
{
    return m_chart.points.isEmpty() ? QString() : dateLabels(m_chart.points.first().date, m_chart.points.last().date).first;
}

QString AttemptProgress::lastDate() const
{
    return m_chart.points.isEmpty() ? QString() : dateLabels(m_chart.points.first().date, m_chart.points.last().date).second;
}

} // namespace qorvan
