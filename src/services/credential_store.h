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
// Keyring, KWallet), in a helper process started for each operation
// (qorvan-keyring), so that the keyring's libraries are never loaded into
// the application. Never falls back to a plain file: when no Secret Service
// can be reached at all, it keeps the texts in memory for the run and logs one
// warning. Any other error of the store fails that one operation (the caller
// says what that means in its log line) and the next operation asks the store again.
class KeychainCredentialStore : public CredentialStore
{
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("qorvan"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    bool usingMemoryFallback() const { return m_fallback != nullptr; }

protected:
    enum class Operation { Read, Write, Remove };
    enum class Outcome { Done, NotFound, StoreMissing, Failed };
    struct JobResult
    {
        Outcome outcome = Outcome::Done;
        QString text; // the value read, or the store's error text
    };
    // One job against the platform's store.
    virtual QCoro::Task<JobResult> runJob(Operation operation, QString key, QString value);

private:
    void switchToMemory(const QString &reason);
    // Runs the job, or answers from memory once the store is known to be missing.
    QCoro::Task<JobResult> perform(Operation operation, QString key, QString value);

    QString m_service;
    std::unique_ptr<MemoryCredentialStore> m_fallback;
};

} // namespace qorvan
