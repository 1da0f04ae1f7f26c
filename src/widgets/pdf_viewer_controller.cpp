/*
 * Opens PDF documents and supplies page items with drawings, page sizes, search matches and
 * selections, keeping drawing and searching on one worker thread. Requests wait in queues guarded
 * by m_mutex; drain() works through them and posts each result back with a queued call, so the
 * fields that the items read change on the controller's own thread. m_draining is true while a
 * drain() is running or due, and whoever turns it true must start one. Results carry an id or a
 * serial, by which late ones for a replaced request, search or document are dropped. A document
 * may be replaced only after stopRendering() has waited for the worker.
 */
#include "widgets/pdf_viewer_controller.h"

#include "services/errors.h"
#include "widgets/pdf_page_item.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace qorvan {

// Without branches, so that the compiler lays several pixels on white at a
// time (gcc does so at -O2 only when told); x / 255 for x up to 255 * 255 is
// (x + 1 + (x >> 8)) >> 8. A page takes under a third of the time of a
// pixel-by-pixel loop, and it is on the way to every drawing shown.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#endif
static void layLineOnWhite(QRgb *line, int width)
{
    for (int x = 0; x < width; ++x) {
        const quint32 pixel = line[x];
        const quint32 alpha = pixel >> 24;
        // White's share of the mix. The sum below is at most 255 * 255, within the range of the
        // division trick: black at alpha 128 gives 255 * 127 = 32385, then (32385 + 1 + 126) >> 8
        // = 127.
        const quint32 white = 255 * (255 - alpha);
        const auto channel = [&](int shift) {
            const quint32 mixed = ((pixel >> shift) & 0xff) * alpha + white;
            return ((mixed + 1 + (mixed >> 8)) >> 8) << shift;
        };
        // The top byte is forced to 255 because layOnWhite() afterwards relabels the pixels as
        // RGB32, a format that expects it.
        line[x] = 0xff000000u | channel(16) | channel(8) | channel(0);
    }
}

// Works in place. A null image, as from a failed drawing, has no alpha channel and so leaves at
// the first test.
void layOnWhite(QImage &drawing)
{
    if (!drawing.hasAlphaChannel())
        return;
    // The blend multiplies each channel by alpha itself, so it needs straight alpha; premultiplied
    // pixels would be darkened twice.
    if (drawing.format() != QImage::Format_ARGB32)
        drawing = std::move(drawing).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < drawing.height(); ++y)
        layLineOnWhite(reinterpret_cast<QRgb *>(drawing.scanLine(y)), drawing.width());
    // Changes only the format label, not the pixel values, which are opaque by now.
    drawing.reinterpretAsFormat(QImage::Format_RGB32);
}

// Throws MessageError if the document does not load or has no pages, so a returned OpenedPdf has
// at least one page and the first page's size. The backing is held as long as the object lives.
std::unique_ptr<OpenedPdf> OpenedPdf::open(const QByteArray &bytes, std::shared_ptr<const void> backing, int sizesUpFront)
{
    std::unique_ptr<OpenedPdf> pdf(new OpenedPdf);
    pdf->m_backing = std::move(backing);
    pdf->m_bytes = bytes;
    // The buffer keeps a pointer to the byte array, not a copy, so it must point at the member and
    // not at the argument, which the caller may drop.
    pdf->m_buffer.setBuffer(&pdf->m_bytes);
    pdf->m_buffer.open(QIODevice::ReadOnly);
    // From a random-access device the engine reads the document at once.
    pdf->m_document.load(&pdf->m_buffer);
    const int pages = pdf->m_document.status() == QPdfDocument::Status::Ready ? pdf->m_document.pageCount() : 0;
    if (pages <= 0) {
        const QPdfDocument::Error error = pdf->m_document.error();
        // valueToKey() returns null for a value the enum does not list; the message then says
        // "unknown".
        const char *name = QMetaEnum::fromType<QPdfDocument::Error>().valueToKey(int(error));
        throw MessageError(QStringLiteral("The PDF document could not be opened (%1)")
                               .arg(error == QPdfDocument::Error::None ? QStringLiteral("no pages")
                                                                      : QString::fromLatin1(name ? name : "unknown")));
    }
    pdf->m_pageCount = pages;
    // At least one size is read, since the first page's size stands in for those not read yet.
    // With 10 pages, 0 becomes 1 and 50 becomes 10. The throw above ensures that the upper bound
    // is not below the lower one.
    const int upFront = std::clamp(sizesUpFront, 1, pages);
    pdf->m_pageSizes.reserve(upFront);
    for (int i = 0; i < upFront; ++i)
        pdf->m_pageSizes.append(pdf->m_document.pagePointSize(i));
    return pdf;
}

// Waits for a first page still being drawn ahead, so that the members do not go away under it. The
// valid() test comes first because waiting on a future without a state is undefined.
OpenedPdf::~OpenedPdf()
{
    if (m_firstPageAhead.drawing.valid())
        m_firstPageAhead.drawing.wait();
}

// The document reads through the buffer, so both move together. Qt lets an object be pushed to
// another thread only from the one it lives in, so call this there.
void OpenedPdf::moveToThread(QThread *thread)
{
    m_buffer.moveToThread(thread);
    m_document.moveToThread(thread);
}

// A null clip draws the whole page at scaledSize. Otherwise scaledSize is still that of the whole
// page, and the image has the clip's size: a clip of 800 x 600 from a page scaled to 4000 x 5600
// gives 800 x 600 pixels.
QImage OpenedPdf::draw(int page, QSize scaledSize, QRect clip)
{
    QImage image;
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    if (clip.isNull()) {
        image = m_document.render(page, scaledSize, options);
    } else {
        options.setScaledSize(scaledSize);
        options.setScaledClipRect(clip);
        image = m_document.render(page, clip.size(), options);
    }
    layOnWhite(image);
    return image;
}

namespace {

// One value shared by all controllers, which outlives each of them. It is returned by reference so
// that noteRoom() can assign to it.
PdfViewerController::Room &latest()
{
    static PdfViewerController::Room room;
    return room;
}

} // namespace

PdfViewerController::Room PdfViewerController::latestRoom()
{
    return latest();
}

// The width at which the tallest page, by height over width, still fits the room whole. A room of
// 1000 x 700 with an aspect of 1.4 gives min(1000, 500) = 500. An aspect of 0, when there are no
// pages, leaves the full width; the floor of 1 keeps an empty room from giving zero.
qreal PdfViewerController::fitWidth(QSizeF room, qreal tallestAspect)
{
    const qreal width = tallestAspect > 0 ? std::min(room.width(), room.height() / tallestAspect) : room.width();
    return std::max<qreal>(1, width);
}

// Rounds up, so that the drawing is never smaller than the area it covers: 500.2 x 700 at a ratio
// of 1.5 gives 751 x 1050. Each side is at least 1.
QSize PdfViewerController::pixelsOf(QSizeF size, qreal ratio)
{
    return {qMax(1, int(std::ceil(size.width() * ratio))), qMax(1, int(std::ceil(size.height() * ratio)))};
}

// A size without a width, such as the invalid one pagePointSize() gives for a page out of range,
// counts as square rather than dividing by zero.
qreal PdfViewerController::aspectOf(QSizeF size)
{
    return size.width() > 0 ? size.height() / size.width() : 1.0;
}

// Works out the first page's size at fit-to-width before there is a controller to ask. takeAhead()
// accepts only an exact match in size, so a drawing made ahead at this size is of use only while
// this rounds just as the item's own request does.
QSize PdfViewerController::firstPagePixels(const OpenedPdf &document, const Room &room)
{
    // The pages not read yet have the first page's size: the tallest is among those read.
    qreal tallest = 0;
    for (int i = 0; i < document.knownSizes(); ++i)
        tallest = std::max(tallest, aspectOf(document.pageSize(i)));
    const qreal width = fitWidth(room.size, tallest);
    return pixelsOf(QSizeF(width, width * aspectOf(document.pageSize(0))), room.devicePixelRatio);
}

void PdfViewerController::setRoom(QSizeF room)
{
    if (room == m_room)
        return;
    // Taken before m_room changes, as fitWidthMayHaveChanged() can only compare with a value from
    // before the change.
    const qreal before = fitWidth();
    m_room = room;
    noteRoom();
    Q_EMIT roomChanged();
    fitWidthMayHaveChanged(before);
}

// The ratio changes how many pixels are drawn but not the fit width, so only roomChanged is
// emitted.
void PdfViewerController::setDevicePixelRatio(qreal ratio)
{
    if (ratio == m_devicePixelRatio)
        return;
    m_devicePixelRatio = ratio;
    noteRoom();
    Q_EMIT roomChanged();
}

void PdfViewerController::fitWidthMayHaveChanged(qreal before)
{
    if (fitWidth() != before)
        Q_EMIT fitWidthChanged();
}

void PdfViewerController::noteRoom()
{
    const Room room{m_room, m_devicePixelRatio};
    // A room that is not valid yet does not overwrite the last usable one.
    if (room.isValid())
        latest() = room;
}

PdfViewerController::PdfViewerController(QObject *parent) : QObject(parent)
{
    // With a single thread, drawings, size reading and search steps run one after the other, and
    // their results are posted in that order. The negative expiry keeps the thread alive between
    // requests.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

PdfViewerController::~PdfViewerController()
{
    // The worker uses the mutex, the queues and the document, so it has to be finished before the
    // members are destroyed.
    stopRendering();
}

// Returns once the worker is idle and nothing is queued. Emptying the queues first means drain()
// ends after the step in hand instead of working through the rest. Results already posted still
// arrive, but find no target or a serial that no longer fits.
void PdfViewerController::stopRendering()
{
    {
        // Held only for this block: drain() needs the mutex to see that the queues are empty, so
        // waiting for it below with the lock held would hang.
        QMutexLocker lock(&m_mutex);
        m_jobs.clear();
        m_sizesFrom = -1;
        m_searchWork = {};
        m_textless.clear();
    }
    // A page being drawn still reads the document: let it finish first.
    m_pool.waitForDone();
    m_targets.clear();
    m_ahead = {};
    m_firstPageDrawnAhead = false;
}

// Takes ownership; null closes the document. The order matters: the worker is stopped before m_pdf
// is replaced, and the new state is set before the first signal, so that slots do not meet a mix
// of old and new.
void PdfViewerController::setDocument(std::unique_ptr<OpenedPdf> document)
{
    stopRendering();
    const qreal before = fitWidth();
    m_pdf = std::move(document);
    // Lets takeSizes() drop sizes that were posted for the previous document.
    ++m_documentSerial;
    m_selection.reset();
    m_currentPage = 0;
    m_pendingPage = -1;
    // Search() would reset the serial, and matches still on their way from the old document could
    // then pass for new ones. So it is carried over and raised.
    const quint64 searchSerial = m_search.serial + 1;
    m_search = Search();
    m_search.serial = searchSerial;
    updateAspects();
    // Before the pages are laid out: the item of the first page, made with
    // them, finds the drawing under way.
    const bool ahead = m_pdf && m_pdf->firstPageAhead().drawing.valid();
    if (ahead)
        m_ahead = {++m_nextId, m_pdf->firstPageAhead().scaledSize, {}, {}, false};
    Q_EMIT documentChanged();
    Q_EMIT pageSizesChanged();
    fitWidthMayHaveChanged(before);
    Q_EMIT selectionChanged();
    Q_EMIT currentPageChanged();
    Q_EMIT pendingPageChanged();
    Q_EMIT searchChanged();
    Q_EMIT currentMatchChanged();
    if (m_pdf && (ahead || !pageSizesKnown())) {
        bool start = false;
        {
            QMutexLocker lock(&m_mutex);
            // This job draws nothing itself: drain() waits for the drawing under way and posts it
            // under m_ahead's id. If an item has already taken the drawing during the signals
            // above, the delivery reaches no item.
            if (ahead)
                m_jobs.push_back(Job{m_ahead.id, nullptr, PdfPageItem::Whole, 0, m_ahead.scaledSize, QRect(), true, true});
            if (!pageSizesKnown())
                m_sizesFrom = m_pdf->knownSizes();
            // Slots of the signals above may have queued work and started a drain() already; the
            // exchange keeps a second one from being started.
            start = !std::exchange(m_draining, true);
        }
        if (start)
            m_pool.start([this] { drain(); });
    }
}

qreal PdfViewerController::pageAspect(int page) const
{
    return aspectOf(pagePointSize(page));
}

QSizeF PdfViewerController::pagePointSize(int page) const
{
    if (!m_pdf || page < 0 || page >= m_pdf->pageCount())
        return {};
    return m_pdf->pageSize(page);
}

// Rebuilt whole, because each newly read size replaces the first page's size that stood in for it
// and may change which page is tallest.
void PdfViewerController::updateAspects()
{
    m_aspects.clear();
    m_tallestAspect = 0;
    const int pages = pageCount();
    m_aspects.reserve(pages);
    for (int i = 0; i < pages; ++i) {
        m_aspects.append(pageAspect(i));
        m_tallestAspect = std::max(m_tallestAspect, m_aspects.last());
    }
}

// Runs on the controller's thread with the sizes drain() has gathered. The serial is compared
// because the document may have been replaced while the call was queued.
void PdfViewerController::takeSizes(quint64 document, const QList<QSizeF> &sizes)
{
    if (!m_pdf || document != m_documentSerial)
        return;
    const qreal before = fitWidth();
    m_pdf->addSizes(sizes);
    updateAspects();
    Q_EMIT pageSizesChanged();
    fitWidthMayHaveChanged(before);
}

void PdfViewerController::setZoom(qreal zoom)
{
    // Clamped before comparing, so that a further step at either limit emits nothing.
    zoom = std::clamp(zoom, minZoom(), maxZoom());
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    m_zoom = zoom;
    Q_EMIT zoomChanged();
}

// Only computes the next zoom; the caller sets it. From 1.1 one step up is round(4.4 + 1) / 4 =
// 1.25, so a zoom between steps comes back onto the quarters.
qreal PdfViewerController::zoomStep(int steps) const
{
    // Steps of a quarter, so that fit-to-width (1) is always one of them.
    const qreal next = std::round(m_zoom * 4 + steps) / 4;
    return std::clamp(next, minZoom(), maxZoom());
}

void PdfViewerController::setCurrentPage(int page)
{
    // Without pages the upper bound would be -1, hence the inner max: the page is then 0.
    page = std::clamp(page, 0, std::max(0, pageCount() - 1));
    if (page == m_currentPage)
        return;
    m_currentPage = page;
    Q_EMIT currentPageChanged();
}

// Takes a number counted from 1 and keeps an index counted from 0: 3 sets m_pendingPage to 2. The
// signal goes out even if that page was already pending. The current page is left alone, and the
// request stands until pageShown() ends it.
bool PdfViewerController::goToPage(int number)
{
    if (number < 1 || number > pageCount())
        return false;
    m_pendingPage = number - 1;
    Q_EMIT pendingPageChanged();
    return true;
}

void PdfViewerController::pageShown()
{
    if (m_pendingPage < 0)
        return;
    m_pendingPage = -1;
    Q_EMIT pendingPageChanged();
}

// Trims the ends, makes each run of white space one space and cuts to the longest search allowed.
// spansOf() brings the page text to the same spacing, so a phrase is found across line breaks.
QString PdfViewerController::searchFormOf(const QString &text)
{
    return text.simplified().left(kMaxSearchLength);
}

// Finds matches regardless of case and gives them as positions in the text as passed in, not in
// its flattened form, since boxesOf() hands them to the engine as indexes into the page.
QList<PdfViewerController::Span> PdfViewerController::spansOf(const QString &text, const QString &needle)
{
    QList<Span> spans;
    const QString wanted = searchFormOf(needle);
    if (wanted.isEmpty())
        return spans;
    // The text with each run of white space made one space, and where each
    // of its characters came from.
    QString flat;
    // Kept as long as flat: each character appended there has its source index here.
    QList<int> origin;
    flat.reserve(text.size());
    origin.reserve(text.size());
    bool space = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            // Only the first space of a run is kept, and none at the very start.
            if (!space && !flat.isEmpty()) {
                flat += QLatin1Char(' ');
                origin.append(i);
            }
            space = true;
        } else {
            flat += c;
            origin.append(i);
            space = false;
        }
    }
    qsizetype at = 0;
    while ((at = flat.indexOf(wanted, at, Qt::CaseInsensitive)) >= 0) {
        const int start = origin.at(at);
        // Taken from the last matched character, as the source may be longer than the needle: "red
        // car" in "big red", two line breaks, "car" matches flat 4 to 10, which came from 4 to 11,
        // so the span is 4 with length 8.
        const int end = origin.at(at + wanted.size() - 1) + 1;
        spans.append(Span{start, end - start});
        // Goes on after the whole match, so matches do not overlap: "aa" is found twice in "aaaa",
        // not three times.
        at += wanted.size();
    }
    return spans;
}

namespace {

// The boxes of each match, one per line it covers (the engine gives one
// per character or per run of them).
QList<QList<QRectF>> boxesOf(QPdfDocument &document, int page, const QList<PdfViewerController::Span> &spans)
{
    // Keeps one entry per span, even an empty one, so that a match's index also finds its boxes.
    QList<QList<QRectF>> out;
    out.reserve(spans.size());
    for (const PdfViewerController::Span &span : spans) {
        const QPdfSelection selection = document.getSelectionAtIndex(page, span.start, span.length);
        QList<QRectF> lines;
        const auto bounds = selection.bounds();
        for (const QPolygonF &polygon : bounds) {
            const QRectF box = polygon.boundingRect();
            if (!lines.isEmpty()) {
                QRectF &last = lines.last();
                // Negative when the boxes lie apart. A box from 101 to 111 after one from 100 to
                // 112 overlaps by 10, more than half the smaller height, and joins it; one from
                // 114 to 126 gives -2 and starts a new line. Only the latest line is compared.
                const qreal overlap = std::min(last.bottom(), box.bottom()) - std::max(last.top(), box.top());
                if (overlap > 0.5 * std::min(last.height(), box.height())) {
                    last |= box;
                    continue;
                }
            }
            lines.append(box);
        }
        out.append(lines);
    }
    return out;
}

} // namespace

// Call after queuing work and with m_mutex released. drain() clears m_draining under the same lock
// under which it finds the queues empty, so new work is either seen by the running drain() or
// starts another.
void PdfViewerController::startDraining()
{
    bool start = false;
    {
        QMutexLocker lock(&m_mutex);
        start = !std::exchange(m_draining, true);
    }
    if (start)
        m_pool.start([this] { drain(); });
}

// Replaces any search in progress; empty text just ends it. The raised serial makes takeMatches()
// and takeBoxes() ignore what the worker still posts for the old one.
void PdfViewerController::find(const QString &text)
{
    const QString needle = searchFormOf(text);
    const quint64 serial = m_search.serial + 1;
    m_search = Search();
    m_search.serial = serial;
    {
        QMutexLocker lock(&m_mutex);
        m_searchWork = {};
    }
    if (!needle.isEmpty() && m_pdf) {
        m_search.text = needle;
        m_search.toSearch = pageCount();
        SearchWork work{serial, needle, {}, {}};
        // Starts at the current page and wraps round: on index 3 of 5 pages the order is 3, 4, 0,
        // 1, 2. The first match to arrive is thus the nearest one onwards.
        for (int i = 0; i < pageCount(); ++i)
            work.pages.push_back((m_currentPage + i) % pageCount());
        {
            QMutexLocker lock(&m_mutex);
            m_searchWork = std::move(work);
        }
        startDraining();
    }
    Q_EMIT searchChanged();
    Q_EMIT currentMatchChanged();
}

void PdfViewerController::clearSearch()
{
    if (m_search.text.isEmpty())
        return;
    find(QString());
}

// The current match's number counted from 1 in page order, or 0 for none. With 3 matches on an
// earlier page and index 1 on the current one it is 3 + 1 + 1 = 5. It can grow during a search, as
// earlier pages may be searched later.
int PdfViewerController::currentMatch() const
{
    if (m_search.currentPage < 0)
        return 0;
    int before = 0;
    for (auto it = m_search.pages.begin(); it != m_search.pages.end() && it->first < m_search.currentPage; ++it)
        before += int(it->second.spans.size());
    return before + m_search.currentIndex + 1;
}

// The box of the match's first line, or an empty rectangle until takeBoxes() has brought the
// boxes.
QRectF PdfViewerController::currentMatchRect() const
{
    const auto found = m_search.pages.find(m_search.currentPage);
    if (found == m_search.pages.end() || found->second.boxes.size() <= m_search.currentIndex)
        return {};
    return found->second.boxes.at(m_search.currentIndex).value(0);
}

QList<PdfViewerController::Span> PdfViewerController::matchesOn(int page) const
{
    const auto found = m_search.pages.find(page);
    return found == m_search.pages.end() ? QList<Span>() : found->second.spans;
}

QList<QList<QRectF>> PdfViewerController::matchBoxes(int page) const
{
    const auto found = m_search.pages.find(page);
    return found == m_search.pages.end() ? QList<QList<QRectF>>() : found->second.boxes;
}

// Boxes are worked out only for pages that want them. boxesAsked keeps repeated calls from queuing
// the same page again.
void PdfViewerController::wantMatchBoxes(int page)
{
    const auto found = m_search.pages.find(page);
    if (found != m_search.pages.end() && !found->second.boxesAsked)
        askBoxes(page, false);
}

void PdfViewerController::askBoxes(int page, bool first)
{
    const auto found = m_search.pages.find(page);
    if (found == m_search.pages.end())
        return;
    PageMatches &matches = found->second;
    if (!matches.boxes.isEmpty())
        return;
    {
        QMutexLocker lock(&m_mutex);
        auto &queue = m_searchWork.boxes;
        // A page waits at most once; asking again with first set moves it to the front.
        std::erase_if(queue, [page](const auto &entry) { return entry.first == page; });
        if (first)
            queue.emplace_front(page, matches.spans);
        else
            queue.emplace_back(page, matches.spans);
    }
    matches.boxesAsked = true;
    startDraining();
}

// Pages without matches count as searched but get no entry in m_search.pages; moveMatch() relies
// on each entry having at least one span. The first match to arrive becomes the current one, and
// its boxes are asked for ahead of others.
void PdfViewerController::takeMatches(quint64 serial, int page, const QList<Span> &spans)
{
    if (serial != m_search.serial)
        return;
    ++m_search.searched;
    if (!spans.isEmpty()) {
        m_search.pages[page] = PageMatches{spans, {}, false};
        m_search.count += int(spans.size());
        if (m_search.currentPage < 0) {
            // The first met from where the learner is.
            m_search.currentPage = page;
            m_search.currentIndex = 0;
            askBoxes(page, true);
        }
        Q_EMIT matchesChanged(page);
        Q_EMIT currentMatchChanged();
    }
    Q_EMIT searchChanged();
}

void PdfViewerController::takeBoxes(quint64 serial, int page, const QList<QList<QRectF>> &boxes)
{
    const auto found = m_search.pages.find(page);
    if (serial != m_search.serial || found == m_search.pages.end())
        return;
    found->second.boxes = boxes;
    Q_EMIT matchesChanged(page);
    // Only now does currentMatchRect() have a place to give.
    if (page == m_search.currentPage)
        Q_EMIT currentMatchPlaced();
}

// Meant for steps of 1 or -1: a step past either end of a page lands on the first match of the
// next page with matches or the last of the previous one, wrapping round the document. From index
// 2 of 3, a step of 1 goes to index 0 of the next such page.
void PdfViewerController::moveMatch(int step)
{
    auto at = m_search.pages.find(m_search.currentPage);
    if (at == m_search.pages.end())
        return;
    const int before = m_search.currentPage;
    int index = m_search.currentIndex + step;
    if (index >= at->second.spans.size()) {
        ++at;
        if (at == m_search.pages.end())
            at = m_search.pages.begin();
        index = 0;
    } else if (index < 0) {
        if (at == m_search.pages.begin())
            at = m_search.pages.end();
        --at;
        index = int(at->second.spans.size()) - 1;
    }
    m_search.currentPage = at->first;
    m_search.currentIndex = index;
    Q_EMIT currentMatchChanged();
    // The page left behind has to be told as well, or it would go on showing its match as the
    // current one.
    Q_EMIT matchesChanged(before);
    if (at->first != before)
        Q_EMIT matchesChanged(at->first);
    // With the boxes at hand the match is placed at once; otherwise takeBoxes() emits the signal
    // when they come.
    if (at->second.boxes.isEmpty())
        askBoxes(at->first, true);
    else
        Q_EMIT currentMatchPlaced();
}

// A selection lies on one page and replaces the one before. A drag that covers no text clears it.
void PdfViewerController::select(int page, QPointF from, QPointF to)
{
    if (!m_pdf)
        return;
    QPdfSelection selection = m_pdf->document().getSelection(page, from, to);
    if (!selection.isValid() || selection.text().isEmpty()) {
        clearSelection();
        return;
    }
    m_selection = selection;
    m_selectedPage = page;
    Q_EMIT selectionChanged();
}

void PdfViewerController::clearSelection()
{
    if (!m_selection)
        return;
    m_selection.reset();
    m_selectedPage = -1;
    Q_EMIT selectionChanged();
}

QList<QRectF> PdfViewerController::selectionBoxes(int page) const
{
    QList<QRectF> boxes;
    if (!m_selection || page != m_selectedPage)
        return boxes;
    const auto bounds = m_selection->bounds();
    for (const QPolygonF &polygon : bounds)
        boxes.append(polygon.boundingRect());
    return boxes;
}

void PdfViewerController::copySelection() const
{
    if (m_selection && !m_selection->text().isEmpty())
        QGuiApplication::clipboard()->setText(m_selection->text());
}

// Queues a drawing for one slot of an item. Invalid pages and empty sizes are ignored.
void PdfViewerController::requestRender(PdfPageItem *item, int slot, int page, QSize scaledSize, QRect clip, bool inView)
{
    if (!m_pdf || page < 0 || page >= m_pdf->pageCount() || scaledSize.isEmpty())
        return;
    {
        // A newer request replaces a waiting one for the same item and slot, so fast zooming does
        // not pile up outdated drawings. One already taken by the worker is still delivered.
        QMutexLocker lock(&m_mutex);
        std::erase_if(m_jobs, [&](const Job &job) { return job.item == item && job.slot == slot; });
    }
    // Called with the mutex released, as it may wait for the drawing and calls into the item.
    if (takeAhead(item, slot, page, scaledSize, clip))
        return;
    const quint64 id = ++m_nextId;
    m_targets.insert(id, item);
    bool start = false;
    {
        QMutexLocker lock(&m_mutex);
        m_jobs.push_back(Job{id, item, slot, page, scaledSize, clip, inView});
        start = !std::exchange(m_draining, true);
    }
    if (start)
        m_pool.start([this] { drain(); });
}

// True means that the request is met, now or when the drawing arrives; false sends the caller on
// to queue an ordinary job.
bool PdfViewerController::takeAhead(PdfPageItem *item, int slot, int page, QSize scaledSize, QRect clip)
{
    if (!m_ahead.id || page != 0 || slot != PdfPageItem::Whole || !clip.isNull())
        return false;
    if (scaledSize != m_ahead.scaledSize) {
        m_ahead = {}; // drawn for another size: of no use
        return false;
    }
    // The frame that lays the item out shows the drawing when it is there,
    // or nearly: a page's first frame waits a little for its first page
    // rather than show a blank sheet and the page a frame later.
    const std::shared_future<QImage> &drawing = m_pdf->firstPageAhead().drawing;
    if (!m_ahead.delivered && drawing.wait_for(kFirstPageWait) != std::future_status::ready) {
        m_ahead.item = item; // handed over when it comes
        return true;
    }
    // The worker's delivery of it, if still to come, finds no item.
    const QImage image = m_ahead.delivered ? m_ahead.image : drawing.get();
    // The image was copied out first, as this clears the one kept in m_ahead. If it is null, the
    // false below has the page drawn in the usual way.
    m_ahead = {};
    if (image.isNull())
        return false;
    m_firstPageDrawnAhead = true;
    item->takeRender(slot, scaledSize, clip, image);
    return true;
}

void PdfViewerController::cancelRenders(const PdfPageItem *item)
{
    {
        QMutexLocker lock(&m_mutex);
        std::erase_if(m_jobs, [&](const Job &job) { return job.item == item; });
    }
    // Only the claim is given up: the drawing itself stays for the next item that asks.
    if (m_ahead.item == item)
        m_ahead.item = nullptr;
    // A drawing already under way then finds no target for its id. Entries of items that are gone
    // are swept out too.
    m_targets.removeIf([item](QHash<quint64, QPointer<PdfPageItem>>::iterator entry) {
        return entry.value() == item || entry.value().isNull();
    });
}

// On the worker thread: draws the queued pages, those in view first (from
// the top: on opening, page 1 before the one under it), then the others
// oldest request first, until the queue is empty; in between drawings,
// reads the sizes of the pages not read yet, one page at a time so that a
// new request waits for one page at most, and hands them over all together
// (the view is laid out once more).
void PdfViewerController::drain()
{
    QList<QSizeF> sizes;
    // Read without the lock: the serial changes only in setDocument(), after stopRendering() has
    // waited for this function to end.
    const quint64 document = m_documentSerial;
    for (;;) {
        Job job{};
        {
            QMutexLocker lock(&m_mutex);
            if (m_jobs.empty()) {
                if (m_sizesFrom >= 0) {
                    // sizes holds those read so far in this run: from 10 with 3 read, the next is
                    // page 13.
                    const int page = m_sizesFrom + int(sizes.size());
                    // The engine is used without the lock, here and below, so that the
                    // controller's thread can queue requests meanwhile.
                    lock.unlock();
                    if (page < m_pdf->pageCount()) {
                        sizes.append(m_pdf->document().pagePointSize(page));
                        continue;
                    }
                    lock.relock();
                    // Checked again because stopRendering() may have cancelled the reading while
                    // the lock was released.
                    if (m_sizesFrom >= 0) {
                        m_sizesFrom = -1;
                        QMetaObject::invokeMethod(
                            this, [this, document, sizes] { takeSizes(document, sizes); }, Qt::QueuedConnection);
                    }
                    continue;
                }
                // Then the search: the boxes wanted first, then one page.
                const quint64 serial = m_searchWork.serial;
                if (!m_searchWork.boxes.empty()) {
                    const int page = m_searchWork.boxes.front().first;
                    const QList<Span> spans = std::move(m_searchWork.boxes.front().second);
                    m_searchWork.boxes.pop_front();
                    lock.unlock();
                    const QList<QList<QRectF>> boxes = boxesOf(m_pdf->document(), page, spans);
                    QMetaObject::invokeMethod(
                        this, [this, serial, page, boxes] { takeBoxes(serial, page, boxes); }, Qt::QueuedConnection);
                    continue;
                }
                if (!m_searchWork.pages.empty()) {
                    const int page = m_searchWork.pages.front();
                    m_searchWork.pages.pop_front();
                    const QString needle = m_searchWork.needle;
                    // Pages found to have no text are remembered until the document changes, so
                    // later searches skip reading them. They are still reported, with no spans, to
                    // keep the count of searched pages right.
                    const bool textless = m_textless.contains(page);
                    lock.unlock();
                    QList<Span> spans;
                    if (!textless) {
                        const QString text = m_pdf->document().getAllText(page).text();
                        if (text.isEmpty()) {
                            lock.relock();
                            m_textless.insert(page);
                            lock.unlock();
                        }
                        spans = spansOf(text, needle);
                    }
                    QMetaObject::invokeMethod(
                        this, [this, serial, page, spans] { takeMatches(serial, page, spans); }, Qt::QueuedConnection);
                    continue;
                }
                // Still under the lock that saw the queues empty; cleared any later, work queued
                // in between would start no drain() and be left lying.
                m_draining = false;
                return;
            }
            auto next = m_jobs.begin();
            for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
                // With page 7 out of view and pages 4 and 3 in view, the order is 3, 4, 7. The
                // strict comparison keeps the older of two requests for the same page in view.
                if (it->inView && (!next->inView || it->page < next->page))
                    next = it;
            }
            job = *next;
            m_jobs.erase(next);
        }
        // The engine draws one page at a time: while the first page is drawn
        // ahead, nothing else could be.
        const QImage image = job.ahead ? m_pdf->firstPageAhead().drawing.get()
                                       : m_pdf->draw(job.page, job.scaledSize, job.clip);
        QMetaObject::invokeMethod(
            this, [this, job, image] { deliver(job.id, job.slot, job.page, job.scaledSize, job.clip, image); },
            Qt::QueuedConnection);
    }
}

// Runs on the controller's thread. An item is reached only through the id, so a request cancelled
// meanwhile ends here without one.
void PdfViewerController::deliver(quint64 id, int slot, int page, QSize scaledSize, QRect clip, const QImage &image)
{
    ++m_renderedCount;
    QPointer<PdfPageItem> item;
    if (m_ahead.id && id == m_ahead.id) {
        // Drawn ahead: for the item that asked for it, or kept until one does.
        if (m_ahead.item) {
            item = std::exchange(m_ahead, {}).item;
            m_firstPageDrawnAhead = !image.isNull();
        } else {
            m_ahead.image = image;
            m_ahead.delivered = true;
        }
    } else {
        // take() also removes the entry, and gives a null pointer if the id is unknown or the item
        // is gone.
        item = m_targets.take(id);
    }
    // After a failed drawing the item is not called and keeps what it shows; the signal below is
    // still sent.
    if (item && !image.isNull())
        item->takeRender(slot, scaledSize, clip, image);
    Q_EMIT pageRendered(page);
}

} // namespace qorvan
