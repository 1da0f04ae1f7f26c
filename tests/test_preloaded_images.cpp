#include "app/preloaded_images.h"

#include <QtTest>

using namespace qorvan;

// The splash's pictures, read ahead of time on another thread or when asked for.
class PreloadedImagesTest : public QObject
{
    Q_OBJECT
private slots:
    void servesTheSizeAskedFor_data();
    void servesTheSizeAskedFor();
    void preloadedPictureIsTakenOnce();
    void refusesWhatIsNoPicture_data();
    void refusesWhatIsNoPicture();
};

namespace {
const QString kLogo = QStringLiteral("assets/images/logo.png");
const QSize kLogoSize(512, 512);
} // namespace

void PreloadedImagesTest::servesTheSizeAskedFor_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("both sides") << QSize(200, 200) << QSize(200, 200);
    QTest::newRow("a wide box keeps the proportions") << QSize(300, 120) << QSize(120, 120);
    QTest::newRow("width only") << QSize(100, 0) << QSize(100, 100);
    QTest::newRow("height only") << QSize(0, 64) << QSize(64, 64);
    QTest::newRow("no size: the whole picture") << QSize() << kLogoSize;
    QTest::newRow("larger than the picture: not scaled up") << QSize(1024, 1024) << kLogoSize;
}

// Preloaded or read there and then, the same picture at the same size.
void PreloadedImagesTest::servesTheSizeAskedFor()
{
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);
    PreloadedImages images;
    images.preload(kLogo, requested);
    QSize full;
    const QImage preloaded = images.requestImage(kLogo, &full, requested);
    QCOMPARE(preloaded.size(), expected);
    QCOMPARE(full, kLogoSize);

    QSize readFull;
    const QImage direct = PreloadedImages::read(kLogo, requested, &readFull);
    QCOMPARE(readFull, kLogoSize);
    QCOMPARE(preloaded, direct);
    // Not blank: the logo has opaque pixels in its middle.
    QCOMPARE(qAlpha(preloaded.pixel(expected.width() / 2, expected.height() / 2)), 255);
}

void PreloadedImagesTest::preloadedPictureIsTakenOnce()
{
    PreloadedImages images;
    images.preload(kLogo, QSize(200, 200));
    // Never asked for: the provider waits for its thread when it goes.
    images.preload(kLogo, QSize(32, 32));
    // Another size first: read there and then, the preloaded one stays.
    QSize full;
    QCOMPARE(images.requestImage(kLogo, &full, QSize(50, 50)).size(), QSize(50, 50));
    const QImage first = images.requestImage(kLogo, &full, QSize(200, 200));
    QCOMPARE(first.size(), QSize(200, 200));
    // Asked for again (the views' cache let it go): read again, the same.
    const QImage second = images.requestImage(kLogo, &full, QSize(200, 200));
    QCOMPARE(second, first);
    QCOMPARE(full, kLogoSize);
}

void PreloadedImagesTest::refusesWhatIsNoPicture_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("missing picture") << QStringLiteral("assets/images/no-such-logo.png");
    QTest::newRow("the images folder itself") << QStringLiteral("assets/images");
    QTest::newRow("a resource outside the images") << QStringLiteral("Qorvan/app/Main.qml");
    QTest::newRow("climbing out of the images") << QStringLiteral("assets/images/../../Qorvan/app/Main.qml");
    QTest::newRow("climbing out of the resources") << QStringLiteral("../../etc/hostname");
    QTest::newRow("an absolute path") << QStringLiteral("/etc/hostname");
}

void PreloadedImagesTest::refusesWhatIsNoPicture()
{
    QFETCH(QString, id);
    PreloadedImages images;
    images.preload(id, QSize(100, 100));
    QSize full(-7, -7);
    QVERIFY(images.requestImage(id, &full, QSize(100, 100)).isNull());
    QCOMPARE(full, QSize(-7, -7)); // untouched
    QVERIFY(images.requestImage(id, &full, QSize(100, 100)).isNull());
}

QTEST_MAIN(PreloadedImagesTest)
#include "test_preloaded_images.moc"
