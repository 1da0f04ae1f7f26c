// The one local database file: its schema version, the files earlier and
// later versions leave, the journal, and when the app opens it.
#include "providers/exam_provider.h"
#include "providers/local_database.h"
#include "providers/tutorial_provider.h"
#include "support/provider_fixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// Writes an SQLite file with the given user_version (and nothing else), as
// the earlier versions of the app did.
void writeFileOfVersion(const QString &path, int version)
{
    // Connections are registered under a name for the whole process, so the name carries the
    // version and does not collide with the "inspect" connection of `factsOf`.
    const QString name = QStringLiteral("seed-%1").arg(version);
    {
        // The inner block ends the life of the handle and the query before `removeDatabase` below;
        // Qt warns that a connection is still in use when either of them outlives it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
        // Only a file newer than the app gets this table, as a mark to look for later: version 7
        // is above 4 and gets it, versions 0 to 4 stay without any table.
        if (version > LocalDatabase::kSchemaVersion)
            QVERIFY(query.exec(QStringLiteral("CREATE TABLE from_the_future (x)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// What a file holds, read apart from LocalDatabase. The defaults stand for "could not be read":
// version -1 and empty lists match none of the expected values.
struct FileFacts
{
    int version = -1;
    QString journal;
    QStringList tables;
};

// Reads the file through a connection of its own, so the checks do not rest on what LocalDatabase
// says about itself.
FileFacts factsOf(const QString &path)
{
    FileFacts facts;
    const QString name = QStringLiteral("inspect");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only, or SQLite would create a missing file and the inspection itself would change
        // what is being tested. The option has to be set before `open`.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("PRAGMA user_version")) && query.next())
                facts.version = query.value(0).toInt();
            if (query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next())
                facts.journal = query.value(0).toString();
            query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
            while (query.next())
                facts.tables << query.value(0).toString();
        }
        db.close();
    }
    // Each call uses the same name again, so the connection must be gone before the next one.
    QSqlDatabase::removeDatabase(name);
    return facts;
}

} // namespace

// Three of the tests name a path in a QTemporaryDir of their own; the last goes through
// `LocalDatabase::filePath()` and so needs the folder made in `initTestCase`.
class LocalDatabaseTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void opensEveryEarlierVersion_data();
    void opensEveryEarlierVersion();
    void leavesANewerFileUntouched();
    void fallsBackWhereTheWriteAheadLogIsRefused();
    void oneFileOpenedOnceWhenTheFirstStateObjectIsMade();

private:
    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
};

void LocalDatabaseTest::initTestCase()
{
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
}

void LocalDatabaseTest::opensEveryEarlierVersion_data()
{
    QTest::addColumn<int>("version"); // -1: no file yet
    QTest::addColumn<QString>("expectedLine");
    // The expected lines end before the path, which differs in each run and is added by the test.
    QTest::newRow("no file") << -1 << QStringLiteral("✅ Local database created (schema version 4, journal wal): ");
    QTest::newRow("version 0") << 0 << QStringLiteral("✅ Local database migrated from schema version 0 to 4 (journal wal): ");
    QTest::newRow("version 1 (exams)") << 1 << QStringLiteral("✅ Local database migrated from schema version 1 to 4 (journal wal): ");
    QTest::newRow("version 2 (tutorials)") << 2 << QStringLiteral("✅ Local database migrated from schema version 2 to 4 (journal wal): ");
    QTest::newRow("version 3 (no reading places)")
        << 3 << QStringLiteral("✅ Local database migrated from schema version 3 to 4 (journal wal): ");
    QTest::newRow("version 4") << 4 << QStringLiteral("✅ Local database opened (schema version 4, journal wal): ");
}

void LocalDatabaseTest::opensEveryEarlierVersion()
{
    QFETCH(int, version);
    QFETCH(QString, expectedLine);
    QTemporaryDir dir;
    // The "nested" folder does not exist yet. In the row without a file nothing makes it
    // beforehand, so LocalDatabase has to.
    const QString path = dir.filePath(QStringLiteral("nested/qorvan_local.db"));
    if (version >= 0) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        writeFileOfVersion(path, version);
    }
    // Capturing begins after the seeding, so the list holds what opening the database logs and
    // nothing earlier.
    LogCapture log;
    {
        LocalDatabase db(path);
        QVERIFY(QCoro::waitFor(db.whenOpened()));
        // A missing file counts as version 0: `qMax(-1, 0)` is 0, the same as for a file that was
        // never given a version.
        QCOMPARE(db.foundVersion(), qMax(version, 0));
        QCOMPARE(db.journalMode(), QStringLiteral("wal"));
        QCOMPARE(log.lines, QStringList{expectedLine + path});
    }
    // Read after the block above has closed the database. The seeded files have no tables, not
    // even the one already at version 4, so both tables found below were made by the opening.
    const FileFacts facts = factsOf(path);
    QCOMPARE(facts.version, 4);
    QCOMPARE(facts.journal, QStringLiteral("wal"));
    QVERIFY2(facts.tables.contains(QStringLiteral("stored_copy")), qPrintable(facts.tables.join(',')));
    QVERIFY2(facts.tables.contains(QStringLiteral("reading_place")), qPrintable(facts.tables.join(',')));
}

void LocalDatabaseTest::leavesANewerFileUntouched()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qorvan_local.db"));
    writeFileOfVersion(path, 7);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole content is kept for comparison, since a changed header or journal mode would not
    // show in the version or the tables.
    const QByteArray before = file.readAll();
    file.close();

    LogCapture log;
    {
        LocalDatabase db(path);
        // `whenOpened` still finishes for a file that is refused, with false, so callers waiting
        // for it are not left hanging.
        QVERIFY(!QCoro::waitFor(db.whenOpened()));
        QCOMPARE(db.state(), LocalDatabase::State::Unavailable);
        QCOMPARE(db.foundVersion(), 7);
    }
    QCOMPARE(log.lines, QStringList{QStringLiteral("⚠️ Local database has schema version 7, newer than this app's 4; left "
                                                   "untouched, and this run keeps no local store: ")
                                    + path});
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == before);
    // SQLite keeps its log beside the file under this ending; one left here would mean the file
    // had been switched to the write-ahead log.
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    QCOMPARE(factsOf(path).tables, QStringList{QStringLiteral("from_the_future")});
}

void LocalDatabaseTest::fallsBackWhereTheWriteAheadLogIsRefused()
{
    // SQLite's dot-file locking has no shared memory, so it answers the
    // request for the write-ahead log with the mode it stays in, as a network
    // file system does.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qorvan_local.db"));
    LogCapture log;
    {
        // The locking method can only be chosen through a URI, hence the "file:" form. The file
        // itself is the one at `path`, which `factsOf` reads below by its plain name.
        LocalDatabase db(QStringLiteral("file:") + path + QStringLiteral("?vfs=unix-dotfile"));
        QVERIFY(QCoro::waitFor(db.whenOpened()));
        QCOMPARE(db.journalMode(), QStringLiteral("delete"));
    }
    // The order counts as well: the warning about the journal comes first, then the line for the
    // opening.
    QCOMPARE(log.lines.size(), 2);
    QCOMPARE(log.lines[0], QStringLiteral("⚠️ Local database: the write-ahead log is not available here (journal mode delete); "
                                          "using the rollback journal"));
    QVERIFY2(log.lines[1].startsWith(QStringLiteral("✅ Local database created (schema version 4, journal delete)")),
             qPrintable(log.lines[1]));
    QCOMPARE(factsOf(path).version, 4);
}

void LocalDatabaseTest::oneFileOpenedOnceWhenTheFirstStateObjectIsMade()
{
    // The data folder is shared by the whole test class, and the "created" line expected below
    // needs a start without a file.
    QFile::remove(LocalDatabase::filePath());
    FakeHttpServer server;
    QVERIFY(server.listen());
    LogCapture log;
    TestApp app(server.url(QStringLiteral("/api/")), QStringLiteral("tok-1"));
    // Runs whatever start-up has queued, so that an opening merely put off to the event loop would
    // be noticed by the next check.
    QCoreApplication::processEvents();
    // Not at start-up.
    QVERIFY(!QFile::exists(LocalDatabase::filePath()));

    auto *tutorials = app->registry().lookup<TutorialProvider>();
    auto *exams = app->registry().lookup<ExamProvider>();
    // Compares the pointers: both providers must share one object, not just one path.
    QCOMPARE(tutorials->localDatabase(), exams->localDatabase());
    QVERIFY(QCoro::waitFor(exams->localDatabase()->whenOpened()));
    // One line for the one open: no second connection, no version warning.
    QCOMPARE(log.lines.filter(QStringLiteral("Local database")),
             QStringList{QStringLiteral("✅ Local database created (schema version 4, journal wal): ") + LocalDatabase::filePath()});
    QVERIFY(LocalDatabase::filePath().startsWith(m_dataFolder->path()));
    QCOMPARE(QFileInfo(LocalDatabase::filePath()).fileName(), QStringLiteral("qorvan_local.db"));

    // The connection goes with the run.
    const QString connection = exams->localDatabase()->connectionName();
    // The name was copied out beforehand, because the provider and its database must not be used
    // once the context is gone.
    app.context.reset();
    QVERIFY(!QSqlDatabase::contains(connection));
}

// Supplies the application object whose event loop `QCoro::waitFor` and the fake server run on.
QTEST_MAIN(LocalDatabaseTest)
#include "test_local_database.moc"
