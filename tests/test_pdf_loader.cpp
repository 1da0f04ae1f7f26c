// The PDF page's loading logic, driven without its view against the fake
// server over loopback: the disk cache, the download and its progress, the
// checks of the body, every kind of failure with its friendly text, and a
// page that closes while its download runs.
#include "models/tutorial.h"
#include "screens/tutorials/pdf_viewer_page.h"
#include "support/fake_http_server.h"
#include "support/pdf_samples.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"
#include "widgets/pdf_viewer_controller.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// These are the whole texts the page shows, compared character by character with errorMessage(),
// so a change of wording in the page has to be repeated here. kUnable is what an error ends in
// when none of the more specific texts fits it.
const QString kNotFound = QStringLiteral("PDF file not found on server. Please contact support.");
const QString kServerError = QStringLiteral("Server error. Please try again later.");
const QString kTimeout = QStringLiteral("Connection timeout. Please check your internet connection and try again.");
const QString kNoConnection = QStringLiteral("Unable to connect to server. Please check your internet connection.");
const QString kEmpty = QStringLiteral("The PDF file is empty or corrupted. Please contact support.");
const QString kNoUrl = QStringLiteral("No PDF file is available for this tutorial yet.");
const QString kUnable = QStringLiteral("Unable to load PDF. Please try again.");

// Goes through real JSON text and fromJson rather than filling the fields, so that a null, an
// empty or a filled `pdf_file_url` reaches the page in the form a backend answer gives it. The id
// is fixed at 5, which the log checks rely on ("Tutorial ID: 5").
DrivingTutorial tutorialWith(const QJsonValue &url, const QString &title = QStringLiteral("Road Signs"))
{
    const QJsonObject object{{QStringLiteral("id"), 5}, {QStringLiteral("title"), title}, {QStringLiteral("pdf_file_url"), url}};
    LogCapture quiet; // its own parsing lines are not under test here
    return DrivingTutorial::fromJson(json::parse(QJsonDocument(object).toJson()).as_object());
}

// The type says PDF whatever the bytes are: tests also pass "abc", a web page or an empty body to
// see the loader judge the content itself. Callers set length, pace or behaviour on the returned
// copy before they queue it.
ScriptedReply pdfReply(const QByteArray &bytes)
{
    ScriptedReply reply = ScriptedReply::text(200, bytes, "application/pdf");
    return reply;
}

// Lines that start with `prefix`.
QStringList linesStarting(const QStringList &lines, const QString &prefix)
{
    QStringList found;
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            found << line;
    }
    return found;
}

// Every line, cut to the part before the first variable value, so that a
// test can compare the order of events.
QStringList skeleton(const QStringList &lines)
{
    // A line that starts with none of these is dropped from the skeleton without a word. A new
    // kind of log line in the loader therefore stays unseen by the order checks until its start is
    // added here, and a reworded one vanishes from the result and fails them.
    static const QStringList prefixes = {
        "=== PDF LOADING DEBUG ===", "Tutorial ID: ", "Tutorial Title: ", "Raw PDF URL from backend: ", "✓ Built full URL: ",
        "✓ PDF URL is already absolute: ", "🔗 Full PDF URL: ", "💾 Cache file path: ", "📂 Loading PDF from cache (",
        "⚠️ Cached file is empty, deleting and re-downloading...", "🌐 Downloading PDF from server...",
        "🌐 Starting download from: ", "📡 Response status: ", "📡 Response headers: ", "📥 Download progress: ",
        "✅ Downloaded ", "💾 PDF cached successfully (", "📄 PDF ready to display (", "✅ PDF loaded successfully!",
        "❌ Error loading PDF: ", "Stack trace: ",
    };
    QStringList out;
    for (const QString &line : lines) {
        for (const QString &prefix : prefixes) {
            if (line.startsWith(prefix)) {
                // Neighbouring progress lines count as one entry, since their number depends on
                // how the body arrives: four of them in a row give a single entry. Other repeated
                // lines are kept, so a step that is logged twice shows up twice.
                if (out.isEmpty() || out.last() != prefix || prefix != QStringLiteral("📥 Download progress: "))
                    out << prefix;
                break;
            }
        }
    }
    return out;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and for each data row as
// well, so a row starts with its own server, app, documents folder and log. The usual course of a
// test is to queue replies on the server, call open(), wait until isLoading() turns false, and
// then compare four things: the page state, the log lines, the requests the server saw and the
// files in the cache folder.
class PdfLoaderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void buildFullUrl_data();
    void buildFullUrl();
    void generateCacheKey();
    void formatBytes_data();
    void formatBytes();
    void userFriendlyError_data();
    void userFriendlyError();

    void firstOpenDownloadsSecondReadsTheCache();
    void emptyCachedFileIsDownloadedAgain();
    void progressOnlyWithALength();
    void slowSteadyDownloadIsNotCutOff();
    void failures_data();
    void failures();
    void rejectedBodyIsNeverCached_data();
    void rejectedBodyIsNeverCached();
    void badCachedFileIsRemovedAndTryAgainDownloads();
    void openedAheadOfThePage_data();
    void openedAheadOfThePage();
    void tryAgainStartsAfresh();
    void unwritableCacheFolder();
    void closedMidDownload_data();
    void closedMidDownload();
    void documentOverTheLimit_data();
    void documentOverTheLimit();
    void cachedDocumentOverTheLimit();
    void hugeDownloadStopsAtTheDefaultLimit_data();
    void hugeDownloadStopsAtTheDefaultLimit();

private:
    // Opens the PDF page for `tutorial` the way the list does: the page is
    // pushed, then its state is made and started.
    std::unique_ptr<PdfViewerPageState> open(const DrivingTutorial &tutorial, int timeoutMs = 0, qint64 maxDocumentBytes = 0);
    // Spelled out here rather than asked of the loader, so the tests also hold it to the folder
    // name `pdf_cache` directly under the documents folder.
    QString cacheFolder() const { return QDir(docs->path()).filePath(QStringLiteral("pdf_cache")); }
    // Hidden files are listed too, so a leftover with a name that starts with a dot would also
    // make the "nothing cached" checks fail.
    QStringList cachedFiles() const { return QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden); }
    // An absolute address, which the loader uses unchanged. It depends on the running server's
    // port, so it can be asked for only between init() and cleanup(), not in a _data function.
    QString documentUrl(const QString &path = QStringLiteral("/media/tutorials/signs.pdf")) const
    {
        return server->url(path).toString();
    }

    // Made once in initTestCase() and shared by the whole run; the four members after it are
    // replaced for every test. It is the target of the connection time-out row in failures().
    std::unique_ptr<SilentHost> silentHost;
    std::unique_ptr<FakeHttpServer> server;
    std::unique_ptr<TestApp> app;
    std::unique_ptr<QTemporaryDir> docs;
    std::unique_ptr<LogCapture> log;
};

// A failed check here makes Qt Test skip the test functions, which is better than a connection
// time-out row that fails for a reason of its own.
void PdfLoaderTest::initTestCase()
{
    silentHost = std::make_unique<SilentHost>();
    QVERIFY(silentHost->isReady());
}

// The order matters: the app needs the server's port for its base URL, and the log capture starts
// after the app is built, so that the app's own start-up lines are not in it. buildFullUrl()
// compares the complete list of lines and would trip over them.
void PdfLoaderTest::init()
{
    server = std::make_unique<FakeHttpServer>();
    QVERIFY(server->listen());
    // A stored session token: it must not travel with the document requests.
    app = std::make_unique<TestApp>(server->url(QStringLiteral("/api/")), QStringLiteral("tok-1"));
    docs = std::make_unique<QTemporaryDir>();
    log = std::make_unique<LogCapture>();
    // Puts a page underneath, so that the PDF page pushed by open() can be popped again, as
    // closedMidDownload() does.
    app->context->router().go(QStringLiteral("/tutorials"));
}

// Takes things down in the reverse of their dependence: the log capture, then the app, then
// objects waiting for deleteLater(), and the server and the folder at the end. The deferred
// deletions have to be asked for by their event type, because outside a running event loop Qt does
// not carry them out by itself.
void PdfLoaderTest::cleanup()
{
    log.reset();
    app.reset();
    // Clients that outlived their pages are deleted on the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Comes after the deferred deletions, so that a client with an open connection is gone before
    // the server it talks to. The folder follows last, when no client is left to fill it.
    server.reset();
    docs.reset();
}

std::unique_ptr<PdfViewerPageState> PdfLoaderTest::open(const DrivingTutorial &tutorial, int timeoutMs, qint64 maxDocumentBytes)
{
    // Pushing the route and making the state are separate steps here. The route is what
    // closedMidDownload() pops to close the page, while the state object belongs to the test and
    // may live on after that.
    app->context->router().push(QStringLiteral("TutorialViewScreen"), {{QStringLiteral("tutorial"), QVariant::fromValue(tutorial)}});
    auto state = std::make_unique<PdfViewerPageState>();
    state->setTutorial(tutorial);
    // All properties are set before initState(), which starts the load; set later, they would miss
    // it, and the files would not land in the temporary folder. The names must match the declared
    // properties exactly: for an unknown name, setProperty() merely adds a dynamic property and
    // the setting has no effect.
    state->setProperty("documentsFolder", docs->path());
    // Zero, the default argument, leaves the page's own limits in place. One value serves all
    // three phases, so a test that passes 400 gets 400 ms for connecting, sending and receiving
    // alike.
    if (timeoutMs > 0) {
        state->setProperty("connectTimeoutMs", timeoutMs);
        state->setProperty("sendTimeoutMs", timeoutMs);
        state->setProperty("receiveTimeoutMs", timeoutMs);
    }
    // Zero means "keep the default limit" here as well, which is how
    // hugeDownloadStopsAtTheDefaultLimit() runs into the real one.
    if (maxDocumentBytes > 0)
        state->setProperty("maxDocumentBytes", maxDocumentBytes);
    state->initState();
    return state;
}

// --- Helpers of the loader --------------------------------------------------

void PdfLoaderTest::buildFullUrl_data()
{
    // The last column is the log line that goes with the result; it differs between a URL that was
    // put together and one that was absolute already.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("fullUrl");
    QTest::addColumn<QString>("logLine");
    // The base ends in /api/, yet the expected addresses do not contain it: documents lie on the
    // server root, so the loader has to take the API part off before it joins the path.
    const QString base = QStringLiteral("https://api.qorvan.app/api/");
    QTest::newRow("path with /") << "/media/tutorials/a.pdf" << base << "https://api.qorvan.app/media/tutorials/a.pdf"
                                 << "✓ Built full URL: https://api.qorvan.app/media/tutorials/a.pdf";
    QTest::newRow("same path without /") << "media/tutorials/a.pdf" << base << "https://api.qorvan.app/media/tutorials/a.pdf"
                                         << "✓ Built full URL: https://api.qorvan.app/media/tutorials/a.pdf";
    // The port belongs to the root and must survive when /api/ is cut off; without it the fake
    // server could not be reached through a relative path.
    QTest::newRow("server with a port") << "/media/x.pdf" << "http://127.0.0.1:8765/api/" << "http://127.0.0.1:8765/media/x.pdf"
                                        << "✓ Built full URL: http://127.0.0.1:8765/media/x.pdf";
    QTest::newRow("only the first / is dropped") << "//media/x.pdf" << base << "https://api.qorvan.app//media/x.pdf"
                                                 << "✓ Built full URL: https://api.qorvan.app//media/x.pdf";
    // An absolute address passes through untouched, with its query string, and the base URL plays
    // no part in it.
    QTest::newRow("absolute https") << "https://cdn.example/docs/a.pdf?v=2" << base << "https://cdn.example/docs/a.pdf?v=2"
                                    << "✓ PDF URL is already absolute: https://cdn.example/docs/a.pdf?v=2";
    QTest::newRow("absolute http") << "http://cdn.example/a.pdf" << base << "http://cdn.example/a.pdf"
                                   << "✓ PDF URL is already absolute: http://cdn.example/a.pdf";
}

void PdfLoaderTest::buildFullUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, baseUrl);
    QFETCH(QString, fullUrl);
    QFETCH(QString, logLine);
    QCOMPARE(PdfViewerPageState::_buildFullUrl(url, baseUrl), fullUrl);
    // Compares the whole list, so one further log line from _buildFullUrl() fails the test just as
    // a wrong one does.
    QCOMPARE(log->lines, QStringList{logLine});
}

// The expected names are fixed values, because the name is the sole link between a URL and its
// file on disk: with another scheme, documents cached earlier would no longer be found and would
// be downloaded again.
void PdfLoaderTest::generateCacheKey()
{
    // SHA-256 of the URL's UTF-8 bytes: e5beb0efa3198c4d...
    QCOMPARE(PdfViewerPageState::_generateCacheKey(QStringLiteral("https://example.com/a.pdf")),
             QStringLiteral("pdf_e5beb0efa3198c4d.pdf"));
    const QString key = PdfViewerPageState::_generateCacheKey(QStringLiteral("http://127.0.0.1:8765/media/tutorials/road-signs.pdf"));
    QCOMPARE(key, QStringLiteral("pdf_a0e3936142285362.pdf")); // a0e39361422853624f85...
    // 24 characters are "pdf_" (4), the first 16 hex digits of the hash and ".pdf" (4).
    QCOMPARE(key.size(), 24);
    // The same URL must give the same name on every call, or the second opening of a document
    // would miss the file the first one wrote.
    QCOMPARE(PdfViewerPageState::_generateCacheKey(QStringLiteral("https://example.com/a.pdf")),
             PdfViewerPageState::_generateCacheKey(QStringLiteral("https://example.com/a.pdf")));
    // Two spellings of one document are two files.
    QVERIFY(PdfViewerPageState::_generateCacheKey(QStringLiteral("https://example.com/a.pdf"))
            != PdfViewerPageState::_generateCacheKey(QStringLiteral("https://example.com//a.pdf")));
}

// The rows sit on both sides of each change of unit: 1023 is still in bytes and 1024 is the first
// value in KB, 1048576 the first in MB. Bytes are shown whole, KB and MB with one decimal.
void PdfLoaderTest::formatBytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 B";
    QTest::newRow("500") << qint64(500) << "500 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1.0 KB";
    QTest::newRow("1536") << qint64(1536) << "1.5 KB";
    // One byte short of a megabyte. The unit is chosen from the byte count before rounding, so
    // 1048575 / 1024 = 1023.999 is shown as "1024.0 KB" and does not move up to "1.0 MB".
    QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
    QTest::newRow("5 MB") << qint64(5 * 1048576) << "5.0 MB";
    // 26300000 / 1048576 is about 25.08, which rounds up to 25.1 in the single decimal.
    QTest::newRow("25 MB and a bit") << qint64(26'300'000) << "25.1 MB";
}

void PdfLoaderTest::formatBytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(PdfViewerPageState::_formatBytes(bytes), text);
}

// The friendly text is picked by words found in the error message, so the order in which the words
// are tried decides when several occur. The rows pin that order: 404 goes before "server", and a
// time-out goes before both "server" and "connection".
void PdfLoaderTest::userFriendlyError_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("connection time-out") << "Exception: Connection timeout. Please check your internet connection." << kTimeout;
    QTest::newRow("receive time-out") << "Exception: Download timeout. The file might be too large." << kTimeout;
    // The counterpart is the "cancelled" row: both messages begin with "Network error", but this
    // one also speaks of the connection, and that gives it the text about the internet connection.
    QTest::newRow("refused") << "Exception: Network error: The connection errored: Connection refused" << kNoConnection;
    QTest::newRow("404") << "Exception: Server returned 404: Not Found" << kNotFound;
    // The number 403 has no text of its own; the word "Server" in the message leads to the server
    // text.
    QTest::newRow("403 by server") << "Exception: Server returned 403: Forbidden" << kServerError;
    // Here it is the reason phrase "Request Timeout" that decides, not the number 408. The same
    // status with another reason would read as a server error.
    QTest::newRow("408 by timeout") << "Exception: Server returned 408: Request Timeout" << kTimeout;
    QTest::newRow("500") << "Exception: Server error: 500 - oops" << kServerError;
    QTest::newRow("502 by server") << "Exception: Server error: 502 - Bad Gateway" << kServerError;
    QTest::newRow("server and timeout: timeout first") << "Exception: Server error: 504 - upstream timeout" << kTimeout;
    // The 404 stands in the body of a 503 answer and still wins, because the message is searched
    // as one string without regard to where a part of it came from.
    QTest::newRow("body names 404 before server") << "Exception: Server error: 503 - see /404" << kNotFound;
    QTest::newRow("empty") << "Exception: Downloaded PDF file is empty" << kEmpty;
    QTest::newRow("no url") << "Exception: No PDF URL available for this tutorial." << kNoUrl;
    // No known word occurs in this one, so the general text is used.
    QTest::newRow("not a PDF") << "Exception: Downloaded file is not a valid PDF" << kUnable;
    QTest::newRow("cancelled") << "Exception: Network error: The request was cancelled." << kUnable;
    QTest::newRow("case folded") << "EXCEPTION: SERVER RETURNED 418" << kServerError;
}

void PdfLoaderTest::userFriendlyError()
{
    QFETCH(QString, error);
    QFETCH(QString, text);
    QCOMPARE(PdfViewerPageState::_getUserFriendlyError(error), text);
}

// --- Loads ------------------------------------------------------------------

void PdfLoaderTest::firstOpenDownloadsSecondReadsTheCache()
{
    // Two pages, so that the page count checked further down shows that the document was really
    // read.
    const QByteArray pdf = makePdf(2);
    ScriptedReply reply = pdfReply(pdf);
    // About a quarter of the document per piece, with a short last one when the size does not
    // divide by four: 1003 bytes would go out as four pieces of 250 and one of 3. qMax keeps the
    // piece size from becoming 0.
    reply.dripBytes = qMax(1, int(pdf.size() / 4));
    reply.dripIntervalMs = 20;
    // Each piece waits until the page has shown progress for the one before,
    // or for a while (Qt holds back progress that comes within a few
    // milliseconds of the last): on a busy machine the pieces would otherwise
    // arrive as one, with no fraction to show.
    QList<double> progressSeen;
    QElapsedTimer sincePiece;
    sincePiece.start();
    // Returning false holds the piece back. The first piece goes out at once; after two pieces,
    // the third waits until two notifications with progress above 0 were seen or 300 ms have
    // passed since the last release. Both locals are held by reference, so they have to outlive
    // the sending of the body.
    reply.dripGate = [&progressSeen, &sincePiece](int piecesSent) {
        const auto shown = std::count_if(progressSeen.cbegin(), progressSeen.cend(), [](double p) { return p > 0.0; });
        if (piecesSent > 0 && shown < piecesSent && sincePiece.elapsed() < 300)
            return false;
        sincePiece.restart();
        return true;
    };
    // Queued before open(), since the load starts inside it.
    server->enqueue(reply);
    const QString path = QStringLiteral("/media/tutorials/signs.pdf");
    const DrivingTutorial tutorial = tutorialWith(path);

    auto first = open(tutorial);
    // Connecting after open() loses no progress, because network data is handled only once the
    // event loop turns, which first happens in the QTRY_VERIFY below. With the state as context
    // object, the connection ends when the state is destroyed.
    connect(first.get(), &PdfViewerPageState::stateChanged, first.get(), [&] { progressSeen << first->downloadProgress(); });
    QVERIFY(first->isLoading()); // from the start
    QTRY_VERIFY(!first->isLoading());
    QVERIFY2(!first->hasError(), qPrintable(first->errorMessage()));
    QCOMPARE(first->pdfBytes(), std::optional<QByteArray>(pdf));
    QCOMPARE(first->downloadProgress(), 1.0);
    QCOMPARE(first->viewerController()->pageCount(), 2);

    // One request, for the full URL on the server root, without the token.
    QCOMPARE(server->requests().size(), 1);
    // The path arrives exactly as the backend gave it, without /api/ in front.
    QCOMPARE(server->lastRequest().path, path);
    QVERIFY(!server->lastRequest().hasHeader("Authorization"));

    // The cache file holds the body, byte for byte, under the URL's name.
    const QString fullUrl = documentUrl(path);
    // The name is derived from the full URL, not from the path in the tutorial. The same path on
    // another server is therefore another cache file.
    const QString file = QDir(cacheFolder()).filePath(PdfViewerPageState::_generateCacheKey(fullUrl));
    QCOMPARE(cachedFiles(), QStringList{QFileInfo(file).fileName()});
    QFile cached(file);
    QVERIFY(cached.open(QIODevice::ReadOnly));
    QCOMPARE(cached.readAll(), pdf);

    const QString size = PdfViewerPageState::_formatBytes(pdf.size());
    const QStringList &lines = log->lines;
    // The progress entry stands before the response status: the status, the headers and the byte
    // count are logged when the whole answer is there. The skeleton folds the progress lines into
    // one entry, so their number does not matter here.
    const QStringList expected{"=== PDF LOADING DEBUG ===", "Tutorial ID: ", "Tutorial Title: ",
                                           "Raw PDF URL from backend: ", "✓ Built full URL: ", "🔗 Full PDF URL: ",
                                           "💾 Cache file path: ", "🌐 Downloading PDF from server...",
                                           "🌐 Starting download from: ", "📥 Download progress: ", "📡 Response status: ",
                                           "📡 Response headers: ", "✅ Downloaded ", "💾 PDF cached successfully (",
                                           "📄 PDF ready to display (", "✅ PDF loaded successfully!"};
    QVERIFY2(skeleton(lines) == expected, qPrintable(skeleton(lines).join(QStringLiteral(" | "))));
    QVERIFY(lines.contains(QStringLiteral("Tutorial ID: 5")));
    QVERIFY(lines.contains(QStringLiteral("Tutorial Title: Road Signs")));
    QVERIFY(lines.contains(QStringLiteral("Raw PDF URL from backend: ") + path));
    QVERIFY(lines.contains(QStringLiteral("🔗 Full PDF URL: ") + fullUrl));
    QVERIFY(lines.contains(QStringLiteral("💾 Cache file path: ") + file));
    QVERIFY(lines.contains(QStringLiteral("🌐 Starting download from: ") + fullUrl));
    QVERIFY(lines.contains(QStringLiteral("📡 Response status: 200")));
    QVERIFY(lines.contains(QStringLiteral("✅ Downloaded %1 bytes").arg(pdf.size())));
    QVERIFY(lines.contains(QStringLiteral("💾 PDF cached successfully (") + size + ')'));
    QVERIFY(lines.contains(QStringLiteral("📄 PDF ready to display (") + size + ')'));
    // At least two lines, as a fraction has to come before the final 100.0%; how many there are in
    // between depends on the timing.
    const QStringList progress = linesStarting(lines, QStringLiteral("📥 Download progress: "));
    QVERIFY2(progress.size() >= 2, qPrintable(progress.join('\n')));
    QCOMPARE(progress.last(), QStringLiteral("📥 Download progress: 100.0%"));
    for (const QString &line : progress)
        QVERIFY2(QRegularExpression(QStringLiteral("^📥 Download progress: \\d{1,3}\\.\\d%$")).match(line).hasMatch(), qPrintable(line));

    // Progress only grew, through fractions, to 1 at the end.
    QVERIFY2(progressSeen.size() >= 3, qPrintable(QString::number(progressSeen.size())));
    // Equal neighbours are accepted, so a notification that repeats the same progress is fine; a
    // step backwards is not.
    QVERIFY(std::is_sorted(progressSeen.cbegin(), progressSeen.cend()));
    // A busy machine may report a change before the first piece arrives: the
    // fractions must be there, not necessarily first.
    QVERIFY(progressSeen.first() >= 0.0);
    QVERIFY(std::any_of(progressSeen.cbegin(), progressSeen.cend(), [](double p) { return p > 0.0 && p < 1.0; }));
    QCOMPARE(progressSeen.last(), 1.0);

    // A second opening reads the cache, with no request.
    log->lines.clear();
    // The log is emptied and the first state destroyed before the second opening, so the lines
    // checked next belong to that opening alone. The server's request list is not reset, which is
    // why the count must still be 1.
    first.reset();
    auto second = open(tutorial);
    QTRY_VERIFY(!second->isLoading());
    QCOMPARE(second->pdfBytes(), std::optional<QByteArray>(pdf));
    QCOMPARE(server->requests().size(), 1);
    QVERIFY(log->lines.contains(QStringLiteral("📂 Loading PDF from cache (") + size + ')'));
    QCOMPARE(skeleton(log->lines), (QStringList{"=== PDF LOADING DEBUG ===", "Tutorial ID: ", "Tutorial Title: ",
                                                "Raw PDF URL from backend: ", "✓ Built full URL: ", "🔗 Full PDF URL: ",
                                                "💾 Cache file path: ", "📂 Loading PDF from cache (",
                                                "📄 PDF ready to display (", "✅ PDF loaded successfully!"}));
}

// An empty file under the right name must not count as a cached document. It is removed and
// replaced within the same load, without an error and without "Try Again".
void PdfLoaderTest::emptyCachedFileIsDownloadedAgain()
{
    const QByteArray pdf = makePdf(1);
    server->enqueue(pdfReply(pdf));
    const QString url = documentUrl();
    QVERIFY(QDir().mkpath(cacheFolder()));
    const QString file = QDir(cacheFolder()).filePath(PdfViewerPageState::_generateCacheKey(url));
    QFile empty(file);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();

    auto state = open(tutorialWith(url));
    QTRY_VERIFY(!state->isLoading());
    QVERIFY(state->hasDocument());
    QCOMPARE(server->requests().size(), 1);
    QVERIFY(log->lines.contains(QStringLiteral("✓ PDF URL is already absolute: ") + url));
    const QStringList steps = skeleton(log->lines);
    // Looks at three neighbouring steps, so nothing else from the list of known lines may come
    // between finding the empty file and starting the download.
    QCOMPARE(steps.mid(steps.indexOf("💾 Cache file path: "), 3),
             (QStringList{"💾 Cache file path: ", "⚠️ Cached file is empty, deleting and re-downloading...",
                          "🌐 Downloading PDF from server..."}));
    QCOMPARE(QFileInfo(file).size(), pdf.size());
}

void PdfLoaderTest::progressOnlyWithALength()
{
    const QByteArray pdf = makePdf(3);
    ScriptedReply reply = pdfReply(pdf);
    // Without a length there is no total to divide by, so no fraction can be worked out, although
    // the body still comes in pieces that take time.
    reply.announceLength = false;
    reply.dripBytes = qMax(1, int(pdf.size() / 3));
    reply.dripIntervalMs = 20;
    server->enqueue(reply);

    auto state = open(tutorialWith(documentUrl()));
    QList<double> seen;
    connect(state.get(), &PdfViewerPageState::stateChanged, state.get(), [&] { seen << state->downloadProgress(); });
    QTRY_VERIFY(!state->isLoading());
    QVERIFY(state->hasDocument());
    QVERIFY(linesStarting(log->lines, QStringLiteral("📥")).isEmpty());
    // Exactly one notification after open(): the pieces must not trigger a redraw that shows
    // nothing new.
    QCOMPARE(seen, QList<double>{1.0}); // only the end of the load
}

void PdfLoaderTest::slowSteadyDownloadIsNotCutOff()
{
    // The receive limit counts silence only: a body that keeps coming for
    // far longer than the limit still arrives whole.
    QByteArray pdf = makePdf(1);
    pdf.append(QByteArray(20000, '\n')); // trailing white space is harmless to a PDF reader
    ScriptedReply reply = pdfReply(pdf);
    reply.dripBytes = 2000;
    reply.dripIntervalMs = 60; // ~ 14 pieces: about 0.8 s in all
    server->enqueue(reply);

    // The gap between pieces, 60 ms, stays well under the limit of 250 ms, while the whole
    // download takes about three times the limit. A limit on the total time would therefore fail
    // this test.
    auto state = open(tutorialWith(documentUrl()), 250);
    QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 10000);
    QVERIFY2(state->hasDocument(), qPrintable(state->errorMessage()));
    QCOMPARE(state->pdfBytes()->size(), pdf.size());
}

void PdfLoaderTest::failures_data()
{
    QTest::addColumn<QString>("url"); // empty: the fake server's document
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("friendly");
    QTest::addColumn<QStringList>("lines"); // logged in this order (among others)

    // The reason phrase is set apart from the body because the loader quotes them in different
    // cases: the reason for answers below 500 ("Server returned 404: Not Found"), the body from
    // 500 on ("Server error: 500 - boom").
    auto status = [](int code, const QByteArray &reason, const QByteArray &body = "<h1>nope</h1>") {
        ScriptedReply reply = ScriptedReply::text(code, body, "text/html");
        reply.reason = reason;
        return reply;
    };
    // Just the path: Qt Test calls a _data function before init(), when there is no server yet
    // that could give its port.
    const QString url = QStringLiteral("/media/tutorials/signs.pdf");

    QTest::newRow("404") << url << status(404, "Not Found") << kNotFound
                         << QStringList{"❌ Server returned non-200 status: 404", "Response data: <h1>nope</h1>",
                                        "❌ Unexpected error during download: Exception: Server returned 404: Not Found",
                                        "❌ Error loading PDF: Exception: Server returned 404: Not Found"};
    QTest::newRow("403") << url << status(403, "Forbidden") << kServerError
                         << QStringList{"❌ Server returned non-200 status: 403",
                                        "❌ Error loading PDF: Exception: Server returned 403: Forbidden"};
    QTest::newRow("408") << url << status(408, "Request Timeout") << kTimeout
                         << QStringList{"❌ Error loading PDF: Exception: Server returned 408: Request Timeout"};
    // A success code, but the loader accepts nothing except 200. The message then contains
    // "Server", so it ends in the server text.
    QTest::newRow("204") << url << status(204, "No Content", "") << kServerError
                         << QStringList{"❌ Error loading PDF: Exception: Server returned 204: No Content"};
    QTest::newRow("500") << url << status(500, "Internal Server Error", "boom") << kServerError
                         << QStringList{"❌ Download failed: RequestFailure, type: bad response", "Error response: boom",
                                        "❌ Error loading PDF: Exception: Server error: 500 - boom"};
    // The body becomes part of the error message, and its word "timeout" outweighs "Server": the
    // user reads the time-out text although an answer did arrive.
    QTest::newRow("503 whose body says time-out") << url << status(503, "Unavailable", "gateway timeout") << kTimeout
                                                   << QStringList{"❌ Error loading PDF: Exception: Server error: 503 - gateway timeout"};
    QTest::newRow("receive time-out") << url << ScriptedReply::silent() << kTimeout
                                      << QStringList{"❌ Download failed: RequestFailure, type: receive timeout", "Error response: null",
                                                     "❌ Error loading PDF: Exception: Download timeout. The file might be too large."};
    // Some of the body arrives and then nothing more, so the receive limit has to end the load in
    // the middle of a body and not just before the first byte.
    ScriptedReply stalls = pdfReply(makePdf(1));
    stalls.dripBytes = 100;
    stalls.dripIntervalMs = 10;
    stalls.dripStopsAfter = 300;
    QTest::newRow("body stalls") << url << stalls << kTimeout
                                 << QStringList{"❌ Error loading PDF: Exception: Download timeout. The file might be too large."};
    ScriptedReply cut = pdfReply(makePdf(2));
    cut.behaviour = ScriptedReply::Behaviour::CloseMidBody;
    QTest::newRow("connection cut mid-body") << url << cut << kNoConnection
                                             << QStringList{"❌ Download failed: RequestFailure, type: connection error"};
    // The address redirects to itself. failures() queues more of the same answer, so the client
    // gives up by its own rule. This failure carries no message, hence "Network error: null" and
    // the general text.
    QTest::newRow("redirect loop") << url << ScriptedReply::redirect(302, "/media/tutorials/signs.pdf") << kUnable
                                   << QStringList{"❌ Download failed: RequestFailure, type: unknown",
                                                  "❌ Error loading PDF: Exception: Network error: null"};
    QTest::newRow("connect time-out") << "@silent" << ScriptedReply() << kTimeout
                                      << QStringList{"❌ Download failed: RequestFailure, type: connection timeout",
                                                     "❌ Error loading PDF: Exception: Connection timeout. Please check your internet connection."};
    QTest::newRow("connection refused") << "@refused" << ScriptedReply() << kNoConnection
                                        << QStringList{"❌ Download failed: RequestFailure, type: connection error", "Error response: null",
                                                       "❌ Error loading PDF: Exception: Network error: The connection errored: Connection refused"};
    // Zero bytes is a complete answer with status 200; it is refused after the download, and with
    // a text of its own rather than as an invalid header.
    QTest::newRow("empty body") << url << pdfReply(QByteArray()) << kEmpty
                                << QStringList{"✅ Downloaded 0 bytes", "❌ Error loading PDF: Exception: Downloaded PDF file is empty"};
    // A null string, which failures() turns into a JSON null; the next row holds an empty but not
    // null string, sent as "". The log tells the two apart ("null" against nothing), while the
    // user sees the same text.
    QTest::newRow("no URL") << QString() << ScriptedReply() << kNoUrl
                            << QStringList{"Raw PDF URL from backend: null",
                                           "❌ Error loading PDF: Exception: No PDF URL available for this tutorial."};
    QTest::newRow("empty URL") << QStringLiteral("") << ScriptedReply() << kNoUrl
                               << QStringList{"Raw PDF URL from backend: ",
                                              "❌ Error loading PDF: Exception: No PDF URL available for this tutorial."};
}

void PdfLoaderTest::failures()
{
    QFETCH(QString, url);
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, friendly);
    QFETCH(QStringList, lines);
    // The row's own reply is first in the queue, so the single request of an ordinary row gets it
    // and the redirects behind it stay unused.
    server->enqueue(reply);
    for (int i = 0; i < 6; ++i) // a redirect loop asks again and again
        server->enqueue(ScriptedReply::redirect(302, "/media/tutorials/signs.pdf"));
    // isNull(), not isEmpty(): an empty string must stay a string here, or the "no URL" and "empty
    // URL" rows would test the same thing.
    QJsonValue link = url.isNull() ? QJsonValue() : QJsonValue(url);
    if (url == QLatin1String("@silent"))
        link = QStringLiteral("http://127.0.0.1:%1/x.pdf").arg(silentHost->port());
    else if (url == QLatin1String("@refused"))
        link = QStringLiteral("http://127.0.0.1:%1/x.pdf").arg(closedPort());

    // 400 ms keeps the time-out rows short and is ample for loopback. The wait of 10 s below is
    // the bound for a load that never ends.
    auto state = open(tutorialWith(link), 400);
    QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 10000);
    QVERIFY(state->hasError());
    QCOMPARE(state->errorMessage(), friendly);
    QVERIFY(!state->hasDocument());
    QCOMPARE(state->viewerController()->pageCount(), 0);
    QVERIFY2(cachedFiles().isEmpty(), qPrintable(cachedFiles().join(' ')));

    // The lines, in this order, among the others.
    qsizetype from = 0;
    // Each search starts behind the previous hit, so the lines must appear in the given order,
    // with others allowed between them. The same text listed twice would need two log lines.
    for (const QString &line : lines) {
        const qsizetype at = log->lines.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing after line %1: %2\n%3").arg(from).arg(line, log->lines.join('\n'))));
        from = at + 1;
    }
    // The failure and where it was handled close the log.
    QVERIFY(log->lines.size() >= 2);
    QVERIFY(log->lines.at(log->lines.size() - 2).startsWith(QStringLiteral("❌ Error loading PDF: Exception: ")));
    QVERIFY(log->lines.last().startsWith(QStringLiteral("Stack trace: ")));
    QVERIFY(linesStarting(log->lines, QStringLiteral("💾 PDF cached successfully")).isEmpty());
}

void PdfLoaderTest::rejectedBodyIsNeverCached_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("lines");
    // Shorter than the four bytes of a PDF header, so the check must cope with a body that has
    // fewer bytes than it wants to look at. The log shows what there is: "abc".
    QTest::newRow("3 bytes") << QByteArray("abc")
                             << QStringList{"✅ Downloaded 3 bytes", "❌ Invalid PDF header: abc", "First 100 bytes: abc",
                                            "❌ Error loading PDF: Exception: Downloaded file is not a valid PDF"};
    // Longer than 100 bytes, so the row also shows that the preview in the log is cut at that
    // length.
    const QByteArray html = "<!DOCTYPE html><html><head><title>Road signs</title></head><body><p>Moved to the new "
                            "learner portal, see the notice board.</p></body></html>";
    QTest::newRow("web page") << html
                              << QStringList{"❌ Invalid PDF header: <!DO",
                                             QStringLiteral("First 100 bytes: ") + QString::fromLatin1(html.left(100)),
                                             "❌ Error loading PDF: Exception: Downloaded file is not a valid PDF"};
    // The right first bytes, but the engine cannot read a document in them:
    // written, found unreadable, and removed again.
    QTest::newRow("PDF header, no document") << QByteArray("%PDF-1.7\n%garbage that is no document\n")
                                             << QStringList{"💾 PDF cached successfully (38 B)",
                                                            "⚠️ Removed the cached file, which is not a readable PDF: ",
                                                            "❌ Error loading PDF: Exception: The PDF document could not be opened (InvalidFileFormat)"};
    // The first half keeps the header and so passes the byte check, but a PDF has its
    // cross-reference data at the end, and without it the engine refuses the file. It is written
    // and removed like the row above.
    const QByteArray whole = makePdf(2);
    QTest::newRow("PDF cut in half") << whole.left(whole.size() / 2)
                                     << QStringList{"⚠️ Removed the cached file, which is not a readable PDF: ",
                                                    "❌ Error loading PDF: Exception: The PDF document could not be opened (InvalidFileFormat)"};
}

void PdfLoaderTest::rejectedBodyIsNeverCached()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, lines);
    server->enqueue(pdfReply(body));
    auto state = open(tutorialWith(documentUrl()));
    QTRY_VERIFY(!state->isLoading());
    QCOMPARE(state->errorMessage(), kUnable);
    QVERIFY(cachedFiles().isEmpty());
    // The lines in this order (a line ending in ": " stands for its start).
    qsizetype from = 0;
    for (const QString &line : lines) {
        // Steps through the log by hand because the comparison changes with the line: one that
        // ends in ": " matches by its start, since a path follows it in the log, and the rest must
        // match in full. If nothing matches, `at` ends at the list's size and the check below
        // reports the missing line.
        qsizetype at = from;
        while (at < log->lines.size() && !(line.endsWith(QLatin1String(": ")) ? log->lines.at(at).startsWith(line) : log->lines.at(at) == line))
            ++at;
        QVERIFY2(at < log->lines.size(), qPrintable(QStringLiteral("missing: %1\n%2").arg(line, log->lines.join('\n'))));
        from = at + 1;
    }
    // A body that fails the checks is never written; one that the engine
    // cannot open is written and removed again at once.
    const bool written = !linesStarting(log->lines, QStringLiteral("💾 PDF cached successfully")).isEmpty();
    const bool removed = !linesStarting(log->lines, QStringLiteral("⚠️ Removed the cached file")).isEmpty();
    QCOMPARE(written, removed);
    // Ties the two outcomes to the body: with the header "%PDF" it was written and removed,
    // without it neither happened. For "abc" all three are false.
    QCOMPARE(written, body.startsWith("%PDF"));
}

void PdfLoaderTest::badCachedFileIsRemovedAndTryAgainDownloads()
{
    // A file under the cache name that is no document (left by an earlier
    // version, or damaged on disk).
    const QString url = documentUrl();
    QVERIFY(QDir().mkpath(cacheFolder()));
    const QString file = QDir(cacheFolder()).filePath(PdfViewerPageState::_generateCacheKey(url));
    QFile bad(file);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("<html>gateway login</html>");
    bad.close();

    auto state = open(tutorialWith(url));
    QTRY_VERIFY(!state->isLoading());
    // The page does not go over to a download by itself here, unlike with an empty cached file: it
    // shows the error and sends no request. Removing the file is what lets the next attempt
    // succeed.
    QCOMPARE(state->errorMessage(), kUnable);
    QVERIFY(server->requests().isEmpty());
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(linesStarting(log->lines, QStringLiteral("⚠️ Removed the cached file")),
             QStringList{QStringLiteral("⚠️ Removed the cached file, which is not a readable PDF: ") + file});

    // "Try Again" downloads it afresh.
    const QByteArray pdf = makePdf(1);
    server->enqueue(pdfReply(pdf));
    // tryAgain() takes the same path as a first opening. The bad file is gone, so it finds no
    // cache entry and asks the server, where the reply is already waiting.
    state->tryAgain();
    QVERIFY(state->isLoading());
    QVERIFY(!state->hasError());
    QTRY_VERIFY(!state->isLoading());
    QCOMPARE(state->pdfBytes(), std::optional<QByteArray>(pdf));
    QCOMPARE(server->requests().size(), 1);
}

void PdfLoaderTest::openedAheadOfThePage_data()
{
    QTest::addColumn<QByteArray>("cached");
    QTest::addColumn<bool>("aheadForThisOne"); // or for another tutorial's document
    QTest::addColumn<bool>("turnBetween"); // the event loop turns before the page loads
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("error"); // empty: the document shows
    const QByteArray pdf = makePdf(3);
    QTest::newRow("taken by the page made next") << pdf << true << false << true << QString();
    QTest::newRow("dropped once the event loop turns") << pdf << true << true << false << QString();
    QTest::newRow("another document's is not taken") << pdf << false << false << false << QString();
    // Failures end as when the page opens the file itself: the error, and
    // the file removed.
    QTest::newRow("refused by the engine") << QByteArray("%PDF-1.4\nno objects at all") << true << false << false << kUnable;
    QTest::newRow("no PDF header") << QByteArray("<html>gateway login</html>") << true << false << false << kUnable;
}

// A document opened before its page exists is handed to the page made next, provided that it is
// the same document and the event loop has not turned in between. Whether it was taken or not, the
// page must end in the same state; the log line is what gives the difference away.
void PdfLoaderTest::openedAheadOfThePage()
{
    QFETCH(QByteArray, cached);
    QFETCH(bool, aheadForThisOne);
    QFETCH(bool, turnBetween);
    QFETCH(bool, taken);
    QFETCH(QString, error);
    const DetailLines detail(QStringLiteral("qorvan.pdf")); // the line that says it was taken
    const QString url = documentUrl();
    const QString otherUrl = documentUrl(QStringLiteral("/media/tutorials/other.pdf"));
    QVERIFY(QDir().mkpath(cacheFolder()));
    const QString file = QDir(cacheFolder()).filePath(PdfViewerPageState::_generateCacheKey(url));
    // Both documents are in the cache in every row, with 3 and 5 pages, so the page count tells
    // which one was shown. The file object goes out of scope with each pass, which writes its
    // bytes to disk before anything opens the file.
    for (const auto &[path, bytes] : {std::pair{file, cached},
                                      std::pair{QDir(cacheFolder()).filePath(PdfViewerPageState::_generateCacheKey(otherUrl)),
                                                makePdf(5)}}) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // Nothing is kept by the caller: the opened document waits inside the class until a page takes
    // it or the event loop turns.
    PdfViewerPageState::openCachedAhead(tutorialWith(aheadForThisOne ? url : otherUrl), docs->path());
    if (turnBetween)
        QCoreApplication::sendPostedEvents();
    auto state = open(tutorialWith(url));
    QCOMPARE(linesStarting(log->lines, QStringLiteral("⚡ PDF opened while its page was made")).size(), taken ? 1 : 0);
    QVERIFY(server->requests().isEmpty());
    // There is no QTRY here on purpose: with the document in the cache, the load is over before
    // open() returns, with success or with an error.
    QVERIFY(!state->isLoading());
    QCOMPARE(state->errorMessage(), error);
    if (error.isEmpty()) {
        QCOMPARE(state->viewerController()->pageCount(), 3);
        QCOMPARE(state->pdfBytes(), std::optional<QByteArray>(cached));
        QVERIFY(QFileInfo::exists(file));
    } else {
        QVERIFY(!state->hasDocument());
        QVERIFY(!QFileInfo::exists(file));
    }
    // Whatever was opened ahead and not taken goes with the next turn.
    QCoreApplication::sendPostedEvents();
    // In the row where the other document was opened ahead, it would fit this page, but the turn
    // of the event loop above has dropped it. The page reads the file itself, so the count of
    // "opened while its page was made" lines stays as it was.
    auto again = open(tutorialWith(otherUrl));
    QCOMPARE(again->viewerController()->pageCount(), 5);
    QCOMPARE(linesStarting(log->lines, QStringLiteral("⚡ PDF opened while its page was made")).size(), taken ? 1 : 0);
}

void PdfLoaderTest::tryAgainStartsAfresh()
{
    server->enqueue(ScriptedReply::text(500, "down for maintenance"));
    auto state = open(tutorialWith(documentUrl()));
    QTRY_VERIFY(!state->isLoading());
    QCOMPARE(state->errorMessage(), kServerError);

    const QByteArray pdf = makePdf(1);
    ScriptedReply reply = pdfReply(pdf);
    // The delay keeps the second load waiting for a while, so the loading state is really there to
    // be seen before the answer comes.
    reply.delayMs = 100;
    server->enqueue(reply);
    QList<std::tuple<bool, bool, double>> seen;
    // Records the three values together at each notification. This shows that no in-between state
    // gets out, such as loading with the old error still set.
    connect(state.get(), &PdfViewerPageState::stateChanged, state.get(),
            [&] { seen.append({state->isLoading(), state->hasError(), state->downloadProgress()}); });
    state->tryAgain();
    QTRY_VERIFY(!state->isLoading());
    QVERIFY(state->hasDocument());
    // Loading again at once: the error gone and no progress yet.
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.first(), std::make_tuple(true, false, 0.0));
    QCOMPARE(seen.last(), std::make_tuple(false, false, 1.0));
}

void PdfLoaderTest::unwritableCacheFolder()
{
    // A file where the cache folder should be: the folder cannot be made.
    QFile blocker(cacheFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto state = open(tutorialWith(documentUrl()));
    QTRY_VERIFY(!state->isLoading());
    QCOMPARE(state->errorMessage(), kUnable);
    // The cache folder is made before the download starts, so a folder that cannot be made costs
    // no request. The message has none of the words with a text of their own and ends in the
    // general one.
    QVERIFY(server->requests().isEmpty());
    QVERIFY(log->lines.contains(QStringLiteral("❌ Error loading PDF: FileSystemException: Creation failed, path = '%1'").arg(cacheFolder())));
}

void PdfLoaderTest::closedMidDownload_data()
{
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("page popped, state still there") << false;
    QTest::newRow("page popped and its state gone") << true;
}

void PdfLoaderTest::closedMidDownload()
{
    QFETCH(bool, destroyed);
    const QByteArray pdf = makePdf(4);
    ScriptedReply reply = pdfReply(pdf);
    // Ten pieces with 30 ms between them give roughly 0.3 s, enough to close the page while most
    // of the body is still to come.
    reply.dripBytes = qMax(1, int(pdf.size() / 10));
    reply.dripIntervalMs = 30;
    server->enqueue(reply);
    const QString url = documentUrl();

    auto state = open(tutorialWith(url));
    // Waits for the first progress line, so that the page is closed during the transfer and not
    // before the request has gone out.
    QTRY_VERIFY(!linesStarting(log->lines, QStringLiteral("📥 Download progress: ")).isEmpty());
    // Fetched while the state still exists. The pointer turns null when the client is deleted,
    // which lets the end of the test see that the client is not left behind.
    QPointer<HttpClient> client = state->httpClient();
    const int depth = app->context->router().depth();
    app->context->router().pop();
    QCOMPARE(app->context->router().depth(), depth - 1);
    const qsizetype linesAtClose = log->lines.size();
    // Set up after the pop, so it counts only what a closed page sends out. In the row where the
    // state is destroyed, it is not read again.
    QSignalSpy changes(state.get(), &PdfViewerPageState::stateChanged);
    if (destroyed)
        state.reset();

    // The download goes on, fills the cache, and ends there.
    const QString file = QDir(cacheFolder()).filePath(PdfViewerPageState::_generateCacheKey(url));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file), 10000);
    // The file may exist before the download's last step is through, so the test waits for the
    // closing log line before it reads the bytes.
    QTRY_VERIFY(log->lines.last().startsWith(QStringLiteral("📄 PDF ready to display (")));
    QFile cached(file);
    QVERIFY(cached.open(QIODevice::ReadOnly));
    QCOMPARE(cached.readAll(), pdf);
    const QStringList after = log->lines.mid(linesAtClose);
    // Bytes keep arriving after the close, but nobody is there to see progress, so none may be
    // logged. Success and error lines must be missing as well, since both belong to a page that is
    // still open.
    QVERIFY(linesStarting(after, QStringLiteral("📥")).isEmpty());
    QVERIFY(!after.contains(QStringLiteral("✅ PDF loaded successfully!")));
    QVERIFY(linesStarting(after, QStringLiteral("❌")).isEmpty());
    if (!destroyed) {
        // The closed page kept its state as it was.
        QCOMPARE(changes.size(), 0);
        // The state stays as it was at the moment of closing, still loading and without a
        // document, even though the file is complete by now.
        QVERIFY(state->isLoading());
        QVERIFY(!state->hasDocument());
        QVERIFY(state->downloadProgress() < 1.0);
        // From here on both rows are alike: the state is gone, and with the download finished as
        // well, nothing needs the client any more.
        state.reset();
    }
    // The client was the download's to keep; it goes once both are done.
    QTRY_VERIFY(client.isNull());

    // Reopened: straight from the cache.
    auto again = open(tutorialWith(url));
    QTRY_VERIFY(!again->isLoading());
    QCOMPARE(again->pdfBytes(), std::optional<QByteArray>(pdf));
    // Still the one request from before: the download that outlived its page has paid for this
    // opening.
    QCOMPARE(server->requests().size(), 1);
}

// --- Size limit -------------------------------------------------------------

namespace {

// A chunked response: no length header, the body in pieces of `piece` bytes.
ScriptedReply chunkedReply(const QByteArray &body, int piece)
{
    QByteArray raw = "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nTransfer-Encoding: chunked\r\n\r\n";
    // `piece` must be above 0, or the loop would not advance. The last piece may be shorter, as
    // mid() stops at the end of the body.
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const QByteArray part = body.mid(at, piece);
        // Chunk sizes are written in hexadecimal: a piece of 512 bytes is announced as "200". The
        // chunk of size 0 added below marks the end of the body.
        raw += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return ScriptedReply::raw(raw + "0\r\n\r\n");
}

} // namespace

void PdfLoaderTest::documentOverTheLimit_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("overBy"); // the limit is the document's size minus this
    QTest::addColumn<QString>("tooLarge"); // the log line's start, empty: loads

    // The three ways a body can arrive: with a length header, without one, and chunked. Each is
    // tried one byte over the limit and exactly at it, which fixes the comparison: a size equal to
    // the limit is still accepted.
    for (const QString how : {"length", "no length", "chunked"}) {
        QTest::addRow("%s, over by 1", qPrintable(how)) << how << 1 << QStringLiteral("❌ PDF document too large: ");
        QTest::addRow("%s, at the limit", qPrintable(how)) << how << 0 << QString();
    }
}

// The whole document is held in memory: one over the limit is stopped, by its
// length header or by what has arrived, and ends in the error view; one at
// the limit loads as before.
void PdfLoaderTest::documentOverTheLimit()
{
    QFETCH(QString, how);
    QFETCH(int, overBy);
    QFETCH(QString, tooLarge);
    const QByteArray pdf = makePdf(3);
    if (how == QLatin1String("chunked")) {
        server->enqueue(chunkedReply(pdf, 512));
    } else {
        ScriptedReply reply = pdfReply(pdf);
        reply.announceLength = how == QLatin1String("length");
        reply.dripBytes = 512; // the body arrives in pieces, as over a real line
        server->enqueue(reply);
    }
    // For overBy 1 the limit is the document's size less one byte, for 0 it is the size itself.
    auto state = open(tutorialWith(QStringLiteral("/media/tutorials/signs.pdf")), 0, pdf.size() - overBy);
    QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 10000);
    if (tooLarge.isEmpty()) {
        QVERIFY2(!state->hasError(), qPrintable(state->errorMessage()));
        QCOMPARE(state->pdfBytes(), std::optional<QByteArray>(pdf));
        QCOMPARE(cachedFiles().size(), 1);
        QVERIFY(linesStarting(log->lines, QStringLiteral("❌ PDF document too large")).isEmpty());
        return;
    }
    QVERIFY(state->hasError());
    // The message about the size contains none of the words that lead to a more specific text, so
    // the user gets the general one. The log has the details.
    QCOMPARE(state->errorMessage(), kUnable);
    QVERIFY(!state->hasDocument());
    QVERIFY(cachedFiles().isEmpty());
    const QStringList lines = linesStarting(log->lines, tooLarge);
    // One line, not one for each piece: the load must stop at the first sign of being too large.
    QCOMPARE(lines.size(), 1);
    const QString limit = PdfViewerPageState::_formatBytes(pdf.size() - overBy);
    // With a length header the size is known before the body, so the whole line can be predicted.
    // Otherwise the line names what had arrived when the limit was passed, which depends on how
    // the data was split, so only its end is compared.
    if (how == QLatin1String("length"))
        QCOMPARE(lines.first(), tooLarge + PdfViewerPageState::_formatBytes(pdf.size()) + " announced, the limit is " + limit);
    else
        QVERIFY2(lines.first().endsWith(" received so far, the limit is " + limit), qPrintable(lines.first()));
    QVERIFY(log->lines.contains(QStringLiteral("❌ Error loading PDF: Exception: The PDF document is too large to open.")));
    QVERIFY(log->lines.last().startsWith(QStringLiteral("Stack trace: ")));
}

// A document cached before the limit was lowered fails the same way, and goes.
void PdfLoaderTest::cachedDocumentOverTheLimit()
{
    const QByteArray pdf = makePdf(2);
    const QString url = documentUrl();
    QVERIFY(QDir().mkpath(cacheFolder()));
    const QString file = QDir(cacheFolder()).filePath(PdfViewerPageState::_generateCacheKey(url));
    QFile cached(file);
    QVERIFY(cached.open(QIODevice::WriteOnly));
    // Checks that the file was written in full; a short one would fit under the limit and fail for
    // another reason.
    QCOMPARE(cached.write(pdf), pdf.size());
    cached.close();

    auto state = open(tutorialWith(url), 0, pdf.size() - 1);
    QTRY_VERIFY(!state->isLoading());
    QCOMPARE(state->errorMessage(), kUnable);
    // The file goes, so it does not block the document for good: with a higher limit, the next
    // opening would download it again.
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(server->requests().isEmpty());
    QVERIFY(log->lines.contains(QStringLiteral("⚠️ Removed the cached file, which is larger than the limit: ") + file));
    QVERIFY(log->lines.contains(QStringLiteral("❌ PDF document too large: %1 in the cache, the limit is %2")
                                    .arg(PdfViewerPageState::_formatBytes(pdf.size()), PdfViewerPageState::_formatBytes(pdf.size() - 1))));
}

void PdfLoaderTest::hugeDownloadStopsAtTheDefaultLimit_data()
{
    QTest::addColumn<bool>("announceLength");
    QTest::newRow("length header") << true;
    QTest::newRow("no length") << false;
}

// 500 MB from the server, with the real limit (200 MB): stopped at its length
// header, or once 200 MB have arrived; memory stays within the limit.
void PdfLoaderTest::hugeDownloadStopsAtTheDefaultLimit()
{
    QFETCH(bool, announceLength);
    constexpr qint64 kHuge = 500LL * 1024 * 1024;
    // Pins the default itself, because the expected lines below spell it out as "200.0 MB".
    QCOMPARE(PdfViewerPageState::kDefaultMaxDocumentBytes, 200LL * 1024 * 1024);
    // The reply's own body is empty and just its size is given, so the test does not have to hold
    // 500 MB to offer them.
    ScriptedReply reply = pdfReply(QByteArray());
    reply.generatedBytes = kHuge;
    reply.announceLength = announceLength;
    server->enqueue(reply);

    auto state = open(tutorialWith(QStringLiteral("/media/tutorials/huge.pdf")));
    // Two minutes, since without a length header 200 MB really have to come through before the
    // load is stopped.
    QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 120000);
    // Not the server error text that the "500" of the size would give.
    QCOMPARE(state->errorMessage(), kUnable);
    QVERIFY(cachedFiles().isEmpty());
    const QStringList lines = linesStarting(log->lines, QStringLiteral("❌ PDF document too large: "));
    QCOMPARE(lines.size(), 1);
    if (announceLength)
        QCOMPARE(lines.first(), QStringLiteral("❌ PDF document too large: 500.0 MB announced, the limit is 200.0 MB"));
    else
        QVERIFY2(lines.first().endsWith(QStringLiteral(" received so far, the limit is 200.0 MB")), qPrintable(lines.first()));
}

// The include after it brings in the generated meta-object code; it is needed because the Q_OBJECT
// class is declared in this source and not in a header.
QTEST_MAIN(PdfLoaderTest)
#include "test_pdf_loader.moc"
