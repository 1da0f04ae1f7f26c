// A second copy of the app's outbox in a process of its own, over a given
// database file, for the tests of what two running copies, or a killed one,
// leave behind.
//   outbox_runner <attempts file> <backend port> <queue | send | queue-and-send | page> <step to die at | none> [serve]
// queue: keeps one finished attempt of the learner +263771234567 for exam 6;
// send: sends what waits; page: submits one as the exam page does (written
// before it goes, held by the page). With "serve" the process answers its
// own backend port (201 to every submission). At the named step (queued,
// written, claimed, answered) it is killed with SIGKILL.
//   outbox_runner <attempts file> <backend port> soak <kill after N steps | 0> <first> <count> <clock skew in s>
// soak: one run of the soak test: signs in, submits attempts first .. first +
// count - 1 as the exam page does (attempt i: one answer {1000000 + i, i},
// i seconds taken), leaves each page, then sends what waits. Prints
// "finished <i>" once attempt i is on the disk. Killed with SIGKILL at the
// Nth named step of its writes.
#include "providers/outbox.h"
#include "services/credential_store.h"
#include "services/preferences.h"
#include "support/fake_http_server.h"
#include "support/session_fixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

using namespace qorvan;
using namespace qorvan::test;

namespace {

std::atomic<int> g_current{-1};
std::atomic<int> g_steps{0};

int soak(const QStringList &args)
{
    if (args.size() < 8)
        return 2;
    const quint16 port = args[2].toUShort();
    const int killAfter = args[4].toInt();
    const int first = args[5].toInt();
    const int count = args[6].toInt();
    const qint64 skew = args[7].toLongLong();
    LocalDatabase::setStepHook([killAfter](const char *name) {
        if (std::strcmp(name, "written") == 0) {
            std::printf("finished %d\n", g_current.load());
            std::fflush(stdout);
        }
        if (killAfter > 0 && ++g_steps == killAfter)
            std::raise(SIGKILL);
    });
    QTemporaryDir home;
    MemoryCredentialStore credentials;
    Preferences preferences(home.filePath(QStringLiteral("prefs.ini")));
    preferences.setText(QString::fromLatin1(ApiService::kLearnerSaltKey), QString::fromLatin1(kTestInstallationSalt));
    ApiTimeouts timeouts;
    timeouts.connect = Milliseconds(2000);
    timeouts.send = Milliseconds(2000);
    timeouts.receive = Milliseconds(300);
    timeouts.total = Milliseconds(3000);
    ApiService api(QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(port)), &credentials, &preferences, timeouts);
    LocalDatabase database(LocalDatabase::Role::Attempts, args[1]);
    Outbox outbox(&api, &database);
    outbox.setClock([skew] { return QDateTime::currentDateTime().addSecs(skew); });
    // A sign-in: what waited for it may go again.
    api.setLearner(QStringLiteral("+263771234567"));
    QCoro::waitFor(api.saveAuthToken(QStringLiteral("tok-soak")));
    QCoro::waitFor(outbox.refresh());
    for (int i = first; i < first + count; ++i) {
        g_current = i;
        JsonArray answers{JsonObject{{"question_id", 1000000 + i}, {"selected_answer_id", i}}};
        const Outbox::Outcome outcome = QCoro::waitFor(
            outbox.submitFromPage(QStringLiteral("page-%1").arg(i), std::nullopt, 6, QStringLiteral("Soak"), answers, i, QDateTime::currentDateTime()));
        if (outcome.entry)
            outbox.release(*outcome.entry, QStringLiteral("page-%1").arg(i));
    }
    QCoro::waitFor(outbox.refresh());
    QCoro::waitFor(outbox.sendWaiting());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 3 && args[3] == QLatin1String("soak"))
        return soak(args);
    if (args.size() < 5)
        return 2;
    const quint16 port = args[2].toUShort();
    const QString mode = args[3];
    const QByteArray step = args[4].toUtf8();
    LocalDatabase::setStepHook([step](const char *name) {
        if (step == name)
            std::raise(SIGKILL);
    });

    FakeHttpServer server;
    if (args.size() > 5 && args[5] == QLatin1String("serve")) {
        if (!server.listen(port))
            return 3;
        server.setHandler([](const RecordedRequest &) {
            return ScriptedReply::json(201, R"({"id":41,"score":1,"percentage":100.0,"passed":true})");
        });
    }

    QTemporaryDir home;
    MemoryCredentialStore credentials;
    Preferences preferences(home.filePath(QStringLiteral("prefs.ini")));
    preferences.setText(QString::fromLatin1(ApiService::kLearnerSaltKey), QString::fromLatin1(kTestInstallationSalt));
    ApiService api(QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(port)), &credentials, &preferences);
    api.setToken(QStringLiteral("tok-1"));
    api.setLearner(QStringLiteral("+263771234567"));
    LocalDatabase database(LocalDatabase::Role::Attempts, args[1]);
    Outbox outbox(&api, &database);
    QCoro::waitFor(outbox.refresh());

    if (mode.startsWith(QLatin1String("queue"))) {
        JsonArray answers{JsonObject{{"question_id", 101}, {"selected_answer_id", 1011}}};
        const auto id = QCoro::waitFor(
            outbox.queue(QString(), 6, QStringLiteral("One-Minute Drill"), answers, 60, QDateTime::currentDateTime()));
        if (!id)
            return 4;
    }
    if (mode.endsWith(QLatin1String("send")))
        QCoro::waitFor(outbox.sendWaiting());
    if (mode == QLatin1String("page")) {
        JsonArray answers{JsonObject{{"question_id", 101}, {"selected_answer_id", 1012}}};
        const Outbox::Outcome outcome = QCoro::waitFor(outbox.submitFromPage(QStringLiteral("page-1"), std::nullopt, 6,
                                                                             QStringLiteral("One-Minute Drill"), answers, 42,
                                                                             QDateTime::currentDateTime()));
        if (outcome.entry)
            outbox.release(*outcome.entry, QStringLiteral("page-1"));
        QCoro::waitFor(outbox.refresh());
    }
    return 0;
}
