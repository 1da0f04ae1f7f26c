// The tutorial list and the PDF page in the real window offscreen, against
// the fake backend: rows, spinner, empty state, pull-to-refresh, the alert,
// and a real PDF downloaded, cached and drawn by the PDF engine.
//
// With QORVAN_SHOTS_DIR set, the window is also saved as PNG at the main
// moments (run under Xvfb with QT_QPA_PLATFORM=xcb for the real look).
#include "providers/tutorial_provider.h"
#include "support/app_window.h"
#include "support/fake_http_server.h"
#include "support/handbook.h"
#include "support/pdf_samples.h"
#include "support/provider_fixture.h"
#include "support/test_helpers.h"
#include "widgets/pdf_viewer_controller.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {

const QByteArray kTutorials = R"([
  {"id": 1, "title": "Road Signs and Markings", "pdf_file": "/media/tutorials/signs.pdf",
   "description": "Every sign a learner meets on the road, what it means and what it asks of the driver, from stop and give way to the speed limits on open roads and highways.",
   "category_name": "Signs"},
  {"id": 2, "title": "Parking", "pdf_file": "/media/tutorials/parking.pdf", "description": "", "category_name": "Manoeuvres"},
  {"id": 3, "title": "Night Driving", "pdf_file_url": null, "category_name": "Conditions"},
  {"id": 4, "title": "Highway Code: every rule of the road in one very long handbook title", "pdf_file": "/media/tutorials/code.pdf",
   "category_name": "Rules"}
])";

// The backend: the tutorial list, and documents by path. A document's reply
// can be scripted per path; by default it is served whole.
struct Backend
{
    Backend()
    {
        server.setHandler([this](const RecordedRequest &request) {
            if (request.path == QLatin1String("/api/tutorials/")) {
                ++listRequests;
                ScriptedReply reply = listReplies.isEmpty() ? ScriptedReply::json(200, kTutorials) : listReplies.takeFirst();
                return reply;
            }
            if (documents.contains(request.path)) {
                ++documentRequests;
                if (!documentReplies.isEmpty())
                    return documentReplies.takeFirst();
                return ScriptedReply::text(200, documents.value(request.path), "application/pdf");
            }
            return ScriptedReply::json(404, R"({"detail":"Not found."})");
        });
    }

    FakeHttpServer server;
    QHash<QString, QByteArray> documents;
    QList<ScriptedReply> listReplies;
    QList<ScriptedReply> documentReplies;
    int listRequests = 0;
    int documentRequests = 0;
};

PdfViewerController *controllerOf(AppWindow &view)
{
    QQuickItem *documentView = view.item(QStringLiteral("pdfDocumentView"));
    return documentView ? documentView->property("controller").value<PdfViewerController *>() : nullptr;
}

// Whether the window shows dark pixels (the sample pages' black block) inside
// `item`'s area.
int darkPixels(AppWindow &view, QQuickItem *item)
{
    const QImage shot = view.window->grabWindow();
    const qreal ratio = shot.devicePixelRatio();
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect();
    int dark = 0;
    for (int y = qMax(0, area.top()); y < qMin(int(shot.height() / ratio), area.bottom()); y += 2) {
        for (int x = qMax(0, area.left()); x < qMin(int(shot.width() / ratio), area.right()); x += 2) {
            if (qGray(shot.pixel(int(x * ratio), int(y * ratio))) < 60)
                ++dark;
        }
    }
    return dark;
}

// A mouse drag in small steps, as a hand would make it.
void drag(QWindow *window, QPoint from, QPoint to, int steps = 12)
{
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i) {
        QTest::qWait(16);
        QTest::mouseMove(window, from + (to - from) * i / steps);
    }
    QTest::qWait(16);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
}

} // namespace

class TutorialViewsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listOpensADocumentAndComesBack();
    void loadingProgressErrorAndTryAgain();
    void tutorialWithoutDocumentAlerts();
    void longTitleStaysOnOneLine();
    void emptyStateRetryAndPullToRefresh();
    void backToHome();
    void downloadedDocumentsStayReadableOffline();
    void readerFindsGoesToAPageAndReopensThere();
    void slowBackendShowsTheCopyAndFreshRowsKeepTheScroll();

private:
    QString cacheFolder() const;

    QTemporaryDir home;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<LogCapture> log;
};

void TutorialViewsTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The documents folder (and the cache in it) lies in a throw-away home.
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).startsWith(home.path()));
}

QString TutorialViewsTest::cacheFolder() const
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(QStringLiteral("pdf_cache"));
}

void TutorialViewsTest::init()
{
    QDir(cacheFolder()).removeRecursively();
    backend = std::make_unique<Backend>();
    QVERIFY(backend->server.listen());
    backend->documents.insert(QStringLiteral("/media/tutorials/signs.pdf"),
                              makePdf({QPageLayout::Portrait, QPageLayout::Landscape}, QStringLiteral("Road signs")));
    backend->documents.insert(QStringLiteral("/media/tutorials/parking.pdf"), makePdf(12));
    backend->documents.insert(QStringLiteral("/media/tutorials/code.pdf"), makePdf(1));
    log = std::make_unique<LogCapture>();
}

void TutorialViewsTest::cleanup()
{
    log.reset();
    backend.reset();
}

void TutorialViewsTest::listOpensADocumentAndComesBack()
{
    const DetailLines detail(QStringLiteral("qorvan.pdf")); // the line that says the document was opened ahead
    ScriptedReply slowList = ScriptedReply::json(200, kTutorials);
    slowList.delayMs = 400;
    backend->listReplies << slowList;
    AppWindow view(backend->server.url(QStringLiteral("/api/")));
    QVERIFY(view.open(QStringLiteral("/tutorials")));

    // The spinner alone while the list loads, then the rows.
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialsSpinner")));
    QVERIFY(!view.visibleItem(QStringLiteral("tutorialList")));
    QVERIFY(!view.visibleItem(QStringLiteral("tutorialsEmptyState")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:0")));
    QVERIFY(!view.visibleItem(QStringLiteral("tutorialsSpinner")));
    QCOMPARE(backend->listRequests, 1);

    // Row content: title, category, and the description only where there is one.
    QQuickItem *first = view.visibleItem(QStringLiteral("tutorialRow:0"));
    QCOMPARE(findItem(first, QStringLiteral("tutorialTitle"))->property("text").toString(), QStringLiteral("Road Signs and Markings"));
    QCOMPARE(findItem(first, QStringLiteral("tutorialCategory"))->property("text").toString(), QStringLiteral("Signs"));
    QQuickItem *description = findItem(first, QStringLiteral("tutorialDescription"));
    QVERIFY(description->isVisible());
    // Cut after two lines, once the row has its width (on a busy machine the
    // first layout may still be at the delegate's starting width).
    QTRY_COMPARE(description->property("lineCount").toInt(), 2);
    QVERIFY(description->property("truncated").toBool());
    QVERIFY(!findItem(view.visibleItem(QStringLiteral("tutorialRow:1")), QStringLiteral("tutorialDescription"))->isVisible());
    view.shoot(QStringLiteral("tutorials-list"));

    // For assistive technology: a list of buttons named by their titles, and
    // a "Refresh" button standing in for the pull.
    QStringList buttons;
    bool list = false;
    for (const AccessibleNode &node : accessibleTree(view.window)) {
        if (node.role == QAccessible::Button)
            buttons << node.name;
        list |= node.role == QAccessible::List && node.name == QStringLiteral("Driving Tutorials");
    }
    QVERIFY(list);
    for (const char *name : {"Road Signs and Markings", "Parking", "Night Driving", "Refresh"})
        QVERIFY2(buttons.contains(QString::fromUtf8(name)), qPrintable(buttons.join(", ")));

    // A tap opens the document over the list: downloaded, cached, drawn.
    QVERIFY(view.tap(QStringLiteral("tutorialRow:0")));
    QTRY_COMPARE(view.location(), QStringLiteral("TutorialViewScreen"));
    QVERIFY(view.settled());
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfDocumentView")), 10000);
    QQuickItem *documentView = view.visibleItem(QStringLiteral("pdfDocumentView"));
    QPointer<QQuickItem> page0 = view.visibleItem(QStringLiteral("pdfPage:0"));
    QVERIFY(page0);
    QTRY_VERIFY_WITH_TIMEOUT(page0->property("rendered").toBool(), 10000);
    QTRY_VERIFY(darkPixels(view, page0) > 100);
    QCOMPARE(backend->documentRequests, 1);
    QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files).size(), 1);
    view.shoot(QStringLiteral("pdf-document"));

    // Fitted to the width: each page, portrait or landscape, as wide as the view.
    const qreal fit = documentView->width() - 12;
    QCOMPARE(page0->width(), fit);
    QVERIFY(qAbs(page0->height() - fit * 842.0 / 595.0) < 1.5);
    QMetaObject::invokeMethod(documentView, "positionViewAtEnd");
    QTRY_VERIFY(view.visibleItem(QStringLiteral("pdfPage:1")));
    QQuickItem *page1 = view.visibleItem(QStringLiteral("pdfPage:1"));
    QCOMPARE(page1->width(), fit);
    QVERIFY(page1->height() < page1->width());
    QTRY_VERIFY_WITH_TIMEOUT(page1->property("rendered").toBool(), 10000);
    QMetaObject::invokeMethod(documentView, "positionViewAtBeginning");
    // Page items exist only in and near the view: look the first one up again.
    QTRY_VERIFY(view.visibleItem(QStringLiteral("pdfPage:0")));
    page0 = view.visibleItem(QStringLiteral("pdfPage:0"));

    // Named for assistive technology, with its page count.
    bool named = false;
    for (const AccessibleNode &node : accessibleTree(view.window))
        named |= node.role == QAccessible::Document && node.texts.contains(QStringLiteral("PDF document, 2 pages"))
                 && node.name == QStringLiteral("Road Signs and Markings");
    QVERIFY(named);

    // Zoom by keyboard and by Ctrl+wheel; the pages follow, sharp again.
    PdfViewerController *controller = controllerOf(view);
    QVERIFY(controller);
    // Downloaded, not opened ahead: drawn when its item asked.
    QVERIFY(!controller->firstPageDrawnAhead());
    QTest::keyClick(view.window, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(controller->zoom(), 1.25);
    QTRY_COMPARE(page0->width(), fit * 1.25);
    QTest::keyClick(view.window, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(controller->zoom(), 1.0);
    const QPointF centre = documentView->mapToScene(QPointF(documentView->width() / 2, documentView->height() / 3));
    QWheelEvent wheel(centre, view.window->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(view.window, &wheel);
    QTRY_VERIFY(controller->zoom() > 1.3);
    QTRY_VERIFY(page0->width() > fit * 1.3);
    QTRY_VERIFY_WITH_TIMEOUT(page0->property("rendered").toBool(), 10000);
    view.shoot(QStringLiteral("pdf-zoomed"));
    QTest::keyClick(view.window, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(controller->zoom(), 1.0);
    documentView->setProperty("contentX", 0);
    QMetaObject::invokeMethod(documentView, "positionViewAtBeginning");
    QTRY_COMPARE(page0->width(), fit);

    // A mouse drag over the first line selects it; Ctrl+C copies it.
    const qreal scale = page0->width() / 595.0;
    const QPoint from = page0->mapToScene(QPointF(41 * scale, 52 * scale)).toPoint();
    const QPoint to = page0->mapToScene(QPointF(200 * scale, 52 * scale)).toPoint();
    drag(view.window, from, to);
    QTRY_VERIFY(controller->selectedText().startsWith(QStringLiteral("Page 1")));
    QTest::keyClick(view.window, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), controller->selectedText());

    // Back: the list as it was, with no new request.
    QVERIFY(view.tap(QStringLiteral("navigationBack")));
    QTRY_COMPARE(view.location(), QStringLiteral("/tutorials"));
    QVERIFY(view.settled());
    QVERIFY(view.visibleItem(QStringLiteral("tutorialRow:0")));
    QCOMPARE(backend->listRequests, 1);

    // Opened again: from the cache, without a download, opened while the
    // page was made; the page never needed its loading view.
    QVERIFY(view.tap(QStringLiteral("tutorialRow:0")));
    QVERIFY(!view.item(QStringLiteral("pdfLoadingView")));
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfDocumentView")), 10000);
    QCOMPARE(backend->documentRequests, 1);
    QVERIFY(log->lines.filter(QStringLiteral("📂 Loading PDF from cache (")).size() == 1);
    QCOMPARE(log->lines.filter(QStringLiteral("⚡ PDF opened while its page was made")).size(), 1);
    // Its first page drawn meanwhile, for the room the view had the first
    // time: the size its item asks for, so the item takes that drawing.
    QTRY_VERIFY(view.visibleItem(QStringLiteral("pdfPage:0")));
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfPage:0"))->property("rendered").toBool(), 10000);
    QVERIFY(controllerOf(view)->firstPageDrawnAhead());
}

void TutorialViewsTest::loadingProgressErrorAndTryAgain()
{
    ScriptedReply missing = ScriptedReply::json(404, R"({"detail":"Not found."})");
    missing.reason = "Not Found";
    backend->documentReplies << missing;
    AppWindow view(backend->server.url(QStringLiteral("/api/")));
    QVERIFY(view.open(QStringLiteral("/tutorials")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:1")));
    QVERIFY(view.tap(QStringLiteral("tutorialRow:1")));

    // The error view, with the friendly text and two ways on.
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfErrorView")), 10000);
    QCOMPARE(view.visibleItem(QStringLiteral("pdfErrorMessage"))->property("text").toString(),
             QStringLiteral("PDF file not found on server. Please contact support."));
    QVERIFY(view.visibleItem(QStringLiteral("pdfGoBackButton")));
    QVERIFY(view.settled());
    view.shoot(QStringLiteral("pdf-error"));

    // "Try Again": the loading view at once, without a bar until progress
    // arrives, then the bar and the percentage, then the document.
    const QByteArray pdf = backend->documents.value(QStringLiteral("/media/tutorials/parking.pdf"));
    ScriptedReply slow = ScriptedReply::text(200, pdf, "application/pdf");
    slow.delayMs = 150;
    slow.dripBytes = qMax(1, int(pdf.size() / 12));
    slow.dripIntervalMs = 120;
    backend->documentReplies << slow;
    QVERIFY(view.tap(QStringLiteral("pdfTryAgainButton")));
    QVERIFY(view.visibleItem(QStringLiteral("pdfLoadingView")));
    QVERIFY(!view.visibleItem(QStringLiteral("pdfDownloadProgress")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("pdfDownloadProgress")));
    QQuickItem *percent = view.visibleItem(QStringLiteral("pdfDownloadPercent"));
    QVERIFY(percent);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{1,2}%$")).match(percent->property("text").toString()).hasMatch());
    QTRY_VERIFY(percent->property("text").toString().remove('%').toInt() >= 25);
    view.shoot(QStringLiteral("pdf-loading"));
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfDocumentView")), 10000);
    QVERIFY(!view.visibleItem(QStringLiteral("pdfLoadingView")));
    QVERIFY(controllerOf(view));
    QCOMPARE(controllerOf(view)->pageCount(), 12);

    // "Go Back" from an error closes the page.
    QVERIFY(view.tap(QStringLiteral("navigationBack")));
    QTRY_COMPARE(view.location(), QStringLiteral("/tutorials"));
    QVERIFY(view.settled());
    backend->documentReplies << missing;
    QDir(cacheFolder()).removeRecursively();
    QVERIFY(view.tap(QStringLiteral("tutorialRow:1")));
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfGoBackButton")), 10000);
    QVERIFY(view.settled());
    QVERIFY(view.tap(QStringLiteral("pdfGoBackButton")));
    QTRY_COMPARE(view.location(), QStringLiteral("/tutorials"));
    QCOMPARE(view.router().depth(), 1);

    // The bar's back control while the spinner shows closes the page at once.
    QVERIFY(view.settled());
    backend->documentReplies << ScriptedReply::silent();
    QVERIFY(view.tap(QStringLiteral("tutorialRow:1")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("pdfLoadingView")));
    QVERIFY(view.settled());
    QVERIFY(view.tap(QStringLiteral("navigationBack")));
    QCOMPARE(view.location(), QStringLiteral("/tutorials"));
}

void TutorialViewsTest::tutorialWithoutDocumentAlerts()
{
    AppWindow view(backend->server.url(QStringLiteral("/api/")));
    QVERIFY(view.open(QStringLiteral("/tutorials")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:2")));
    QVERIFY(view.tap(QStringLiteral("tutorialRow:2")));
    QObject *dialog = view.find(QStringLiteral("pdfNotFoundDialog"));
    QTRY_VERIFY(AppWindow::isOpen(dialog));
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("PDF Not Found"));
    QCOMPARE(dialog->property("message").toString(), QStringLiteral("The PDF file for \"Night Driving\" is not available."));
    view.shoot(QStringLiteral("tutorials-alert"));

    // Not closed by a tap outside; "OK" closes it. Nothing was pushed.
    QTest::mouseClick(view.window, Qt::LeftButton, {}, QPoint(6, view.window->height() - 6));
    QTest::qWait(100);
    QVERIFY(AppWindow::isOpen(dialog));
    view.click(AppWindow::dialogAction(dialog, QStringLiteral("OK")));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(view.location(), QStringLiteral("/tutorials"));
    QCOMPARE(backend->documentRequests, 0);
}

void TutorialViewsTest::longTitleStaysOnOneLine()
{
    AppWindow view(backend->server.url(QStringLiteral("/api/")));
    QVERIFY(view.open(QStringLiteral("/tutorials")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:3")));
    QVERIFY(view.tap(QStringLiteral("tutorialRow:3")));
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfDocumentView")), 10000);
    QVERIFY(view.settled());
    QQuickItem *title = view.visibleItem(QStringLiteral("navigationTitle"));
    QVERIFY(title);
    QCOMPARE(title->property("text").toString(), QStringLiteral("Highway Code: every rule of the road in one very long handbook title"));
    QCOMPARE(title->property("lineCount").toInt(), 1);
    if (view.window->width() < 800)
        QVERIFY(title->property("truncated").toBool());
    QVERIFY(title->width() < view.window->width());
}

void TutorialViewsTest::emptyStateRetryAndPullToRefresh()
{
    backend->listReplies << ScriptedReply::json(500, R"({"detail":"down"})");
    AppWindow view(backend->server.url(QStringLiteral("/api/")));
    QVERIFY(view.open(QStringLiteral("/tutorials")));

    // A failed first fetch: the empty state, with "Retry".
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("tutorialsEmptyState")) && backend->listRequests == 1, 5000);
    QTRY_VERIFY(!view.app->registry().lookup<TutorialProvider>()->isLoading());
    QVERIFY(view.visibleItem(QStringLiteral("tutorialsRetryButton")));
    QVERIFY(!view.visibleItem(QStringLiteral("tutorialList")));
    view.shoot(QStringLiteral("tutorials-empty"));
    QVERIFY(view.tap(QStringLiteral("tutorialsRetryButton")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:0")));
    QCOMPARE(backend->listRequests, 2);

    // The four rows fit the window, and the list can still be pulled: the
    // rows give way to the spinner until the forced fetch ends.
    QQuickItem *list = view.visibleItem(QStringLiteral("tutorialList"));
    QVERIFY(list->property("contentHeight").toReal() < list->height());
    ScriptedReply slowList = ScriptedReply::json(200, kTutorials);
    slowList.delayMs = 500;
    backend->listReplies << slowList;
    const QPoint top = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
    drag(view.window, top, top + QPoint(0, 220));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialsSpinner")));
    QVERIFY(!view.visibleItem(QStringLiteral("tutorialList")));
    QTRY_COMPARE(backend->listRequests, 3);
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:0")));

    // A short pull does nothing.
    drag(view.window, top, top + QPoint(0, 30), 4);
    QTest::qWait(200);
    QCOMPARE(backend->listRequests, 3);

    // F5 and Ctrl+R refresh too.
    QTest::keyClick(view.window, Qt::Key_F5);
    QTRY_COMPARE(backend->listRequests, 4);
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:0")));
    QTest::keyClick(view.window, Qt::Key_R, Qt::ControlModifier);
    QTRY_COMPARE(backend->listRequests, 5);
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:0")));

    // Coming back later shows the rows at once, without a request.
    QVERIFY(view.open(QStringLiteral("/home")));
    QVERIFY(view.open(QStringLiteral("/tutorials")));
    QVERIFY(view.visibleItem(QStringLiteral("tutorialRow:0")));
    QTest::qWait(100);
    QCOMPARE(backend->listRequests, 5);
}

void TutorialViewsTest::backToHome()
{
    AppWindow view(backend->server.url(QStringLiteral("/api/")));
    QVERIFY(view.open(QStringLiteral("/home")));
    view.router().pushRoute(QStringLiteral("/tutorials"));
    QVERIFY(view.settled());
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:0")));
    QVERIFY(view.tap(QStringLiteral("navigationBack")));
    QCOMPARE(view.location(), QStringLiteral("/home"));
    QCOMPARE(view.router().depth(), 1);
}

void TutorialViewsTest::downloadedDocumentsStayReadableOffline()
{
    const QUrl base = backend->server.url(QStringLiteral("/api/"));
    {
        AppWindow view(base);
        QVERIFY(view.open(QStringLiteral("/tutorials")));
        QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:1")));
        QVERIFY(!view.visibleItem(QStringLiteral("offlineBanner")));
        QVERIFY(!findItem(view.visibleItem(QStringLiteral("tutorialRow:1")), QStringLiteral("tutorialDownloaded"), true));
        QVERIFY(view.tap(QStringLiteral("tutorialRow:1")));
        QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfDocumentView")), 10000);
        QVERIFY(view.settled());
        QVERIFY(view.tap(QStringLiteral("navigationBack")));
        QTRY_COMPARE(view.location(), QStringLiteral("/tutorials"));
        // Back on the list, the document it just fetched is marked.
        QTRY_VERIFY(findItem(view.visibleItem(QStringLiteral("tutorialRow:1")), QStringLiteral("tutorialDownloaded"), true));
        QVERIFY(!findItem(view.visibleItem(QStringLiteral("tutorialRow:0")), QStringLiteral("tutorialDownloaded"), true));
    }
    QCOMPARE(backend->documentRequests, 1);

    // The backend goes away.
    backend.reset();
    log->lines.clear();
    AppWindow view(base);
    QVERIFY(view.open(QStringLiteral("/tutorials")));
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("tutorialRow:3")), 10000);
    QVERIFY(view.visibleItem(QStringLiteral("offlineBanner")));
    QVERIFY2(findItem(view.visibleItem(QStringLiteral("offlineBanner")), QStringLiteral("offlineBannerText"))
                 ->property("text").toString().startsWith(QStringLiteral("Offline · last updated ")),
             "banner text");
    QCOMPARE(log->lines.filter(QStringLiteral("📦 Showing 4 stored tutorials from ")).size(), 1);
    // The mark, on screen and for assistive technology.
    QVERIFY(findItem(view.visibleItem(QStringLiteral("tutorialRow:1")), QStringLiteral("tutorialDownloaded"), true));
    bool described = false;
    bool banner = false;
    for (const AccessibleNode &node : accessibleTree(view.window)) {
        described |= node.name == QStringLiteral("Parking") && node.texts.contains(QStringLiteral("Downloaded"));
        banner |= node.role == QAccessible::StaticText && node.name.startsWith(QStringLiteral("Offline · last updated "));
    }
    QVERIFY(described);
    QVERIFY(banner);
    QVERIFY(unnamedForScreenReaders(view.window).isEmpty());
    view.shoot(QStringLiteral("tutorials-offline"));

    // The downloaded document opens without the backend.
    QVERIFY(view.tap(QStringLiteral("tutorialRow:1")));
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfPage:0")), 10000);
    QVERIFY(log->lines.filter(QStringLiteral("📂 Loading PDF from cache (")).size() == 1);
    QVERIFY(log->lines.filter(QStringLiteral("🌐 Downloading")).isEmpty());
}

void TutorialViewsTest::readerFindsGoesToAPageAndReopensThere()
{
    // The stand-in backend's handbook, read by a learner with a session (the
    // places are kept per learner) in a local database of this test's own.
    ThrowAwayDataFolder dataFolder;
    const QByteArray handbook = standInHandbook();
    QVERIFY(!handbook.isEmpty());
    backend->documents.insert(QStringLiteral("/media/tutorials/signs.pdf"), handbook);
    AppWindow view(backend->server.url(QStringLiteral("/api/")), QStringLiteral("tok-1"));
    QVERIFY(view.open(QStringLiteral("/tutorials")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:0")));
    QVERIFY(view.tap(QStringLiteral("tutorialRow:0")));
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfDocumentView")), 20000);
    QVERIFY(view.settled());
    QQuickItem *documentView = view.visibleItem(QStringLiteral("pdfDocumentView"));
    // The indicator's fade is a tick the test gives (settle()).
    documentView->setProperty("indicatorFadeDelay", 3600000);
    PdfViewerController *controller = controllerOf(view);
    QCOMPARE(controller->pageCount(), 320);
    QQuickItem *indicator = view.item(QStringLiteral("pdfPageIndicator"));
    QVERIFY(indicator);

    // Go to page: a number that is no page is not taken; Escape closes the
    // field and leaves the learner on the document.
    QObject *goTo = view.find(QStringLiteral("goToPageDialog"));
    QTest::keyClick(view.window, Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(AppWindow::isOpen(goTo));
    QQuickItem *pageField = view.visibleItem(QStringLiteral("goToPageField"));
    QVERIFY(pageField && pageField->hasActiveFocus());
    QCOMPARE(view.visibleItem(QStringLiteral("goToPageRange"))->property("text").toString(), QStringLiteral("1 to 320"));
    for (const char *refused : {"0", "999"}) {
        keyClicks(view.window, QString::fromLatin1(refused));
        QTest::keyClick(view.window, Qt::Key_Return);
        QVERIFY(AppWindow::isOpen(goTo));
        pageField->setProperty("text", QString());
    }
    QCOMPARE(controller->pendingPage(), -1);
    QTest::keyClick(view.window, Qt::Key_Escape);
    QTRY_VERIFY(!AppWindow::isOpen(goTo));
    QCOMPARE(view.location(), QStringLiteral("TutorialViewScreen"));
    QTest::keyClick(view.window, Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(AppWindow::isOpen(goTo));
    keyClicks(view.window, QStringLiteral("12"));
    QTest::keyClick(view.window, Qt::Key_Return);
    QTRY_VERIFY(!AppWindow::isOpen(goTo));

    // Page 12 at the top, and the indicator says so, also to screen readers;
    // the document's own description stays.
    QTRY_VERIFY(view.visibleItem(QStringLiteral("pdfPage:11")));
    QTRY_COMPARE(controller->currentPage(), 11);
    QQuickItem *page12 = view.visibleItem(QStringLiteral("pdfPage:11"));
    QVERIFY(qAbs(page12->mapToItem(documentView, QPointF()).y()) < 20);
    QTRY_VERIFY(indicator->isVisible());
    QCOMPARE(indicator->property("text").toString(), QStringLiteral("Page 12 of 320"));
    bool indicated = false;
    bool described = false;
    for (const AccessibleNode &node : accessibleTree(view.window)) {
        indicated |= node.role == QAccessible::StaticText && node.name == QStringLiteral("Page 12 of 320");
        described |= node.role == QAccessible::Document && node.texts.contains(QStringLiteral("PDF document, 320 pages"));
    }
    QVERIFY(indicated);
    QVERIFY(described);
    QVERIFY2(unnamedForScreenReaders(view.window).isEmpty(), qPrintable(unnamedForScreenReaders(view.window).join('\n')));
    // Scrolling on moves it on; once the learner stops, it fades.
    QMetaObject::invokeMethod(documentView, "scrollBy", Q_ARG(double, 0), Q_ARG(double, documentView->height() * 2));
    QTRY_VERIFY(controller->currentPage() > 11);
    QCOMPARE(indicator->property("text").toString(), QStringLiteral("Page %1 of 320").arg(controller->currentPage() + 1));
    QMetaObject::invokeMethod(documentView, "settle");
    QTRY_VERIFY(!indicator->isVisible());
    const int readTo = controller->currentPage();

    // Find: the search icon opens the field; Return looks, then moves on.
    QVERIFY(view.tap(QStringLiteral("pdfFindButton")));
    QQuickItem *field = view.visibleItem(QStringLiteral("pdfFindField"));
    QVERIFY(field && field->hasActiveFocus());
    keyClicks(view.window, QStringLiteral("roundabout"));
    QTest::keyClick(view.window, Qt::Key_Return);
    QQuickItem *status = view.item(QStringLiteral("pdfFindStatus"));
    const QRegularExpression counted(QStringLiteral("^(\\d+) of (\\d+)$"));
    QTRY_VERIFY_WITH_TIMEOUT(counted.match(status->property("text").toString()).hasMatch(), 20000);
    QCOMPARE(counted.match(status->property("text").toString()).captured(2).toInt(), controller->matchCount());
    QVERIFY(controller->matchCount() > 3);
    // The first match from where the learner is, brought into sight.
    QVERIFY(controller->currentMatchPage() >= readTo);
    QTRY_VERIFY(view.visibleItem(QStringLiteral("pdfPage:%1").arg(controller->currentMatchPage())));
    const int first = controller->currentMatch();
    QCOMPARE(status->property("text").toString(), QStringLiteral("%1 of %2").arg(first).arg(controller->matchCount()));
    const auto numberShown = [&] { return counted.match(status->property("text").toString()).captured(1).toInt(); };
    QTest::keyClick(view.window, Qt::Key_Return);
    QTRY_COMPARE(numberShown(), first % controller->matchCount() + 1);
    QTest::keyClick(view.window, Qt::Key_Down);
    QTRY_COMPARE(numberShown(), (first + 1) % controller->matchCount() + 1);
    QTest::keyClick(view.window, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(view.window, Qt::Key_Up);
    QTRY_COMPARE(numberShown(), first);
    QTRY_VERIFY(!controller->currentMatchRect().isEmpty());
    QTRY_VERIFY(view.visibleItem(QStringLiteral("pdfPage:%1").arg(controller->currentMatchPage())));
    // In sight, below the find field.
    const auto matchTop = [&] {
        QQuickItem *sheet = view.visibleItem(QStringLiteral("pdfPage:%1").arg(controller->currentMatchPage()));
        const qreal scale = sheet->width() / controller->pagePointSize(controller->currentMatchPage()).width();
        return sheet->mapToItem(documentView, QPointF(0, controller->currentMatchRect().y() * scale)).y();
    };
    QTRY_VERIFY2(matchTop() > view.visibleItem(QStringLiteral("pdfFindBar"))->height()
                     && matchTop() < documentView->height() - 20,
                 qPrintable(QString::number(matchTop())));
    QVERIFY(unnamedForScreenReaders(view.window).isEmpty());
    view.shoot(QStringLiteral("tutorial-find"));

    // Nothing found.
    field->setProperty("text", QString());
    keyClicks(view.window, QStringLiteral("zebra crossing at midnight"));
    QTest::keyClick(view.window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(), QStringLiteral("No matches"), 20000);

    // Escape closes the field, and only then leaves the page.
    QTest::keyClick(view.window, Qt::Key_Escape);
    QTRY_VERIFY(!view.visibleItem(QStringLiteral("pdfFindBar")));
    QCOMPARE(controller->searchText(), QString());
    QCOMPARE(view.location(), QStringLiteral("TutorialViewScreen"));
    QTest::keyClick(view.window, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(view.visibleItem(QStringLiteral("pdfFindBar")));
    QTRY_VERIFY(view.visibleItem(QStringLiteral("pdfFindField"))->hasActiveFocus());
    QTest::keyClick(view.window, Qt::Key_Escape);
    QTRY_VERIFY(!view.visibleItem(QStringLiteral("pdfFindBar")));
    const int leftAt = controller->currentPage();
    QTest::keyClick(view.window, Qt::Key_Escape);
    QTRY_COMPARE(view.location(), QStringLiteral("/tutorials"));
    QVERIFY(view.settled());

    // Opened again: from the cache, at the page it was left at, with the
    // indicator showing where.
    QVERIFY(view.tap(QStringLiteral("tutorialRow:0")));
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfDocumentView")), 20000);
    QVERIFY(view.settled());
    view.visibleItem(QStringLiteral("pdfDocumentView"))->setProperty("indicatorFadeDelay", 3600000);
    controller = controllerOf(view);
    QTRY_COMPARE(controller->currentPage(), leftAt);
    QTRY_VERIFY(view.visibleItem(QStringLiteral("pdfPage:%1").arg(leftAt)));
    indicator = view.item(QStringLiteral("pdfPageIndicator"));
    QTRY_VERIFY(indicator->isVisible());
    QCOMPARE(indicator->property("text").toString(), QStringLiteral("Page %1 of 320").arg(leftAt + 1));
    QCOMPARE(backend->documentRequests, 1);
    view.shoot(QStringLiteral("tutorial-reopened"));
}

QTEST_MAIN(TutorialViewsTest)
#include "test_tutorial_views.moc"

// Thirty tutorials, titled with `word` ("Lesson 1 …"), to scroll through.
static QByteArray manyTutorials(const QString &word)
{
    JsonArray rows;
    for (int i = 1; i <= 30; ++i)
        rows.push_back(JsonObject{{"id", i}, {"title", json::fromText(QStringLiteral("Lesson %1 %2").arg(i).arg(word))}});
    return json::serialize(rows);
}

void TutorialViewsTest::slowBackendShowsTheCopyAndFreshRowsKeepTheScroll()
{
    const QUrl base = backend->server.url(QStringLiteral("/api/"));
    backend->listReplies << ScriptedReply::json(200, manyTutorials(QStringLiteral("kept")));
    {
        AppWindow view(base);
        QVERIFY(view.open(QStringLiteral("/tutorials")));
        QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:0")));
        // The copy written before the run ends (the writes go in order).
        LocalDatabase &db = view.app->localDatabase();
        QCoro::waitFor([](LocalDatabase *db) -> QCoro::Task<void> { co_await db->submit([](QSqlDatabase &) { return 0; }); }(&db));
    }

    // The next run: the backend takes the request and does not answer.
    backend->listReplies << ScriptedReply::silent();
    AppWindow view(base);
    QVERIFY(view.open(QStringLiteral("/tutorials")));
    QTRY_COMPARE(backend->listRequests, 2);
    QVERIFY(view.visibleItem(QStringLiteral("tutorialsSpinner")));
    QVERIFY(!view.visibleItem(QStringLiteral("tutorialRow:0")));
    // The delay's end, without waiting for it.
    view.app->registry().lookup<TutorialProvider>()->endStoredCopyDelays();
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:0")));
    QVERIFY(!view.visibleItem(QStringLiteral("tutorialsSpinner")));
    QQuickItem *bannerText = findItem(view.visibleItem(QStringLiteral("offlineBanner")), QStringLiteral("offlineBannerText"));
    QVERIFY(bannerText);
    QVERIFY2(bannerText->property("text").toString().startsWith(QStringLiteral("Connecting… · last updated ")),
             qPrintable(bannerText->property("text").toString()));
    view.shoot(QStringLiteral("tutorials-connecting"));

    // The learner scrolls down the copy; the fresh rows come in where they are.
    QQuickItem *list = view.visibleItem(QStringLiteral("tutorialList"));
    QVERIFY(list);
    list->setProperty("contentY", 900.0);
    QVERIFY(view.drawn());
    const qreal scrolled = list->property("contentY").toReal();
    QVERIFY(scrolled > 500);
    QCOMPARE(backend->server.answerSilenced(ScriptedReply::json(200, manyTutorials(QStringLiteral("fresh")))), 1);
    QTRY_VERIFY(!view.visibleItem(QStringLiteral("offlineBanner")));
    QVERIFY(view.drawn());
    QCOMPARE(list->property("contentY").toReal(), scrolled);
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:12")));
    QQuickItem *title = findItem(view.visibleItem(QStringLiteral("tutorialRow:12")), QStringLiteral("tutorialTitle"));
    QVERIFY(title);
    QCOMPARE(title->property("text").toString(), QStringLiteral("Lesson 13 fresh"));
}
