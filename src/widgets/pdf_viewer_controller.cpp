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

void OpenedPdf::moveToThread(QThread *thread)
{
    m_buffer.moveToThread(thread);
    m_document.moveToThread(thread);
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
}

void PdfViewerController::setDocument(std::unique_ptr<OpenedPdf> document)
{
    stopRendering();
    m_pdf = std::move(document);
    ++m_documentSerial;
    m_selection.reset();
    updateAspects();
    Q_EMIT documentChanged();
    Q_EMIT pageSizesChanged();
    Q_EMIT selectionChanged();
    if (m_pdf && !pageSizesKnown()) {
        bool start = false;
        {
            QMutexLocker lock(&m_mutex);
            m_sizesFrom = m_pdf->knownSizes();
            start = !std::exchange(m_draining, true);
        }
        if (start)
            m_pool.start([this] { drain(); });
    }
}

qreal PdfViewerController::pageAspect(int page) const
{
    const QSizeF size = pagePointSize(page);
    return size.width() > 0 ? size.height() / size.width() : 1.0;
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
    m_pdf->addSizes(sizes);
    updateAspects();
    Q_EMIT pageSizesChanged();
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
    const quint64 id = ++m_nextId;
    m_targets.insert(id, item);
    bool start = false;
    {
        QMutexLocker lock(&m_mutex);
        std::erase_if(m_jobs, [&](const Job &job) { return job.item == item && job.slot == slot; });
        m_jobs.push_back(Job{id, item, slot, page, scaledSize, clip, inView});
        start = !std::exchange(m_draining, true);
    }
    if (start)
        m_pool.start([this] { drain(); });
}

void PdfViewerController::cancelRenders(const PdfPageItem *item)
{
    {
        QMutexLocker lock(&m_mutex);
        std::erase_if(m_jobs, [&](const Job &job) { return job.item == item; });
    }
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
        QImage image;
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
        if (job.clip.isNull()) {
            image = m_pdf->document().render(job.page, job.scaledSize, options);
        } else {
            options.setScaledSize(job.scaledSize);
            options.setScaledClipRect(job.clip);
            image = m_pdf->document().render(job.page, job.clip.size(), options);
        }
        layOnWhite(image);
        QMetaObject::invokeMethod(
            this, [this, job, image] { deliver(job.id, job.slot, job.page, job.scaledSize, job.clip, image); },
            Qt::QueuedConnection);
    }
}

void PdfViewerController::deliver(quint64 id, int slot, int page, QSize scaledSize, QRect clip, const QImage &image)
{
    const QPointer<PdfPageItem> item = m_targets.take(id);
    ++m_renderedCount;
    if (item && !image.isNull())
        item->takeRender(slot, scaledSize, clip, image);
    Q_EMIT pageRendered(page);
}

} // namespace qorvan
