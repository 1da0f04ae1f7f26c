#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace qorvan::backend {

// An attempt passes with at least this share of its questions right.
inline constexpr int kPassMarkPercent = 75;

// "80.00": the share of right answers in percent, rounded half up to two
// decimals, as the decimal string REST clients expect for money-like values.
QString percentageText(int score, int total);
bool isPass(int score, int total);

// Scores the picked answers (question id -> answer id; questions left out
// count as wrong) against the stored correct answers, and stores the attempt
// with one answer row per question of the exam. The caller has checked that
// every question and answer belongs to the exam. No duration is stored as
// null (attempts the school recorded by hand). Returns the new attempt's id.
std::optional<qint64> storeAttempt(const QSqlDatabase &db, qint64 studentId, qint64 examId,
                                   const QHash<qint64, qint64> &selected,
                                   std::optional<qint64> durationTakenSeconds, const QDateTime &when,
                                   QString *error);

// The attempt as the history and the submission answer show it, or an empty
// object when there is no such attempt.
QJsonObject attemptJson(const QSqlDatabase &db, qint64 attemptId);

} // namespace qorvan::backend
