#pragma once

#include "models/attempt_model.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace qorvan {

// Where an exam stands for the learner, for the line under its row in the
// exam list: "Best 90.0% · 3 attempts · Passed", or "… · Not passed yet".
// An attempt names its exam only by title, so the history is matched to the
// exams by title; a title that two exams share cannot tell their attempts
// apart, and its line says so instead ("2 exams share this title"). An exam
// never taken, or without a title, has no line.
class ExamStanding
{
    Q_DECLARE_TR_FUNCTIONS(ExamStanding)

public:
    // The line, and the same as a screen reader should say it (commas for
    // the dots).
    struct Line
    {
        QString text;
        QString spoken;
        friend bool operator==(const Line &, const Line &) = default;
    };

    // The lines for the exams titled `examTitles` (one entry per exam, in any
    // order) from `history`, by title; titles without a line are left out.
    static QHash<QString, Line> linesByTitle(const QStringList &examTitles, const QList<AttemptModel> &history);
};

} // namespace qorvan
