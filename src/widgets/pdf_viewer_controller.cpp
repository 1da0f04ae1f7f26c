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
        const quint32 white = 255 * (255 - alpha);
        const auto channel = [&](int shift) {
            const quint32 mixed = ((pixel >> shift) & 0xff) * alpha + white;
            return ((mixed + 1 + (mixed >> 8)) >> 8) << shift;
        };
        line[x] = 0xff000000u | channel(16) | channel(8) | channel(0);
    }
}

void layOnWhite(QImage &drawing)
{
    if (!drawing.hasAlphaChannel())
        return;
    if (drawing.format() != QImage::Format_ARGB32)
        drawing = std::move(drawing).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < drawing.height(); ++y)
        layLineOnWhite(reinterpret_cast<QRgb *>(drawing.scanLine(y)), drawing.width());
    drawing.reinterpretAsFormat(QImage::Format_RGB32);
}

std::unique_ptr<OpenedPdf> OpenedPdf::open(const QByteArray &bytes, std::shared_ptr<const void> backing)
{
    std::unique_ptr<OpenedPdf> pdf(new OpenedPdf);
    pdf->m_backing = std::move(backing);
    pdf->m_bytes = bytes;
    pdf->m_buffer.setBuffer(&pdf->m_bytes);
    pdf->m_buffer.open(QIODevice::ReadOnly);
    // From a random-access device the engine reads the document at once.
    pdf->m_document.load(&pdf->m_buffer);
    const int pages = pdf->m_document.status() == QPdfDocument::Status::Ready ? pdf->m_document.pageCount() : 0;
    if (pages <= 0) {
        const QPdfDocument::Error error = pdf->m_document.error();
        const char *name = QMetaEnum::fromType<QPdfDocument::Error>().valueToKey(int(error));
        throw MessageError(QStringLiteral("The PDF document could not be opened (%1)")
                               .arg(error == QPdfDocument::Error::None ? QStringLiteral("no pages")
                                                                      : QString::fromLatin1(name ? name : "unknown")));
    }
    pdf->m_pageCount = pages;
    const int upFront = std::min(pages, kSizesUpFront);
    pdf->m_pageSizes.reserve(upFront);
    for (int i = 0; i < upFront; ++i)
        pdf->m_pageSizes.append(pdf->m_document.pagePointSize(i));
    return pdf;
}

OpenedPdf::~OpenedPdf()
{
    if (m_firstPageAhead.drawing.valid())
        m_firstPageAhead.drawing.wait();
}

void OpenedPdf::moveToThread(QThread *thread)
{
    m_buffer.moveToThread(thread);
    m_document.moveToThread(thread);
}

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

qreal PdfViewerController::fitWidth(QSizeF room, qreal tallestAspect)
{
    const qreal width = tallestAspect > 0 ? std::min(room.width(), room.height() / tallestAspect) : room.width();
    return std::max<qreal>(1, width);
}

QSize PdfViewerController::pixelsOf(QSizeF size, qreal ratio)
{
    return {qMax(1, int(std::ceil(size.width() * ratio))), qMax(1, int(std::ceil(size.height() * ratio)))};
}

qreal PdfViewerController::aspectOf(QSizeF size)
{
    return size.width() > 0 ? size.height() / size.width() : 1.0;
}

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
    const qreal before = fitWidth();
    m_room = room;
    noteRoom();
    Q_EMIT roomChanged();
    fitWidthMayHaveChanged(before);
}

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
    if (room.isValid())
        latest() = room;
}

PdfViewerController::PdfViewerController(QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

PdfViewerController::~PdfViewerController()
{
    stopRendering();
}

void PdfViewerController::stopRendering()
{
    {
        QMutexLocker lock(&m_mutex);
        m_jobs.clear();
        m_sizesFrom = -1;
    }
    // A page being drawn still reads the document: let it finish first.
    m_pool.waitForDone();
    m_targets.clear();
    m_ahead = {};
    m_firstPageDrawnAhead = false;
}

void PdfViewerController::setDocument(std::unique_ptr<OpenedPdf> document)
{
    stopRendering();
    const qreal before = fitWidth();
    m_pdf = std::move(document);
    ++m_documentSerial;
    m_selection.reset();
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
    if (m_pdf && (ahead || !pageSizesKnown())) {
        bool start = false;
        {
            QMutexLocker lock(&m_mutex);
            if (ahead)
                m_jobs.push_back(Job{m_ahead.id, nullptr, PdfPageItem::Whole, 0, m_ahead.scaledSize, QRect(), true, true});
            if (!pageSizesKnown())
                m_sizesFrom = m_pdf->knownSizes();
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
    zoom = std::clamp(zoom, minZoom(), maxZoom());
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    m_zoom = zoom;
    Q_EMIT zoomChanged();
}

qreal PdfViewerController::zoomStep(int steps) const
{
    // Steps of a quarter, so that fit-to-width (1) is always one of them.
    const qreal next = std::round(m_zoom * 4 + steps) / 4;
    return std::clamp(next, minZoom(), maxZoom());
}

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

void PdfViewerController::requestRender(PdfPageItem *item, int slot, int page, QSize scaledSize, QRect clip, bool inView)
{
    if (!m_pdf || page < 0 || page >= m_pdf->pageCount() || scaledSize.isEmpty())
        return;
    {
        QMutexLocker lock(&m_mutex);
        std::erase_if(m_jobs, [&](const Job &job) { return job.item == item && job.slot == slot; });
    }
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
    if (m_ahead.item == item)
        m_ahead.item = nullptr;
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
    const quint64 document = m_documentSerial;
    for (;;) {
        Job job{};
        {
            QMutexLocker lock(&m_mutex);
            if (m_jobs.empty()) {
                if (m_sizesFrom >= 0) {
                    const int page = m_sizesFrom + int(sizes.size());
                    lock.unlock();
                    if (page < m_pdf->pageCount()) {
                        sizes.append(m_pdf->document().pagePointSize(page));
                        continue;
                    }
                    lock.relock();
                    if (m_sizesFrom >= 0) {
                        m_sizesFrom = -1;
                        QMetaObject::invokeMethod(
                            this, [this, document, sizes] { takeSizes(document, sizes); }, Qt::QueuedConnection);
                    }
                    continue;
                }
                m_draining = false;
                return;
            }
            auto next = m_jobs.begin();
            for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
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
        item = m_targets.take(id);
    }
    if (item && !image.isNull())
        item->takeRender(slot, scaledSize, clip, image);
    Q_EMIT pageRendered(page);
}

} // namespace qorvan
