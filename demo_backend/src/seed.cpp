/*
 * Fills a demo folder with its media files and its database rows, and brings a folder seeded by an
 * earlier version up to date. seedDemoContent first writes the media that is absent, then compares
 * the stored seed version with kSeedVersion and, if it is behind, adds the newer exams, tutorials,
 * learners and attempts in one transaction. Every seed item carries a `since` version, and an item
 * is inserted when that is above the stored one. Failures travel up as false, with the reason in
 * `error`, which must point to a string.
 */
#include "seed.h"

#include "attempt_store.h"
#include "database.h"
#include "passwords.h"
#include "seed_content.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <functional>

namespace qorvan::backend {

namespace {

// Written by the first seeding; folders without a version have the first one.
const QString kSeededAtKey = QStringLiteral("seeded_at");
const QString kSeedVersionKey = QStringLiteral("seed_version");

// Runs a prepared query whose values are already bound. The insert functions prepare a statement
// once and run it for many rows: addBindValue fills the placeholders from left to right and starts
// over after each run, so the order of those calls must match the column list.
bool exec(QSqlQuery &query, QString *error)
{
    if (query.exec())
        return true;
    *error = query.lastError().text();
    return false;
}

// A null that still has the string type, bound as SQL NULL. An empty QString would not do where a
// reader has to tell "none" from an empty text.
QVariant nullText()
{
    return QVariant(QMetaType(QMetaType::QString));
}

// Writes beside the final name first, so that a stopped server never leaves
// half a file under a name that is served.
bool writeAtomically(const QString &path, const std::function<bool(const QString &)> &write,
                     QString *error)
{
    // A partial file left by an interrupted run is removed first, and one from a failed write or
    // rename is removed below, so neither stays in the folder.
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    if (!write(partial) || !QFile::rename(partial, path)) {
        QFile::remove(partial);
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

// Media already present is kept as it is, even if the seed's content has changed since. To have a
// file made again, delete it and run the seeding.
bool writeMissingMedia(const QString &mediaDir, const SeedOptions &options, QString *error)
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
    const QList<SeedTutorial> tutorials = seedTutorials();
    for (const SeedTutorial &tutorial : tutorials) {
        // These tutorials get no file here, but insertTutorials still adds their rows, including
        // any pdf name. The same goes for a handbook left out by the options.
        if (tutorial.pdfName.isEmpty() || tutorial.kind == DocumentKind::Missing)
            continue;
        if (tutorial.kind == DocumentKind::Handbook && options.withoutHandbook)
            continue;
        const QString path = tutorialsDir + QLatin1Char('/') + tutorial.pdfName;
        // size() is 0 for a file that does not exist, so this one test lets absent documents
        // through and keeps those with content.
        if (QFileInfo(path).size() > 0)
            continue;
        // The lambdas capture the loop's variables by reference, which holds because
        // writeAtomically calls them before this iteration ends. Missing was skipped above; its
        // label just completes the switch.
        std::function<bool(const QString &)> write;
        switch (tutorial.kind) {
        case DocumentKind::Pdf:
            write = [&](const QString &to) { return writeTutorialPdf(tutorial.document, to); };
            break;
        case DocumentKind::Handbook:
            // The handbook is built from the sections of all tutorials in list order, and
            // writeHandbookPdf repeats them to fill its pages. If no tutorial had a section, it
            // would return false and the seeding would stop.
            write = [&](const QString &to) {
                QList<TutorialSection> sections;
                for (const SeedTutorial &source : tutorials)
                    sections += source.document.sections;
                return writeHandbookPdf(tutorial.title, sections, kHandbookPages, to);
            };
            break;
        case DocumentKind::WebPage:
            write = [&](const QString &to) {
                return writeNoticeHtml(tutorial.document.title, tutorial.document.summary, to);
            };
            break;
        case DocumentKind::Missing:
            break;
        }
        if (!writeAtomically(path, write, error))
            return false;
    }
    return true;
}

bool insertExams(const QSqlDatabase &db, int storedVersion, QString *error)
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
        // With a stored version of 1, an exam since 2 is added and one since 1 is skipped. A new
        // folder has version 0, so everything since 1 or later goes in.
        if (source.since <= storedVersion)
            continue;
        exam.addBindValue(source.title);
        exam.addBindValue(source.description);
        exam.addBindValue(source.durationMinutes);
        exam.addBindValue(e); // the place in the seed's list, so upgraded folders keep its order
        if (!exec(exam, error))
            return false;
        // The new id is read before the query runs again, as the questions need it for their
        // exam_id. The answers get their question's id in the same way.
        const qint64 examId = exam.lastInsertId().toLongLong();
        for (int qi = 0; qi < source.questions.size(); ++qi) {
            const SeedQuestion &sq = source.questions.at(qi);
            // An explicit missingImageName wins over the sign's own file name. When both are empty
            // the column becomes NULL.
            const QString imageName = sq.missingImageName.isEmpty() ? signImageName(sq.image)
                                                                    : sq.missingImageName;
            question.addBindValue(examId);
            question.addBindValue(qi);
            question.addBindValue(sq.text);
            question.addBindValue(imageName.isEmpty() ? nullText() : QVariant(imageName));
            if (!exec(question, error))
                return false;
            const qint64 questionId = question.lastInsertId().toLongLong();
            for (int ai = 0; ai < sq.answers.size(); ++ai) {
                answer.addBindValue(questionId);
                answer.addBindValue(ai);
                answer.addBindValue(sq.answers.at(ai));
                answer.addBindValue(ai == sq.correctIndex ? 1 : 0);
                if (!exec(answer, error))
                    return false;
            }
        }
    }
    return true;
}

bool insertTutorials(const QSqlDatabase &db, int storedVersion, QString *error)
{
    QSqlQuery tutorial(db);
    tutorial.prepare(QStringLiteral(
        "INSERT INTO tutorials (title, description, category_name, pdf_name, absolute_url, position)"
        " VALUES (?, ?, ?, ?, ?, ?)"));
    const QList<SeedTutorial> tutorials = seedTutorials();
    for (int t = 0; t < tutorials.size(); ++t) {
        const SeedTutorial &source = tutorials.at(t);
        if (source.since <= storedVersion)
            continue;
        tutorial.addBindValue(source.title);
        // An absent description is stored as NULL, while one that is present but empty stays an
        // empty string.
        tutorial.addBindValue(source.description ? QVariant(*source.description) : nullText());
        tutorial.addBindValue(source.category);
        tutorial.addBindValue(source.pdfName.isEmpty() ? nullText() : QVariant(source.pdfName));
        tutorial.addBindValue(source.absoluteUrl ? 1 : 0);
        tutorial.addBindValue(t);
        if (!exec(tutorial, error))
            return false;
    }
    return true;
}

// An exam as stored: its questions in order, each with its options in order
// and the index of the right one.
struct StoredExam
{
    qint64 id = 0;
    QList<qint64> questionIds;
    QList<QList<qint64>> answerIds;
    QList<int> correctIndexes;
};

// Looks the exam up by title on the caller's connection, so it also finds exams inserted earlier
// in the same open transaction. If a title occurs twice, the one with the lowest position is used.
// An empty result means failure, with the reason in `error`.
std::optional<StoredExam> storedExam(const QSqlDatabase &db, const QString &title, QString *error)
{
    QSqlQuery exam(db);
    exam.prepare(QStringLiteral("SELECT id FROM exams WHERE title = ? ORDER BY position, id LIMIT 1"));
    exam.addBindValue(title);
    if (!exec(exam, error))
        return std::nullopt;
    if (!exam.next()) {
        *error = QStringLiteral("no exam titled ") + title;
        return std::nullopt;
    }
    StoredExam stored;
    stored.id = exam.value(0).toLongLong();
    QSqlQuery options(db);
    options.prepare(QStringLiteral(
        "SELECT q.id, a.id, a.is_correct FROM questions q JOIN answers a ON a.question_id = q.id"
        " WHERE q.exam_id = ? ORDER BY q.position, q.id, a.position, a.id"));
    options.addBindValue(stored.id);
    if (!exec(options, error))
        return std::nullopt;
    while (options.next()) {
        const qint64 questionId = options.value(0).toLongLong();
        // The rows come ordered by question, so a changed question id marks the start of the next
        // one. All three lists grow together here, which keeps index i pointing at the same
        // question in each.
        if (stored.questionIds.isEmpty() || stored.questionIds.last() != questionId) {
            stored.questionIds.append(questionId);
            stored.answerIds.append(QList<qint64>());
            stored.correctIndexes.append(0);
        }
        // Tested before the option is appended, so the list's size is this option's index: if the
        // third option is right, two are already stored and the index is 2. With no option marked
        // right it stays 0.
        if (options.value(2).toInt() != 0)
            stored.correctIndexes.last() = int(stored.answerIds.last().size());
        stored.answerIds.last().append(options.value(1).toLongLong());
    }
    return stored;
}

bool insertHistory(const QSqlDatabase &db, qint64 learnerId, const QList<SeedAttempt> &history,
                   int storedVersion, const QDateTime &now, QString *error)
{
    for (const SeedAttempt &past : history) {
        if (past.since <= storedVersion)
            continue;
        const std::optional<StoredExam> exam = storedExam(db, past.examTitle, error);
        if (!exam)
            return false;
        QHash<qint64, qint64> selected;
        // `unanswered` and `wrong` hold question indexes counted from 0 in exam order. A question
        // listed in both counts as unanswered and gets no entry in `selected`.
        for (int i = 0; i < exam->questionIds.size(); ++i) {
            if (past.unanswered.contains(i))
                continue;
            const QList<qint64> &answers = exam->answerIds.at(i);
            const int correct = exam->correctIndexes.at(i);
            // A wrong pick is the option after the right one, wrapping at the end: with 4 options,
            // right index 1 gives 2 and right index 3 gives 0. The list has at least one entry,
            // because the join in storedExam returns no question without answers.
            const int pick = past.wrong.contains(i) ? (correct + 1) % int(answers.size()) : correct;
            selected.insert(exam->questionIds.at(i), answers.at(pick));
        }
        // The attempt's time is counted back from `now`, so the history looks recent whenever the
        // folder is seeded.
        if (!storeAttempt(db, learnerId, exam->id, selected, past.durationSeconds,
                          now.addSecs(-past.secondsAgo), error))
            return false;
    }
    return true;
}

// Learners new in this version are added unless their phone number is taken
// (someone registered it by hand); the history goes to the learner with the
// seeded phone number, whoever registered it.
bool insertLearners(const QSqlDatabase &db, int storedVersion, const QDateTime &now, QString *error)
{
    QSqlQuery find(db);
    find.prepare(QStringLiteral("SELECT id FROM students WHERE phone_number = ?"));
    QSqlQuery learner(db);
    learner.prepare(QStringLiteral(
        "INSERT INTO students (phone_number, first_name, last_name, password_hash, signin_token,"
        " is_active, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const SeedLearner &source : seedLearners()) {
        find.addBindValue(source.phoneNumber);
        if (!exec(find, error))
            return false;
        // 0 stands for "no such learner". A learner from an earlier seed whose row is gone
        // therefore keeps 0, is not created again and gets no history.
        qint64 learnerId = find.next() ? find.value(0).toLongLong() : 0;
        // Releases the finished lookup before the inserts below and before the query is used for
        // the next learner.
        find.finish();
        if (learnerId == 0 && source.since > storedVersion) {
            learner.addBindValue(source.phoneNumber);
            learner.addBindValue(source.firstName);
            learner.addBindValue(source.lastName);
            learner.addBindValue(hashPassword(source.password));
            learner.addBindValue(source.signInToken);
            learner.addBindValue(source.active ? 1 : 0);
            learner.addBindValue(now.toString(Qt::ISODate));
            if (!exec(learner, error))
                return false;
            learnerId = learner.lastInsertId().toLongLong();
        }
        if (learnerId != 0 && !insertHistory(db, learnerId, source.history, storedVersion, now, error))
            return false;
    }
    return true;
}

bool writeMeta(const QSqlDatabase &db, const QString &key, const QString &value, QString *error)
{
    // Replacing, not plain inserting, lets an upgrade put the new seed_version over the old one.
    QSqlQuery mark(db);
    mark.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
    mark.addBindValue(key);
    mark.addBindValue(value);
    return exec(mark, error);
}

} // namespace

// Returns -1 when the query fails, 0 for a folder never seeded, 1 when just seeded_at is there,
// and otherwise the recorded number. The order of the two rows does not matter, since the version
// row returns at once and the other merely sets the fallback.
int storedSeedVersion(const Database &database, QString *error)
{
    QSqlQuery meta(database.connection());
    meta.prepare(QStringLiteral("SELECT key, value FROM meta WHERE key IN (?, ?)"));
    meta.addBindValue(kSeededAtKey);
    meta.addBindValue(kSeedVersionKey);
    if (!exec(meta, error))
        return -1;
    int version = 0;
    while (meta.next()) {
        if (meta.value(0).toString() == kSeedVersionKey)
            return meta.value(1).toInt();
        version = 1;
    }
    return version;
}

bool seedDemoContent(Database &database, const QString &mediaDir, const QDateTime &now,
                     const SeedOptions &options, QString *error)
{
    // Runs before the version check, so a folder that is already up to date still gets deleted
    // files back. Files are outside the transaction: if the database step fails they stay, and the
    // next run finds them and moves on.
    if (!writeMissingMedia(mediaDir, options, error))
        return false;

    const int stored = storedSeedVersion(database, error);
    if (stored < 0)
        return false;
    // A folder from a newer seed is left alone: nothing here knows its content.
    if (stored >= kSeedVersion)
        return true;

    QSqlDatabase db = database.connection();
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    // Exams go before learners because the learners' history looks exams up by title. The chain
    // stops at the first failure, which keeps that step's message in `error`. seeded_at is written
    // for a first seeding alone, so upgrades preserve the original time.
    bool ok = insertExams(db, stored, error) && insertTutorials(db, stored, error)
        && insertLearners(db, stored, now, error)
        && (stored > 0 || writeMeta(db, kSeededAtKey, now.toString(Qt::ISODate), error))
        && writeMeta(db, kSeedVersionKey, QString::number(kSeedVersion), error);
    if (!ok) {
        // The version is written in the same transaction as the rows, so undoing both leaves the
        // folder at its old version and a later run can repeat the whole step without adding
        // anything twice.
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
