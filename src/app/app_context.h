#pragma once

#include "app/registry.h"
#include "app/router.h"
#include "config/settings.h"
#include "providers/exam_journal.h"
#include "providers/local_database.h"
#include "providers/outbox.h"
#include "providers/practice_provider.h"
#include "services/api_service.h"

#include <QJSEngine>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;

namespace qorvan {

// The build-time settings as seen by the views.
class SettingsObject : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AppSettings)
    QML_SINGLETON
    Q_PROPERTY(QString whatsAppNumber READ whatsAppNumber CONSTANT)
    Q_PROPERTY(QString ecoCashNumber READ ecoCashNumber CONSTANT)
    Q_PROPERTY(QString makerWebsite READ makerWebsite CONSTANT)
    Q_PROPERTY(QString makerDescription READ makerDescription CONSTANT)
public:
    explicit SettingsObject(const AppSettings &settings, QObject *parent = nullptr) : QObject(parent), m_settings(settings) {}
    static SettingsObject *create(QQmlEngine *, QJSEngine *);
    QString whatsAppNumber() const { return m_settings.whatsAppNumber; }
    QString ecoCashNumber() const { return m_settings.ecoCashNumber; }
    QString makerWebsite() const { return m_settings.makerWebsite; }
    QString makerDescription() const { return m_settings.makerDescription; }

private:
    AppSettings m_settings;
};

// What one run holds: the settings, the preference and credential stores, the
// one ApiService, the registry of shared state objects, and the router. The
// views reach it through QML singletons; screen states through current().
class AppContext
{
public:
    struct Parts
    {
        AppSettings settings;
        std::unique_ptr<CredentialStore> credentials;
        std::unique_ptr<Preferences> preferences;
        ApiService::Timeouts timeouts{};
        ApiService::FirstTokenRead firstTokenRead = ApiService::FirstTokenRead::AtConstruction;
    };

    explicit AppContext(Parts parts);
    ~AppContext();

    static AppContext *current();

    const AppSettings &settings() const { return m_settings; }
    ApiService &api() { return *m_api; }
    Registry &registry() { return m_registry; }
    Router &router() { return *m_router; }
    Preferences &preferences() { return *m_preferences; }
    CredentialStore &credentials() { return *m_credentials; }
    // The local database, made (and then opened by the state object that
    // asked) when the first state object that keeps something there is made:
    // never at start-up.
    LocalDatabase &localDatabase();
    // The attempts file ("qorvan_attempts.db", beside the copies file), made
    // and opened with the outbox: what only this device has lives there.
    LocalDatabase &attemptsDatabase();
    // The attempts that wait to be sent, made (with the attempts file) when
    // first asked for.
    Outbox &outbox();
    // The practice deck, made (with ExamProvider) when first asked for.
    PracticeProvider &practice();
    // The exam journal of the signed-in learner and this backend; one that
    // keeps nothing when no run is under way.
    static ExamJournal examJournal();
    SettingsObject *settingsObject() { return m_settingsObject.get(); }

private:
    void addRoutes();

    AppSettings m_settings;
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<ApiService> m_api;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<SettingsObject> m_settingsObject;
    std::unique_ptr<LocalDatabase> m_localDatabase; // outlives the state objects and the outbox
    std::unique_ptr<LocalDatabase> m_attemptsDatabase;
    std::unique_ptr<Outbox> m_outbox;
    std::unique_ptr<PracticeProvider> m_practice;
    Registry m_registry;
};

// A QML singleton that is owned by C++ (the context, or its registry): the
// engine must never delete it.
template<typename T>
T *qmlSingletonFromContext(T *object)
{
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

// The shared state object T of the current run, made on first lookup.
template<typename T>
T *qmlSingletonFromRegistry()
{
    return qmlSingletonFromContext(AppContext::current()->registry().template lookup<T>());
}

} // namespace qorvan
