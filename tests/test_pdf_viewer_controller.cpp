// The document view's controller on real documents made by QPdfWriter: the
// page sizes (the first pages' read when the document opens, the others'
// later, off the GUI thread), the order in which its worker draws, and the
// drawings laid on white, and a first page drawn before its item exists.
#include "support/pdf_samples.h"
#include "widgets/pdf_page_item.h"
#include "widgets/pdf_viewer_controller.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <future>

using namespace qorvan;
using namespace qorvan::test;

namespace {

using Orientations = QList<QPageLayout::Orientation>;
constexpr auto P = QPageLayout::Portrait;
constexpr auto L = QPageLayout::Landscape;

// `count` pages, portrait but for the ones listed.
Orientations pages(int count, const QList<int> &landscape = {})
{
    Orientations out(count, P);
    for (int page : landscape)
        out[page] = L;
    return out;
}

qreal aspectOf(QPageLayout::Orientation orientation)
{
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
    return orientation == P ? a4.height() / a4.width() : a4.width() / a4.height();
}

// Where `got` and the aspects of `want` differ, as "page: got, want" lines.
QStringList aspectMisses(const QList<qreal> &got, const QList<qreal> &want)
{
    QStringList misses;
    if (got.size() != want.size())
        misses << QStringLiteral("%1 pages, not %2").arg(got.size()).arg(want.size());
    for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i) {
        if (qAbs(got.at(i) - want.at(i)) > 1e-3)
            misses << QStringLiteral("%1: %2, not %3").arg(i).arg(got.at(i)).arg(want.at(i));
    }
    return misses;
}

struct Request
{
    int item; // which page item asks
    int page;
    bool inView;
};

} // namespace

Q_DECLARE_METATYPE(Orientations)
Q_DECLARE_METATYPE(QList<Request>)

class PdfViewerControllerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pageSizes_data();
    void pageSizes();
    void aNewDocumentTakesNoSizesOfTheOldOne();
    void renderOrder_data();
    void renderOrder();
    void layOnWhite_data();
    void layOnWhite();
    void firstPageDrawnAhead_data();
    void firstPageDrawnAhead();
};

void PdfViewerControllerTest::pageSizes_data()
{
    QTest::addColumn<Orientations>("document");
    QTest::addColumn<int>("upFront"); // the sizes read when it opens
    const int usual = OpenedPdf::kSizesUpFront;
    QTest::newRow("a few pages: all read at once") << Orientations{P, L, P} << usual;
    QTest::newRow("as many as are read at once") << pages(OpenedPdf::kSizesUpFront, {3}) << usual;
    QTest::newRow("landscape pages past the first ones") << pages(40, {9, 25, 39}) << usual;
    QTest::newRow("the tallest page comes later") << [] {
        Orientations out(30, L);
        out[20] = P;
        return out;
    }() << usual;
    QTest::newRow("opened ahead: a landscape page just after those read") << pages(40, {OpenedPdf::kSizesUpFrontAhead, 9})
                                                                         << OpenedPdf::kSizesUpFrontAhead;
}

void PdfViewerControllerTest::pageSizes()
{
    QFETCH(Orientations, document);
    QFETCH(int, upFront);
    const int count = int(document.size());
    const bool allAtOnce = count <= upFront;
    upFront = std::min(count, upFront);
    QList<qreal> want;
    for (QPageLayout::Orientation orientation : document)
        want << aspectOf(orientation);

    PdfViewerController controller;
    QSignalSpy sizes(&controller, &PdfViewerController::pageSizesChanged);
    controller.setDocument(OpenedPdf::open(makePdf(document), {}, upFront));
    QCOMPARE(controller.pageCount(), count);
    QCOMPARE(sizes.count(), 1);

    // At once: the first pages as they are, the others with the first page's shape.
    QList<qreal> atOnce = want.mid(0, upFront);
    while (atOnce.size() < count)
        atOnce << want.first();
    QCOMPARE(aspectMisses(controller.pageAspects(), atOnce), QStringList());
    QCOMPARE(controller.tallestAspect(), *std::max_element(atOnce.cbegin(), atOnce.cend()));
    QCOMPARE(controller.pageSizesKnown(), allAtOnce);

    // Then every page as it is, in one more notification.
    QTRY_VERIFY(controller.pageSizesKnown());
    QCOMPARE(sizes.count(), allAtOnce ? 1 : 2);
    QCOMPARE(aspectMisses(controller.pageAspects(), want), QStringList());
    QCOMPARE(controller.tallestAspect(), *std::max_element(want.cbegin(), want.cend()));
    for (int i = 0; i < count; ++i)
        QCOMPARE(controller.pageAspect(i), controller.pageAspects().at(i));
}

void PdfViewerControllerTest::aNewDocumentTakesNoSizesOfTheOldOne()
{
    // The first document's later sizes are read and on their way (this
    // thread handles no event meanwhile: the worker needs a few ms) when the
    // second document replaces it; only the second one's apply.
    PdfViewerController controller;
    controller.setDocument(OpenedPdf::open(makePdf(pages(40, {20, 30, 39}))));
    QThread::msleep(300);
    controller.setDocument(OpenedPdf::open(makePdf(pages(40))));
    QTRY_VERIFY(controller.pageSizesKnown());
    QCOMPARE(aspectMisses(controller.pageAspects(), QList<qreal>(40, aspectOf(P))), QStringList());
    controller.setDocument(nullptr);
    QCOMPARE(controller.pageCount(), 0);
    QVERIFY(controller.pageAspects().isEmpty());
    QCOMPARE(controller.pageAspect(0), 1.0);
}

void PdfViewerControllerTest::renderOrder_data()
{
    QTest::addColumn<QList<Request>>("requests");
    QTest::addColumn<QList<int>>("drawn");
    // Each row starts with a large drawing of page 0, in view (so first,
    // however soon the worker starts), that keeps the worker busy while the
    // others are asked for.
    QTest::newRow("pages in view first, from the top") << QList<Request>{{1, 5, false}, {2, 3, true}, {3, 2, true}}
                                                       << QList<int>{0, 2, 3, 5};
    QTest::newRow("the others in the order asked") << QList<Request>{{1, 4, false}, {2, 1, false}, {3, 6, false}}
                                                   << QList<int>{0, 4, 1, 6};
    QTest::newRow("a new request replaces the item's pending one")
        << QList<Request>{{1, 3, false}, {2, 6, false}, {1, 4, true}} << QList<int>{0, 4, 6};
}

void PdfViewerControllerTest::renderOrder()
{
    QFETCH(QList<Request>, requests);
    QFETCH(QList<int>, drawn);
    PdfViewerController controller;
    controller.setDocument(OpenedPdf::open(makePdf(8)));
    QVERIFY(controller.pageSizesKnown());
    std::vector<std::unique_ptr<PdfPageItem>> items;
    for (int i = 0; i < 4; ++i)
        items.push_back(std::make_unique<PdfPageItem>());
    QSignalSpy rendered(&controller, &PdfViewerController::pageRendered);

    controller.requestRender(items[0].get(), PdfPageItem::Whole, 0, QSize(3000, 4243), QRect(), true);
    for (const Request &request : requests)
        controller.requestRender(items[request.item].get(), PdfPageItem::Whole, request.page, QSize(120, 170), QRect(),
                                 request.inView);
    QTRY_COMPARE(rendered.count(), drawn.size());
    QList<int> order;
    for (const QList<QVariant> &signal : std::as_const(rendered))
        order << signal.at(0).toInt();
    QCOMPARE(order, drawn);
    // Each drawing went to the item that asked for it.
    QVERIFY(items[0]->isRendered());
    for (int i = 1; i < int(items.size()); ++i) {
        const bool asked = std::any_of(requests.cbegin(), requests.cend(), [i](const Request &r) { return r.item == i; });
        QCOMPARE(items[i]->isRendered(), asked);
    }
}

void PdfViewerControllerTest::layOnWhite_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QRgb>("pixel");
    QTest::addColumn<QRgb>("laid");
    QTest::newRow("bare paper") << QImage::Format_ARGB32 << qRgba(0, 0, 0, 0) << qRgb(255, 255, 255);
    QTest::newRow("ink") << QImage::Format_ARGB32 << qRgba(20, 40, 200, 255) << qRgb(20, 40, 200);
    QTest::newRow("half-covered black") << QImage::Format_ARGB32 << qRgba(0, 0, 0, 128) << qRgb(127, 127, 127);
    QTest::newRow("faint red") << QImage::Format_ARGB32 << qRgba(255, 0, 0, 51) << qRgb(255, 204, 204);
    QTest::newRow("premultiplied half black") << QImage::Format_ARGB32_Premultiplied << qRgba(0, 0, 0, 128)
                                              << qRgb(127, 127, 127);
    QTest::newRow("already opaque") << QImage::Format_RGB32 << qRgb(9, 8, 7) << qRgb(9, 8, 7);
}

void PdfViewerControllerTest::layOnWhite()
{
    QFETCH(QImage::Format, format);
    QFETCH(QRgb, pixel);
    QFETCH(QRgb, laid);
    QImage drawing(3, 2, format);
    drawing.fill(Qt::transparent);
    drawing.setPixelColor(1, 1, QColor::fromRgba(pixel));
    const uchar *bits = drawing.constBits();
    qorvan::layOnWhite(drawing);
    QCOMPARE(drawing.format(), QImage::Format_RGB32);
    QVERIFY(!drawing.hasAlphaChannel());
    QCOMPARE(drawing.pixel(1, 1), laid);
    QCOMPARE(drawing.pixel(0, 0), format == QImage::Format_RGB32 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    // In place: no second picture the size of the page.
    if (format != QImage::Format_ARGB32_Premultiplied)
        QCOMPARE(drawing.constBits(), bits);
}

namespace {

// How far the first page drawn ahead is when its item asks for it.
enum AheadStage { StillDrawing, Drawn, HandedOver };

} // namespace

void PdfViewerControllerTest::firstPageDrawnAhead_data()
{
    QTest::addColumn<bool>("sameSize"); // the item asks for the size it was drawn at
    QTest::addColumn<int>("stage");
    QTest::addColumn<QList<int>>("drawn"); // the pages delivered, in order
    QTest::newRow("asked for while it is drawn") << true << int(StillDrawing) << QList<int>{0, 1};
    QTest::newRow("drawn, not handed over yet: taken at once") << true << int(Drawn) << QList<int>{0, 1};
    QTest::newRow("handed over before the item asks: taken at once") << true << int(HandedOver) << QList<int>{0, 1};
    QTest::newRow("another size, asked for while it is drawn") << false << int(StillDrawing) << QList<int>{0, 0, 1};
    QTest::newRow("another size, handed over before the item asks") << false << int(HandedOver) << QList<int>{0, 0, 1};
}

void PdfViewerControllerTest::firstPageDrawnAhead()
{
    QFETCH(bool, sameSize);
    QFETCH(int, stage);
    QFETCH(QList<int>, drawn);
    const QSize ahead(120, 170);
    std::unique_ptr<OpenedPdf> document = OpenedPdf::open(makePdf(3));
    // This thread stands in for the one that draws ahead: the drawing comes
    // when the test says.
    std::promise<QImage> drawing;
    document->setFirstPageAhead({ahead, drawing.get_future().share()});
    const QImage made = document->draw(0, ahead);
    bool given = false;
    const auto give = [&] {
        given = true;
        drawing.set_value(made);
    };

    PdfViewerController controller;
    QSignalSpy rendered(&controller, &PdfViewerController::pageRendered);
    controller.setDocument(std::move(document));
    PdfPageItem first;
    PdfPageItem second;
    // The worker waits for the drawing: a failed check must not leave it waiting.
    const auto fulfil = qScopeGuard([&] {
        if (!given)
            give();
    });
    const QSize asked = sameSize ? ahead : QSize(240, 340);
    if (stage == StillDrawing) {
        // The item waits a little, then asks to be handed the drawing when it comes.
        controller.requestRender(&first, PdfPageItem::Whole, 0, asked, QRect(), true);
        // The drawing ahead is first in the queue, whatever the item asked.
        QCoreApplication::processEvents();
        QVERIFY(!first.isRendered());
        QCOMPARE(rendered.count(), 0);
        give();
    } else {
        give();
        if (stage == HandedOver)
            QTRY_COMPARE(rendered.count(), 1); // kept for the item to come
        QVERIFY(!first.isRendered());
        controller.requestRender(&first, PdfPageItem::Whole, 0, asked, QRect(), true);
        // Without a turn of the event loop: in the frame that lays the item out.
        QCOMPARE(first.isRendered(), sameSize);
    }
    QTRY_VERIFY(first.isRendered());
    // Page 2, not in view, comes after anything queued for page 1.
    controller.requestRender(&second, PdfPageItem::Whole, 1, ahead, QRect(), false);
    QTRY_VERIFY(second.isRendered());
    QList<int> order;
    for (const QList<QVariant> &signal : std::as_const(rendered))
        order << signal.at(0).toInt();
    QCOMPARE(order, drawn);
    QCOMPARE(controller.firstPageDrawnAhead(), sameSize);
}

QTEST_MAIN(PdfViewerControllerTest)
#include "test_pdf_viewer_controller.moc"
