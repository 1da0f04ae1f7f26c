#include "services/credential_store.h"

#include "services/errors.h"
#include "services/log.h"

#include <QCoroSignal>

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

// Errors that mean no protected store can be reached at all, as opposed to a
// store that answered.
bool storeUnreachable(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented || error == QKeychain::OtherError;
}

template<typename Job>
void prepare(Job &job, const QString &key)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false); // never a plain-text file
    job.setKey(key);
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

void KeychainCredentialStore::switchToMemory(const QString &reason)
{
    if (m_fallback)
        return;
    m_fallback = std::make_unique<MemoryCredentialStore>();
    logLine(QStringLiteral("⚠️ Secure credential store unavailable (%1); the session is kept in memory for this run only").arg(reason));
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    if (m_fallback)
        co_return co_await m_fallback->read(key);
    QKeychain::ReadPasswordJob job(m_service);
    prepare(job, key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() == QKeychain::NoError)
        co_return job.textData();
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (storeUnreachable(job.error())) {
        switchToMemory(job.errorString());
        co_return co_await m_fallback->read(key);
    }
    throw AppError(QStringLiteral("Credential store read failed: ") + job.errorString());
}

QCoro::Task<void> KeychainCredentialStore::write(QString key, QString value)
{
    if (m_fallback) {
        co_await m_fallback->write(key, value);
        co_return;
    }
    QKeychain::WritePasswordJob job(m_service);
    prepare(job, key);
    job.setTextData(value);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() == QKeychain::NoError)
        co_return;
    if (storeUnreachable(job.error())) {
        switchToMemory(job.errorString());
        co_await m_fallback->write(key, value);
        co_return;
    }
    throw AppError(QStringLiteral("Credential store write failed: ") + job.errorString());
}

QCoro::Task<void> KeychainCredentialStore::remove(QString key)
{
    if (m_fallback) {
        co_await m_fallback->remove(key);
        co_return;
    }
    QKeychain::DeletePasswordJob job(m_service);
    prepare(job, key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        co_return;
    if (storeUnreachable(job.error())) {
        switchToMemory(job.errorString());
        co_await m_fallback->remove(key);
        co_return;
    }
    throw AppError(QStringLiteral("Credential store removal failed: ") + job.errorString());
}

} // namespace qorvan
