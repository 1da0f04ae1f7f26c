#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace qorvan {

// A protected store that keeps a text under a name across runs.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// Keeps the texts in memory only: for tests, and for runs on a system without
// a protected store.
class MemoryCredentialStore : public CredentialStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // Synchronous access for tests.
    QHash<QString, QString> &entries() { return m_entries; }

private:
    QHash<QString, QString> m_entries;
};

// The platform's protected store through QtKeychain (Secret Service: GNOME
// Keyring, KWallet). Never falls back to a plain file: when no protected store
// can be reached, it keeps the texts in memory for the run and logs one warning.
class KeychainCredentialStore : public CredentialStore
{
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("qorvan"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    bool usingMemoryFallback() const { return m_fallback != nullptr; }

private:
    void switchToMemory(const QString &reason);

    QString m_service;
    std::unique_ptr<MemoryCredentialStore> m_fallback;
};

} // namespace qorvan
