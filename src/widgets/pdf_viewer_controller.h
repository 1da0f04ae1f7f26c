#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSizeF>
#include <QThreadPool>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>

namespace qorvan {

class PdfPageItem;

// Lays a drawing on white paper, in place: the engine leaves the paper
// transparent, and an opaque drawing needs no conversion on the GUI thread
// when it becomes a texture, and is copied by every frame rather than
// blended over the sheet. Leaves an opaque image as it is.
void layOnWhite(QImage &drawing);

// A PDF document opened by the engine from bytes in memory: the bytes, the
// device over them and the engine's document, which reads from that device
// for as long as it lives. The sizes of the first pages are read up front;
// the engine takes some 70 µs for each page's first size, so a large
// document's others are read later, off the GUI thread (see
// PdfViewerController), and until then a page is taken to have the first
// page's size.
class OpenedPdf
{
public:
    // The pages whose sizes are read when the document opens.
    static constexpr int kSizesUpFront = 8;
    // Opened ahead of its page, to draw page 1 at once: the pages that show
    // with it (the page state's worker, see PdfViewerPageState::openCachedAhead).
    static constexpr int kSizesUpFrontAhead = 2;

    // Page 1 being drawn on another thread before the document view exists
    // (see PdfViewerPageState::openCachedAhead): the size it is drawn at,
    // and the drawing to come.
    struct FirstPageAhead
    {
        QSize scaledSize;
        std::shared_future<QImage> drawing;
    };

    // Waits for a drawing ahead, which reads the document.
    ~OpenedPdf();

    // Raises MessageError when the engine cannot open the bytes as a document.
    // `backing` keeps memory that `bytes` only points into (a mapped file)
    // alive as long as the document.
    static std::unique_ptr<OpenedPdf> open(const QByteArray &bytes, std::shared_ptr<const void> backing = {},
                                           int sizesUpFront = kSizesUpFront);

    QPdfDocument &document() { return m_document; }
    int pageCount() const { return m_pageCount; }
    // The size in points: read, or the first page's until it is.
    QSizeF pageSize(int page) const { return m_pageSizes.value(page, m_pageSizes.first()); }
    int knownSizes() const { return int(m_pageSizes.size()); }
    // Sizes read later, for the pages from knownSizes() on.
    void addSizes(const QList<QSizeF> &sizes) { m_pageSizes.append(sizes.mid(0, m_pageCount - knownSizes())); }
    // Hands the document's objects to `thread` (from the thread that opened it).
    void moveToThread(QThread *thread);
    // Draws `page` (`clip` of it, or all of it when null) at `scaledSize`
    // pixels for the whole page, laid on white; from any thread.
    QImage draw(int page, QSize scaledSize, QRect clip = {});
    const FirstPageAhead &firstPageAhead() const { return m_firstPageAhead; }
    void setFirstPageAhead(FirstPageAhead ahead) { m_firstPageAhead = std::move(ahead); }

private:
    OpenedPdf() = default;

    std::shared_ptr<const void> m_backing;
    QByteArray m_bytes;
    QBuffer m_buffer;
    QPdfDocument m_document;
    int m_pageCount = 0;
    QList<QSizeF> m_pageSizes; // in points, of the first pages; never empty once open
    FirstPageAhead m_firstPageAhead;
};

// The controller of the document view: the opened document, the zoom (1 is
// "the pages fit the view"), the text selection, and a render queue
// that draws pages on a worker thread so that scrolling never waits for the
// engine. Page items ask for the pixels they show; only their latest request
// is kept, and a page item that goes away takes its requests with it.
class PdfViewerController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the PDF page")
    Q_PROPERTY(int pageCount READ pageCount NOTIFY documentChanged)
    // Height over width of each page (1.414 for A4 portrait), and the largest.
    Q_PROPERTY(QList<qreal> pageAspects READ pageAspects NOTIFY pageSizesChanged)
    Q_PROPERTY(qreal tallestAspect READ tallestAspect NOTIFY pageSizesChanged)
    Q_PROPERTY(qreal zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(qreal minZoom READ minZoom CONSTANT)
    Q_PROPERTY(qreal maxZoom READ maxZoom CONSTANT)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
    // The room the document view gives the pages at zoom 1 (its size less
    // its margins) and its screen's ratio of device pixels, both set by the
    // view; the pages' width at zoom 1 that makes the tallest fit that room.
    Q_PROPERTY(QSizeF room READ room WRITE setRoom NOTIFY roomChanged)
    Q_PROPERTY(qreal devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY roomChanged)
    Q_PROPERTY(qreal fitWidth READ fitWidth NOTIFY fitWidthChanged)
    // The page the learner is on (from 0: the one at the view's middle), as
    // the view tells it; and a page asked for (go to page, a place reopened),
    // which the view shows and then hands back with pageShown() (-1: none).
    Q_PROPERTY(int currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(int pendingPage READ pendingPage NOTIFY pendingPageChanged)
    // Find: the text looked for (empty: none), whether the search is still
    // going through the pages, how many matches it has found, and which of
    // them (from 1, in the document's order) the learner is on (0: none).
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchChanged)
    Q_PROPERTY(bool searching READ isSearching NOTIFY searchChanged)
    Q_PROPERTY(bool searchFinished READ isSearchFinished NOTIFY searchChanged)
    Q_PROPERTY(int searchedPages READ searchedPages NOTIFY searchChanged)
    Q_PROPERTY(int matchCount READ matchCount NOTIFY searchChanged)
    Q_PROPERTY(int currentMatch READ currentMatch NOTIFY currentMatchChanged)
    Q_PROPERTY(int currentMatchPage READ currentMatchPage NOTIFY currentMatchChanged)
public:
    // The longest text looked for; a longer one is cut there.
    static constexpr int kMaxSearchLength = 200;
    // One match on a page: its characters in the engine's text of the page.
    struct Span
    {
        int start = 0;
        int length = 0;
        bool operator==(const Span &) const = default;
    };
    // Where `needle` occurs in `text`, ignoring case, any run of white space
    // (line ends included) matching any other; neither overlaps the next.
    static QList<Span> spansOf(const QString &text, const QString &needle);
    // The text as it is looked for: trimmed, runs of white space made one space, cut to kMaxSearchLength.
    static QString searchFormOf(const QString &text);
    // Where a document view last laid pages out: the next document's first
    // page is drawn for the same room while its page is made.
    struct Room
    {
        QSizeF size;
        qreal devicePixelRatio = 0;
        bool isValid() const { return !size.isEmpty() && devicePixelRatio > 0; }
    };
    static Room latestRoom(); // GUI thread only, as the views that set it
    // The pages' width at zoom 1 in `room` (at least 1).
    static qreal fitWidth(QSizeF room, qreal tallestAspect);
    // The pixels an item of `size` (in the window's units) takes at `ratio`.
    static QSize pixelsOf(QSizeF size, qreal ratio);
    // Height over width (1 for an empty size).
    static qreal aspectOf(QSizeF size);
    // The pixels of the document's first page at zoom 1 in `room`, as its
    // page item will ask for them.
    static QSize firstPagePixels(const OpenedPdf &document, const Room &room);

    explicit PdfViewerController(QObject *parent = nullptr);
    ~PdfViewerController() override;

    void setDocument(std::unique_ptr<OpenedPdf> document);
    bool hasDocument() const { return m_pdf != nullptr; }
    int pageCount() const { return m_pdf ? m_pdf->pageCount() : 0; }
    // Height over width of a page (1.414 for A4 portrait); 1 for no page.
    qreal pageAspect(int page) const;
    const QList<qreal> &pageAspects() const { return m_aspects; }
    qreal tallestAspect() const { return m_tallestAspect; }
    QSizeF room() const { return m_room; }
    void setRoom(QSizeF room);
    qreal devicePixelRatio() const { return m_devicePixelRatio; }
    void setDevicePixelRatio(qreal ratio);
    qreal fitWidth() const { return fitWidth(m_room, m_tallestAspect); }
    QSizeF pagePointSize(int page) const;
    // Whether every page's size has been read (the others have the first page's).
    bool pageSizesKnown() const { return m_pdf && m_pdf->knownSizes() == m_pdf->pageCount(); }

    qreal zoom() const { return m_zoom; }
    void setZoom(qreal zoom);
    static constexpr qreal minZoom() { return 0.5; }
    static constexpr qreal maxZoom() { return 5.0; }
    // The zoom one step in or out from the current one (Ctrl+plus / minus).
    Q_INVOKABLE qreal zoomStep(int steps) const;

    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int page);
    int pendingPage() const { return m_pendingPage; }
    // Asks the view to show page `number` (from 1); false, and nothing asked,
    // for a number that is no page of the document.
    Q_INVOKABLE bool goToPage(int number);
    Q_INVOKABLE QSizeF pageSizeInPoints(int page) const { return pagePointSize(page); }
    Q_INVOKABLE void pageShown();
    // From the view: the learner has stopped moving through the document
    // (the page indicator fades).
    Q_INVOKABLE void settle() { Q_EMIT settled(); }

    // Find. A search goes through the pages on the render worker, one page at
    // a time and only while no drawing is waiting, from the page the learner
    // is on to the end and then from the start; the first match it meets
    // becomes the current one. The boxes of a page's matches are worked out
    // there too, for the pages shown and the current match.
    Q_INVOKABLE void find(const QString &text);
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void nextMatch() { moveMatch(1); }
    Q_INVOKABLE void previousMatch() { moveMatch(-1); }
    QString searchText() const { return m_search.text; }
    bool isSearching() const { return !m_search.text.isEmpty() && m_search.searched < m_search.toSearch; }
    bool isSearchFinished() const { return !m_search.text.isEmpty() && m_search.searched >= m_search.toSearch; }
    int searchedPages() const { return m_search.searched; }
    int matchCount() const { return m_search.count; }
    int currentMatch() const;
    int currentMatchPage() const { return m_search.currentPage; }
    // The current match's box on its page (in page points; the first of its
    // lines), or a null rectangle until its boxes are known.
    Q_INVOKABLE QRectF currentMatchRect() const;
    // The matches found on `page` (for tests and the benchmark).
    QList<Span> matchesOn(int page) const;
    // The boxes of the matches on `page` in page points, one list per match,
    // empty until known; from a page item shown, which asks for them.
    QList<QList<QRectF>> matchBoxes(int page) const;
    int currentMatchIndexOn(int page) const { return page == m_search.currentPage ? m_search.currentIndex : -1; }
    void wantMatchBoxes(int page);

    // Text selection on one page, between two points in page points; an
    // empty selection when they cover no text.
    void select(int page, QPointF from, QPointF to);
    Q_INVOKABLE void clearSelection();
    QString selectedText() const { return m_selection ? m_selection->text() : QString(); }
    // The selected text's line boxes on `page`, in page points.
    QList<QRectF> selectionBoxes(int page) const;
    Q_INVOKABLE void copySelection() const;

    // Rendering. `scaledSize` is the whole page's size in pixels; `clip`, the
    // part of it to draw (the whole page when null). `slot` tells apart the
    // requests of one item: a new request replaces the pending one of the
    // same item and slot. Pages `inView` are drawn first, the one nearest the
    // document's start first; the others in the order asked.
    void requestRender(PdfPageItem *item, int slot, int page, QSize scaledSize, QRect clip, bool inView);
    void cancelRenders(const PdfPageItem *item);
    // Renders finished so far (for the benchmark and tests).
    quint64 renderedCount() const { return m_renderedCount; }
    // Whether the first page's item took the drawing made ahead (for tests).
    bool firstPageDrawnAhead() const { return m_firstPageDrawnAhead; }

Q_SIGNALS:
    void documentChanged();
    // Also when the later pages' sizes have been read.
    void pageSizesChanged();
    void zoomChanged();
    void roomChanged();
    void fitWidthChanged();
    void selectionChanged();
    void pageRendered(int page);
    void currentPageChanged();
    void pendingPageChanged();
    void settled();
    void searchChanged();
    void currentMatchChanged();
    // The current match's boxes are known: the view may bring it into sight.
    void currentMatchPlaced();
    // Matches found on `page`, or their boxes worked out.
    void matchesChanged(int page);

private:
    struct Job
    {
        quint64 id;
        const PdfPageItem *item;
        int slot;
        int page;
        QSize scaledSize;
        QRect clip;
        bool inView;
        bool ahead = false; // the first page drawn ahead: waited for, not drawn
    };
    // The first page drawn ahead, for the page item that asks for it at
    // that size (or kept until one does).
    struct Ahead
    {
        quint64 id = 0; // of its job; 0: none, or taken
        QSize scaledSize;
        QPointer<PdfPageItem> item;
        QImage image;
        bool delivered = false;
    };

    void stopRendering();
    void drain();
    void startDraining();
    void moveMatch(int step);
    void takeMatches(quint64 serial, int page, const QList<Span> &spans);
    void takeBoxes(quint64 serial, int page, const QList<QList<QRectF>> &boxes);
    void askBoxes(int page, bool first);
    // How long the first page's item waits for the drawing made ahead
    // before it shows a blank sheet: a frame at 60 Hz.
    static constexpr std::chrono::milliseconds kFirstPageWait{16};
    // Whether the first page's drawing made ahead serves this request.
    bool takeAhead(PdfPageItem *item, int slot, int page, QSize scaledSize, QRect clip);
    void deliver(quint64 id, int slot, int page, QSize scaledSize, QRect clip, const QImage &image);
    void takeSizes(quint64 document, const QList<QSizeF> &sizes);
    void updateAspects();
    void noteRoom();
    void fitWidthMayHaveChanged(qreal before);

    std::unique_ptr<OpenedPdf> m_pdf;
    quint64 m_documentSerial = 0; // tells apart sizes read for an earlier document
    QList<qreal> m_aspects;
    qreal m_tallestAspect = 0;
    qreal m_zoom = 1.0;
    QSizeF m_room;
    qreal m_devicePixelRatio = 0;
    Ahead m_ahead; // UI thread only
    std::optional<QPdfSelection> m_selection;
    int m_selectedPage = -1;
    int m_currentPage = 0;
    int m_pendingPage = -1;

    // The search as the GUI thread knows it.
    struct PageMatches
    {
        QList<Span> spans;
        QList<QList<QRectF>> boxes; // empty until worked out
        bool boxesAsked = false;
    };
    struct Search
    {
        quint64 serial = 0;
        QString text;
        int toSearch = 0;
        int searched = 0;
        int count = 0;
        std::map<int, PageMatches> pages; // only those with matches
        int currentPage = -1;
        int currentIndex = -1;
    };
    Search m_search;
    // The worker's share, under m_mutex.
    struct SearchWork
    {
        quint64 serial = 0;
        QString needle;
        std::deque<int> pages; // still to search, in order
        std::deque<std::pair<int, QList<Span>>> boxes; // pages whose boxes are wanted, first first
    };
    SearchWork m_searchWork;
    // The pages found to have no text (scanned ones), not read again: the
    // engine (Qt Pdf 6.4) leaks a little each time it reads one. Under m_mutex.
    QSet<int> m_textless;

    // Shared with the worker, under m_mutex.
    QMutex m_mutex;
    std::deque<Job> m_jobs;
    bool m_draining = false;
    // The pages whose sizes the worker is still to read, when the queue is empty.
    int m_sizesFrom = -1;

    QHash<quint64, QPointer<PdfPageItem>> m_targets; // request id -> item, UI thread only
    quint64 m_nextId = 0;
    quint64 m_renderedCount = 0;
    bool m_firstPageDrawnAhead = false;
    QThreadPool m_pool; // one worker: the engine draws one page at a time anyway
};

} // namespace qorvan
