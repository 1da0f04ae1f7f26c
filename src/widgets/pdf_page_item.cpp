#include "widgets/pdf_page_item.h"

#include "widgets/pdf_viewer_controller.h"

#include <QMetaMethod>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>

#include <cmath>

namespace qorvan {

namespace {

// The sheet, the two drawings on it and the selection over them.
class PageNode : public QSGNode
{
public:
    QSGRectangleNode *sheet = nullptr;
    QSGImageNode *whole = nullptr;
    QSGImageNode *part = nullptr;
    QSGNode *selection = nullptr; // the found matches, then the selection
};

// Maps pixels of a `from`-sized page to a `to`-sized item, each axis on its own. From 4000x8000 to
// 800x1600 both factors are 0.2, so a 500x500 clip at (1000, 2000) becomes 100x100 at (200, 400).
// Neither side of `from` may be zero.
QRectF scaledRect(const QRect &rect, QSize from, QSizeF to)
{
    const qreal sx = to.width() / from.width();
    const qreal sy = to.height() / from.height();
    return {rect.x() * sx, rect.y() * sy, rect.width() * sx, rect.height() * sy};
}

// Puts a new drawing in place of the node's old one: the whole page right on
// the sheet, the part in view over it (and both under the selection).
void placeDrawing(QQuickWindow *window, PageNode *parent, QSGImageNode *&node, QImage &image, const QRectF &rect,
                  bool overWhole)
{
    // A null image means nothing new has arrived: the old texture stays and only its rectangle
    // follows the item, which is what stretches it during a zoom.
    if (!image.isNull()) {
        if (node) {
            parent->removeChildNode(node);
            delete node;
        }
        node = window->createImageNode();
        // The node frees its texture when it is deleted, so replacing a drawing leaves no old
        // texture behind.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        node->setTexture(window->createTextureFromImage(image));
        image = QImage(); // the texture holds the pixels now
        if (overWhole)
            parent->insertChildNodeBefore(node, parent->selection);
        else
            parent->insertChildNodeAfter(node, parent->sheet);
    }
    if (node)
        node->setRect(rect);
}

} // namespace

PdfPageItem::PdfPageItem(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::LeftButton);
}

PdfPageItem::~PdfPageItem()
{
    if (m_controller)
        m_controller->cancelRenders(this);
}

void PdfPageItem::setController(PdfViewerController *controller)
{
    if (m_controller == controller)
        return;
    if (m_controller) {
        m_controller->cancelRenders(this);
        disconnect(m_controller, nullptr, this, nullptr);
    }
    m_controller = controller;
    if (m_controller) {
        connect(m_controller, &PdfViewerController::documentChanged, this, &PdfPageItem::restart);
        connect(m_controller, &PdfViewerController::selectionChanged, this, &QQuickItem::update);
        // A search's progress changes no page that shows no match.
        connect(m_controller, &PdfViewerController::searchChanged, this, [this] {
            if (m_marked || (m_controller && !m_controller->matchBoxes(m_page).isEmpty()))
                update();
        });
        connect(m_controller, &PdfViewerController::matchesChanged, this, [this](int page) {
            if (page == m_page) {
                update();
                polish(); // asks for the boxes when shown
            }
        });
    }
    restart();
    Q_EMIT controllerChanged();
}

void PdfPageItem::setPage(int page)
{
    if (m_page == page)
        return;
    m_page = page;
    restart();
    Q_EMIT pageChanged();
}

void PdfPageItem::setViewport(QQuickItem *viewport)
{
    if (m_viewport == viewport)
        return;
    if (m_viewport)
        disconnect(m_viewport, nullptr, this, nullptr);
    m_viewport = viewport;
    if (m_viewport) {
        // A Flickable moves its content; any item at least changes size.
        const QMetaObject *meta = m_viewport->metaObject();
        // The scroll signals are looked up by name at run time, so both ends of the connection are
        // QMetaMethods. This lookup needs viewportMoved to stay a declared slot.
        const QMetaMethod moved = staticMetaObject.method(staticMetaObject.indexOfSlot("viewportMoved()"));
        for (const char *signal : {"contentXChanged()", "contentYChanged()"}) {
            if (const int index = meta->indexOfSignal(signal); index >= 0)
                connect(m_viewport, meta->method(index), this, moved);
        }
        connect(m_viewport, &QQuickItem::widthChanged, this, &PdfPageItem::viewportMoved);
        connect(m_viewport, &QQuickItem::heightChanged, this, &PdfPageItem::viewportMoved);
    }
    polish();
    Q_EMIT viewportChanged();
}

void PdfPageItem::restart()
{
    forget();
    if (m_rendered) {
        m_rendered = false;
        Q_EMIT renderedChanged();
    }
    polish();
    update();
}

void PdfPageItem::forget()
{
    if (m_controller)
        m_controller->cancelRenders(this);
    m_whole = {};
    // The empty scaledSize makes the next paint remove the part's node, while an existing
    // whole-page node stays until a new image replaces it.
    m_part = {};
    m_askedWhole = {};
    m_askedPart = {};
    m_askedPartSize = {};
}

void PdfPageItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone can bring another part into view, so it needs a polish too; the position itself
    // needs no repaint, hence the size test below.
    polish();
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void PdfPageItem::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange) {
        // Textures belong to a window's scene graph: a new window draws anew.
        restart();
        if (data.window)
            connect(data.window, &QQuickWindow::sceneGraphInvalidated, this, &PdfPageItem::restart, Qt::UniqueConnection);
    } else if (change == ItemDevicePixelRatioHasChanged || change == ItemVisibleHasChanged) {
        polish();
    }
}

QSize PdfPageItem::wantedPixels() const
{
    return PdfViewerController::pixelsOf(size(), window() ? window()->effectiveDevicePixelRatio() : 1.0);
}

// The part of the page in view, in pixels of `scaledSize`; empty when none of it shows.
QRect PdfPageItem::wantedPart(QSize scaledSize) const
{
    if (!m_viewport)
        return QRect(QPoint(), scaledSize);
    const QRectF inView = mapRectFromItem(m_viewport, QRectF(0, 0, m_viewport->width(), m_viewport->height()))
                              .intersected(boundingRect());
    if (inView.isEmpty())
        return {};
    const qreal sx = scaledSize.width() / width();
    const qreal sy = scaledSize.height() / height();
    return QRectF(inView.x() * sx, inView.y() * sy, inView.width() * sx, inView.height() * sy).toAlignedRect()
        .intersected(QRect(QPoint(), scaledSize));
}

void PdfPageItem::updatePolish()
{
    if (!m_controller || !m_controller->hasDocument() || m_page < 0 || m_page >= m_controller->pageCount()
        || width() <= 0 || height() <= 0 || !isVisible())
        return;
    const QSize full = wantedPixels();
    const qint64 pixels = qint64(full.width()) * full.height();
    const QRect inView = wantedPart(full);
    if (!inView.isEmpty())
        m_controller->wantMatchBoxes(m_page);

    if (pixels <= kWholePagePixels) {
        // The whole page, sharp.
        if (m_whole.scaledSize != full && m_askedWhole != full) {
            m_askedWhole = full;
            m_controller->requestRender(this, Whole, m_page, full, QRect(), !inView.isEmpty());
        }
        return;
    }

    // Zoomed far in: a coarse whole (any one of about the right size will do)...
    const auto coarseEnough = [](QSize size) {
        const qint64 n = qint64(size.width()) * size.height();
        return n >= kCoarsePixels / 2 && n <= kWholePagePixels;
    };
    if (!coarseEnough(m_whole.scaledSize) && !coarseEnough(m_askedWhole)) {
        const qreal f = std::sqrt(double(kCoarsePixels) / double(pixels));
        m_askedWhole = QSize(qMax(1, int(full.width() * f)), qMax(1, int(full.height() * f)));
        m_controller->requestRender(this, Whole, m_page, m_askedWhole, QRect(), !inView.isEmpty());
    }
    // ...under a sharp drawing of what is in view, with a margin of a quarter
    // of the view around it so that a short scroll needs no new drawing.
    if (inView.isEmpty())
        return;
    const bool drawn = m_part.scaledSize == full && m_part.clip.contains(inView);
    const bool asked = m_askedPartSize == full && m_askedPart.contains(inView);
    if (drawn || asked)
        return;
    const int mx = inView.width() / 4;
    const int my = inView.height() / 4;
    m_askedPartSize = full;
    m_askedPart = inView.adjusted(-mx, -my, mx, my).intersected(QRect(QPoint(), full));
    m_controller->requestRender(this, Part, m_page, full, m_askedPart, true);
}

void PdfPageItem::takeRender(int slot, QSize scaledSize, QRect clip, const QImage &image)
{
    Drawing &drawing = slot == Whole ? m_whole : m_part;
    drawing.image = image;
    drawing.scaledSize = scaledSize;
    drawing.clip = clip.isNull() ? QRect(QPoint(), scaledSize) : clip;
    drawing.fresh = true;
    // A render already under way can arrive after a newer request. It is shown, but the pending
    // note is cleared only by the size it names, so the newer drawing is still awaited.
    if (slot == Whole && m_askedWhole == scaledSize)
        m_askedWhole = {};
    if (slot == Part && m_askedPartSize == scaledSize && m_askedPart == clip) {
        m_askedPart = {};
        m_askedPartSize = {};
    }
    // A sharp whole page makes an earlier part of it pointless.
    if (slot == Whole && scaledSize == wantedPixels())
        m_part = {};
    update();
    polish(); // the view may have moved on while this was drawn
    if (!m_rendered && slot == Whole) {
        m_rendered = true;
        Q_EMIT renderedChanged();
    }
}

QSGNode *PdfPageItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<PageNode *>(oldNode);
    if (!node) {
        node = new PageNode;
        node->sheet = window()->createRectangleNode();
        node->sheet->setColor(Qt::white);
        node->appendChildNode(node->sheet);
        node->selection = new QSGNode;
        node->appendChildNode(node->selection);
        // A node made anew (first frame, or after the scene graph was
        // rebuilt) has no textures yet.
        m_whole.fresh = !m_whole.image.isNull();
        m_part.fresh = !m_part.image.isNull();
    }
    const QRectF bounds = boundingRect();
    node->sheet->setRect(bounds);

    if (m_whole.fresh || node->whole) {
        QImage image = m_whole.fresh ? std::exchange(m_whole.image, QImage()) : QImage();
        m_whole.fresh = false;
        placeDrawing(window(), node, node->whole, image, bounds, false);
    }
    if (m_part.scaledSize.isEmpty() && node->part) {
        node->removeChildNode(node->part);
        delete node->part;
        node->part = nullptr;
    } else if (m_part.fresh || node->part) {
        QImage image = m_part.fresh ? std::exchange(m_part.image, QImage()) : QImage();
        m_part.fresh = false;
        placeDrawing(window(), node, node->part, image, scaledRect(m_part.clip, m_part.scaledSize, bounds.size()), true);
    }

    // The matches found (the current one stronger), then the selection:
    // translucent boxes over the lines.
    while (QSGNode *child = node->selection->firstChild()) {
        node->selection->removeChildNode(child);
        delete child;
    }
    const QSizeF points = m_controller ? m_controller->pagePointSize(m_page) : QSizeF();
    if (m_controller && !points.isEmpty()) {
        const qreal sx = bounds.width() / points.width();
        const qreal sy = bounds.height() / points.height();
        const auto mark = [&](const QRectF &box, const QColor &color) {
            QSGRectangleNode *rect = window()->createRectangleNode();
            rect->setRect(QRectF(box.x() * sx, box.y() * sy, box.width() * sx, box.height() * sy));
            rect->setColor(color);
            node->selection->appendChildNode(rect);
        };
        const QList<QList<QRectF>> matches = m_controller->matchBoxes(m_page);
        const int current = m_controller->currentMatchIndexOn(m_page);
        m_marked = !matches.isEmpty();
        for (int i = 0; i < matches.size(); ++i) {
            for (const QRectF &box : matches.at(i))
                mark(box.adjusted(-1, -1, 1, 1), i == current ? QColor(0xFF, 0x95, 0x00, 0xA0) : QColor(0xFF, 0xD6, 0x0A, 0x70));
        }
        const QList<QRectF> boxes = m_controller->selectionBoxes(m_page);
        for (const QRectF &box : boxes)
            mark(box, QColor(0x1E, 0x88, 0xE5, 0x55));
    }
    return node;
}

// The inverse of the scaling of selection boxes in updatePaintNode. Nothing is clamped: a drag
// past the item's edge gives a point outside the page. Without a known page size the result is (0,
// 0).
QPointF PdfPageItem::toPagePoints(QPointF itemPoint) const
{
    const QSizeF points = m_controller ? m_controller->pagePointSize(m_page) : QSizeF();
    if (points.isEmpty() || width() <= 0 || height() <= 0)
        return {};
    return {itemPoint.x() * points.width() / width(), itemPoint.y() * points.height() / height()};
}

// A mouse drag selects text; a finger (or a mouse-like event made from one)
// scrolls the view instead.
void PdfPageItem::mousePressEvent(QMouseEvent *event)
{
    const QPointingDevice *device = event->pointingDevice();
    if (!m_controller || (device && device->type() != QInputDevice::DeviceType::Mouse
                          && device->type() != QInputDevice::DeviceType::TouchPad)) {
        event->ignore();
        return;
    }
    // Kept in page points, so the start stays on the same text if the zoom changes during the
    // drag.
    m_selectFrom = toPagePoints(event->position());
    m_selecting = true;
    // Keeps a Flickable around the page from taking over the drag halfway.
    setKeepMouseGrab(true);
    m_controller->clearSelection();
    event->accept();
}

void PdfPageItem::mouseMoveEvent(QMouseEvent *event)
{
    if (m_selecting && m_controller)
        m_controller->select(m_page, m_selectFrom, toPagePoints(event->position()));
}

void PdfPageItem::mouseReleaseEvent(QMouseEvent *)
{
    m_selecting = false;
    setKeepMouseGrab(false);
}

} // namespace qorvan
