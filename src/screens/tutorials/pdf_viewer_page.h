#pragma once

#include "models/tutorial.h"
#include "providers/reading_places.h"
#include "screens/screen_state.h"
#include "services/http_client.h"
#include "widgets/pdf_viewer_controller.h"

#include <QByteArray>
#include <QFuture>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace qorvan {

// The state of the page that shows one tutorial's PDF document: finds the
// document in the disk cache ("pdf_cache" in the documents folder, one file
// per full URL) or downloads it with an HTTP client of its own (no session
// token), checks it, and hands it to the viewer, with the download's progress
// and a friendly text for any failure.
//
// A download carries on when the page is closed, and still fills the cache;
// the closed page itself is never touched again. Only a body that passed the
// checks is written to the cache, through a temporary file renamed into place.
//
// The document reopens where this learner left it (page and zoom, kept in the
// local database per learner and full URL), unless the cached file has
// changed since (its SHA-256, worked out on a worker when the file is
// written), or the place does not fit the document: then at page 1, fitted to
// the width.
class PdfViewerPageState : public qorvan::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qorvan::DrivingTutorial tutorial READ tutorial WRITE setTutorial NOTIFY tutorialChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool hasDocument READ hasDocument NOTIFY stateChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY stateChanged)
    Q_PROPERTY(qorvan::PdfViewerController *viewerController READ viewerController CONSTANT)
    // Options; the defaults are the real values.
    Q_PROPERTY(int connectTimeoutMs MEMBER m_connectTimeoutMs)
    Q_PROPERTY(int sendTimeoutMs MEMBER m_sendTimeoutMs)
    Q_PROPERTY(int receiveTimeoutMs MEMBER m_receiveTimeoutMs)
    Q_PROPERTY(int totalTimeoutMs MEMBER m_totalTimeoutMs)
    // The folder that holds "pdf_cache"; empty: the user's documents folder.
    Q_PROPERTY(QString documentsFolder MEMBER m_documentsFolder)
    // The largest document the page takes: the whole of it is held in memory.
    Q_PROPERTY(qint64 maxDocumentBytes MEMBER m_maxDocumentBytes)
public:
    // 200 MB: the demo's largest tutorial is some 20 MB.
    static constexpr qint64 kDefaultMaxDocumentBytes = 200 * 1024 * 1024;

    explicit PdfViewerPageState(QObject *parent = nullptr);
    ~PdfViewerPageState() override;

    const DrivingTutorial &tutorial() const { return m_tutorial; }
    void setTutorial(const DrivingTutorial &tutorial);

    bool isLoading() const { return m_isLoading; }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool hasDocument() const { return m_pdfBytes.has_value(); }
    const std::optional<QByteArray> &pdfBytes() const { return m_pdfBytes; }
    double downloadProgress() const { return m_downloadProgress; }
    PdfViewerController *viewerController() const { return m_viewerController; }
    // The page's own client; it outlives the page while a download runs.
    HttpClient *httpClient() const { return m_httpClient.get(); }

    // Starts mapping and opening `tutorial`'s document on a worker thread
    // when it is in the cache under `documentsFolder` (empty: the user's
    // documents folder). The row's tap calls it just before pushing the
    // page, and the page, made meanwhile on the GUI thread, takes the opened
    // document instead of opening it itself. Only the latest is kept, and
    // only until the event loop turns.
    static void openCachedAhead(const DrivingTutorial &tutorial, const QString &documentsFolder = QString());

    // Configures the client and starts the first load (the page opens loading).
    Q_INVOKABLE void initState();
    // Whether the remembered place has been looked up and applied (or found
    // missing) for the document shown.
    bool placeRestored() const { return m_placeRestored; }
    // Keeps the place the learner is at now, if it moved since it was last
    // kept (when the learner stops moving, and when the page goes).
    void keepPlace();

    // "Try Again": loads again from the start.
    Q_INVOKABLE void tryAgain();
    // The bar's back control and "Go Back": closes the page.
    Q_INVOKABLE void goBack();

    void _configureHttpClient();
    // Never fails: a failure ends in the error view (while the page is shown).
    QCoro::Task<void> _loadPdf();

    // A relative document path is resolved against the server root: the
    // backend base URL without its "/api/".
    static QString _buildFullUrl(const QString &url, const QString &baseUrl);
    // "pdf_" + the first 16 hex digits of the SHA-256 of the full URL + ".pdf".
    static QString _generateCacheKey(const QString &fullUrl);
    // The path of the cache file `name`; makes the cache folder if needed.
    QString _getCacheFile(const QString &name) const;
    // The document's bytes; `backing` owns the memory they point into when
    // they are a view of the mapped cache file.
    struct Document
    {
        QByteArray bytes;
        std::shared_ptr<const void> backing;
        // Of a file just written: its SHA-256, worked out on a worker.
        std::optional<QFuture<QString>> fileSha256;
    };
    QCoro::Task<Document> _downloadPdf(QString fullUrl, QString filePath);
    static QString _formatBytes(qint64 bytes);
    // One of seven fixed texts for an error's text form.
    static QString _getUserFriendlyError(const QString &errorText);
    // Raises unless the bytes are a document to open: not empty, "%PDF" first.
    static void checkPdfBytes(const QByteArray &bytes);

Q_SIGNALS:
    void tutorialChanged();
    void stateChanged();
    void placeRestoredChanged();

private:
    QCoro::Task<void> restorePlace(bool written);
    void setProgress(qint64 received, qint64 total);
    [[noreturn]] static void tooLarge(qint64 size, const QString &how, qint64 limit);
    static void writeCacheFile(const QString &filePath, const QByteArray &bytes);
    static void removeCacheFile(const QString &filePath, const QString &why);

    DrivingTutorial m_tutorial;
    // The cached file mapped into memory, when the bytes point into it
    // (declared first: it goes after them).
    std::shared_ptr<const void> m_pdfBacking;
    std::optional<QByteArray> m_pdfBytes;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    double m_downloadProgress = 0.0;
    // Shared with the downloads under way, so that closing the page lets them
    // complete; the last owner deletes it.
    std::shared_ptr<HttpClient> m_httpClient;
    PdfViewerController *m_viewerController;

    int m_connectTimeoutMs = 30000;
    int m_sendTimeoutMs = 30000;
    int m_receiveTimeoutMs = 60000;
    // Time enough for the largest document on a slow line (200 MB at some
    // 2 Mbit/s), yet a server that drips bytes for ever does not keep the
    // page loading for ever.
    int m_totalTimeoutMs = 15 * 60 * 1000;
    QString m_documentsFolder;
    qint64 m_maxDocumentBytes = kDefaultMaxDocumentBytes;

    // The reading place: whose, of which document (its full URL), and the
    // SHA-256 of the file shown, once known (the one written, or the one the
    // places kept know; worked out when first needed otherwise).
    QPointer<LocalDatabase> m_placeStore; // the run's local database
    QString m_learner;
    QString m_placeUrl;
    QString m_placeFile;
    std::optional<QFuture<QString>> m_fileSha256;
    bool m_placeRestored = false;
    std::optional<ReadingPlaces::Place> m_keptPlace;
    // The places waiting to be written, one after the other, also once the
    // page has gone.
    struct PlaceKeeper
    {
        std::optional<ReadingPlaces::Place> next;
        bool writing = false;
    };
    std::shared_ptr<PlaceKeeper> m_keeper;
    static QCoro::Task<void> writePlaces(std::shared_ptr<PlaceKeeper> keeper, QPointer<LocalDatabase> store, QString learner,
                                         QString url, QFuture<QString> fileSha256);
    static QCoro::Task<void> forgetPlacesInOtherFiles(QPointer<LocalDatabase> store, QString url, QFuture<QString> fileSha256);
};

} // namespace qorvan
