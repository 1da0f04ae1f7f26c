// The large handbook PDF: drawn by the real executable when it seeds a data
// folder, served under its tutorial's link, and big and varied enough to
// exercise a document viewer (size, page count, two page sizes).

#include "backend_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QPdfDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

namespace {

const QString kHandbookTitle = QStringLiteral("The Complete Learner's Handbook");

} // namespace

class DemoBackendHandbook : public QObject
{
    Q_OBJECT

private slots:
    void handbookIsWrittenOnceAndServedWhole();

private:
    QString handbookLink(BackendProcess &server);
    QNetworkAccessManager m_network;
};

QString DemoBackendHandbook::handbookLink(BackendProcess &server)
{
    const HttpResult signIn = sendRequest(m_network, "POST", QUrl(server.url(QStringLiteral("/api/login/"))),
                                          R"({"phone_number": "+263771234567", "token": "246810"})");
    const QByteArray session = "Token " + signIn.object().value(QStringLiteral("token")).toString().toLatin1();
    const QJsonArray tutorials = sendRequest(m_network, "GET", QUrl(server.url(QStringLiteral("/api/tutorials/"))),
                                             {}, session)
                                     .object().value(QStringLiteral("results")).toArray();
    for (const QJsonValue &tutorial : tutorials) {
        if (tutorial.toObject().value(QStringLiteral("title")).toString() == kHandbookTitle)
            return tutorial.toObject().value(QStringLiteral("pdf_file_url")).toString();
    }
    return {};
}

void DemoBackendHandbook::handbookIsWrittenOnceAndServedWhole()
{
    QTemporaryDir dataDir;
    QVERIFY(dataDir.isValid());
    const QString file = dataDir.filePath(QStringLiteral("media/tutorials/learners-handbook.pdf"));
    BackendProcess server;

    // A folder first seeded without the handbook lists it, and its link answers 404.
    QVERIFY2(server.start(dataDir.path(), 0, {QStringLiteral("--without-handbook")}),
             server.standardError().constData());
    QString link = handbookLink(server);
    QCOMPARE(link, server.url(QStringLiteral("/media/tutorials/learners-handbook.pdf")));
    QCOMPARE(sendRequest(m_network, "GET", QUrl(link)).status, 404);
    QVERIFY(server.stop());
    QVERIFY(!QFileInfo::exists(file));

    // The next start without the option draws it before it listens.
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(server.start(dataDir.path()), server.standardError().constData());
    qInfo("start that drew the handbook: %lld ms", timer.elapsed());
    link = handbookLink(server);
    const HttpResult reply = sendRequest(m_network, "GET", QUrl(link));
    QVERIFY(server.stop());

    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.contentType, QByteArrayLiteral("application/pdf"));
    QCOMPARE(qsizetype(reply.contentLength.toLongLong()), reply.body.size());
    QVERIFY2(reply.body.size() >= 20 * 1024 * 1024, QByteArray::number(reply.body.size()).constData());
    QVERIFY(reply.body.startsWith("%PDF"));
    QCOMPARE(QFileInfo(file).size(), reply.body.size());
    // Written under a temporary name and renamed: nothing is left beside it.
    QCOMPARE(QDir(QFileInfo(file).path()).entryList({QStringLiteral("*.part")}, QDir::Files), QStringList());

    // Read back by a real PDF engine: every page there, in two sizes.
    QTemporaryFile copy;
    QVERIFY(copy.open());
    QCOMPARE(copy.write(reply.body), reply.body.size());
    copy.close();
    QPdfDocument document;
    QCOMPARE(document.load(copy.fileName()), QPdfDocument::Error::None);
    QVERIFY2(document.pageCount() >= 300, QByteArray::number(document.pageCount()).constData());
    QSet<std::pair<int, int>> sizes;
    int landscape = 0;
    for (int page = 0; page < document.pageCount(); ++page) {
        const QSize size = document.pagePointSize(page).toSize();
        sizes.insert({size.width(), size.height()});
        landscape += size.width() > size.height() ? 1 : 0;
    }
    // A4 portrait and A4 landscape, in points.
    QCOMPARE(sizes, (QSet<std::pair<int, int>>{{595, 842}, {842, 595}}));
    QVERIFY(landscape >= 10 && landscape < document.pageCount() / 2);
}

QTEST_GUILESS_MAIN(DemoBackendHandbook)

#include "tst_demo_backend_handbook.moc"
