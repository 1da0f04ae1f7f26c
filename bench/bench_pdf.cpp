// The PDF page on a large document: a 300-page, ~20 MB handbook (every fifth
// page landscape, each page with a plate of incompressible picture data).
//
//  1. opened from the cache, to the first page drawn on screen;
//  2. downloaded over loopback (from a separate server process), to the first
//     page drawn; compared with curl fetching the same URL to a file;
//  3. memory: resident size before, after opening, while scrolling through
//     every page, and zoomed in; the peak;
//  4. for comparison, pdftoppm drawing page 1 of the same file.
//
// Run in a RelWithDebInfo build:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORVAN_BUILD_BENCH=ON -DQORVAN_BUILD_TESTS=OFF
//   cmake --build build-bench --target bench_pdf
//   QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build-bench/bench/bench_pdf
// Needs python3 (the server) and, for the comparisons, curl and pdftoppm.
#include "app/startup.h"
#include "services/log.h"
#include "support/app_window.h"
#include "widgets/pdf_viewer_controller.h"
#include "widgets/pdf_viewer_page.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {

constexpr int kPages = 300;

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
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

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

// The handbook: A4, every fifth page landscape; a heading, a paragraph and a
// 256 x 256 plate of noise per page (the writer stores it as JPEG, about
// 70 KB a page, so the file comes to about 20 MB).
bool writeHandbook(const QString &path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("bench_pdf"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    QRandomGenerator random(2026);
    QFont heading(QStringLiteral("DejaVu Sans"));
    heading.setPixelSize(22);
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(11);
    for (int page = 0; page < kPages; ++page) {
        if (page > 0) {
            writer.setPageOrientation(page % 5 == 4 ? QPageLayout::Landscape : QPageLayout::Portrait);
            writer.newPage();
        }
        const QRectF area(QPointF(0, 0), writer.pageLayout().paintRect(QPageLayout::Point).size());
        painter.setFont(heading);
        painter.drawText(QPointF(48, 64), QStringLiteral("Chapter %1: Road rules, signs and safe habits").arg(page + 1));
        painter.setFont(body);
        painter.drawText(QRectF(48, 84, area.width() - 96, 120), Qt::TextWordWrap,
                         QStringLiteral("Keep left, give way to traffic from the right at an unmarked junction, and slow "
                                        "down well before a pedestrian crossing. Page %1 of the handbook.").arg(page + 1));
        QImage plate(256, 256, QImage::Format_RGB888);
        for (int y = 0; y < plate.height(); ++y) {
            uchar *line = plate.scanLine(y);
            for (int x = 0; x < plate.width() * 3; ++x)
                line[x] = uchar(random.bounded(256));
        }
        painter.drawImage(QRectF(48, 220, area.width() - 96, (area.width() - 96) * 0.6), plate);
    }
    return painter.end();
}

// Waits, spinning the event loop, until `done` holds or `ms` pass.
bool waitFor(const std::function<bool()> &done, int ms = 60000)
{
    return QTest::qWaitFor(done, ms);
}

QQuickItem *firstPage(AppWindow &view)
{
    return view.visibleItem(QStringLiteral("pdfPage:0"));
}

// Opens the tutorial's page and measures to the first page drawn and shown
// (the frame after the drawing arrived). Log lines are stamped on the way.
struct Opening
{
    double toFirstPage = 0;
    QList<QPair<double, QString>> stamps;
};

Opening openOnce(AppWindow &view, const DrivingTutorial &tutorial)
{
    Opening result;
    QElapsedTimer clock;
    const LogSink previous = setLogSink([&](const QString &line) { result.stamps.append({clock.nsecsElapsed() / 1e6, line}); });
    clock.start();
    view.router().push(QStringLiteral("TutorialViewScreen"), {{QStringLiteral("tutorial"), QVariant::fromValue(tutorial)}});
    waitFor([&] {
        QQuickItem *page = firstPage(view);
        return page && page->property("rendered").toBool();
    });
    // The frame that shows it.
    QSignalSpy swapped(view.window, &QQuickWindow::frameSwapped);
    view.window->requestUpdate();
    swapped.wait(2000);
    result.toFirstPage = clock.nsecsElapsed() / 1e6;
    setLogSink(previous);
    return result;
}

double stampOf(const Opening &opening, const QString &prefix)
{
    for (const auto &[at, line] : opening.stamps) {
        if (line.startsWith(prefix))
            return at;
    }
    return -1;
}

void close(AppWindow &view)
{
    view.router().pop();
    view.settled();
    QTest::qWait(50);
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

bool portOpen(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(200);
}

} // namespace

int main(int argc, char **argv)
{
    // The handbook is written by a child process of this program, so that
    // writing it does not count towards the peak memory measured here.
    if (argc == 3 && QByteArray(argv[1]) == "--write-handbook") {
        QGuiApplication app(argc, argv);
        return writeHandbook(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }

    // As the application's main() does.
    tuneMemoryAllocator();
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    const QString served = home.filePath(QStringLiteral("served"));
    QDir().mkpath(served);
    const QString handbook = QDir(served).filePath(QStringLiteral("handbook.pdf"));
    QElapsedTimer clock;
    clock.start();
    if (QProcess::execute(QCoreApplication::applicationFilePath(), {QStringLiteral("--write-handbook"), handbook}) != 0) {
        say(QStringLiteral("could not write the handbook"));
        return 1;
    }
    const qint64 size = QFileInfo(handbook).size();
    say(QStringLiteral("handbook: %1 pages, %2 bytes (%3), written in %4")
            .arg(kPages)
            .arg(size)
            .arg(PdfViewerPageState::_formatBytes(size), ms(clock.elapsed())));

    // A server in a process of its own, as the real backend is.
    quint16 port = 0;
    QProcess server;
    for (quint16 candidate = 18765; candidate < 18800 && !port; ++candidate) {
        if (portOpen(candidate))
            continue;
        server.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(candidate),
                                                 QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                                 QStringLiteral("--directory"), served});
        if (waitFor([&] { return portOpen(candidate); }, 5000))
            port = candidate;
    }
    if (!port) {
        say(QStringLiteral("could not start the server (python3 -m http.server)"));
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/handbook.pdf").arg(port);
    say(QStringLiteral("server: %1").arg(url));

    const double baseline = residentMb();
    AppWindow view(QUrl(QStringLiteral("http://127.0.0.1:9/api/")));
    if (!view.window || !view.open(QStringLiteral("/home")))
        return 1;
    say(QStringLiteral("window %1x%2, device pixel ratio %3, scene graph: %4")
            .arg(view.window->width())
            .arg(view.window->height())
            .arg(view.window->effectiveDevicePixelRatio())
            .arg(QQuickWindow::sceneGraphBackend().isEmpty() ? QStringLiteral("default (rhi)") : QQuickWindow::sceneGraphBackend()));
    const double windowMb = residentMb();

    const QByteArray tutorialJson = QStringLiteral(R"({"id": 8, "title": "Learner's Handbook", "pdf_file_url": "%1"})").arg(url).toUtf8();
    DrivingTutorial tutorial;
    {
        const LogSink previous = setLogSink([](const QString &) {});
        tutorial = DrivingTutorial::fromJson(json::parse(tutorialJson).as_object());
        setLogSink(previous);
    }
    const QString cacheFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(QStringLiteral("pdf_cache"));

    // Downloads, interleaved with curl fetching the same URL to a file.
    const bool haveCurl = !QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty();
    QList<double> curlTimes;
    const auto curlOnce = [&] {
        if (!haveCurl)
            return;
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), home.filePath(QStringLiteral("curl.pdf")),
                                           QStringLiteral("-w"), QStringLiteral("%{time_total}"), url});
        curl.waitForFinished(60000);
        curlTimes << curl.readAllStandardOutput().toDouble() * 1000.0;
    };
    QList<double> downloadTotal, downloadOnly, checkAndOpen;
    interleaved(5, [&](int i) {
        QDir(cacheFolder).removeRecursively();
        const Opening opening = openOnce(view, tutorial);
        downloadTotal << opening.toFirstPage;
        downloadOnly << stampOf(opening, QStringLiteral("✅ Downloaded ")) - stampOf(opening, QStringLiteral("🌐 Starting download from: "));
        checkAndOpen << stampOf(opening, QStringLiteral("📄 PDF ready to display")) - stampOf(opening, QStringLiteral("✅ Downloaded "));
        if (i == 0) {
            int progressLines = 0;
            for (const auto &stamp : opening.stamps)
                progressLines += stamp.second.startsWith(QStringLiteral("📥")) ? 1 : 0;
            say(QStringLiteral("first download: %1 progress lines").arg(progressLines));
        }
        close(view);
    }, curlOnce);
    if (haveCurl) {
        QStringList all;
        for (double t : std::as_const(curlTimes))
            all << QString::number(t, 'f', 1);
        say(QStringLiteral("curl to a file: median %1 (%2)").arg(ms(median(curlTimes)), all.join(QStringLiteral(", "))));
    }
    say(QStringLiteral("download over loopback, open to first page drawn: median %1").arg(ms(median(downloadTotal))));
    say(QStringLiteral("  of which the transfer (request to last byte): median %1").arg(ms(median(downloadOnly))));
    say(QStringLiteral("  of which checks, cache write and opening in the engine: median %1").arg(ms(median(checkAndOpen))));

    // From the cache, interleaved with pdftoppm drawing page 1 of the same
    // file (process start to PNG written), the order alternating.
    const bool havePdftoppm = !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
    QList<double> pdftoppmTimes;
    const auto pdftoppmOnce = [&] {
        if (!havePdftoppm)
            return;
        QElapsedTimer t;
        t.start();
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                       QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("72"),
                                                       QStringLiteral("-png"), handbook, home.filePath(QStringLiteral("page"))});
        pdftoppmTimes << t.nsecsElapsed() / 1e6;
    };
    QList<double> cacheTotal, readAndOpen, firstDraw;
    interleaved(5, [&](int i) {
        const Opening opening = openOnce(view, tutorial);
        cacheTotal << opening.toFirstPage;
        readAndOpen << stampOf(opening, QStringLiteral("📄 PDF ready to display")) - stampOf(opening, QStringLiteral("📂 Loading PDF from cache"));
        firstDraw << opening.toFirstPage - stampOf(opening, QStringLiteral("✅ PDF loaded successfully!"));
        if (i < 4)
            close(view);
    }, pdftoppmOnce);
    if (havePdftoppm)
        say(QStringLiteral("pdftoppm -f 1 -l 1 -r 72 (process start to PNG written): median %1").arg(ms(median(pdftoppmTimes))));
    else
        say(QStringLiteral("pdftoppm not found: comparison left out"));
    say(QStringLiteral("from the cache, open to first page drawn: median %1").arg(ms(median(cacheTotal))));
    say(QStringLiteral("  of which reading the file and opening it in the engine: median %1").arg(ms(median(readAndOpen))));
    say(QStringLiteral("  of which laying out and drawing the first page: median %1").arg(ms(median(firstDraw))));
    const double openMb = residentMb();

    // Memory while scrolling through every page, and the number of page items alive.
    auto *documentView = view.visibleItem(QStringLiteral("pdfDocumentView"));
    auto *controller = documentView->property("controller").value<PdfViewerController *>();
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
    waitFor([&] {
        QQuickItem *last = view.visibleItem(QStringLiteral("pdfPage:%1").arg(kPages - 1));
        return last && last->property("rendered").toBool();
    }, 20000);
    say(QStringLiteral("scrolled through %1 pages in %2; at most %3 page items alive; %4 pages drawn on the way")
            .arg(kPages)
            .arg(ms(scroll.elapsed()))
            .arg(mostPages)
            .arg(controller->renderedCount() - drawnBefore));
    const double scrolledMb = residentMb();

    // Zoomed in 4x on the last page.
    controller->setZoom(4.0);
    waitFor([&] {
        QQuickItem *last = view.visibleItem(QStringLiteral("pdfPage:%1").arg(kPages - 1));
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

    close(view);
    server.terminate();
    server.waitForFinished(3000);
    return 0;
}
