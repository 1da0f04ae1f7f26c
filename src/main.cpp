#include "app/app_context.h"
#include "app/startup.h"
#include "services/image_network.h"
#include "services/log.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>

#include <QCoroTask>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

int main(int argc, char *argv[])
{
    using namespace qorvan;

    // The toolkit's bindings to the platform come first.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("qorvan"));
    QGuiApplication::setOrganizationName(QStringLiteral("Quendrel"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("QORVAN"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    AppSettings settings = AppSettings::fromBuild();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("QORVAN: the driving school's learner app"));
    parser.addHelpOption();
    QCommandLineOption baseUrlOption(QStringLiteral("base-url"), QStringLiteral("Backend base URL (https, ending in /api/)."),
                                     QStringLiteral("url"));
    parser.addOption(baseUrlOption);
    parser.process(app);
    if (parser.isSet(baseUrlOption))
        settings.baseUrl = QUrl(parser.value(baseUrlOption));
    if (const auto problem = AppSettings::baseUrlProblem(settings.baseUrl)) {
        std::fprintf(stderr, "qorvan: %s\n", qPrintable(*problem));
        return 2;
    }

    // The window waits for the probe, which is bounded to a few seconds.
    QCoro::waitFor(probeBackend(settings.baseUrl));

    AppContext context(AppContext::Parts{
        settings,
        std::make_unique<KeychainCredentialStore>(),
        std::make_unique<Preferences>(),
    });

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    useCachedImageNetwork(engine);
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
                     Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Qorvan/app/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    context.router().go(QString::fromLatin1(Router::kInitialLocation));
    // For start-up measurements (bench/): end the run once the first frame is up.
    if (qEnvironmentVariableIsSet("QORVAN_QUIT_AFTER_FIRST_FRAME")) {
        if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first()))
            QObject::connect(window, &QQuickWindow::frameSwapped, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return app.exec();
}
