#include "screens/tutorials/pdf_viewer_page.h"

#include "app/app_context.h"
#include "app/router.h"
#include "services/document_cache.h"
#include "services/errors.h"
#include "services/keyword_table.h"
#include "services/log.h"
#include "widgets/pdf_viewer_controller.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>

namespace qorvan {

namespace {

// An error of the file system or of the folder lookup, with its own text.
class FileSystemError : public AppError
{
public:
    using AppError::AppError;
};

[[noreturn]] void cannotWrite(const QString &path, const QString &reason)
{
    throw FileSystemError(QStringLiteral("FileSystemException: Cannot write file, path = '%1' (%2)").arg(path, reason));
}

// The whole file as a document: a view of it, kept valid by its backing (the
// file); empty for an empty file. Mapped, not read: the engine touches only
// the parts it draws, and a large document opens without being copied first.
// The cache is only ever replaced by renaming a new file into place, so a
// mapped one never changes under us.
PdfViewerPageState::Document mapWhole(const std::shared_ptr<QFile> &file)
{
    const qint64 size = file->size();
    if (size <= 0)
        return {};
    if (uchar *mapped = file->map(0, size))
        return {QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), size), file, std::nullopt};
    file->seek(0);
    return {file->readAll(), {}, std::nullopt};
}

// A cached document opened ahead of its page (see openCachedAhead): the
// mapped bytes and the engine's document, or why the engine refused them.
// Bytes that are no PDF are left for the page to check, with its log lines.
struct OpenedAhead
{
    PdfViewerPageState::Document pdf;
    std::unique_ptr<OpenedPdf> document;
    std::exception_ptr failure;
};

// The latest document opened ahead; GUI thread only. Whatever is taken from
// it is moved out here, so that the engine's objects end on this thread.
struct AheadSlot
{
    QString filePath;
    std::shared_future<std::shared_ptr<OpenedAhead>> result;
    quint64 serial = 0;
};

AheadSlot &aheadSlot()
{
    static AheadSlot slot;
    return slot;
}

void dropOpenedAhead()
{
    AheadSlot &slot = aheadSlot();
    if (slot.result.valid()) {
        if (const std::shared_ptr<OpenedAhead> &opened = slot.result.get())
            *opened = {};
    }
    slot.filePath.clear();
    slot.result = {};
}

// What was opened ahead for `filePath` (waiting for it if need be); null
// for another file, or when the worker could not read the file.
std::shared_ptr<OpenedAhead> takeOpenedAhead(const QString &filePath)
{
    AheadSlot &slot = aheadSlot();
    if (!slot.result.valid() || slot.filePath != filePath)
        return {};
    auto taken = std::make_shared<OpenedAhead>();
    if (const std::shared_ptr<OpenedAhead> &opened = slot.result.get())
        *taken = std::move(*opened);
    else
        taken.reset();
    slot.filePath.clear();
    slot.result = {};
    return taken;
}

QString headersText(const HeaderList &headers)
{
    QStringList pairs;
    for (const auto &[name, value] : headers)
        pairs << QString::fromLatin1(name).toLower() + QStringLiteral(": ") + QString::fromLatin1(value);
    return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// A body for a log line or an error message: one line, and not the whole of
// a large document.
QString bodyExcerpt(const ResponseBody &body)
{
    constexpr int kMaxChars = 1000;
    QString text = oneLine(bodyText(body));
    if (text.size() > kMaxChars)
        text = text.left(kMaxChars) + QStringLiteral("… (%1 characters)").arg(text.size());
    return text;
}

} // namespace

PdfViewerPageState::PdfViewerPageState(QObject *parent)
    : ScreenState(parent)
    // No parent: a download under way owns a share of it (see _downloadPdf).
    // Deleted later, never inside the reply's own signal.
    , m_httpClient(new HttpClient, [](HttpClient *client) { client->deleteLater(); })
    , m_viewerController(new PdfViewerController(this))
{
    connect(m_viewerController, &PdfViewerController::settled, this, &PdfViewerPageState::keepPlace);
}

PdfViewerPageState::~PdfViewerPageState()
{
    // Where the learner leaves the document, kept after the page has gone.
    keepPlace();
    // The viewer first, then this page's share of the client: a request in
    // flight keeps the client and completes.
    delete m_viewerController;
    m_viewerController = nullptr;
    m_httpClient.reset();
}

void PdfViewerPageState::setTutorial(const DrivingTutorial &tutorial)
{
    if (m_tutorial == tutorial)
        return;
    m_tutorial = tutorial;
    Q_EMIT tutorialChanged();
}

void PdfViewerPageState::openCachedAhead(const DrivingTutorial &tutorial, const QString &documentsFolder)
{
    const std::optional<QString> url = tutorial.pdfUrl();
    AppContext *context = AppContext::current();
    const QString folder = document_cache::folder(documentsFolder);
    if (!url || url->isEmpty() || !context || folder.isEmpty())
        return;
    const QString filePath =
        QDir(folder).filePath(document_cache::keyOf(document_cache::fullUrlOf(*url, context->api().baseUrl().toString())));
    const QFileInfo cached(filePath);
    if (!cached.isFile() || cached.size() <= 0 || cached.size() > kDefaultMaxDocumentBytes)
        return;

    dropOpenedAhead();
    auto promise = std::make_shared<std::promise<std::shared_ptr<OpenedAhead>>>();
    AheadSlot &slot = aheadSlot();
    slot.filePath = filePath;
    slot.result = promise->get_future().share();
    const quint64 serial = ++slot.serial;
    QThread *owner = QThread::currentThread();
    const PdfViewerController::Room room = PdfViewerController::latestRoom();
    QThreadPool::globalInstance()->start([promise, filePath, owner, room] {
        auto opened = std::make_shared<OpenedAhead>();
        auto file = std::make_shared<QFile>(filePath);
        if (!file->open(QIODevice::ReadOnly)) {
            promise->set_value(nullptr);
            return;
        }
        file->moveToThread(owner);
        opened->pdf = mapWhole(file);
        if (opened->pdf.bytes.startsWith("%PDF")) {
            try {
                // The sizes of the pages after those that show with page 1
                // are read later by the document's render worker: page 1 is
                // drawn the sooner, on the way to the page's first frame.
                opened->document = OpenedPdf::open(opened->pdf.bytes, opened->pdf.backing, OpenedPdf::kSizesUpFrontAhead);
            } catch (...) {
                opened->failure = std::current_exception();
            }
        }
        OpenedPdf *document = opened->document.get();
        if (!document) {
            promise->set_value(std::move(opened));
            return;
        }
        // Page 1 next, on this thread, for the room the last document had:
        // the page takes the document meanwhile, and its first page's item
        // the drawing when it is for the size the item asks (see
        // PdfViewerController::requestRender). The document waits for the
        // drawing before it goes.
        std::promise<QImage> drawing;
        QSize size;
        if (room.isValid()) {
            size = PdfViewerController::firstPagePixels(*document, room);
            document->setFirstPageAhead({size, drawing.get_future().share()});
        }
        document->moveToThread(owner);
        promise->set_value(std::move(opened));
        if (!size.isEmpty())
            drawing.set_value(document->draw(0, size));
    });
    // Not taken by a page made in this turn of the event loop: dropped.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [serial] {
            if (aheadSlot().serial == serial)
                dropOpenedAhead();
        },
        Qt::QueuedConnection);
}

void PdfViewerPageState::initState()
{
    _configureHttpClient();
    run(_loadPdf());
}

void PdfViewerPageState::tryAgain()
{
    run(_loadPdf());
}

void PdfViewerPageState::goBack()
{
    // Only this page: a second tap during the page's exit must not close the list.
    if (isShown())
        router().pop();
}

void PdfViewerPageState::_configureHttpClient()
{
    HttpOptions options;
    options.connectTimeout = Milliseconds(m_connectTimeoutMs);
    options.sendTimeout = Milliseconds(m_sendTimeoutMs);
    // Silence only: every piece of the body restarts it, so a large document
    // on a slow line still arrives; the total limit bounds the whole download.
    options.receiveTimeout = Milliseconds(m_receiveTimeoutMs);
    options.totalTimeout = Milliseconds(m_totalTimeoutMs);
    options.validateStatus = [](std::optional<int> status) { return status && *status < 500; };
    m_httpClient->setOptions(std::move(options));
}

QCoro::Task<void> PdfViewerPageState::_loadPdf()
{
    QPointer<ScreenState> self(this);
    if (!isShown())
        co_return;
    m_isLoading = true;
    m_errorMessage.reset();
    m_downloadProgress = 0.0;
    Q_EMIT stateChanged();

    std::exception_ptr failure;
    try {
        const std::optional<QString> url = m_tutorial.pdfUrl();
        logLine(lcPdf(), QStringLiteral("=== PDF LOADING DEBUG ==="));
        logLine(lcPdf(), QStringLiteral("Tutorial ID: %1").arg(m_tutorial.id()));
        logLine(lcPdf(), QStringLiteral("Tutorial Title: ") + m_tutorial.title());
        logLine(lcPdf(), QStringLiteral("Raw PDF URL from backend: ") + url.value_or(QStringLiteral("null")));
        if (!url || url->isEmpty())
            throw MessageError(QStringLiteral("No PDF URL available for this tutorial."));

        const QString fullUrl = _buildFullUrl(*url, AppContext::current()->api().baseUrl().toString());
        logLine(lcPdf(), QStringLiteral("🔗 Full PDF URL: ") + fullUrl);
        const QString filePath = _getCacheFile(_generateCacheKey(fullUrl));
        logLine(lcPdf(), QStringLiteral("💾 Cache file path: ") + filePath);
        m_placeUrl = fullUrl;
        m_placeFile = filePath;
        m_learner = AppContext::current()->api().ownerKey();
        // The local database as the state objects opened it (the tutorial
        // list's has, in the app); the page never opens it itself.
        LocalDatabase &database = AppContext::current()->localDatabase();
        m_placeStore = database.state() == LocalDatabase::State::NotOpened ? nullptr : &database;
        m_fileSha256.reset();
        m_placeRestored = false;

        Document pdf;
        std::unique_ptr<OpenedPdf> document;
        std::exception_ptr refused; // by the engine, when opened ahead
        bool fromCache = false;
        const QFileInfo cached(filePath);
        if (cached.exists()) {
            if (cached.size() <= 0) {
                logLine(lcPdf(), QStringLiteral("⚠️ Cached file is empty, deleting and re-downloading..."));
                QFile::remove(filePath);
            } else if (cached.size() > m_maxDocumentBytes) {
                // Kept from before a lower limit: it would fail every load.
                removeCacheFile(filePath, QStringLiteral("⚠️ Removed the cached file, which is larger than the limit: "));
                tooLarge(cached.size(), QStringLiteral("in the cache"), m_maxDocumentBytes);
            } else {
                logLine(lcPdf(), QStringLiteral("📂 Loading PDF from cache (") + _formatBytes(cached.size()) + QLatin1Char(')'));
                if (const std::shared_ptr<OpenedAhead> ahead = takeOpenedAhead(filePath)) {
                    pdf = std::move(ahead->pdf);
                    document = std::move(ahead->document);
                    refused = ahead->failure;
                    if (document)
                        logDetail(lcPdf(), QStringLiteral("⚡ PDF opened while its page was made"));
                } else {
                    auto file = std::make_shared<QFile>(filePath);
                    if (!file->open(QIODevice::ReadOnly))
                        throw FileSystemError(QStringLiteral("FileSystemException: Cannot open file, path = '%1' (%2)")
                                                  .arg(filePath, file->errorString()));
                    pdf = mapWhole(file);
                }
                fromCache = true;
            }
        }
        if (!fromCache) {
            logLine(lcPdf(), QStringLiteral("🌐 Downloading PDF from server..."));
            // From here on the page may close: only local values are used
            // until it is checked again below.
            pdf = co_await _downloadPdf(fullUrl, filePath);
        }

        try {
            if (refused)
                std::rethrow_exception(refused);
            if (!document) {
                checkPdfBytes(pdf.bytes);
                document = OpenedPdf::open(pdf.bytes, pdf.backing);
            }
        } catch (...) {
            // A cached file that is no document would fail the same way on
            // every later load: it goes, so that the next load downloads afresh.
            if (QFileInfo::exists(filePath))
                removeCacheFile(filePath, QStringLiteral("⚠️ Removed the cached file, which is not a readable PDF: "));
            throw;
        }

        logLine(lcPdf(), QStringLiteral("📄 PDF ready to display (") + _formatBytes(pdf.bytes.size()) + QLatin1Char(')'));
        if (!stillShown(self))
            co_return;
        m_viewerController->setDocument(std::move(document));
        m_pdfBytes.reset();
        m_pdfBacking = std::move(pdf.backing);
        m_pdfBytes = std::move(pdf.bytes);
        m_isLoading = false;
        m_downloadProgress = 1.0;
        if (pdf.fileSha256)
            m_fileSha256 = std::move(pdf.fileSha256);
        Q_EMIT stateChanged();
        logLine(lcPdf(), QStringLiteral("✅ PDF loaded successfully!"));
        run(restorePlace(!fromCache));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const QString text = errorText(failure);
    logLine(lcPdf(), QStringLiteral("❌ Error loading PDF: ") + text);
    logLine(lcPdf(), QStringLiteral("Stack trace: ") + stackTraceText());
    if (!stillShown(self))
        co_return;
    m_errorMessage = _getUserFriendlyError(text);
    m_isLoading = false;
    Q_EMIT stateChanged();
}

QString PdfViewerPageState::_buildFullUrl(const QString &url, const QString &baseUrl)
{
    const QString fullUrl = document_cache::fullUrlOf(url, baseUrl);
    if (fullUrl == url)
        logLine(lcPdf(), QStringLiteral("✓ PDF URL is already absolute: ") + url);
    else
        logLine(lcPdf(), QStringLiteral("✓ Built full URL: ") + fullUrl);
    return fullUrl;
}

QString PdfViewerPageState::_generateCacheKey(const QString &fullUrl)
{
    return document_cache::keyOf(fullUrl);
}

QString PdfViewerPageState::_getCacheFile(const QString &name) const
{
    const QString folder = document_cache::folder(m_documentsFolder);
    if (folder.isEmpty())
        throw FileSystemError(QStringLiteral("MissingPlatformDirectoryException: Unable to get application documents directory"));
    if (!QDir().mkpath(folder))
        throw FileSystemError(QStringLiteral("FileSystemException: Creation failed, path = '%1'").arg(folder));
    return QDir(folder).filePath(name);
}

QCoro::Task<PdfViewerPageState::Document> PdfViewerPageState::_downloadPdf(QString fullUrl, QString filePath)
{
    // This download's own share of the client: it stays while the request
    // runs, also when the page closes meanwhile.
    const std::shared_ptr<HttpClient> client = m_httpClient;
    const QPointer<LocalDatabase> placeStore = m_placeStore;
    logLine(lcPdf(), QStringLiteral("🌐 Starting download from: ") + fullUrl);

    HttpRequest request;
    request.path = fullUrl;
    request.responseType = ResponseType::Bytes;
    // The whole document is held in memory: a larger one is stopped as soon
    // as its length header or the bytes received pass the limit.
    request.maxBodyBytes = m_maxDocumentBytes;
    // Delivered only while this page's state exists.
    request.setReceiveProgress(this, [this](qint64 received, qint64 total) { setProgress(received, total); });
    // The document goes straight into a temporary file beside the cache file,
    // renamed into place once it checks out: it is never copied in memory,
    // and a broken download never appears under the cache name. Where no
    // such file can be made, the body is held in memory and the cache write
    // below reports why.
    auto part = std::make_shared<QTemporaryFile>(filePath + QStringLiteral(".XXXXXX.part"));
    const bool toPart = part->open();
    if (toPart)
        request.bodySink = part.get();

    Document document;
    QByteArray &bytes = document.bytes;
    bool inPart = false;
    try {
        const HttpResponse response = co_await client->send(std::move(request));
        // `this` may be gone from here on.
        logLine(lcPdf(), QStringLiteral("📡 Response status: %1").arg(response.statusCode));
        logLine(lcPdf(), QStringLiteral("📡 Response headers: ") + headersText(response.headers));
        if (response.statusCode != 200) {
            logLine(lcPdf(), QStringLiteral("❌ Server returned non-200 status: %1").arg(response.statusCode));
            logLine(lcPdf(), QStringLiteral("Response data: ") + bodyExcerpt(response.body));
            throw MessageError(QStringLiteral("Server returned %1: %2")
                                   .arg(response.statusCode)
                                   .arg(QString::fromLatin1(response.reasonPhrase)));
        }
        if (toPart) {
            inPart = true;
            if (!part->flush())
                cannotWrite(part->fileName(), part->errorString());
            document = mapWhole(part);
        } else if (const auto *body = std::get_if<QByteArray>(&response.body)) {
            bytes = *body;
        }
        logLine(lcPdf(), QStringLiteral("✅ Downloaded %1 bytes").arg(bytes.size()));
    } catch (const RequestFailure &failure) {
        const auto &response = failure.response();
        logLine(lcPdf(), QStringLiteral("❌ Download failed: ") + RequestFailure::typeName() + QStringLiteral(", type: ")
                + failureKindWords(failure.kind()));
        logLine(lcPdf(), QStringLiteral("Error message: ") + oneLine(failure.message().value_or(QStringLiteral("null"))));
        logLine(lcPdf(), QStringLiteral("Error response: ") + (response ? bodyExcerpt(response->body) : QStringLiteral("null")));
        switch (failure.kind()) {
        case FailureKind::ConnectionTimeout:
            throw MessageError(QStringLiteral("Connection timeout. Please check your internet connection."));
        case FailureKind::ReceiveTimeout:
            throw MessageError(QStringLiteral("Download timeout. The file might be too large."));
        case FailureKind::BadResponse:
            throw MessageError(QStringLiteral("Server error: %1 - %2")
                                   .arg(response ? QString::number(response->statusCode) : QStringLiteral("null"),
                                        response ? bodyExcerpt(response->body) : QStringLiteral("null")));
        default:
            throw MessageError(QStringLiteral("Network error: ") + failure.message().value_or(QStringLiteral("null")));
        }
    } catch (const BodyTooLargeError &error) {
        tooLarge(error.size(), error.announced() ? QStringLiteral("announced") : QStringLiteral("received so far"),
                 error.limit());
    } catch (...) {
        logLine(lcPdf(), QStringLiteral("❌ Unexpected error during download: ") + errorText(std::current_exception()));
        throw;
    }

    // Checked before anything is written: a body that is no document never
    // reaches the cache.
    checkPdfBytes(bytes);
    try {
        if (inPart) {
            // rename() replaces the name at once; the mapping stays valid.
            if (std::rename(QFile::encodeName(part->fileName()).constData(), QFile::encodeName(filePath).constData()) != 0)
                cannotWrite(filePath, QString::fromLocal8Bit(std::strerror(errno)));
            part->setAutoRemove(false);
        } else {
            writeCacheFile(filePath, bytes);
        }
    } catch (...) {
        logLine(lcPdf(), QStringLiteral("❌ Unexpected error during download: ") + errorText(std::current_exception()));
        throw;
    }
    logLine(lcPdf(), QStringLiteral("💾 PDF cached successfully (") + _formatBytes(bytes.size()) + QLatin1Char(')'));
    // The file's digest, off the GUI thread; the places kept in an earlier
    // file of this document then go, whether or not the page is still shown.
    if (placeStore) {
        document.fileSha256 = QtConcurrent::run(QThreadPool::globalInstance(), &ReadingPlaces::sha256OfFile, filePath);
        startDetached(forgetPlacesInOtherFiles(placeStore, fullUrl, *document.fileSha256), QStringLiteral("PdfViewerPageState"));
    }
    co_return document;
}

QCoro::Task<void> PdfViewerPageState::forgetPlacesInOtherFiles(QPointer<LocalDatabase> store, QString url,
                                                             QFuture<QString> fileSha256)
{
    const QString digest = co_await fileSha256;
    if (digest.isEmpty())
        co_return;
    ReadingPlaces places(store);
    co_await places.fileWritten(url, digest);
}

QCoro::Task<void> PdfViewerPageState::restorePlace(bool written)
{
    QPointer<ScreenState> self(this);
    m_keeper = std::make_shared<PlaceKeeper>();
    m_keptPlace.reset();
    std::optional<ReadingPlaces::Place> place;
    if (!m_learner.isEmpty() && m_placeStore) {
        ReadingPlaces places(m_placeStore);
        const ReadingPlaces::Found found = co_await places.load(m_learner, m_placeUrl);
        if (!stillShown(self))
            co_return;
        place = found.mine;
        if (written && m_fileSha256) {
            // A place in another file of this document is of no use here.
            QFuture<QString> digest = *m_fileSha256;
            const QString sha256 = co_await digest;
            if (!stillShown(self))
                co_return;
            if (place && place->fileSha256 != sha256) {
                logLine(lcPdf(), QStringLiteral("📖 The document has changed since it was last read: from page 1"));
                place.reset();
            }
        } else if (!found.fileSha256.isEmpty()) {
            // Every place kept of a document is in the cached file.
            m_fileSha256 = QtFuture::makeReadyFuture(found.fileSha256);
        }
    }
    const int pages = m_viewerController->pageCount();
    if (place) {
        const bool fits = place->page >= 1 && place->page <= pages && std::isfinite(place->zoom)
                          && place->zoom >= PdfViewerController::minZoom() && place->zoom <= PdfViewerController::maxZoom();
        // Unless the learner has moved meanwhile.
        const bool untouched = m_viewerController->currentPage() == 0 && m_viewerController->pendingPage() < 0
                               && qFuzzyCompare(m_viewerController->zoom(), 1.0);
        if (!fits) {
            logLine(lcPdf(), QStringLiteral("⚠️ The place kept for this document (page %1, zoom %2) is not in it: from page 1, fitted to the width")
                        .arg(place->page)
                        .arg(place->zoom));
            place.reset();
        } else if (untouched) {
            logLine(lcPdf(), QStringLiteral("📖 Reopened at page %1 of %2, zoom %3").arg(place->page).arg(pages).arg(place->zoom));
            m_viewerController->setZoom(place->zoom);
            if (place->page > 1)
                m_viewerController->goToPage(place->page);
            m_keptPlace = place;
        }
    }
    m_placeRestored = true;
    Q_EMIT placeRestoredChanged();
}

void PdfViewerPageState::keepPlace()
{
    if (!m_placeRestored || m_learner.isEmpty() || !m_placeStore || !m_viewerController || !m_viewerController->hasDocument()
        || !m_keeper)
        return;
    // A page asked for and not shown yet is where the learner is going.
    const int pending = m_viewerController->pendingPage();
    const ReadingPlaces::Place now{(pending >= 0 ? pending : m_viewerController->currentPage()) + 1, m_viewerController->zoom(), {}};
    if (m_keptPlace && m_keptPlace->page == now.page && qFuzzyCompare(m_keptPlace->zoom, now.zoom))
        return;
    m_keptPlace = now;
    m_keeper->next = now;
    if (m_keeper->writing)
        return;
    m_keeper->writing = true;
    if (!m_fileSha256)
        m_fileSha256 = QtConcurrent::run(QThreadPool::globalInstance(), &ReadingPlaces::sha256OfFile, m_placeFile);
    startDetached(writePlaces(m_keeper, m_placeStore, m_learner, m_placeUrl, *m_fileSha256), QStringLiteral("PdfViewerPageState"));
}

QCoro::Task<void> PdfViewerPageState::writePlaces(std::shared_ptr<PlaceKeeper> keeper, QPointer<LocalDatabase> store,
                                                 QString learner, QString url, QFuture<QString> fileSha256)
{
    const QString digest = co_await fileSha256;
    ReadingPlaces places(store);
    while (keeper->next) {
        ReadingPlaces::Place place = *std::exchange(keeper->next, std::nullopt);
        place.fileSha256 = digest;
        if (!digest.isEmpty())
            co_await places.save(learner, url, place);
    }
    keeper->writing = false;
}

void PdfViewerPageState::checkPdfBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        throw MessageError(QStringLiteral("Downloaded PDF file is empty"));
    if (!bytes.startsWith("%PDF")) {
        logLine(lcPdf(), QStringLiteral("❌ Invalid PDF header: ") + QString::fromLatin1(bytes.left(4)));
        logLine(lcPdf(), QStringLiteral("First 100 bytes: ") + QString::fromLatin1(bytes.left(100)));
        throw MessageError(QStringLiteral("Downloaded file is not a valid PDF"));
    }
}

// The sizes go to the log only: the error's text is matched against the
// friendly texts' keywords, which a number such as 500 would hit.
void PdfViewerPageState::tooLarge(qint64 size, const QString &how, qint64 limit)
{
    logLine(lcPdf(), QStringLiteral("❌ PDF document too large: %1 %2, the limit is %3").arg(_formatBytes(size), how, _formatBytes(limit)));
    throw MessageError(QStringLiteral("The PDF document is too large to open."));
}

// Through a temporary file renamed into place: an interrupted or failed write
// never leaves a shortened document under the cache name.
void PdfViewerPageState::writeCacheFile(const QString &filePath, const QByteArray &bytes)
{
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        cannotWrite(filePath, file.errorString());
}

void PdfViewerPageState::removeCacheFile(const QString &filePath, const QString &why)
{
    if (QFile::remove(filePath))
        logLine(lcPdf(), why + filePath);
}

void PdfViewerPageState::setProgress(qint64 received, qint64 total)
{
    if (total <= 0 || !isShown())
        return;
    m_downloadProgress = double(received) / double(total);
    Q_EMIT stateChanged();
    logLine(lcPdf(), QStringLiteral("📥 Download progress: ") + QString::number(double(received) / double(total) * 100.0, 'f', 1)
            + QLatin1Char('%'));
}

QString PdfViewerPageState::_formatBytes(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString PdfViewerPageState::_getUserFriendlyError(const QString &errorText)
{
    const char *const serverError = QT_TR_NOOP("Server error. Please try again later.");
    static const QList<KeywordRow> rows = {
        {{{"timeout"}}, QT_TR_NOOP("Connection timeout. Please check your internet connection and try again.")},
        {{{"connection"}}, QT_TR_NOOP("Unable to connect to server. Please check your internet connection.")},
        {{{"404"}}, QT_TR_NOOP("PDF file not found on server. Please contact support.")},
        {{{"500"}}, serverError},
        {{{"server"}}, serverError},
        {{{"empty"}}, QT_TR_NOOP("The PDF file is empty or corrupted. Please contact support.")},
        {{{"no pdf url"}}, QT_TR_NOOP("No PDF file is available for this tutorial yet.")},
    };
    return tr(matchKeywords(errorText, rows, QT_TR_NOOP("Unable to load PDF. Please try again.")));
}

} // namespace qorvan
