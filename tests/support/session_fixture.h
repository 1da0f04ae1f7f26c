#pragma once

#include "app/app_context.h"
#include "app/translations.h"
#include "screens/screen_state.h"
#include "services/credential_store.h"
#include "services/errors.h"
#include "services/preferences.h"

#include <QCoroTimer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace qorvan::test {

// The salt of the learner's key that the runs of one test share, as the
// runs of one installation do.
constexpr auto kTestInstallationSalt = "5a17c0ffee5a17c0ffee5a17c0ffee5a17c0ffee5a17c0ffee5a17c0ffee5a17";

// A credential store that answers a moment later, as the platform's store does:
// reads and writes complete on a later turn of the event loop.
class SlowCredentialStore : public MemoryCredentialStore
{
public:
    explicit SlowCredentialStore(int delayMs = 0) : m_delayMs(delayMs) {}

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(m_delayMs));
        co_return co_await MemoryCredentialStore::read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(m_delayMs));
        if (failWrites)
            throw AppError(QStringLiteral("Credential store write failed: the keyring is locked"));
        co_await MemoryCredentialStore::write(key, value);
    }

    bool failWrites = false; // a store that answers, but refuses to write

private:
    int m_delayMs;
};

// One run's context over a given backend URL: in-memory credentials (seeded
// with a stored token when asked) and a preference file of its own.
class TestApp
{
public:
    explicit TestApp(const QUrl &baseUrl, std::optional<QString> storedToken = std::nullopt, ApiTimeouts timeouts = {},
                     std::unique_ptr<MemoryCredentialStore> store = nullptr)
    {
        // The texts' catalogue, as the application installs it at start-up.
        [[maybe_unused]] static const QString catalogue = installTranslations();
        auto credentials = store ? std::move(store) : std::make_unique<MemoryCredentialStore>();
        if (storedToken)
            credentials->entries().insert(QStringLiteral("authToken"), *storedToken);
        m_credentials = credentials.get();
        AppSettings settings = AppSettings::fromBuild();
        settings.baseUrl = baseUrl;
        settings.whatsAppNumber = QStringLiteral("+263 77 000 0001");
        settings.ecoCashNumber = QStringLiteral("+263 78 000 0002");
        // One installation across the runs of a test (and its helper
        // programs): the same salt of the learner's key.
        auto preferences = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("prefs.ini")));
        preferences->setText(QString::fromLatin1(ApiService::kLearnerSaltKey), QString::fromLatin1(kTestInstallationSalt));
        context = std::make_unique<AppContext>(AppContext::Parts{
            settings,
            std::move(credentials),
            std::move(preferences),
            timeouts,
        });
    }

    AppContext &operator*() { return *context; }
    AppContext *operator->() { return context.get(); }
    MemoryCredentialStore &credentials() { return *m_credentials; }
    std::optional<QString> storedToken() const
    {
        const auto &entries = m_credentials->entries();
        const auto it = entries.constFind(QStringLiteral("authToken"));
        return it == entries.cend() ? std::nullopt : std::optional<QString>(*it);
    }

private:
    QTemporaryDir m_dir; // outlives the context, whose preferences live in it
    MemoryCredentialStore *m_credentials = nullptr;

public:
    std::unique_ptr<AppContext> context;
};

// Stands in for the view in tests of a screen state alone: a dialog the state
// asks to close is closed and reported back, as the view's dialog does.
inline void closeDialogsOnRequest(ScreenState *state)
{
    QObject::connect(state, &ScreenState::dialogCloseRequested, state, [state](const QString &name) { state->dialogClosed(name); });
}

// The properties a screen state asked its view's dialog to show, by request.
inline QVariantMap dialogShown(const QList<QVariantList> &requests, int index)
{
    return requests.value(index).value(1).toMap();
}

// A loopback port on which nothing listens: connecting is refused at once.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace qorvan::test
