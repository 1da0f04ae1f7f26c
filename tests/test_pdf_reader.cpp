// Reading a tutorial's document in sittings, without its view: the page and
// zoom a learner left it at, kept in the local database and found again (not
// when the cached file has changed, nor when the place does not fit the
// document), going to a page by its number, and finding a word in the
// stand-in backend's 320-page handbook (and in a document without text).
#include "models/tutorial.h"
#include "providers/reading_places.h"
#include "screens/tutorials/pdf_viewer_page.h"
#include "support/fake_http_server.h"
#include "support/handbook.h"
#include "support/pdf_samples.h"
#include "support/provider_fixture.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"
#include "widgets/pdf_page_item.h"
#include "widgets/pdf_viewer_controller.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>


using namespace qorvan;
using namespace qorvan::test;

namespace {

constexpr int kPages = 40;

// The handbook's text as the backend draws it, page by page (see
// writeHandbookPdf): what a search must find, worked out without the engine.
QList<QStringList> handbookTexts()
{
    const HandbookSource source = handbookSource();
    const QString &title = source.title;
    const QList<backend::TutorialSection> &sections = source.sections;
    QList<QStringList> pages;
    for (int page = 0; page < backend::kHandbookPages; ++page) {
        const backend::TutorialSection &section = sections.at(page % sections.size());
        QStringList blocks{QStringLiteral("QORVAN Driving School - ") + title,
                           QStringLiteral("Part %1: %2").arg(page / int(sections.size()) + 1).arg(section.heading)};
        blocks += section.paragraphs;
        blocks << QStringLiteral("Plate %1. Practice-yard surface scan, full resolution.").arg(page + 1)
               << QStringLiteral("Page %1 of %2").arg(page + 1).arg(backend::kHandbookPages);
        pages << blocks;
    }
    return pages;
}

int occurrences(const QStringList &blocks, const QString &needle)
{
    int count = 0;
    for (const QString &block : blocks) {
        const QString flat = block.simplified();
        for (qsizetype at = flat.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
             at = flat.indexOf(needle, at + needle.size(), Qt::CaseInsensitive))
            ++count;
    }
    return count;
}

// Runs a search on `controller` to its end.
bool searchToTheEnd(PdfViewerController &controller)
{
    return QTest::qWaitFor([&] { return controller.isSearchFinished(); }, 60000);
}

DrivingTutorial tutorialWith(const QString &url)
{
    const QJsonObject object{{QStringLiteral("id"), 7}, {QStringLiteral("title"), QStringLiteral("Handbook")},
                             {QStringLiteral("pdf_file_url"), url}};
    LogCapture quiet;
    return DrivingTutorial::fromJson(json::parse(QJsonDocument(object).toJson()).as_object());
}

} // namespace

class PdfReaderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void reopensWhereTheLearnerLeft();
    void changedFileOpensAtPageOne_data();
    void changedFileOpensAtPageOne();
    void placeThatDoesNotFit_data();
    void placeThatDoesNotFit();
    void goToPage_data();
    void goToPage();

    void findInTheHandbook_data();
    void findInTheHandbook();
    void findFromWhereTheLearnerIs();
    void findAwayFromTheGuiThread_data();
    void findAwayFromTheGuiThread();
    void findInADocumentWithoutText();
    void drawingsGoBeforeTheSearch();

private:
    // Opens the page the way the list does, and waits until the document is
    // shown and its place looked up.
    std::unique_ptr<PdfViewerPageState> open();
    void close(std::unique_ptr<PdfViewerPageState> &state);
    // The place kept for this session's learner, read back from the file.
    std::optional<ReadingPlaces::Place> keptPlace();
    QString url() const { return server->url(QStringLiteral("/media/tutorials/handbook.pdf")).toString(); }
    QString cacheFile() const
    {
        return QDir(docs->path()).filePath(QStringLiteral("pdf_cache/") + PdfViewerPageState::_generateCacheKey(url()));
    }
    void serve(const QByteArray &pdf);

    static const QByteArray &handbook()
    {
        static const QByteArray bytes = standInHandbook();
        return bytes;
    }

    std::unique_ptr<ThrowAwayDataFolder> dataFolder;
    std::unique_ptr<FakeHttpServer> server;
    std::unique_ptr<TestApp> app;
    std::unique_ptr<QTemporaryDir> docs;
    std::unique_ptr<LogCapture> log;
    int downloads = 0;
};

void PdfReaderTest::init()
{
    // Each test's local database lies in a throw-away folder of its own.
    dataFolder = std::make_unique<ThrowAwayDataFolder>();
    server = std::make_unique<FakeHttpServer>();
    QVERIFY(server->listen());
    app = std::make_unique<TestApp>(server->url(QStringLiteral("/api/")), QStringLiteral("tok-1"));
    // As the tutorial list's state object does before any document opens.
    QVERIFY(QCoro::waitFor(app->context->localDatabase().whenOpened()));
    docs = std::make_unique<QTemporaryDir>();
    log = std::make_unique<LogCapture>();
    downloads = 0;
    serve(makePdf(kPages));
    app->context->router().go(QStringLiteral("/tutorials"));
}

void PdfReaderTest::cleanup()
{
    log.reset();
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    server.reset();
    docs.reset();
    dataFolder.reset();
}

void PdfReaderTest::serve(const QByteArray &pdf)
{
    server->setHandler([this, pdf](const RecordedRequest &) {
        ++downloads;
        return ScriptedReply::text(200, pdf, "application/pdf");
    });
}

std::unique_ptr<PdfViewerPageState> PdfReaderTest::open()
{
    const DrivingTutorial tutorial = tutorialWith(url());
    app->context->router().push(QStringLiteral("TutorialViewScreen"), {{QStringLiteral("tutorial"), QVariant::fromValue(tutorial)}});
    auto state = std::make_unique<PdfViewerPageState>();
    state->setTutorial(tutorial);
    state->setProperty("documentsFolder", docs->path());
    state->initState();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(state->hasDocument() && state->placeRestored(), 10000); }();
    return state;
}

void PdfReaderTest::close(std::unique_ptr<PdfViewerPageState> &state)
{
    app->context->router().pop();
    state.reset();
}

std::optional<ReadingPlaces::Place> PdfReaderTest::keptPlace()
{
    ReadingPlaces places(&app->context->localDatabase());
    return QCoro::waitFor(places.load(app->context->api().ownerKey(), url())).mine;
}

void PdfReaderTest::reopensWhereTheLearnerLeft()
{
    // The first opening: downloaded, at page 1 fitted to the width.
    auto state = open();
    PdfViewerController *controller = state->viewerController();
    QCOMPARE(downloads, 1);
    QCOMPARE(controller->pendingPage(), -1);
    QCOMPARE(controller->zoom(), 1.0);
    QVERIFY(!keptPlace());

    // The learner reads on to page 12 at 1.5 and stops there.
    controller->setZoom(1.5);
    controller->setCurrentPage(11);
    controller->settle();
    QTRY_VERIFY(keptPlace() && keptPlace()->page == 12);
    QCOMPARE(keptPlace()->zoom, 1.5);
    QCOMPARE(keptPlace()->fileSha256, ReadingPlaces::sha256OfFile(cacheFile()));
    QCOMPARE(keptPlace()->fileSha256.size(), 64);
    // Moving on to page 30 is kept when the page goes, without a pause first.
    controller->setCurrentPage(29);
    close(state);
    QTRY_COMPARE(keptPlace() ? keptPlace()->page : 0, 30);

    // Opened again, from the cache: asks its view for page 30 at 1.5.
    state = open();
    controller = state->viewerController();
    QCOMPARE(downloads, 1);
    QCOMPARE(controller->pendingPage(), 29);
    QCOMPARE(controller->zoom(), 1.5);
    QVERIFY2(log->lines.contains(QStringLiteral("📖 Reopened at page 30 of 40, zoom 1.5")), qPrintable(log->lines.join('\n')));
    // Not kept again when nothing moved; the view shows the page it asked for.
    controller->pageShown();
    controller->setCurrentPage(29);
    close(state);

    // Another learner on this device starts at page 1; the first keeps theirs.
    const QString first = app->context->api().ownerKey();
    app->context->api().setLearner(QStringLiteral("+263770000999"));
    QVERIFY(app->context->api().ownerKey() != first);
    state = open();
    QCOMPARE(state->viewerController()->pendingPage(), -1);
    QCOMPARE(state->viewerController()->zoom(), 1.0);
    close(state);
    ReadingPlaces places(&app->context->localDatabase());
    const ReadingPlaces::Found firstLearners = QCoro::waitFor(places.load(first, url()));
    QVERIFY(firstLearners.mine);
    QCOMPARE(firstLearners.mine->page, 30);
}

void PdfReaderTest::changedFileOpensAtPageOne_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("the same file downloaded again") << false;
    QTest::newRow("a new edition of the document") << true;
}

void PdfReaderTest::changedFileOpensAtPageOne()
{
    QFETCH(bool, changed);
    const QByteArray first = makePdf(kPages);
    serve(first);
    auto state = open();
    state->viewerController()->setZoom(1.25);
    state->viewerController()->setCurrentPage(11);
    close(state);
    QTRY_VERIFY(keptPlace() && keptPlace()->page == 12);
    const QString firstSha256 = keptPlace()->fileSha256;

    // The cached file goes (as a file the engine refused does), and the
    // document is downloaded again: the same bytes, or another edition.
    QVERIFY(QFile::remove(cacheFile()));
    serve(changed ? makePdf(QList<QPageLayout::Orientation>(kPages, QPageLayout::Portrait), QStringLiteral("Second edition"))
                  : first);
    state = open();
    QCOMPARE(downloads, 2);
    PdfViewerController *controller = state->viewerController();
    QCOMPARE(controller->pendingPage(), changed ? -1 : 11);
    QCOMPARE(controller->zoom(), changed ? 1.0 : 1.25);
    // (The line comes only when the page found the earlier file's place
    // before the download's own clean-up removed it: either way, page 1.)
    if (!changed)
        QVERIFY(!log->lines.contains(QStringLiteral("📖 The document has changed since it was last read: from page 1")));
    // The place in the earlier file is gone from the database.
    if (changed) {
        QTRY_VERIFY(!keptPlace());
        QVERIFY(ReadingPlaces::sha256OfFile(cacheFile()) != firstSha256);
    } else {
        QCOMPARE(keptPlace()->fileSha256, firstSha256);
    }
    close(state);
}

void PdfReaderTest::placeThatDoesNotFit_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<double>("zoom");
    QTest::newRow("page 0") << 0 << 1.0;
    QTest::newRow("page past the end") << kPages + 1 << 1.0;
    QTest::newRow("a negative page") << -5 << 2.0;
    QTest::newRow("zoom below the least") << 3 << 0.1;
    QTest::newRow("zoom beyond the most") << 3 << 9.0;
    QTest::newRow("zoom 0") << 3 << 0.0;
}

void PdfReaderTest::placeThatDoesNotFit()
{
    QFETCH(int, page);
    QFETCH(double, zoom);
    auto state = open();
    close(state);
    ReadingPlaces places(&app->context->localDatabase());
    QVERIFY(QCoro::waitFor(places.save(app->context->api().ownerKey(), url(), {page, zoom, ReadingPlaces::sha256OfFile(cacheFile())})));

    // Page 1, fitted to the width, with one line; the place is kept anew
    // once the learner stops.
    log->lines.clear();
    state = open();
    PdfViewerController *controller = state->viewerController();
    QCOMPARE(controller->pendingPage(), -1);
    QCOMPARE(controller->zoom(), 1.0);
    QCOMPARE(log->lines.filter(QStringLiteral("⚠️ The place kept for this document (page ")).size(), 1);
    controller->settle();
    QTRY_VERIFY(keptPlace() && keptPlace()->page == 1);
    QCOMPARE(keptPlace()->zoom, 1.0);
    close(state);
}

void PdfReaderTest::goToPage_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("pending"); // -1: refused
    QTest::newRow("the first") << 1 << 0;
    QTest::newRow("the last") << kPages << kPages - 1;
    QTest::newRow("in between") << 17 << 16;
    QTest::newRow("0") << 0 << -1;
    QTest::newRow("negative") << -3 << -1;
    QTest::newRow("past the end") << kPages + 1 << -1;
    QTest::newRow("far past the end") << 100000 << -1;
}

void PdfReaderTest::goToPage()
{
    QFETCH(int, number);
    QFETCH(int, pending);
    auto state = open();
    PdfViewerController *controller = state->viewerController();
    QSignalSpy asked(controller, &PdfViewerController::pendingPageChanged);
    QCOMPARE(controller->goToPage(number), pending >= 0);
    QCOMPARE(controller->pendingPage(), pending);
    QCOMPARE(asked.size(), pending >= 0 ? 1 : 0);
    // Where the learner is going is what is kept, if the page goes first.
    close(state);
    QTRY_COMPARE(keptPlace() ? keptPlace()->page : 0, pending >= 0 ? pending + 1 : 1);
}

void PdfReaderTest::findInTheHandbook_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("needle"); // as looked for
    QTest::newRow("a word") << "roundabout" << "roundabout";
    QTest::newRow("in any case") << "ROUNDABOUT" << "ROUNDABOUT";
    QTest::newRow("two words, over line ends too") << "  give   way " << "give way";
    QTest::newRow("on one page only") << "Page 1 of 320" << "Page 1 of 320";
    QTest::newRow("one character") << "e" << "e";
}

void PdfReaderTest::findInTheHandbook()
{
    QFETCH(QString, typed);
    QFETCH(QString, needle);
    QVERIFY(!handbook().isEmpty());
    const QList<QStringList> texts = handbookTexts();
    QList<int> expected; // per page
    int total = 0;
    for (const QStringList &page : texts) {
        expected << occurrences(page, needle);
        total += expected.last();
    }
    QVERIFY(total > 0);

    PdfViewerController controller;
    controller.setDocument(OpenedPdf::open(handbook()));
    QCOMPARE(controller.pageCount(), backend::kHandbookPages);
    QSignalSpy placed(&controller, &PdfViewerController::currentMatchPlaced);
    controller.find(typed);
    QCOMPARE(controller.searchText(), needle);
    QVERIFY(searchToTheEnd(controller));
    QCOMPARE(controller.searchedPages(), backend::kHandbookPages);
    QCOMPARE(controller.matchCount(), total);
    QStringList misses;
    for (int page = 0; page < texts.size(); ++page) {
        if (controller.matchesOn(page).size() != expected.at(page))
            misses << QStringLiteral("page %1: %2, not %3").arg(page + 1).arg(controller.matchesOn(page).size()).arg(expected.at(page));
    }
    QVERIFY2(misses.isEmpty(), qPrintable(misses.mid(0, 10).join(QLatin1Char('\n'))));

    // The first match from page 1 is the current one; its box lies on the
    // page and holds the text looked for.
    const int first = int(std::find_if(expected.cbegin(), expected.cend(), [](int n) { return n > 0; }) - expected.cbegin());
    QCOMPARE(controller.currentMatchPage(), first);
    QCOMPARE(controller.currentMatch(), 1);
    QTRY_VERIFY(!placed.isEmpty());
    const QRectF box = controller.currentMatchRect();
    QVERIFY(!box.isEmpty());
    QVERIFY(QRectF(QPointF(), controller.pagePointSize(first)).contains(box));
    if (needle.size() > 2 && !needle.contains(QLatin1Char(' '))) {
        const std::unique_ptr<OpenedPdf> other = OpenedPdf::open(handbook());
        const QPdfSelection under = other->document().getSelection(first, box.topLeft() + QPointF(0.5, box.height() / 2),
                                                                   box.topRight() + QPointF(-0.5, box.height() / 2));
        QCOMPARE(under.text().toLower(), needle.toLower());
    }

    // Next and previous go round: back from the first is the last.
    controller.previousMatch();
    QCOMPARE(controller.currentMatch(), total);
    const int lastPage = int(expected.size() - 1
                             - (std::find_if(expected.crbegin(), expected.crend(), [](int n) { return n > 0; }) - expected.crbegin()));
    QCOMPARE(controller.currentMatchPage(), lastPage);
    controller.nextMatch();
    QCOMPARE(controller.currentMatch(), 1);
    if (total > 1) {
        controller.nextMatch();
        QCOMPARE(controller.currentMatch(), 2);
        QCOMPARE(controller.currentMatchPage(), expected.at(first) > 1 ? first : int(std::find_if(expected.cbegin() + first + 1, expected.cend(), [](int n) { return n > 0; }) - expected.cbegin()));
    }
    QTRY_VERIFY(!controller.currentMatchRect().isEmpty());

    // Cleared: nothing looked for, nothing found.
    controller.clearSearch();
    QCOMPARE(controller.searchText(), QString());
    QCOMPARE(controller.matchCount(), 0);
    QCOMPARE(controller.currentMatch(), 0);
    QVERIFY(!controller.isSearching());
}

void PdfReaderTest::findFromWhereTheLearnerIs()
{
    const QString needle = QStringLiteral("roundabout");
    const QList<QStringList> texts = handbookTexts();
    PdfViewerController controller;
    controller.setDocument(OpenedPdf::open(handbook()));
    controller.setCurrentPage(200);
    controller.find(needle);
    // The first match met from page 201 on is the current one at once, and
    // numbered among all the document's once the search is through.
    QTRY_VERIFY(controller.currentMatchPage() >= 0);
    int expectedPage = 200;
    while (occurrences(texts.at(expectedPage), needle) == 0)
        ++expectedPage;
    QCOMPARE(controller.currentMatchPage(), expectedPage);
    QVERIFY(searchToTheEnd(controller));
    int before = 0;
    for (int page = 0; page < expectedPage; ++page)
        before += occurrences(texts.at(page), needle);
    QCOMPARE(controller.currentMatch(), before + 1);
}

void PdfReaderTest::findAwayFromTheGuiThread_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("length"); // of the text looked for; 0: nothing is looked for
    QTest::newRow("one character") << "a" << 1;
    QTest::newRow("200 characters") << QString(200, QLatin1Char('x')) << 200;
    QTest::newRow("more than 200 characters, cut") << QString(150, QLatin1Char('y')) + QString(150, QLatin1Char('z')) << 200;
    QTest::newRow("white space only") << " 	  " << 0;
    QTest::newRow("nothing") << "" << 0;
}

void PdfReaderTest::findAwayFromTheGuiThread()
{
    QFETCH(QString, typed);
    QFETCH(int, length);
    PdfViewerController controller;
    controller.setDocument(OpenedPdf::open(handbook()));
    controller.find(typed);
    // find() only hands the search over: no page has been searched yet.
    QCOMPARE(controller.searchedPages(), 0);
    QCOMPARE(controller.searchText().size(), length);
    QCOMPARE(controller.isSearching(), length > 0);
    if (length == 0) {
        QVERIFY(!controller.isSearchFinished());
        return;
    }
    QVERIFY(searchToTheEnd(controller));
    QCOMPARE(controller.matchCount() > 0, length == 1);
    QCOMPARE(controller.currentMatch(), length == 1 ? 1 : 0);
    // A long text found nowhere: moving does nothing.
    controller.nextMatch();
    QCOMPARE(controller.currentMatch(), length == 1 ? 2 : 0);
}

void PdfReaderTest::findInADocumentWithoutText()
{
    PdfViewerController controller;
    controller.setDocument(OpenedPdf::open(makeScannedPdf(3)));
    QCOMPARE(controller.pageCount(), 3);
    for (const QString &needle : {QStringLiteral("Page"), QStringLiteral("a")}) {
        controller.find(needle);
        QVERIFY(searchToTheEnd(controller));
        QCOMPARE(controller.searchedPages(), 3);
        QCOMPARE(controller.matchCount(), 0);
        QCOMPARE(controller.currentMatch(), 0);
        QCOMPARE(controller.currentMatchPage(), -1);
        controller.previousMatch();
        QCOMPARE(controller.currentMatch(), 0);
    }
}

void PdfReaderTest::drawingsGoBeforeTheSearch()
{
    PdfViewerController controller;
    controller.setDocument(OpenedPdf::open(handbook()));
    PdfPageItem item;
    QSignalSpy rendered(&controller, &PdfViewerController::pageRendered);
    controller.find(QStringLiteral("the"));
    controller.requestRender(&item, PdfPageItem::Whole, 150, QSize(300, 424), QRect(), true);
    // The drawing is delivered while the search still has most pages to go.
    QTRY_COMPARE(rendered.size(), 1);
    QVERIFY2(controller.searchedPages() < backend::kHandbookPages / 2, qPrintable(QString::number(controller.searchedPages())));
    QVERIFY(item.isRendered());
    QVERIFY(searchToTheEnd(controller));
}

QTEST_MAIN(PdfReaderTest)
#include "test_pdf_reader.moc"
