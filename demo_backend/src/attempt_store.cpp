/*
 * Scores exam attempts, writes them to the database and reads them back as JSON. storeAttempt
 * loads the exam's questions with their correct answers, compares the picks with them in memory,
 * and then inserts the attempt and its answer rows in one transaction. percentageText and isPass
 * turn the score into the two values stored beside it, so attemptJson reads the result as recorded
 * instead of computing it again. The id that storeAttempt returns is the one attemptJson takes.
 * Nothing is kept between calls: both work on the connection passed in.
 */
#include "attempt_store.h"

#include <QJsonArray>
#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace qorvan::backend {

QString percentageText(int score, int total)
{
    // An exam without questions has a total of 0, which would otherwise be a division by zero
    // below.
    if (total <= 0)
        return QStringLiteral("0.00");
    // Hundredths of a percent, rounded half up, in integers so that 2/3 gives
    // 66.67 on every machine.
    const qint64 hundredths = (qint64(score) * 10000 * 2 + total) / (qint64(total) * 2);
    // The remainder is padded to two digits: 1 of 99 gives 101 hundredths, so "1.01" and not
    // "1.1". A half rounds up: 1 of 32 is 3.125 percent, (20000 + 32) / 64 = 313, so "3.13".
    return QStringLiteral("%1.%2")
        .arg(hundredths / 100)
        .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

bool isPass(int score, int total)
{
    // Compares by cross-multiplying, not through the rounded text: 14999 of 20000 prints as
    // "75.00", yet 1499900 is less than 1500000, so it fails. 3 of 4 passes with 300 against 300.
    return total > 0 && qint64(score) * 100 >= qint64(kPassMarkPercent) * total;
}

// On failure the reason goes to `error`, which must not be null, and nothing is returned.
std::optional<qint64> storeAttempt(const QSqlDatabase &db, qint64 studentId, qint64 examId,
                                   const QHash<qint64, qint64> &selected,
                                   std::optional<qint64> durationTakenSeconds, const QDateTime &when,
                                   QString *error)
{
    // The outcome for one question, held until the attempt row exists and its id is known.
    struct Row
    {
        qint64 questionId;
        QVariant selectedAnswerId;
        bool correct;
    };
    QList<Row> rows;

    // Where several answers of a question are flagged correct, the one with the lowest position
    // counts; attemptJson picks its correct text by the same rule.
    QSqlQuery questions(db);
    questions.prepare(QStringLiteral(
        "SELECT q.id, (SELECT a.id FROM answers a WHERE a.question_id = q.id AND a.is_correct = 1"
        " ORDER BY a.position LIMIT 1)"
        " FROM questions q WHERE q.exam_id = ? ORDER BY q.position, q.id"));
    questions.addBindValue(examId);
    if (!questions.exec()) {
        *error = questions.lastError().text();
        return std::nullopt;
    }
    int score = 0;
    while (questions.next()) {
        const qint64 questionId = questions.value(0).toLongLong();
        // Without a flagged answer the value is null, which toLongLong() would turn into 0; -1
        // marks that case.
        const qint64 correctId = questions.value(1).isNull() ? -1 : questions.value(1).toLongLong();
        const auto pick = selected.constFind(questionId);
        const bool answered = pick != selected.constEnd();
        const bool correct = answered && *pick == correctId;
        score += correct ? 1 : 0;
        // A question left out gets a typed null, which is stored as NULL in selected_answer_id.
        rows.append({questionId, answered ? QVariant(*pick) : QVariant(QMetaType(QMetaType::LongLong)),
                     correct});
    }
    // The total comes from the exam's questions, not from the picks: 8 right and 2 left out of 10
    // give 8/10, stored as "80.00" and passed.
    const int total = int(rows.size());

    // transaction() is not const, hence the copy; copies of a QSqlDatabase share one connection.
    QSqlDatabase connection = db;
    // False when the caller already has a transaction open, since SQLite does not nest them.
    // Commit and rollback are then left to that caller.
    const bool ownTransaction = connection.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "INSERT INTO attempts (student_id, exam_id, score, total_questions, percentage, passed,"
        " attempt_date_ms, duration_taken_seconds) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    insert.addBindValue(studentId);
    insert.addBindValue(examId);
    insert.addBindValue(score);
    insert.addBindValue(total);
    insert.addBindValue(percentageText(score, total));
    insert.addBindValue(isPass(score, total) ? 1 : 0);
    insert.addBindValue(when.toMSecsSinceEpoch());
    insert.addBindValue(durationTakenSeconds ? QVariant(*durationTakenSeconds)
                                             : QVariant(QMetaType(QMetaType::LongLong)));
    if (!insert.exec()) {
        *error = insert.lastError().text();
        if (ownTransaction)
            connection.rollback();
        return std::nullopt;
    }
    const qint64 attemptId = insert.lastInsertId().toLongLong();

    // Prepared once and run for each row: exec() starts the positional binding over, so the next
    // four values replace the last ones.
    QSqlQuery answer(db);
    answer.prepare(QStringLiteral(
        "INSERT INTO attempt_answers (attempt_id, question_id, selected_answer_id, is_correct)"
        " VALUES (?, ?, ?, ?)"));
    for (const Row &row : rows) {
        answer.addBindValue(attemptId);
        answer.addBindValue(row.questionId);
        answer.addBindValue(row.selectedAnswerId);
        answer.addBindValue(row.correct ? 1 : 0);
        if (!answer.exec()) {
            *error = answer.lastError().text();
            if (ownTransaction)
                connection.rollback();
            return std::nullopt;
        }
    }
    if (ownTransaction && !connection.commit()) {
        *error = connection.lastError().text();
        return std::nullopt;
    }
    return attemptId;
}

QJsonObject attemptJson(const QSqlDatabase &db, qint64 attemptId)
{
    QSqlQuery attempt(db);
    attempt.prepare(QStringLiteral(
        "SELECT t.id, t.exam_id, e.title, t.score, t.total_questions, t.percentage, t.passed,"
        " t.attempt_date_ms, t.duration_taken_seconds"
        " FROM attempts t JOIN exams e ON e.id = t.exam_id WHERE t.id = ?"));
    attempt.addBindValue(attemptId);
    if (!attempt.exec() || !attempt.next())
        return {};

    // The texts come from the question and answer rows as they are now, while is_correct is the
    // verdict stored with the attempt. The LEFT JOIN keeps questions that were left out; their
    // selected text is then an empty string.
    QJsonArray studentAnswers;
    QSqlQuery answers(db);
    answers.prepare(QStringLiteral(
        "SELECT q.text, COALESCE(s.text, ''),"
        " COALESCE((SELECT c.text FROM answers c WHERE c.question_id = q.id AND c.is_correct = 1"
        "  ORDER BY c.position LIMIT 1), ''),"
        " aa.is_correct"
        " FROM attempt_answers aa"
        " JOIN questions q ON q.id = aa.question_id"
        " LEFT JOIN answers s ON s.id = aa.selected_answer_id"
        " WHERE aa.attempt_id = ? ORDER BY q.position, q.id"));
    answers.addBindValue(attemptId);
    if (answers.exec()) {
        while (answers.next()) {
            studentAnswers.append(QJsonObject{
                {QStringLiteral("question_text"), answers.value(0).toString()},
                {QStringLiteral("selected_answer_text"), answers.value(1).toString()},
                {QStringLiteral("correct_answer_text"), answers.value(2).toString()},
                {QStringLiteral("is_correct"), answers.value(3).toInt() != 0},
            });
        }
    }

    // Read as UTC, matching the epoch milliseconds that storeAttempt writes.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(attempt.value(7).toLongLong(), Qt::UTC);
    // A missing duration becomes JSON null, so clients can tell it from 0 seconds.
    return QJsonObject{
        {QStringLiteral("id"), attempt.value(0).toLongLong()},
        {QStringLiteral("exam"), attempt.value(1).toLongLong()},
        {QStringLiteral("exam_title"), attempt.value(2).toString()},
        {QStringLiteral("score"), attempt.value(3).toInt()},
        {QStringLiteral("total_questions"), attempt.value(4).toInt()},
        {QStringLiteral("percentage"), attempt.value(5).toString()},
        {QStringLiteral("passed"), attempt.value(6).toInt() != 0},
        // With milliseconds and "Z", e.g. 2026-12-15T14:05:00.123Z.
        {QStringLiteral("attempt_date"), date.toString(Qt::ISODateWithMs)},
        {QStringLiteral("duration_taken_seconds"),
         attempt.value(8).isNull() ? QJsonValue() : QJsonValue(attempt.value(8).toLongLong())},
        {QStringLiteral("student_answers"), studentAnswers},
    };
}

} // namespace qorvan::backend
