// qorvan-keyring: one operation on the desktop's Secret Service, through
// QtKeychain (libsecret, with its encrypted transport), for the application,
// which starts it for each operation. The application itself then never loads
// the keyring's libraries (gio, gobject, gcrypt, libsecret): they are in
// memory only while an operation runs.
//
// The request comes on standard input, the answer goes to standard output,
// one JSON object each, so that no secret is ever on a command line or in
// the environment:
//   in:  {"operation": "read" | "write" | "remove", "service": S, "key": K, "value": V}
//   out: {"outcome": "done" | "notFound" | "storeMissing" | "failed", "text": T}
// where T is the value read, or the store's error text.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <qt6keychain/keychain.h>

#include <cstdio>
#include <memory>

namespace {

// Whether the error means that no Secret Service can be reached at all, as
// opposed to a store that answered with an error of its own.
bool storeMissing(QKeychain::Error error)
{
    if (error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented)
        return true;
    // QtKeychain reports a session bus that cannot be reached as OtherError.
    return error == QKeychain::OtherError && !QDBusConnection::sessionBus().isConnected();
}

int answer(const char *outcome, const QString &text = QString())
{
    const QByteArray out = QJsonDocument(QJsonObject{{QStringLiteral("outcome"), QString::fromLatin1(outcome)},
                                                     {QStringLiteral("text"), text}})
                               .toJson(QJsonDocument::Compact);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return answer("failed", QStringLiteral("no request"));
    QJsonParseError parseError;
    const QJsonDocument request = QJsonDocument::fromJson(input.readAll(), &parseError);
    if (!request.isObject())
        return answer("failed", QStringLiteral("unreadable request: ") + parseError.errorString());
    const QJsonObject fields = request.object();
    const QString operation = fields.value(QStringLiteral("operation")).toString();
    const QString service = fields.value(QStringLiteral("service")).toString();

    std::unique_ptr<QKeychain::Job> job;
    if (operation == QLatin1String("read")) {
        job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    } else if (operation == QLatin1String("write")) {
        auto write = std::make_unique<QKeychain::WritePasswordJob>(service);
        write->setTextData(fields.value(QStringLiteral("value")).toString());
        job = std::move(write);
    } else if (operation == QLatin1String("remove")) {
        job = std::make_unique<QKeychain::DeletePasswordJob>(service);
    } else {
        return answer("failed", QStringLiteral("unknown operation"));
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain-text file
    job->setKey(fields.value(QStringLiteral("key")).toString());
    QObject::connect(job.get(), &QKeychain::Job::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    job->start();
    app.exec();

    const QKeychain::Error error = job->error();
    if (error == QKeychain::NoError) {
        if (operation == QLatin1String("read"))
            return answer("done", static_cast<QKeychain::ReadPasswordJob *>(job.get())->textData());
        return answer("done");
    }
    if (error == QKeychain::EntryNotFound)
        return answer("notFound");
    return answer(storeMissing(error) ? "storeMissing" : "failed", job->errorString());
}
