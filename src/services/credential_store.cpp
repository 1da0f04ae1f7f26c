/*
 * Keeps texts under names, either in a hash in memory or through a helper process that talks to
 * the Secret Service. In the keychain store, read, write and remove all pass through perform(),
 * which has runJob() start the helper and turns a Failed result into an AppError. The first
 * StoreMissing result creates a memory store, and from then on that object's new operations go to
 * it without starting the helper.
 */
#include "services/credential_store.h"

#include "services/errors.h"
#include "services/log.h"

#include "qorvan_settings.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace qorvan {

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    const auto it = m_entries.constFind(key);
    // A stored empty text still counts as found; a missing key gives no value.
    co_return it == m_entries.cend() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<void> MemoryCredentialStore::write(QString key, QString value)
{
    m_entries.insert(key, value);
    // Makes the function a coroutine. A QCoro task starts at once, so the entry is in place before
    // the caller awaits it.
    co_return;
}

QCoro::Task<void> MemoryCredentialStore::remove(QString key)
{
    m_entries.remove(key);
    co_return;
}

namespace {

// The helper that speaks to the Secret Service (keyring_helper/main.cpp).
QString keyringHelper()
{
    // Named by the environment (as SSH_ASKPASS names its program): the tests'
    // programs lie elsewhere in the build tree.
    if (const QString named = qEnvironmentVariable("QORVAN_KEYRING_HELPER"); !named.isEmpty())
        return named;
    const QString folder = QCoreApplication::applicationDirPath();
    const QString beside = folder + QStringLiteral("/qorvan-keyring");
    if (QFileInfo(beside).isExecutable())
        return beside; // the build tree
    // Taken relative to the program's folder, with any ".." folded: /usr/bin and ../lib/x give
    // /usr/lib/x. Existence is not checked here; a missing helper shows when runJob() fails to
    // start it.
    return QDir::cleanPath(folder + QLatin1Char('/') + QString::fromUtf8(buildsettings::kKeyringHelper));
}

QString operationWords(int operation)
{
    // Indexed by the Operation value, so the order must follow the enum: Remove is 2 and gives
    // "removal".
    static const char *const words[] = {"read", "write", "removal"};
    return QString::fromLatin1(words[operation]);
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

void KeychainCredentialStore::switchToMemory(const QString &reason)
{
    // Operations that overlap can each find the store missing; a second switch would discard what
    // the first store already holds.
    if (m_fallback)
        return;
    m_fallback = std::make_unique<MemoryCredentialStore>();
    logLine(lcSession(), QStringLiteral("⚠️ Secure credential store unavailable (%1); the session is kept in memory for this run only").arg(reason));
}

QCoro::Task<KeychainCredentialStore::JobResult> KeychainCredentialStore::runJob(Operation operation, QString key, QString value)
{
    // One run of the helper per operation: the request on its standard
    // input, the answer on its standard output.
    static const char *const names[] = {"read", "write", "remove"};
    QJsonObject request{{QStringLiteral("operation"), QString::fromLatin1(names[int(operation)])},
                        {QStringLiteral("service"), m_service},
                        {QStringLiteral("key"), key}};
    if (operation == Operation::Write)
        request.insert(QStringLiteral("value"), value);
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(keyringHelper(), {});
    // QProcess buffers this until the helper has started. Closing the channel afterwards lets the
    // buffered bytes go out first, then gives the helper its end of input.
    helper.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    helper.closeWriteChannel();
    if (!co_await qCoro(helper).waitForStarted())
        co_return JobResult{Outcome::Failed, QStringLiteral("the keyring helper did not start (%1)").arg(helper.errorString())};
    // No time limit: the keyring may be asking the learner for its password.
    if (helper.state() != QProcess::NotRunning)
        co_await qCoro(&helper, &QProcess::finished);
    // The answer counts whatever the exit code (a sanitizer's report at its exit).
    const QJsonObject answer = QJsonDocument::fromJson(helper.readAllStandardOutput()).object();
    // Output that is not a JSON object parses to an empty one, so no branch below matches and the
    // last line reports Failed.
    const QString outcome = answer.value(QStringLiteral("outcome")).toString();
    const QString text = answer.value(QStringLiteral("text")).toString();
    if (outcome == QLatin1String("done"))
        co_return JobResult{Outcome::Done, operation == Operation::Read ? text : QString()};
    if (outcome == QLatin1String("notFound"))
        co_return JobResult{Outcome::NotFound, {}};
    if (outcome == QLatin1String("storeMissing"))
        co_return JobResult{Outcome::StoreMissing, text};
    if (outcome == QLatin1String("failed"))
        co_return JobResult{Outcome::Failed, text};
    co_return JobResult{Outcome::Failed, QStringLiteral("the keyring helper gave no answer (exit code %1)").arg(helper.exitCode())};
}

QCoro::Task<KeychainCredentialStore::JobResult> KeychainCredentialStore::perform(Operation operation, QString key, QString value)
{
    if (!m_fallback) {
        JobResult result = co_await runJob(operation, key, value);
        if (result.outcome == Outcome::Failed) {
            // This operation fails (the caller logs what it means for the
            // session); the next one asks the store again.
            throw AppError(QStringLiteral("Credential store %1 failed: %2").arg(operationWords(int(operation)), result.text));
        }
        if (result.outcome != Outcome::StoreMissing)
            co_return result;
        // The operation that met the missing store is not lost: it goes on below against the new
        // memory store, so a write is kept for the run.
        switchToMemory(result.text);
    }
    switch (operation) {
    case Operation::Read: {
        const std::optional<QString> text = co_await m_fallback->read(key);
        co_return text ? JobResult{Outcome::Done, *text} : JobResult{Outcome::NotFound, {}};
    }
    case Operation::Write: co_await m_fallback->write(key, value); break;
    case Operation::Remove: co_await m_fallback->remove(key); break;
    }
    co_return JobResult{};
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    const JobResult result = co_await perform(Operation::Read, key, QString());
    // Failed has thrown and StoreMissing was answered from memory, so no value here means the key
    // was not found.
    co_return result.outcome == Outcome::Done ? std::optional<QString>(result.text) : std::nullopt;
}

QCoro::Task<void> KeychainCredentialStore::write(QString key, QString value)
{
    co_await perform(Operation::Write, key, value);
}

QCoro::Task<void> KeychainCredentialStore::remove(QString key)
{
    // The result is dropped, so removing a key that is not there succeeds.
    co_await perform(Operation::Remove, key, QString());
}

} // namespace qorvan
