/*
 * Builds and owns the objects of one run and hands them out through accessors. The constructor
 * makes the API service, router and settings object at once, while the databases, outbox and
 * practice deck are made on first request and the providers on their first registry lookup. The
 * factories and the outbox take raw pointers to objects held here, so the order of members in the
 * class decides what is destroyed first. When the API service reports a replaced learner key, a
 * detached task moves the entries of the local files to the new key and then refreshes the outbox.
 */
#include "app/app_context.h"

#include "providers/auth_provider.h"
#include "providers/exam_provider.h"
#include "providers/learner_rekey.h"
#include "services/tasks.h"
#include "providers/tutorial_provider.h"

#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>

namespace qorvan {

namespace {
AppContext *g_current = nullptr;

// At sign-in: what the files keep under the learner's earlier key moves to
// the key of now, then the outbox reads its entries again.
QCoro::Task<void> rekeyFiles(QPointer<LocalDatabase> attempts, QPointer<LocalDatabase> copies, QPointer<Outbox> outbox, QString oldKey,
                             QString newKey)
{
    // Both given to their files' threads at once (the tasks start at once),
    // ahead of any read under the new key.
    QCoro::Task<bool> inAttempts = rekeyLearner(attempts, attemptsFileRekeys(), oldKey, newKey);
    QCoro::Task<bool> inCopies = rekeyLearner(copies, copiesFileRekeys(), oldKey, newKey);
    // Both results are dropped: the outbox is refreshed whatever the two tasks return, but not
    // before both have ended.
    co_await inAttempts;
    co_await inCopies;
    // Tested only after the waits, because the outbox may have been destroyed meanwhile; the
    // QPointer is then null.
    if (outbox)
        co_await outbox->refresh();
}
} // namespace

AppContext::AppContext(Parts parts)
    : m_settings(std::move(parts.settings))
    , m_credentials(std::move(parts.credentials))
    , m_preferences(std::move(parts.preferences))
{
    // From here current() returns this context, though api() and router() have nothing to return
    // until the next lines have run.
    g_current = this;
    m_api = std::make_unique<ApiService>(m_settings.baseUrl, m_credentials.get(), m_preferences.get(), parts.timeouts,
                                         nullptr, parts.firstTokenRead);
    m_router = std::make_unique<Router>(nullptr);
    m_settingsObject = std::make_unique<SettingsObject>(m_settings);
    addRoutes();
    QObject::connect(m_api.get(), &ApiService::learnerKeyReplaced, m_api.get(), [this](const QString &oldKey, const QString &newKey) {
        // Only files that exist can hold something under the earlier key
        // (the attempts file is made from the copies file's outbox).
        const bool copiesExist = QFileInfo::exists(LocalDatabase::filePath());
        // One existing file is enough to go on. With only the attempts file there, `copies` stays
        // null and is passed on as null.
        if (!copiesExist && !QFileInfo::exists(LocalDatabase::attemptsFilePath()))
            return;
        // Asking for the outbox also makes the attempts database and requests its opening, so only
        // the copies file needs openLater() below.
        QPointer<Outbox> box = &outbox();
        QPointer<LocalDatabase> copies;
        if (copiesExist) {
            copies = &localDatabase();
            copies->openLater();
        }
        startDetached(rekeyFiles(&attemptsDatabase(), copies, box, oldKey, newKey), QStringLiteral("AppContext"));
    });

    // The shared state objects, in this order; each is made on its first lookup
    // and shares the one ApiService.
    ApiService *api = m_api.get();
    // AuthProvider gets functions instead of pointers, so making it does not yet make either
    // database. The two factories below call localDatabase() as they run.
    m_registry.add<AuthProvider>([this, api] { return std::make_unique<AuthProvider>(api, [this] { return &localDatabase(); }, [this] { return &attemptsDatabase(); });
    });
    m_registry.add<TutorialProvider>([this, api] { return std::make_unique<TutorialProvider>(api, &localDatabase()); });
    m_registry.add<ExamProvider>([this, api] {
        auto provider = std::make_unique<ExamProvider>(api, &localDatabase());
        provider->setOutbox([this] { return &outbox(); });
        return provider;
    });
}

LocalDatabase &AppContext::localDatabase()
{
    if (!m_localDatabase)
        m_localDatabase = std::make_unique<LocalDatabase>();
    return *m_localDatabase;
}

LocalDatabase &AppContext::attemptsDatabase()
{
    if (!m_attemptsDatabase)
        m_attemptsDatabase = std::make_unique<LocalDatabase>(LocalDatabase::Role::Attempts, QString());
    return *m_attemptsDatabase;
}

Outbox &AppContext::outbox()
{
    if (!m_outbox) {
        // The argument attemptsDatabase() fills m_attemptsDatabase, which is why the next line can
        // use the member without a null check.
        m_outbox = std::make_unique<Outbox>(m_api.get(), &attemptsDatabase());
        m_attemptsDatabase->openLater();
    }
    return *m_outbox;
}

ExamJournal AppContext::examJournal()
{
    AppContext *context = current();
    if (!context)
        return ExamJournal(nullptr, QString(), QString());
    return ExamJournal(&context->attemptsDatabase(), context->api().ownerKey(),
                       context->api().baseUrl().toString(QUrl::FullyEncoded));
}

PracticeProvider &AppContext::practice()
{
    // The lookup makes the ExamProvider if no view has asked for it yet.
    if (!m_practice)
        m_practice = std::make_unique<PracticeProvider>(m_api.get(), &attemptsDatabase(), m_registry.lookup<ExamProvider>());
    return *m_practice;
}

AppContext::~AppContext()
{
    // The registry is the last member declared and so the first destroyed; left to the default
    // order, the deck would outlive that provider.
    m_practice.reset(); // before the registry's ExamProvider it listens to
    // If a second context was made after this one, g_current already points to that one and must
    // stay.
    if (g_current == this)
        g_current = nullptr;
}

AppContext *AppContext::current() { return g_current; }

// A path leads to a screen name and the name to a QML file: "/login" gives "LoginScreen", then
// "screens/auth/LoginScreen.qml". Screens such as TakeExamScreen and PracticeScreen get a name but
// no path here.
void AppContext::addRoutes()
{
    Router &r = *m_router;
    r.addScreen(QStringLiteral("SplashScreen"), QStringLiteral("screens/SplashScreen.qml"));
    r.addScreen(QStringLiteral("LoginScreen"), QStringLiteral("screens/auth/LoginScreen.qml"));
    r.addScreen(QStringLiteral("RegisterScreen"), QStringLiteral("screens/auth/RegisterScreen.qml"));
    r.addRoute(QStringLiteral("/"), QStringLiteral("SplashScreen"));
    r.addRoute(QStringLiteral("/login"), QStringLiteral("LoginScreen"));
    r.addScreen(QStringLiteral("HomeScreen"), QStringLiteral("screens/HomeScreen.qml"));
    r.addScreen(QStringLiteral("AboutScreen"), QStringLiteral("screens/AboutScreen.qml"));
    r.addRoute(QStringLiteral("/register"), QStringLiteral("RegisterScreen"));
    r.addRoute(QStringLiteral("/home"), QStringLiteral("HomeScreen"));
    r.addScreen(QStringLiteral("ExamAttemptsScreen"), QStringLiteral("screens/exams/ExamAttemptsScreen.qml"));
    r.addScreen(QStringLiteral("ExamAttemptDetailScreen"), QStringLiteral("screens/exams/ExamAttemptDetailScreen.qml"));
    r.addScreen(QStringLiteral("PracticeScreen"), QStringLiteral("screens/exams/PracticeScreen.qml"));
    r.addRoute(QStringLiteral("/attempts"), QStringLiteral("ExamAttemptsScreen"));
    r.addRoute(QStringLiteral("/about"), QStringLiteral("AboutScreen"));
    r.addScreen(QStringLiteral("ExamListScreen"), QStringLiteral("screens/exams/ExamListScreen.qml"));
    r.addScreen(QStringLiteral("ExamDetailScreen"), QStringLiteral("screens/exams/ExamDetailScreen.qml"));
    r.addScreen(QStringLiteral("TakeExamScreen"), QStringLiteral("screens/exams/TakeExamScreen.qml"));
    r.addRoute(QStringLiteral("/exams"), QStringLiteral("ExamListScreen"));
    r.addScreen(QStringLiteral("TutorialListScreen"), QStringLiteral("screens/tutorials/TutorialListScreen.qml"));
    r.addScreen(QStringLiteral("TutorialViewScreen"), QStringLiteral("screens/tutorials/TutorialViewScreen.qml"));
    r.addRoute(QStringLiteral("/tutorials"), QStringLiteral("TutorialListScreen"));
}

SettingsObject *SettingsObject::create(QQmlEngine *, QJSEngine *)
{
    // Needs a live context: there is no fallback for null here, unlike in examJournal().
    return qmlSingletonFromContext(AppContext::current()->settingsObject());
}

} // namespace qorvan
