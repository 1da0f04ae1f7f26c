#include "services/credential_store.h"

#include "services/errors.h"
#include "services/log.h"

#include <QCoroSignal>
#include <QDBusConnection>

#include <qt6keychain/keychain.h>

namespace qorvan {

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    const auto it = m_entries.constFind(key);
    co_return it == m_entries.cend() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<void> MemoryCredentialStore::write(QString key, QString value)
{
    m_entries.insert(key, value);
    co_return;
}

QCoro::Task<void> MemoryCredentialStore::remove(QString key)
{
    m_entries.remove(key);
    co_return;
}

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

QString operationWords(int operation)
{
    static const char *const words[] = {"read", "write", "removal"};
    return QString::fromLatin1(words[operation]);
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

void KeychainCredentialStore::switchToMemory(const QString &reason)
{
    if (m_fallback)
        return;
    m_fallback = std::make_unique<MemoryCredentialStore>();
    logLine(lcSession(), QStringLiteral("⚠️ Secure credential store unavailable (%1); the session is kept in memory for this run only").arg(reason));
}

QCoro::Task<KeychainCredentialStore::JobResult> KeychainCredentialStore::runJob(Operation operation, QString key, QString value)
{
    std::unique_ptr<QKeychain::Job> job;
    switch (operation) {
    case Operation::Read: job = std::make_unique<QKeychain::ReadPasswordJob>(m_service); break;
    case Operation::Write: {
        auto write = std::make_unique<QKeychain::WritePasswordJob>(m_service);
        write->setTextData(value);
        job = std::move(write);
        break;
    }
    case Operation::Remove: job = std::make_unique<QKeychain::DeletePasswordJob>(m_service); break;
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain-text file
    job->setKey(key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);

    const QKeychain::Error error = job->error();
    if (error == QKeychain::NoError) {
        if (operation == Operation::Read)
            co_return JobResult{Outcome::Done, static_cast<QKeychain::ReadPasswordJob *>(job.get())->textData()};
        co_return JobResult{};
    }
    if (error == QKeychain::EntryNotFound)
        co_return JobResult{Outcome::NotFound, {}};
    co_return JobResult{storeMissing(error) ? Outcome::StoreMissing : Outcome::Failed, job->errorString()};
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
    co_return result.outcome == Outcome::Done ? std::optional<QString>(result.text) : std::nullopt;
}

QCoro::Task<void> KeychainCredentialStore::write(QString key, QString value)
{
    co_await perform(Operation::Write, key, value);
}

QCoro::Task<void> KeychainCredentialStore::remove(QString key)
{
    co_await perform(Operation::Remove, key, QString());
}

} // namespace qorvan
