// qorvan-demo-backend [--data-dir DIR] [--free-port-if-busy] [--without-handbook] PORT
//
// The stand-in REST service for the learner client: serves the seeded demo
// course over HTTP on 127.0.0.1 only.

#include "api_server.h"
#include "database.h"
#include "seed.h"
#include "seed_content.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace qorvan::backend;

namespace {

// Global because a signal handler receives nothing but the signal number. onSignal writes to end 0
// and the notifier reads from end 1.
int signalPipe[2] = {-1, -1};

void onSignal(int signal)
{
    // Only async-signal-safe work here: wake the event loop through the pipe.
    const char byte = signal == SIGUSR1 ? 'd' : signal == SIGUSR2 ? 'u' : 'q';
    // One byte per signal. The result is dropped, as a handler has no good way to report a failed
    // write.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the database is closed normally.
// SIGUSR1 takes the server off the network (the port refuses connections)
// and SIGUSR2 puts it back: scripts/demo-backend sends them.
void handleSignals(QCoreApplication &app, ApiServer &server)
{
    // If this fails, no handler is installed and the server runs on without them. A stream socket
    // keeps the bytes in order, so offline followed by online is carried out in that order.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    // Owned by the application. The lambda holds a reference to the server, which must therefore
    // live as long as the event loop runs.
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier, &app, &server] {
        char byte = 0;
        // This runs in the event loop, not in the handler, so it may use the server and stdio. It
        // takes one byte at a time; the notifier fires again while more are waiting.
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[1], &byte, 1);
        if (byte == 'd' || byte == 'u') {
            const bool reachable = byte == 'u';
            const bool done = server.setReachable(reachable);
            std::fprintf(stderr, "%s\n", reachable ? (done ? "back online" : "could not listen again")
                                                   : "offline: the port refuses connections");
            return;
        }
        notifier->setEnabled(false);
        app.quit();
    });
    // Set up only after the socket pair and the notifier exist, since a signal may arrive at once.
    // SA_RESTART lets interrupted system calls resume instead of failing with EINTR.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2})
        sigaction(signal, &action, nullptr);
}

// Returns the exit code instead of exiting, so that main's locals, the database among them, are
// destroyed as usual. 2 stands for a wrong command line, 1 for other failures.
int fail(const QString &message, int code = 1)
{
    std::fprintf(stderr, "qorvan-demo-backend: %s\n", qPrintable(message));
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    // The documents and sign pictures are drawn with fonts, which needs a GUI
    // application; no window is ever shown, so no display is needed either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen in this constructor, so the variable has to be set before it.
    QGuiApplication app(argc, argv);
    // Both names become part of AppDataLocation, so they are set before the default folder is
    // looked up for the help text and for dataDir.
    QCoreApplication::setOrganizationName(QStringLiteral("QORVAN"));
    QCoreApplication::setApplicationName(QStringLiteral("qorvan-demo-backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in REST backend for the QORVAN learner client."));
    parser.addHelpOption();
    const QCommandLineOption dataDirOption(
        QStringLiteral("data-dir"),
        QStringLiteral("Folder for the database and media files (default: %1).")
            .arg(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
        QStringLiteral("DIR"));
    parser.addOption(dataDirOption);
    const QCommandLineOption freePortOption(
        QStringLiteral("free-port-if-busy"),
        QStringLiteral("When another program holds PORT, listen on a free port instead (the ready line "
                       "names it; document and picture URLs then differ from those on PORT)."));
    parser.addOption(freePortOption);
    const QCommandLineOption withoutHandbookOption(
        QStringLiteral("without-handbook"),
        QStringLiteral("Do not write the large handbook PDF (its link answers 404 until a start "
                       "without this option writes it). For quick tests."));
    parser.addOption(withoutHandbookOption);
    parser.addPositionalArgument(QStringLiteral("PORT"), QStringLiteral("TCP port on 127.0.0.1; 0 picks a free one."));
    // Handles --help and unknown options by itself, ending the process in those cases.
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return fail(QStringLiteral("expected exactly one PORT argument (see --help)"), 2);
    bool portOk = false;
    // Parsed wider than a port so that the range check can see the real number: 70000 is refused
    // here, whereas the cast to quint16 would turn it into 4464.
    const uint port = positional.first().toUInt(&portOk);
    if (!portOk || port > 65535)
        return fail(QStringLiteral("invalid port: %1").arg(positional.first()), 2);

    const QString dataDir = parser.isSet(dataDirOption)
        ? parser.value(dataDirOption)
        : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // mkpath() also succeeds when the folder is already there.
    if (dataDir.isEmpty() || !QDir().mkpath(dataDir))
        return fail(QStringLiteral("cannot create the data folder %1").arg(dataDir));
    const QString absoluteDataDir = QDir(dataDir).absolutePath();

    // Declared before the server, which keeps a reference to it, and so destroyed after it.
    Database database;
    if (!database.open(absoluteDataDir + QLatin1Char('/') + QLatin1String(Database::kFileName)))
        return fail(QStringLiteral("cannot open the database: %1").arg(database.errorString()));
    const QString mediaDir = absoluteDataDir + QStringLiteral("/media");
    QString error;
    // Read before seeding, so that the messages below can compare what the folder held with
    // kSeedVersion. A negative value means the read failed.
    const int storedVersion = storedSeedVersion(database, &error);
    if (storedVersion < 0)
        return fail(QStringLiteral("cannot read the seed version: %1").arg(error));
    SeedOptions options;
    options.withoutHandbook = parser.isSet(withoutHandbookOption);
    if (!seedDemoContent(database, mediaDir, QDateTime::currentDateTimeUtc(), options, &error))
        return fail(QStringLiteral("cannot seed the demo content: %1").arg(error));
    if (storedVersion == 0)
        std::fprintf(stderr, "seeded the demo content, version %d\n", kSeedVersion);
    else if (storedVersion < kSeedVersion)
        std::fprintf(stderr, "upgraded the demo content from seed version %d to %d\n", storedVersion, kSeedVersion);
    else if (storedVersion > kSeedVersion)
        std::fprintf(stderr, "the data folder holds seed version %d, newer than this server's %d: left as it is\n",
                     storedVersion, kSeedVersion);

    ApiServer server(database, mediaDir);
    // The port in use can differ from the one asked for, so what follows reports the returned
    // value.
    const quint16 listening = server.listenOnLoopback(
        quint16(port), parser.isSet(freePortOption) ? ApiServer::BusyPort::PickFreePort : ApiServer::BusyPort::Fail);
    if (listening == 0)
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server.listenError()));
    // With PORT 0 no particular port was asked for, so there is nothing to point out.
    if (port != 0 && listening != port)
        std::fprintf(stderr, "port %u is taken: listening on %u instead\n", port, unsigned(listening));

    // Installed before the ready line is printed, so a script that waits for that line can send
    // signals right away.
    handleSignals(app, server);
    std::printf("QORVAN demo backend listening on http://127.0.0.1:%u/api/\n", unsigned(listening));
    // Output to a pipe or file is buffered in blocks; without the flush a waiting script would not
    // see the line while exec() runs. The other messages go to stderr, which leaves the ready line
    // alone on stdout.
    std::fflush(stdout);
    std::fprintf(stderr, "data folder: %s\n", qPrintable(absoluteDataDir));

    // Returns after quit(); then the server is destroyed, and the database closes its connection
    // after that.
    return app.exec();
}
