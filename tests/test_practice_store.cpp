// The practice answers' table: kept per learner in order, across a reopening
// of the file, removed for one learner only, moved to a new learner key, and
// nothing kept (nor any failure) without a usable database.
#include "providers/practice_review_store.h"

#include <QTemporaryDir>
#include <QtTest>

#include <QCoroTask>

using namespace qorvan;

namespace {

// A fixed moment in UTC, so the expected times don't depend on the machine's time zone.
const QDateTime kAt(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC);

PracticeReview review(const char *question, int minutes, bool correct)
{
    return PracticeReview{QStringLiteral("Road Signs"), QString::fromUtf8(question), kAt.addSecs(60 * minutes), correct};
}

// Reads through a store of its own, so the rows come from the database and not from the object
// that wrote them.
QList<PracticeReview> loaded(LocalDatabase &db, const QString &learner)
{
    PracticeReviewStore store(&db);
    return QCoro::waitFor(store.load(learner));
}

} // namespace

class PracticeStoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keptPerLearnerAcrossReopening();
    void forgetAndRekey();
    void withoutDatabase();
};

void PracticeStoreTest::keptPerLearnerAcrossReopening()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("attempts.db"));
    {
        // The inner scope ends this database object before the file is opened again. The store is
        // given a pointer to it, so it is declared second and goes first.
        LocalDatabase db(path);
        PracticeReviewStore store(&db);
        // Written out of time order: read back oldest first.
        QVERIFY(QCoro::waitFor(store.add(QStringLiteral("a"), review("Stop?", 5, true))));
        QVERIFY(QCoro::waitFor(store.add(QStringLiteral("a"), review("Yield?", 1, false))));
        QVERIFY(QCoro::waitFor(store.add(QStringLiteral("b"), review("Stop?", 2, false))));
        // Texts SQL would mind are only data.
        QVERIFY(QCoro::waitFor(store.add(QStringLiteral("a"), review("It's 'x'; DROP TABLE practice_reviews;--", 9, true))));
    }
    LocalDatabase db(path);
    const QList<PracticeReview> a = loaded(db, QStringLiteral("a"));
    // Minutes 5, 1 and 9 were written in that order and come back as 1, 5, 9.
    QCOMPARE(a, (QList<PracticeReview>{review("Yield?", 1, false), review("Stop?", 5, true),
                                       review("It's 'x'; DROP TABLE practice_reviews;--", 9, true)}));
    QCOMPARE(loaded(db, QStringLiteral("b")), (QList<PracticeReview>{review("Stop?", 2, false)}));
    QCOMPARE(loaded(db, QStringLiteral("nobody")), QList<PracticeReview>{});
}

void PracticeStoreTest::forgetAndRekey()
{
    QTemporaryDir dir;
    LocalDatabase db(dir.filePath(QStringLiteral("attempts.db")));
    PracticeReviewStore store(&db);
    QVERIFY(QCoro::waitFor(store.add(QStringLiteral("old"), review("Stop?", 1, true))));
    QVERIFY(QCoro::waitFor(store.add(QStringLiteral("other"), review("Go?", 2, true))));

    // rekey() takes the bare connection, so it runs as a job submitted to the database and reports
    // through a future.
    QFuture<bool> moving = db.submit([](QSqlDatabase &connection) {
        return PracticeReviewStore::rekey(connection, QStringLiteral("old"), QStringLiteral("new"));
    });
    // Wraps the future in a task for QCoro::waitFor. It is passed by value, so the coroutine's
    // frame holds its own copy while it is suspended.
    auto moved = [](QFuture<bool> future) -> QCoro::Task<bool> { co_return co_await future; };
    QVERIFY(QCoro::waitFor(moved(moving)));
    // Moved, not copied: nothing is left under the old key.
    QCOMPARE(loaded(db, QStringLiteral("old")).size(), 0);
    QCOMPARE(loaded(db, QStringLiteral("new")), (QList<PracticeReview>{review("Stop?", 1, true)}));

    QVERIFY(QCoro::waitFor(store.forget(QStringLiteral("new"))));
    QCOMPARE(loaded(db, QStringLiteral("new")).size(), 0);
    // Neither the move nor the removal touches another learner's row.
    QCOMPARE(loaded(db, QStringLiteral("other")).size(), 1);
}

void PracticeStoreTest::withoutDatabase()
{
    PracticeReviewStore none(nullptr);
    QVERIFY(!QCoro::waitFor(none.add(QStringLiteral("a"), review("Stop?", 1, true))));
    QCOMPARE(QCoro::waitFor(none.load(QStringLiteral("a"))).size(), 0);
    // Forgetting succeeds here, as there is nothing to remove, whereas add() reports that nothing
    // was kept.
    QVERIFY(QCoro::waitFor(none.forget(QStringLiteral("a"))));
    // No learner, no row.
    QTemporaryDir dir;
    LocalDatabase db(dir.filePath(QStringLiteral("attempts.db")));
    PracticeReviewStore store(&db);
    // Refused although there is a database this time: the empty learner key alone is the reason.
    QVERIFY(!QCoro::waitFor(store.add(QString(), review("Stop?", 1, true))));
}

QTEST_GUILESS_MAIN(PracticeStoreTest)
#include "test_practice_store.moc"
