#include "app/app_context.h"
#include "app/first_frame.h"
#include "app/preloaded_images.h"
#include "app/startup.h"
#include "app/translations.h"
#include "services/log.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QtMath>

#include <QCoroTask>

#include <memory>
#include <utility>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

int main(int argc, char *argv[])
{
    using namespace qorvan;
    tuneMemoryAllocator();
    // The app's lines to standard output as they are; Qt's own to standard error.
    installLogHandler();

    QCoreApplication::setApplicationName(QStringLiteral("qorvan"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quendrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QORVAN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("QORVAN: the driving school's learner app"));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    QCommandLineOption baseUrlOption(QStringLiteral("base-url"), QStringLiteral("Backend base URL (https, ending in /api/)."),
                                     QStringLiteral("url"));
    parser.addOption(baseUrlOption);

    // --help and --version answer without a display, so no GUI is made for
    // them. Mistakes are reported by the full parse below, once Qt has taken
    // its own options (-platform, …); --help-all, which lists those, waits too.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    parser.parse(arguments);
    if (parser.isSet(versionOption) || parser.isSet(helpOption)) {
        QCoreApplication core(argc, argv);
        if (parser.isSet(versionOption))
            parser.showVersion(); // both exit
        parser.showHelp();
    }

    // Fonts, a module plugin and the session bus are readied on another core meanwhile.
    StartupWarmUp warmUp;
    // The toolkit's bindings to the platform come first.
    QGuiApplication app(argc, argv);
    // Whichever way main() ends, the warm-up ends before the application.
    const auto endWarmUp = qScopeGuard([&warmUp] { warmUp.join(); });
    warmUp.afterGuiApplication();
    // The splash's logo is read beside the rest of the start: it is shown
    // 100 points wide and asked for at twice that, in device pixels.
    auto images = std::make_unique<PreloadedImages>();
    const int logoSide = qCeil(200 * app.devicePixelRatio());
    images->preload(QStringLiteral("assets/images/logo.png"), QSize(logoSide, logoSide));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("QORVAN"));
    // Ties the window to the installed desktop entry (and its icon) on the desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral(QORVAN_APP_ID));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Texts in the system's UI languages; numbers and dates stay en_US.
    installTranslations(QLocale::system());

    AppSettings settings = AppSettings::fromBuild();
    parser.process(app);
    if (parser.isSet(baseUrlOption))
        settings.baseUrl = QUrl(parser.value(baseUrlOption));
    if (const auto problem = AppSettings::baseUrlProblem(settings.baseUrl)) {
        std::fprintf(stderr, "qorvan: %s\n", qPrintable(*problem));
        return 2;
    }

    chooseSceneGraph();

    // The probe's exchange runs on the network's thread from here; the
    // window waits for its answer, the rest of the start does not.
    QCoro::Task<void> probe = probeBackend(settings.baseUrl);

    AppContext context(AppContext::Parts{
        settings,
        std::make_unique<KeychainCredentialStore>(),
        std::make_unique<Preferences>(),
        {},
        ApiService::FirstTokenRead::WhenStarted, // once the first frame is up
    });

    // The style the screens are drawn for, whatever the desktop names. Named
    // through the environment, the program need not link the controls (and
    // their templates) before its first frame, which uses neither.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QQmlApplicationEngine engine;
    setUpViewEngine(engine, std::move(images));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
                     Qt::QueuedConnection);
    // The window's and the first page's QML are compiled on the engine's
    // loader thread meanwhile; the window itself is made once the probe has
    // its answer.
    const QUrl windowFile(QStringLiteral("qrc:/Qorvan/app/Main.qml"));
    auto windowReady = std::make_unique<QQmlComponent>(&engine, windowFile, QQmlComponent::Asynchronous);
    auto firstPageReady = std::make_unique<QQmlComponent>(
        &engine, context.router().sourceOfPath(QString::fromLatin1(Router::kInitialLocation)), QQmlComponent::Asynchronous);

    // The window waits for the probe, which is bounded to a few seconds.
    QCoro::waitFor(std::move(probe));

    // Finds the compiled window (or waits for the loader thread to finish it).
    engine.load(windowFile);
    if (engine.rootObjects().isEmpty())
        return 1;
    context.router().go(QString::fromLatin1(Router::kInitialLocation));
    // The pages hold their compiled types from here.
    windowReady.reset();
    firstPageReady.reset();
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    // Start-up measurements and the package check: save the first frame as a
    // PNG, stamp its time, and/or end the run once it is up.
    const bool quitAfterFirstFrame = qEnvironmentVariableIsSet("QORVAN_QUIT_AFTER_FIRST_FRAME");
    const QString firstFrameShot = qEnvironmentVariable("QORVAN_FIRST_FRAME_SHOT");
    afterFirstFrame(window, [&context, window, quitAfterFirstFrame, firstFrameShot] {
        // What the splash does not need waits for it to be on screen: the
        // stored token's first read (the keychain's libraries and its Secret
        // Service exchange), the checks of the desktop's parts (log lines
        // only) and the window icon (a PNG drawn from the SVG at build time).
        context.api().startTokenLoad();
        reportMissingDesktopParts();
        // Read as a PNG by name: QIcon given the file asks every image plugin
        // whether it is theirs (Qt Svg, the PDF plugin...), and they would
        // stay loaded for the whole run.
        QImageReader icon(QStringLiteral(":/assets/icons/" QORVAN_APP_ID ".png"), "png");
        icon.setAutoDetectImageFormat(false);
        QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon.read())));
        if (!firstFrameShot.isEmpty() && !window->grabWindow().save(firstFrameShot))
            logLine(lcApp(), QStringLiteral("❌ First frame not saved to ") + firstFrameShot);
        if (quitAfterFirstFrame)
            QCoreApplication::quit();
    });
    return app.exec();
}
