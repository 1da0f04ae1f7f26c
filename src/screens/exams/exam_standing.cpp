/*
 * Builds the standing lines in three passes: count how many exams carry each title, fold the
 * history into one record per title, then word each record. A record exists only once an attempt
 * matched a listed title, which is why exams never taken get no line.
 */
#include "screens/exams/exam_standing.h"

#include "screens/exams/attempt_progress.h"

#include <algorithm>

namespace qorvan {

namespace {

struct Record
{
    int attempts = 0;
    double best = 0;
    bool passed = false;
};

ExamStanding::Line joined(const QStringList &parts)
{
    return {parts.join(QStringLiteral(" · ")), parts.join(QStringLiteral(", "))};
}

} // namespace

QHash<QString, ExamStanding::Line> ExamStanding::linesByTitle(const QStringList &examTitles, const QList<AttemptModel> &history)
{
    QHash<QString, int> exams; // title → how many exams carry it
    for (const QString &title : examTitles) {
        if (!title.isEmpty())
            ++exams[title];
    }
    QHash<QString, Record> records;
    for (const AttemptModel &attempt : history) {
        if (!exams.contains(attempt.examTitle()))
            continue;
        Record &record = records[attempt.examTitle()];
        ++record.attempts;
        // Attempts of 40, 90 and 70 leave a best of 90 and a count of 3, whatever their order.
        record.best = std::max(record.best, heldPercentage(attempt.percentage()));
        // One pass is enough; a later failed attempt does not take it back.
        record.passed |= attempt.passed();
    }
    QHash<QString, Line> lines;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        const int sharing = exams.value(it.key());
        // Such a title gets its line only if the history holds an attempt under it.
        if (sharing > 1) {
            lines.insert(it.key(), joined({tr("%n exam(s) share this title", nullptr, sharing)}));
            continue;
        }
        const Record &record = it.value();
        lines.insert(it.key(), joined({tr("Best %1").arg(percentText(record.best)), tr("%n attempt(s)", nullptr, record.attempts),
                                       record.passed ? tr("Passed") : tr("Not passed yet")}));
    }
    return lines;
}

} // namespace qorvan
