// Submissions through the real outbox, each in a run of the app (a process
// of its own), against the fake backend, with a fault drawn at random for
// every exchange and runs killed (SIGKILL) at random steps between "Submit"
// and the entry's removal. At the end, checked against what the backend
// stored: every attempt that was on the disk is stored exactly once, or is on
// the device (waiting, in doubt or refused); none is lost, none is doubled.
//
// Short form here (50 submissions, a fixed seed); the long form is
// scripts/soak-outbox (QORVAN_SOAK_SUBMISSIONS, QORVAN_SOAK_SEED).
#include "providers/local_database.h"
#include "services/json.h"
#include "support/fake_http_server.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

using namespace qorvan;
using namespace qorvan::test;

namespace {

enum class Fault { None, ResetBeforeStoring, ResetAfterStoring, ServerError, Throttled, SignedOut, NoAnswer };

const char *faultName(Fault fault)
{
    switch (fault) {
    case Fault::None: return "none";
    case Fault::ResetBeforeStoring: return "reset before the answer";
    case Fault::ResetAfterStoring: return "reset after storing";
    case Fault::ServerError: return "5xx";
    case Fault::Throttled: return "429 with Retry-After";
    case Fault::SignedOut: return "401";
    case Fault::NoAnswer: return "receive time-out";
    }
    return "?";
}

struct Backend
{
    std::mt19937_64 *random = nullptr;
    bool faults = true;
    QHash<qint64, int> stored; // attempt -> how many times stored
    QMap<QString, int> faultCounts;
    int exchanges = 0;

    ScriptedReply answer(const RecordedRequest &request)
    {
        if (request.method != "POST")
            return ScriptedReply::json(200, "[]"); // the history after a submission
        ++exchanges;
        const JsonObject body = json::parse(request.body).as_object();
        const qint64 attempt = body.at("duration_taken_seconds").as_int64();
        Fault fault = Fault::None;
        if (faults) {
            const int draw = int((*random)() % 100);
            fault = draw < 45 ? Fault::None : Fault(1 + (draw - 45) % 6);
        }
        if (fault != Fault::None)
            ++faultCounts[QString::fromLatin1(faultName(fault))];
        const bool coin = (*random)() % 2 == 0;
        const auto store = [&] { ++stored[attempt]; };
        ScriptedReply reply;
        switch (fault) {
        case Fault::None:
            store();
            return ScriptedReply::json(201, R"({"score":1,"percentage":100.0,"passed":true})");
        case Fault::ResetBeforeStoring:
            reply.behaviour = ScriptedReply::Behaviour::CloseAtOnce;
            return reply;
        case Fault::ResetAfterStoring:
            store();
            reply.behaviour = ScriptedReply::Behaviour::CloseAtOnce;
            return reply;
        case Fault::ServerError:
            if (coin)
                store(); // failed after writing
            return ScriptedReply::json(500, R"({"detail":"Server error."})");
        case Fault::Throttled:
            reply = ScriptedReply::json(429, R"({"detail":"Request was throttled."})");
            reply.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("30")));
            return reply;
        case Fault::SignedOut:
            return ScriptedReply::json(401, R"({"detail":"Invalid token."})");
        case Fault::NoAnswer:
            if (coin)
                store();
            return ScriptedReply::silent();
        }
        return reply;
    }
};

struct DeviceEntry
{
    QString state;
    bool needsSignIn = false;
};

// What the attempts file holds, by attempt (the time taken names it).
QHash<qint64, QList<DeviceEntry>> onDevice(const QString &path)
{
    QHash<qint64, QList<DeviceEntry>> out;
    const QString name = QStringLiteral("soak-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT duration_taken_seconds, state, needs_sign_in FROM outbox"));
            while (query.next())
                out[query.value(0).toLongLong()].append({query.value(1).toString(), query.value(2).toInt() != 0});
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

} // namespace

class OutboxSoakTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void neverLostNeverTwice();
};

void OutboxSoakTest::neverLostNeverTwice()
{
    const int submissions = qEnvironmentVariableIsSet("QORVAN_SOAK_SUBMISSIONS") ? qEnvironmentVariableIntValue("QORVAN_SOAK_SUBMISSIONS") : 50;
    const quint64 seed = qEnvironmentVariableIsSet("QORVAN_SOAK_SEED") ? qgetenv("QORVAN_SOAK_SEED").toULongLong() : 20270103ULL;
    std::printf("Soak seed %llu, %d submissions\n", static_cast<unsigned long long>(seed), submissions);
    std::fflush(stdout);
    std::mt19937_64 random(seed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("qorvan_attempts.db"));
    const quint16 port = closedPort();
    Backend backend;
    backend.random = &random;

    QSet<qint64> finished;
    int kills = 0;
    int downRuns = 0;
    int runs = 0;
    // One run of the app; false when it did not end as asked.
    const auto runApp = [&](int first, int count, int killAfter, bool down, qint64 skew) {
        std::unique_ptr<FakeHttpServer> server;
        if (!down) {
            server = std::make_unique<FakeHttpServer>();
            if (!server->listen(port))
                return false;
            server->setHandler([&backend](const RecordedRequest &request) { return backend.answer(request); });
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        child.start(QStringLiteral(QORVAN_OUTBOX_RUNNER), {file, QString::number(port), QStringLiteral("soak"), QString::number(killAfter),
                                                           QString::number(first), QString::number(count), QString::number(skew)});
        if (!child.waitForStarted(20000)) {
            qWarning("run not started: %s", qPrintable(child.errorString()));
            return false;
        }
        // (Spinning the event loop: the fake backend answers on this thread.)
        QElapsedTimer limit;
        limit.start();
        while (child.state() != QProcess::NotRunning && limit.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (child.state() != QProcess::NotRunning)
            return false;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (line.startsWith("finished "))
                finished.insert(line.mid(9).toLongLong());
        }
        ++runs;
        if (child.exitStatus() == QProcess::CrashExit) {
            ++kills;
            return killAfter > 0;
        }
        if (child.exitCode() != 0)
            qWarning("run ended with %d: %s", child.exitCode(), child.readAllStandardError().constData());
        return child.exitCode() == 0;
    };

    int next = 1;
    while (next <= submissions) {
        const int count = std::min(int(1 + random() % 4), submissions - next + 1);
        const bool down = random() % 10 == 0;
        const int killAfter = random() % 100 < 35 ? int(1 + random() % (3 * count + 2)) : 0;
        downRuns += down ? 1 : 0;
        QVERIFY2(runApp(next, count, killAfter, down, 0), qPrintable(QStringLiteral("run from %1").arg(next)));
        next += count;
    }
    // The backend behaves again and time has passed (past every Retry-After):
    // what waits goes, in a few more runs.
    backend.faults = false;
    for (int drain = 0; drain < 5; ++drain) {
        const auto device = onDevice(file);
        const bool waits = std::any_of(device.cbegin(), device.cend(), [](const QList<DeviceEntry> &entries) {
            return std::any_of(entries.cbegin(), entries.cend(), [](const DeviceEntry &e) { return e.state == QLatin1String("waiting"); });
        });
        if (!waits)
            break;
        QVERIFY(runApp(submissions + 1, 0, 0, false, 3600));
    }

    const auto device = onDevice(file);
    int lost = 0;
    int doubled = 0;
    int sentUnwritten = 0;
    QMap<QString, int> states;
    for (qint64 attempt = 1; attempt <= submissions; ++attempt) {
        const int stored = backend.stored.value(attempt);
        const QList<DeviceEntry> kept = device.value(attempt);
        for (const DeviceEntry &entry : kept)
            ++states[entry.state];
        if (stored > 1 || kept.size() > 1)
            ++doubled;
        if (!finished.contains(attempt)) {
            // Killed before it was on the disk: the backend must not have it.
            sentUnwritten += stored > 0 ? 1 : 0;
            continue;
        }
        if (stored == 0 && kept.isEmpty())
            ++lost;
        // Still waiting after the drain would be a send that never happens.
        for (const DeviceEntry &entry : kept) {
            if (entry.state == QLatin1String("waiting") || entry.state == QLatin1String("sending"))
                ++lost;
        }
    }
    int faults = downRuns;
    for (int n : std::as_const(backend.faultCounts))
        faults += n;
    QStringList faultLines;
    for (auto it = backend.faultCounts.cbegin(); it != backend.faultCounts.cend(); ++it)
        faultLines << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    faultLines << QStringLiteral("backend down for a run %1").arg(downRuns);
    QStringList stateLines;
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        stateLines << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    std::printf("Soak: submissions %d (on the disk %lld), exchanges %d, faults %d (%s), kills %d, runs %d, lost %d, doubled %d, "
                "sent before written %d; left on the device: %s; seed %llu\n",
                submissions, static_cast<long long>(finished.size()), backend.exchanges, faults, qPrintable(faultLines.join(QStringLiteral(", "))),
                kills, runs, lost, doubled, sentUnwritten, qPrintable(stateLines.isEmpty() ? QStringLiteral("none") : stateLines.join(QStringLiteral(", "))),
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    QCOMPARE(lost, 0);
    QCOMPARE(doubled, 0);
    QCOMPARE(sentUnwritten, 0);
    // The draw did reach the paths it is meant to.
    QVERIFY(kills > 0);
    QVERIFY(faults > 0);
}

QTEST_GUILESS_MAIN(OutboxSoakTest)
#include "test_outbox_soak.moc"
