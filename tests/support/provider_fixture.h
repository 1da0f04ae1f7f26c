#pragma once

#include "providers/local_database.h"
#include "services/json.h"
#include "support/fake_http_server.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace qorvan::test {

// Points the application data folder at a throw-away folder for the life of
// the test executable, so that the local database never lands in the home
// folder; each run starts without a database file.
class ThrowAwayDataFolder
{
public:
    ThrowAwayDataFolder() : m_previous(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", m_dir.path().toUtf8()); }
    ~ThrowAwayDataFolder() { qputenv("XDG_DATA_HOME", m_previous); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

// A shared state object P of a run against a fake backend, looked up through
// the registry as the screens do, with its notifications recorded as the
// isLoading value each listener would read. The local database has been
// opened by the time the constructor returns; its log lines are kept apart.
template<typename P>
struct ProviderFixture
{
    explicit ProviderFixture(std::optional<QString> storedToken = QStringLiteral("tok-1"))
    {
        if (!server.listen())
            qFatal("fake server did not listen");
        app = std::make_unique<TestApp>(server.url(QStringLiteral("/api/")), storedToken);
        LogCapture opening;
        provider = app->context->registry().template lookup<P>();
        // The database opens on a thread of its own, after creation.
        if (LocalDatabase *database = provider->localDatabase())
            QCoro::waitFor(database->whenOpened());
        databaseLog = opening.lines;
        QObject::connect(provider, &P::changed, provider, [this] { notifications.append(provider->isLoading()); });
    }

    FakeHttpServer server;
    std::unique_ptr<TestApp> app;
    P *provider = nullptr;
    QStringList databaseLog;
    QList<bool> notifications;
};

// An error's text for a failure message; "no error" when there is none.
inline QString describe(const std::exception_ptr &error)
{
    return error ? errorText(error) : QStringLiteral("no error");
}

inline JsonValue jsonOf(const QByteArray &text)
{
    return json::parse(text);
}

// Evaluates a QML expression with the given values in scope, as a view reads them.
inline QVariant evaluateInQml(const QString &expression, const QVariantMap &values)
{
    QQmlEngine engine;
    QQmlContext context(engine.rootContext());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        context.setContextProperty(it.key(), it.value());
    QQmlExpression qml(&context, nullptr, expression);
    const QVariant result = qml.evaluate();
    if (qml.hasError())
        qWarning("%s", qPrintable(qml.error().toString()));
    return result;
}

} // namespace qorvan::test
