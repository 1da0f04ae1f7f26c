// The PDF page on the stand-in backend's handbook (320 pages, about 25 MB:
// A4, every fifth page landscape, each page with a plate of incompressible
// picture data), in the application's real window (400 x 780) on the screen
// Qt is given (Xvfb in scripts/bench), drawn by the software scene graph.
//
//  1. download: a tap on the handbook's row with an empty cache, the body
//     from the backend over loopback into the cache; interleaved with curl
//     fetching the same URL to a file;
//  2. from the cache: a tap on the row to the first frame that shows page 1
//     drawn; interleaved with `mutool draw` of page 1 of the same cache file
//     at the same pixel size;
//  3. find: from Return in the find field to the first match shown, and to
//     every page searched;
//  4. scrolling at a steady pace for a while: the frame times from the
//     window's own signals, and the frames that showed a blank sheet; once
//     more while a search runs all the time;
//  5. memory: resident size before, after opening, while scrolling through
//     every page, and zoomed in; the peak.
//
// Run in a RelWithDebInfo build (scripts/bench does all of this):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORVAN_BUILD_BENCH=ON -DQORVAN_BUILD_TESTS=OFF
//   cmake --build build-bench --target bench_pdf qorvan-demo-backend
//   QT_QUICK_BACKEND=software xvfb-run -a build-bench/bench/bench_pdf --backend build-bench/demo_backend/qorvan-demo-backend
// Needs, for the comparisons, curl and mutool (mupdf-tools).
#include "app/startup.h"
#include "screens/tutorials/pdf_viewer_page.h"
#include "services/log.h"
#include "support/app_window.h"
#include "widgets/pdf_page_item.h"
#include "widgets/pdf_viewer_controller.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

extern char **environ;

using namespace qorvan;
using namespace qorvan::test;

namespace {

const QString kHandbookTitle = QStringLiteral("The Complete Learner's Handbook");

void say(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Resident and peak resident size of this process, in MB.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The value below which `share` of the values lie (nearest rank).
double percentile(QList<double> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype rank = qsizetype(std::ceil(share * double(values.size()))) - 1;
    return values.at(std::clamp<qsizetype>(rank, 0, values.size() - 1));
}

double median(const QList<double> &values)
{
    return percentile(values, 0.5);
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

QString list(const QList<double> &values)
{
    QStringList all;
    for (double v : values)
        all << QString::number(v, 'f', 1);
    return all.join(QStringLiteral(", "));
}

// Runs the event loop as the application does (QTest's waits sleep 10 ms
// between passes, which would hold back what the window shows) until `done`
// is called or `ms` pass; whether `done` was called.
bool runEventLoop(int ms, const std::function<void(const std::function<void()> &done)> &arm = {})
{
    QEventLoop loop;
    bool finished = false;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    if (arm)
        arm([&] {
            finished = true;
            loop.quit();
        });
    loop.exec();
    return finished;
}

// Runs `ours` (given the round) `rounds` times with `reference` beside it,
// before it in even rounds and after it in odd ones, so that a machine that
// gets busier affects both sides alike.
void interleaved(int rounds, const std::function<void(int)> &ours, const std::function<void()> &reference)
{
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0)
            reference();
        ours(i);
        if (i % 2 == 1)
            reference();
    }
}

// Process start to exit of `argv`, in ms (-1 when it could not start or
// failed). posix_spawn rather than QProcess: a fork of this large process
// would add its own cost to the reference's side.
double timedSpawn(const QStringList &argv)
{
    QList<QByteArray> bytes;
    for (const QString &arg : argv)
        bytes << arg.toLocal8Bit();
    std::vector<char *> args;
    for (QByteArray &arg : bytes)
        args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const double start = nowMs();
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = nowMs() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

// The width and height in a PAM file's header.
QSize pamSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(200);
    const auto field = [&](const char *name) {
        const QRegularExpression re(QStringLiteral("\\b%1 (\\d+)").arg(QLatin1String(name)));
        return re.match(QString::fromLatin1(head)).captured(1).toInt();
    };
    return {field("WIDTH"), field("HEIGHT")};
}

// The log lines of the application, stamped, and passed on to standard
// output as the application writes them.
struct LogStamps
{
    QList<QPair<double, QString>> lines;
    double tapped = 0;

    double at(const QString &prefix) const
    {
        for (const auto &[time, line] : lines) {
            if (line.startsWith(prefix))
                return time;
        }
        return -1;
    }
    QString after(const QString &prefix) const
    {
        for (const auto &[time, line] : lines) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        }
        return {};
    }
};

QJsonDocument requestJson(QNetworkAccessManager &network, QNetworkRequest request, const QByteArray &body = {})
{
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = body.isEmpty() ? network.get(request) : network.post(request, body);
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000))
        qFatal("no answer from the stand-in backend");
    const QJsonDocument json = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    return json;
}

// The window's frames: the time from beforeFrameBegin to afterFrameEnd
// (with the software scene graph's render loop, on the GUI thread: sync,
// render and the flush to the window system; the polish before it is not
// in it), and the time between the ends of two frames.
class FrameWatch
{
public:
    explicit FrameWatch(QQuickWindow *window)
    {
        m_begin = QObject::connect(window, &QQuickWindow::beforeFrameBegin, window, [this] { m_started = nowMs(); },
                                   Qt::DirectConnection);
        m_end = QObject::connect(window, &QQuickWindow::afterFrameEnd, window, [this] {
            const double end = nowMs();
            if (m_started >= 0)
                frames << end - m_started;
            if (m_lastEnd >= 0)
                intervals << end - m_lastEnd;
            m_lastEnd = end;
            m_started = -1;
            if (onFrame)
                onFrame();
        }, Qt::DirectConnection);
    }
    ~FrameWatch()
    {
        QObject::disconnect(m_begin);
        QObject::disconnect(m_end);
    }

    QList<double> frames;
    QList<double> intervals;
    std::function<void()> onFrame;

private:
    QMetaObject::Connection m_begin, m_end;
    double m_started = -1;
    double m_lastEnd = -1;
};

// The page items of the document view that show in it now.
QList<PdfPageItem *> pagesInView(QQuickItem *documentView)
{
    QList<PdfPageItem *> pages;
    const QRectF area(0, 0, documentView->width(), documentView->height());
    const auto sheets = documentView->property("contentItem").value<QQuickItem *>()->childItems();
    for (QQuickItem *sheet : sheets) {
        if (!sheet->isVisible())
            continue;
        for (QQuickItem *child : sheet->childItems()) {
            auto *page = qobject_cast<PdfPageItem *>(child);
            if (page && page->mapRectToItem(documentView, page->boundingRect()).intersects(area))
                pages << page;
        }
    }
    return pages;
}

class Bench
{
public:
    Bench(AppWindow &view, int row) : m_view(view), m_row(row) {}

    // Taps the handbook's row and waits for the first frame that shows page 1
    // drawn; ms from the tap to the end of that frame.
    double tapToFirstPage(LogStamps &stamps)
    {
        QQuickItem *list = m_view.visibleItem(QStringLiteral("tutorialList"));
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, m_row), Q_ARG(int, 4 /* ListView.Contain */));
        QTest::qWait(100);
        QQuickItem *row = m_view.visibleItem(QStringLiteral("tutorialRow:%1").arg(m_row));
        if (!row)
            qFatal("no row %d", m_row);

        stamps.lines.clear();
        bool loaded = false;
        const LogSink previous = setLogSink([&](const QString &line) {
            stamps.lines.append({nowMs(), line});
            loaded |= line.startsWith(QStringLiteral("✅ PDF loaded successfully!"));
            const QByteArray utf8 = line.toUtf8() + '\n';
            std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
        });
        QPointer<QQuickItem> page;
        double shown = -1;
        std::function<void()> done;
        FrameWatch frames(m_view.window);
        frames.onFrame = [&] {
            if (shown >= 0 || !loaded)
                return;
            if (!page)
                page = m_view.visibleItem(QStringLiteral("pdfPage:0"));
            if (page && page->property("rendered").toBool()) {
                shown = nowMs();
                if (done)
                    done();
            }
        };
        const double start = nowMs();
        stamps.tapped = start;
        m_view.click(row);
        if (shown < 0)
            runEventLoop(60000, [&](const std::function<void()> &finish) { done = finish; });
        done = nullptr;
        setLogSink(previous);
        std::fflush(stdout);
        if (shown < 0)
            qFatal("page 1 was never drawn");
        m_firstPage = page;
        return shown - start;
    }

    void close()
    {
        m_view.router().pop();
        m_view.settled();
        QTest::qWait(100);
    }

    QPointer<QQuickItem> m_firstPage;

private:
    AppWindow &m_view;
    int m_row;
};

} // namespace

int main(int argc, char **argv)
{
    // As the application's main() does.
    tuneMemoryAllocator();
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral(".cache")).toUtf8());
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption backendOption(QStringLiteral("backend"), QStringLiteral("The stand-in backend's executable."),
                                           QStringLiteral("path"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds of each interleaved pair."),
                                          QStringLiteral("n"), QStringLiteral("7"));
    const QCommandLineOption secondsOption(QStringLiteral("scroll-seconds"), QStringLiteral("How long to scroll."),
                                           QStringLiteral("s"), QStringLiteral("30"));
    const QCommandLineOption paceOption(QStringLiteral("pages-per-second"), QStringLiteral("The scrolling pace."),
                                        QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption sectionsOption(QStringLiteral("sections"), QStringLiteral("Which parts to run."),
                                            QStringLiteral("list"), QStringLiteral("download,cache,find,scroll,memory"));
    parser.addOptions({backendOption, roundsOption, secondsOption, paceOption, sectionsOption});
    parser.process(app);
    const int rounds = parser.value(roundsOption).toInt();
    const QStringList sections = parser.value(sectionsOption).split(QLatin1Char(','));
    if (!parser.isSet(backendOption))
        qFatal("--backend is needed");

    // The stand-in backend, with its handbook, in a process of its own.
    QProcess backend;
    backend.setProcessChannelMode(QProcess::SeparateChannels);
    backend.setStandardErrorFile(QProcess::nullDevice());
    const QString data = home.filePath(QStringLiteral("backend"));
    backend.start(parser.value(backendOption), {QStringLiteral("--data-dir"), data, QStringLiteral("0")});
    QString baseUrl;
    (void)QTest::qWaitFor([&] {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("listening on (http://\\S+/api/)"))
                                              .match(QString::fromUtf8(backend.peek(4096)));
        baseUrl = m.captured(1);
        return !baseUrl.isEmpty() || backend.state() == QProcess::NotRunning;
    }, 120000);
    if (baseUrl.isEmpty())
        qFatal("the stand-in backend did not start");
    say(QStringLiteral("backend: %1").arg(baseUrl));

    // Signed in as the demo learner; the handbook's row and URL from the list.
    QNetworkAccessManager network;
    const QString token = requestJson(network, QNetworkRequest(QUrl(baseUrl + QStringLiteral("login/"))),
                                      R"({"phone_number": "+263771234567", "token": "246810"})")["token"].toString();
    QNetworkRequest listRequest(QUrl(baseUrl + QStringLiteral("tutorials/?page_size=1000")));
    listRequest.setRawHeader("Authorization", "Token " + token.toUtf8());
    const QJsonArray tutorials = requestJson(network, listRequest)["results"].toArray();
    int row = -1;
    QString url;
    for (int i = 0; i < tutorials.size(); ++i) {
        if (tutorials[i]["title"].toString() == kHandbookTitle) {
            row = i;
            url = tutorials[i]["pdf_file_url"].toString();
        }
    }
    if (row < 0 || token.isEmpty())
        qFatal("no handbook in the tutorial list");
    const QString served = QDir(data).filePath(QStringLiteral("media/tutorials/") + QUrl(url).fileName());
    const qint64 size = QFileInfo(served).size();
    say(QStringLiteral("handbook: %1, %2 bytes (%3 MB)").arg(url).arg(size).arg(double(size) / 1e6, 0, 'f', 1));

    const double baseline = residentMb();
    AppWindow view(QUrl(baseUrl), token);
    if (!view.window || !view.open(QStringLiteral("/tutorials")))
        qFatal("no window");
    if (!QTest::qWaitFor([&] { return view.visibleItem(QStringLiteral("tutorialRow:0")) != nullptr; }, 20000))
        qFatal("no tutorial rows");
    say(QStringLiteral("window %1x%2 on %3, device pixel ratio %4, scene graph: %5")
            .arg(view.window->width())
            .arg(view.window->height())
            .arg(QGuiApplication::platformName())
            .arg(view.window->effectiveDevicePixelRatio())
            .arg(QQuickWindow::sceneGraphBackend().isEmpty() ? QStringLiteral("default (rhi)") : QQuickWindow::sceneGraphBackend()));
    const double windowMb = residentMb();
    const QString cacheFolder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(QStringLiteral("pdf_cache"));
    Bench bench(view, row);
    LogStamps stamps;

    // 1. Downloads, interleaved with curl fetching the same URL to a file.
    if (sections.contains(QStringLiteral("download"))) {
        const bool haveCurl = !QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty();
        QList<double> curlTimes, transfer, tapToPage;
        const auto curlOnce = [&] {
            if (!haveCurl)
                return;
            QProcess curl;
            curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), home.filePath(QStringLiteral("curl.pdf")),
                                               QStringLiteral("-w"), QStringLiteral("%{time_total}"), url});
            curl.waitForFinished(60000);
            curlTimes << curl.readAllStandardOutput().toDouble() * 1000.0;
        };
        interleaved(rounds, [&](int) {
            QDir(cacheFolder).removeRecursively();
            tapToPage << bench.tapToFirstPage(stamps);
            transfer << stamps.at(QStringLiteral("💾 PDF cached successfully")) - stamps.at(QStringLiteral("🌐 Starting download from: "));
            bench.close();
        }, curlOnce);
        say(QStringLiteral("curl to a file (time_total): median %1 (%2)").arg(ms(median(curlTimes)), list(curlTimes)));
        say(QStringLiteral("download, request to the cache file in place: median %1 (%2)").arg(ms(median(transfer)), list(transfer)));
        say(QStringLiteral("download, tap to first page drawn: median %1").arg(ms(median(tapToPage))));
    }

    // 2. From the cache, interleaved with mutool drawing page 1 of the same
    // file at the same pixel size into an uncompressed RGBA image.
    QSize pixels;
    bench.tapToFirstPage(stamps); // the size of page 1 on screen, and a warm file cache
    const QString cacheFile = stamps.after(QStringLiteral("💾 Cache file path: "));
    if (auto *page = qobject_cast<PdfPageItem *>(bench.m_firstPage.data())) {
        const qreal ratio = view.window->effectiveDevicePixelRatio();
        pixels = QSize(int(std::ceil(page->width() * ratio)), int(std::ceil(page->height() * ratio)));
    }
    bench.close();
    if (sections.contains(QStringLiteral("cache"))) {
        QList<double> cacheTimes, mutoolTimes, openTimes, pageMade, opened;
        const bool haveMutool = !QStandardPaths::findExecutable(QStringLiteral("mutool")).isEmpty();
        const QString pam = home.filePath(QStringLiteral("page1.pam"));
        const QStringList mutool = {QStringLiteral("mutool"), QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-c"),
                                    QStringLiteral("rgba"), QStringLiteral("-o"), pam, QStringLiteral("-w"),
                                    QString::number(pixels.width()), QStringLiteral("-h"), QString::number(pixels.height()),
                                    cacheFile, QStringLiteral("1")};
        interleaved(rounds, [&](int i) {
            cacheTimes << bench.tapToFirstPage(stamps);
            openTimes << stamps.at(QStringLiteral("📄 PDF ready to display")) - stamps.at(QStringLiteral("📂 Loading PDF from cache"));
            pageMade << stamps.at(QStringLiteral("=== PDF LOADING DEBUG ===")) - stamps.tapped;
            opened << stamps.at(QStringLiteral("✅ PDF loaded successfully!")) - stamps.tapped;
            if (i < rounds - 1)
                bench.close();
        }, [&] {
            if (haveMutool)
                mutoolTimes << timedSpawn(mutool);
        });
        say(QStringLiteral("page 1 on screen: %1x%2 px; mutool drew %3x%4 px")
                .arg(pixels.width()).arg(pixels.height()).arg(pamSize(pam).width()).arg(pamSize(pam).height()));
        say(QStringLiteral("mutool draw page 1 (process start to exit): median %1 (%2)").arg(ms(median(mutoolTimes)), list(mutoolTimes)));
        say(QStringLiteral("from the cache, tap to first page drawn: median %1 (%2)").arg(ms(median(cacheTimes)), list(cacheTimes)));
        say(QStringLiteral("  tap to the page's state made: median %1; mapping the file and opening it in the engine: median %2; "
                           "tap to the document handed to the view: median %3")
                .arg(ms(median(pageMade)), ms(median(openTimes)), ms(median(opened))));
    } else {
        bench.tapToFirstPage(stamps);
    }
    const double openMb = residentMb();

    // 3. Scrolling at a steady pace: a timer moves the view on from the time
    // passed, whatever the frames do.
    view.settled();
    QTest::qWait(500);
    auto *documentView = view.visibleItem(QStringLiteral("pdfDocumentView"));
    auto *controller = documentView->property("controller").value<PdfViewerController *>();
    const int pageCount = controller->pageCount();
    const qreal pageWidth = documentView->property("pageWidth").toReal();
    const qreal spacing = documentView->property("spacing").toReal();
    qreal pitch = 0;
    for (int i = 0; i < pageCount; ++i)
        pitch += pageWidth * controller->pageAspect(i) + spacing;
    pitch /= pageCount;
    const double seconds = parser.value(secondsOption).toDouble();
    const double pace = parser.value(paceOption).toDouble();
    const double speed = pace * pitch / 1000.0; // px per ms
    // 3. Find, from Return in the find field (Ctrl+F, the word typed).
    if (sections.contains(QStringLiteral("find"))) {
        const QString word = QStringLiteral("roundabout");
        QList<double> firstMatch, allPages;
        int found = 0;
        for (int i = 0; i < rounds; ++i) {
            QTest::keyClick(view.window, Qt::Key_F, Qt::ControlModifier);
            keyClicks(view.window, word);
            double start = 0;
            double first = -1;
            double all = -1;
            const auto placed = QObject::connect(controller, &PdfViewerController::currentMatchPlaced, [&] {
                if (first < 0)
                    first = nowMs() - start;
            });
            QMetaObject::Connection searched;
            runEventLoop(60000, [&](const std::function<void()> &finish) {
                searched = QObject::connect(controller, &PdfViewerController::searchChanged, &app, [&, finish] {
                    if (all < 0 && controller->isSearchFinished()) {
                        all = nowMs() - start;
                        finish();
                    }
                });
                start = nowMs();
                QTest::keyClick(view.window, Qt::Key_Return);
            });
            QObject::disconnect(searched);
            // The first match's boxes may come after the last page.
            runEventLoop(5000, [&](const std::function<void()> &finish) {
                if (first >= 0)
                    finish();
                else
                    QObject::connect(controller, &PdfViewerController::currentMatchPlaced, &app, finish, Qt::SingleShotConnection);
            });
            QObject::disconnect(placed);
            firstMatch << first;
            allPages << all;
            found = controller->matchCount();
            QTest::keyClick(view.window, Qt::Key_Escape);
            runEventLoop(300);
        }
        say(QStringLiteral("find \"%1\" from Return: first match shown: median %2 (%3); all %4 pages searched: median %5 (%6); "
                           "%7 matches")
                .arg(word, ms(median(firstMatch)), list(firstMatch))
                .arg(controller->pageCount())
                .arg(ms(median(allPages)), list(allPages))
                .arg(found));
        QMetaObject::invokeMethod(documentView, "positionViewAtBeginning");
        view.settled();
        QTest::qWait(500);
    }

    // The steady scroll, with `during` run beside it when given.
    const auto scrollRun = [&](const QString &name, const std::function<void()> &during) {
        FrameWatch frames(view.window);
        int blankFrames = 0;
        QSet<int> blankPages;
        frames.onFrame = [&] {
            bool blank = false;
            for (PdfPageItem *page : pagesInView(documentView)) {
                if (!page->isRendered()) {
                    blank = true;
                    blankPages.insert(page->page());
                }
            }
            blankFrames += blank ? 1 : 0;
        };
        QList<double> moves;
        const qreal fromY = documentView->property("contentY").toReal();
        const quint64 drawnBefore = controller->renderedCount();
        QTimer driver;
        driver.setTimerType(Qt::PreciseTimer);
        driver.setInterval(16);
        const double start = nowMs();
        QObject::connect(&driver, &QTimer::timeout, [&] {
            const double t = nowMs();
            documentView->setProperty("contentY", fromY + speed * (t - start));
            moves << nowMs() - t;
        });
        driver.start();
        if (during)
            during();
        runEventLoop(int(seconds * 1000));
        driver.stop();
        const double took = nowMs() - start;
        const qreal toY = documentView->property("contentY").toReal();
        say(name + QStringLiteral(": %1 s at %2 pages/s (%3 px/s, page pitch %4 px), %5 pages passed, %6 pages drawn")
                .arg(took / 1000.0, 0, 'f', 1)
                .arg(pace)
                .arg(speed * 1000.0, 0, 'f', 0)
                .arg(pitch, 0, 'f', 1)
                .arg((toY - fromY) / pitch, 0, 'f', 1)
                .arg(controller->renderedCount() - drawnBefore));
        const auto figures = [](const QList<double> &values) {
            return QStringLiteral("p50 %1, p95 %2, p99 %3, max %4")
                .arg(ms(percentile(values, 0.5)), ms(percentile(values, 0.95)), ms(percentile(values, 0.99)),
                     ms(percentile(values, 1.0)));
        };
        say(name + QStringLiteral(" frames (beforeFrameBegin to afterFrameEnd): %1 frames, %2")
                .arg(frames.frames.size()).arg(figures(frames.frames)));
        say(name + QStringLiteral(" frame intervals (afterFrameEnd to afterFrameEnd): %1").arg(figures(frames.intervals)));
        say(name + QStringLiteral(" moves (contentY set, delegates made): %1").arg(figures(moves)));
        say(name + QStringLiteral(" blank: %1 frames showed a blank sheet, on %2 distinct pages").arg(blankFrames).arg(blankPages.size()));
    };
    if (sections.contains(QStringLiteral("scroll"))) {
        scrollRun(QStringLiteral("scroll"), {});
        // Once more from the start, while a search runs all the time: of a
        // text found nowhere, started again each time it ends (a match found
        // would bring itself into sight, against the steady scroll).
        QMetaObject::invokeMethod(documentView, "positionViewAtBeginning");
        view.settled();
        QTest::qWait(500);
        int searches = 0;
        bool searching = true;
        const auto again = QObject::connect(controller, &PdfViewerController::searchChanged, &app, [&] {
            if (searching && controller->isSearchFinished()) {
                ++searches;
                QMetaObject::invokeMethod(controller, [&] {
                    if (searching)
                        controller->find(QStringLiteral("zebra crossing at midnight"));
                }, Qt::QueuedConnection);
            }
        });
        scrollRun(QStringLiteral("scroll while searching"), [&] { controller->find(QStringLiteral("zebra crossing at midnight")); });
        searching = false;
        QObject::disconnect(again);
        controller->clearSearch();
        say(QStringLiteral("scroll while searching: %1 whole searches ended meanwhile").arg(searches));
    }

    // 5. Memory while scrolling through every page, and the number of page items alive.
    if (sections.contains(QStringLiteral("memory"))) {
        documentView->setProperty("contentY", 0);
        QTest::qWait(200);
        int mostPages = 0;
        double mostMb = openMb;
        QElapsedTimer scroll;
        scroll.start();
        const auto livePages = [&] {
            int pages = 0;
            const auto items = documentView->property("contentItem").value<QQuickItem *>()->childItems();
            for (QQuickItem *slot : items)
                pages += slot->isVisible() && !slot->childItems().isEmpty() ? 1 : 0;
            return pages;
        };
        const quint64 drawnBefore = controller->renderedCount();
        for (int step = 0;; ++step) {
            const qreal y = documentView->property("contentY").toReal();
            documentView->setProperty("contentY", y + documentView->height() * 0.75);
            QTest::qWait(8);
            mostPages = std::max(mostPages, livePages());
            mostMb = std::max(mostMb, residentMb());
            if (documentView->property("atYEnd").toBool() || step > 5000)
                break;
        }
        (void)QTest::qWaitFor([&] {
            QQuickItem *last = view.visibleItem(QStringLiteral("pdfPage:%1").arg(pageCount - 1));
            return last && last->property("rendered").toBool();
        }, 20000);
        say(QStringLiteral("scrolled through %1 pages in %2; at most %3 page items alive; %4 pages drawn on the way")
                .arg(pageCount)
                .arg(ms(scroll.elapsed()))
                .arg(mostPages)
                .arg(controller->renderedCount() - drawnBefore));
        const double scrolledMb = residentMb();

        // Zoomed in 4x on the last page.
        controller->setZoom(4.0);
        (void)QTest::qWaitFor([&] {
            QQuickItem *last = view.visibleItem(QStringLiteral("pdfPage:%1").arg(pageCount - 1));
            return last && last->property("rendered").toBool();
        }, 20000);
        QTest::qWait(500);
        const double zoomedMb = residentMb();

        say(QStringLiteral("memory (resident): %1 MB before the window, %2 MB with it, %3 MB with the document open, "
                           "%4 MB at most while scrolling, %5 MB after scrolling, %6 MB zoomed 4x; peak %7 MB")
                .arg(baseline, 0, 'f', 1)
                .arg(windowMb, 0, 'f', 1)
                .arg(openMb, 0, 'f', 1)
                .arg(mostMb, 0, 'f', 1)
                .arg(scrolledMb, 0, 'f', 1)
                .arg(zoomedMb, 0, 'f', 1)
                .arg(peakMb(), 0, 'f', 1));
    }

    bench.close();
    backend.terminate();
    backend.waitForFinished(5000);
    return 0;
}
