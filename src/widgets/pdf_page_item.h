#pragma once

#include "widgets/pdf_viewer_controller.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qorvan {

// One page of the document view: a white sheet with the page drawn on it at
// the item's size in device pixels, so that it is sharp at any zoom. While a
// new drawing is on its way the last one is shown stretched. When the whole
// page would take too many pixels (zoomed far in), a coarse drawing of the
// whole page lies under a sharp one of the part in view, so memory stays
// bounded however far the learner zooms. Drag with a mouse to select text.
class PdfPageItem : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qorvan::PdfViewerController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    // The scrolling view this page lies in: only what shows there is drawn sharp.
    Q_PROPERTY(QQuickItem *viewport READ viewport WRITE setViewport NOTIFY viewportChanged)
    // True once the page has been drawn at least once.
    Q_PROPERTY(bool rendered READ isRendered NOTIFY renderedChanged)
public:
    // Above this many device pixels a page is drawn as a coarse whole plus a
    // sharp part in view; the coarse whole keeps to kCoarsePixels.
    static constexpr qint64 kWholePagePixels = 6'000'000;
    static constexpr qint64 kCoarsePixels = 1'500'000;

    enum Slot { Whole = 0, Part = 1 };

    explicit PdfPageItem(QQuickItem *parent = nullptr);
    ~PdfPageItem() override;

    PdfViewerController *controller() const { return m_controller; }
    void setController(PdfViewerController *controller);
    int page() const { return m_page; }
    void setPage(int page);
    QQuickItem *viewport() const { return m_viewport; }
    void setViewport(QQuickItem *viewport);
    bool isRendered() const { return m_rendered; }

    // From the controller: a drawing asked for by this item has arrived.
    void takeRender(int slot, QSize scaledSize, QRect clip, const QImage &image);

Q_SIGNALS:
    void controllerChanged();
    void pageChanged();
    void viewportChanged();
    void renderedChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private Q_SLOTS:
    void viewportMoved() { polish(); }

private:
    struct Drawing
    {
        QImage image;
        QSize scaledSize; // the whole page's size in pixels it was drawn for
        QRect clip; // the part drawn, in those pixels
        bool fresh = false; // not yet in a texture
    };

    void restart();
    QSize wantedPixels() const;
    QRect wantedPart(QSize scaledSize) const;
    QPointF toPagePoints(QPointF itemPoint) const;
    void forget();

    QPointer<PdfViewerController> m_controller;
    QPointer<QQuickItem> m_viewport;
    int m_page = -1;
    bool m_rendered = false;

    Drawing m_whole;
    Drawing m_part;
    QSize m_askedWhole; // pending requests, so that one is not asked twice
    QRect m_askedPart;
    QSize m_askedPartSize;

    QPointF m_selectFrom;
    bool m_selecting = false;
    bool m_marked = false; // the last paint showed matches of a search
};

} // namespace qorvan
