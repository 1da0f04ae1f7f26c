#include "app/startup.h"

#include "services/http_client.h"
#include "services/log.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <dlfcn.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qorvan {

QCoro::Task<void> probeBackend(QUrl baseUrl, Milliseconds limit)
{
    // Default settings: no base URL, no default headers. Deleted later, never
    // from inside this coroutine, which resumes within the reply's own signal.
    std::unique_ptr<HttpClient, void (*)(HttpClient *)> client(new HttpClient, [](HttpClient *c) { c->deleteLater(); });
    HttpRequest request;
    request.path = baseUrl.toString();
    request.receiveTimeout = limit;
    request.totalTimeout = limit;
    try {
        const HttpResponse response = co_await client->send(std::move(request));
        logLine(lcHttp(), QStringLiteral("✅ Django server reachable: ") + QString::number(response.statusCode));
    } catch (const std::exception &e) {
        logLine(lcHttp(), QStringLiteral("⚠️ Django server not reachable at ") + baseUrl.toString() + QStringLiteral(" → ") + QString::fromUtf8(e.what()));
    }
}

namespace {

// The folders the app writes to (data, preferences) that it cannot write.
QStringList unwritableFolders()
{
    QStringList unwritable;
    for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::GenericConfigLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // A file made and removed again is the only sure test (read-only mounts, ACLs).
        if (!QDir().mkpath(folder) || !QTemporaryFile(QDir(folder).filePath(QStringLiteral("write-test-XXXXXX"))).open())
            unwritable << folder;
    }
    return unwritable;
}

} // namespace

void reportMissingDesktopParts()
{
    if (!QFontDatabase::families().contains(QStringLiteral("Material Icons")))
        logLine(lcApp(), QStringLiteral("⚠️ Icon font \"Material Icons\" not installed: icons show as their names"));

    if (const QStringList folders = unwritableFolders(); !folders.isEmpty())
        logLine(lcApp(), QStringLiteral("⚠️ Cannot write to %1: preferences and downloaded documents last this run only").arg(folders.join(QStringLiteral(", "))));

    // Qt finds the accessibility bus through the session bus (unless it is
    // named outright) and says nothing when it is not there.
    if (qEnvironmentVariableIsSet("AT_SPI_BUS_ADDRESS"))
        return;
    const QString noBus = QStringLiteral("⚠️ Accessibility bus not reachable (%1): screen readers cannot read the app");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        logLine(lcApp(), noBus.arg(oneLine(bus.lastError().message())));
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                             QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [noBus](QDBusPendingCallWatcher *w) {
        if (w->isError())
            logLine(lcApp(), noBus.arg(oneLine(w->error().message())));
        w->deleteLater();
    });
}

StartupWarmUp::StartupWarmUp()
{
    // Qt takes fontconfig's current configuration, which this makes.
    m_threads.emplace_back([] { FcInit(); });
}

StartupWarmUp::~StartupWarmUp()
{
    join();
}

void StartupWarmUp::join()
{
    for (auto &thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void StartupWarmUp::afterGuiApplication()
{
    const QString imports = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
    m_threads.emplace_back([imports] {
        // The session bus, connected here: the accessibility bridge, which the
        // window's first accessible item makes on the GUI thread, then finds
        // the connection made.
        QDBusConnection::sessionBus();
        // Mapped and relocated here, the engine finds it loaded when the
        // window's `import QtQuick` asks for it. It stays loaded, as the engine
        // keeps it. Not the templates, which the page stack loads once the
        // first frame is up: mapped here, beside the probe, they made the
        // probe's exchange take twice as long.
        dlopen(QFile::encodeName(imports + QLatin1String("/QtQml/WorkerScript/libworkerscriptplugin.so")).constData(), RTLD_NOW);
        // The font database is shared by all threads (its functions are
        // thread-safe): its families, and the default family's styles and
        // fallbacks, which the splash's text asks for later.
        QFontDatabase::families();
        QFontMetricsF(QFont()).horizontalAdvance(QLatin1Char('A'));
    });
}

void tuneMemoryAllocator()
{
#ifdef __GLIBC__
    // Blocks below 32 MB come from the heap rather than a mapping of their
    // own, and up to 64 MB of free heap is kept before it is trimmed.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // One heap for all threads. With a heap per thread, what the PDF page's
    // drawing thread, the network thread and the QML loader freed stayed in
    // heaps of their own, whose free tops glibc hands back only as they are
    // freed into (never under the threshold above), not when asked
    // (releaseFreedMemorySoon): the tutorial list was 9.7 MB heavier after
    // the handbook had been shown, against 4.2 MB with one heap.
    mallopt(M_ARENA_MAX, 1);
#endif
}

void releaseFreedMemorySoon(std::chrono::milliseconds after)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    static QPointer<QTimer> timer; // the application's child: gone with it
    if (!timer) {
        timer = new QTimer(app);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [] {
#ifdef __GLIBC__
            // The free chunks' whole pages in the heap, and its top.
            malloc_trim(0);
#endif
        });
    }
    timer->start(after);
}

bool prefersSoftwareSceneGraph(const QString &platform, const QString &driFolder)
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return false;
    if (platform != QLatin1String("xcb") && platform != QLatin1String("wayland"))
        return false;
    return QDir(driFolder).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty();
}

void chooseSceneGraph()
{
    if (prefersSoftwareSceneGraph(QGuiApplication::platformName()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace qorvan
