#include "seed.h"

#include "attempt_store.h"
#include "database.h"
#include "passwords.h"
#include "seed_content.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace qorvan::backend {

namespace {

const QString kSeededKey = QStringLiteral("seeded_at");

bool exec(QSqlQuery &query, QString *error)
{
    if (query.exec())
        return true;
    *error = query.lastError().text();
    return false;
}

bool writeMissingMedia(const QString &mediaDir, QString *error)
{
    const QString questionsDir = mediaDir + QStringLiteral("/questions");
    const QString tutorialsDir = mediaDir + QStringLiteral("/tutorials");
    if (!QDir().mkpath(questionsDir) || !QDir().mkpath(tutorialsDir)) {
        *error = QStringLiteral("cannot create the media folders under ") + mediaDir;
        return false;
    }
    for (Sign sign : allSigns()) {
        const QString path = questionsDir + QLatin1Char('/') + signImageName(sign);
        if (!QFileInfo::exists(path) && !writeSignPng(sign, path)) {
            *error = QStringLiteral("cannot write ") + path;
            return false;
        }
    }
    for (const SeedTutorial &tutorial : seedTutorials()) {
        if (tutorial.pdfName.isEmpty())
            continue;
        const QString path = tutorialsDir + QLatin1Char('/') + tutorial.pdfName;
        if (QFileInfo(path).size() > 0)
            continue;
        // Write beside the final name first, so a stopped server never leaves half a document.
        const QString partial = path + QStringLiteral(".part");
        if (!writeTutorialPdf(tutorial.document, partial) || !QFile::rename(partial, path)) {
            QFile::remove(partial);
            *error = QStringLiteral("cannot write ") + path;
            return false;
        }
    }
    return true;
}

struct SeededExam
{
    qint64 id = 0;
    QList<qint64> questionIds;
    QList<QList<qint64>> answerIds;
    QList<int> correctIndexes;
};

bool insertCourse(const QSqlDatabase &db, QList<SeededExam> &seeded, QString *error)
{
    QSqlQuery exam(db);
    exam.prepare(QStringLiteral(
        "INSERT INTO exams (title, description, duration_minutes, position) VALUES (?, ?, ?, ?)"));
    QSqlQuery question(db);
    question.prepare(QStringLiteral(
        "INSERT INTO questions (exam_id, position, text, image_name) VALUES (?, ?, ?, ?)"));
    QSqlQuery answer(db);
    answer.prepare(QStringLiteral(
        "INSERT INTO answers (question_id, position, text, is_correct) VALUES (?, ?, ?, ?)"));

    const QList<SeedExam> exams = seedExams();
    for (int e = 0; e < exams.size(); ++e) {
        const SeedExam &source = exams.at(e);
        exam.addBindValue(source.title);
        exam.addBindValue(source.description);
        exam.addBindValue(source.durationMinutes);
        exam.addBindValue(e);
        if (!exec(exam, error))
            return false;
        SeededExam done;
        done.id = exam.lastInsertId().toLongLong();
        for (int qi = 0; qi < source.questions.size(); ++qi) {
            const SeedQuestion &sq = source.questions.at(qi);
            question.addBindValue(done.id);
            question.addBindValue(qi);
            question.addBindValue(sq.text);
            question.addBindValue(sq.image == Sign::None ? QVariant(QMetaType(QMetaType::QString))
                                                         : QVariant(signImageName(sq.image)));
            if (!exec(question, error))
                return false;
            const qint64 questionId = question.lastInsertId().toLongLong();
            QList<qint64> answerIds;
            for (int ai = 0; ai < sq.answers.size(); ++ai) {
                answer.addBindValue(questionId);
                answer.addBindValue(ai);
                answer.addBindValue(sq.answers.at(ai));
                answer.addBindValue(ai == sq.correctIndex ? 1 : 0);
                if (!exec(answer, error))
                    return false;
                answerIds.append(answer.lastInsertId().toLongLong());
            }
            done.questionIds.append(questionId);
            done.answerIds.append(answerIds);
            done.correctIndexes.append(sq.correctIndex);
        }
        seeded.append(done);
    }

    QSqlQuery tutorial(db);
    tutorial.prepare(QStringLiteral(
        "INSERT INTO tutorials (title, description, category_name, pdf_name, absolute_url, position)"
        " VALUES (?, ?, ?, ?, ?, ?)"));
    const QList<SeedTutorial> tutorials = seedTutorials();
    for (int t = 0; t < tutorials.size(); ++t) {
        const SeedTutorial &source = tutorials.at(t);
        tutorial.addBindValue(source.title);
        tutorial.addBindValue(source.description ? QVariant(*source.description)
                                                 : QVariant(QMetaType(QMetaType::QString)));
        tutorial.addBindValue(source.category);
        tutorial.addBindValue(source.pdfName.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                       : QVariant(source.pdfName));
        tutorial.addBindValue(source.absoluteUrl ? 1 : 0);
        tutorial.addBindValue(t);
        if (!exec(tutorial, error))
            return false;
    }
    return true;
}

bool insertLearners(const QSqlDatabase &db, const QDateTime &now, qint64 *activeLearnerId,
                    QString *error)
{
    QSqlQuery learner(db);
    learner.prepare(QStringLiteral(
        "INSERT INTO students (phone_number, first_name, last_name, password_hash, signin_token,"
        " is_active, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const SeedLearner &source : seedLearners()) {
        learner.addBindValue(source.phoneNumber);
        learner.addBindValue(source.firstName);
        learner.addBindValue(source.lastName);
        learner.addBindValue(hashPassword(source.password));
        learner.addBindValue(source.signInToken);
        learner.addBindValue(source.active ? 1 : 0);
        learner.addBindValue(now.toString(Qt::ISODate));
        if (!exec(learner, error))
            return false;
        if (source.active && *activeLearnerId == 0)
            *activeLearnerId = learner.lastInsertId().toLongLong();
    }
    return true;
}

// A few earlier attempts, so the history is not empty on first sign-in: some
// passed, some not, one with a question left unanswered.
bool insertPastAttempts(const QSqlDatabase &db, const QList<SeededExam> &exams, qint64 learnerId,
                        const QDateTime &now, QString *error)
{
    struct Past
    {
        int exam;
        qint64 secondsAgo;
        QSet<int> wrong;
        QSet<int> unanswered;
        qint64 duration;
    };
    const QList<Past> history = {
        {0, 3 * 3600, {4}, {}, 512},
        {1, 26 * 3600, {1, 3, 6, 9, 10}, {}, 1104},
        {2, 3 * 86400 + 5400, {7, 8}, {}, 745},
        {0, 10 * 86400 + 7200, {0, 2, 5, 7}, {9}, 880},
    };
    for (const Past &past : history) {
        const SeededExam &exam = exams.at(past.exam);
        QHash<qint64, qint64> selected;
        for (int i = 0; i < exam.questionIds.size(); ++i) {
            if (past.unanswered.contains(i))
                continue;
            const QList<qint64> &answers = exam.answerIds.at(i);
            const int correct = exam.correctIndexes.at(i);
            const int pick = past.wrong.contains(i) ? (correct + 1) % int(answers.size()) : correct;
            selected.insert(exam.questionIds.at(i), answers.at(pick));
        }
        if (!storeAttempt(db, learnerId, exam.id, selected, past.duration,
                          now.addSecs(-past.secondsAgo), error))
            return false;
    }
    return true;
}

} // namespace

bool seedDemoContent(Database &database, const QString &mediaDir, const QDateTime &now,
                     QString *error)
{
    if (!writeMissingMedia(mediaDir, error))
        return false;

    QSqlDatabase db = database.connection();
    QSqlQuery seeded(db);
    seeded.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    seeded.addBindValue(kSeededKey);
    if (!exec(seeded, error))
        return false;
    if (seeded.next())
        return true;

    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    QList<SeededExam> exams;
    qint64 learnerId = 0;
    bool ok = insertCourse(db, exams, error) && insertLearners(db, now, &learnerId, error)
        && insertPastAttempts(db, exams, learnerId, now, error);
    if (ok) {
        QSqlQuery mark(db);
        mark.prepare(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?)"));
        mark.addBindValue(kSeededKey);
        mark.addBindValue(now.toString(Qt::ISODate));
        ok = exec(mark, error);
    }
    if (!ok) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        *error = db.lastError().text();
        return false;
    }
    return true;
}

} // namespace qorvan::backend
