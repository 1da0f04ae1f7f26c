// What the attempts list's progress chart costs to draw on the software scene
// graph (the renderer of a desktop without a GPU): a whole frame of a
// phone-sized window with the chart of 50 points, against the same frame with
// the chart's card but no plot (the reference), and a frame after the points
// change (the paths made again).
//
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_progress_chart
//
// A frame is QQuickWindow::grabWindow() after the chart has moved by a pixel
// (as in a scrolling list): the software renderer repaints what changed, the
// chart's area, into the window's image. Without a change it would only hand
// back the last image.
#include "app/startup.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtTest>

#include <cmath>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

namespace {

constexpr int kPoints = 50;

// 50 attempts that wander up over time, passed from 75 %.
QVariantList points(int shift)
{
    QVariantList list;
    for (int i = 0; i < kPoints; ++i) {
        const double percentage = std::clamp(35.0 + i + 25.0 * std::sin((i + shift) * 0.7), 0.0, 100.0);
        list.append(QVariantMap{{QStringLiteral("percentage"), percentage}, {QStringLiteral("passed"), percentage >= 75}});
    }
    return list;
}

} // namespace

class ProgressChartBench : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void frameWithChart();
    void frameWithoutPlot();
    void frameAfterNewPoints();

private:
    QImage movedFrame();

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_chart;
};

void ProgressChartBench::initTestCase()
{
    qorvan::tuneMemoryAllocator();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Qorvan/widgets/ProgressChart.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(400, 780);
    m_window->setColor(QColor(0xFB, 0xFB, 0xFB));
    m_chart.reset(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY(m_chart);
    m_chart->setParentItem(m_window->contentItem());
    // As on the attempts list in a phone-sized window: 20 from either side.
    m_chart->setPosition(QPointF(20, 16));
    m_chart->setWidth(360);
    m_chart->setProperty("points", points(0));
    m_chart->setProperty("summary", QStringLiteral("Progress: 50 attempts"));
    m_chart->setProperty("caption", QStringLiteral("50 attempts, 17 passed"));
    m_chart->setProperty("firstDate", QStringLiteral("Mar 5"));
    m_chart->setProperty("lastDate", QStringLiteral("Today"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(m_window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    qInfo("chart %gx%g with %d points", m_chart->width(), m_chart->height(), kPoints);
}

void ProgressChartBench::cleanupTestCase()
{
    m_chart.reset();
    m_window.reset();
    m_engine.reset();
}

// One frame with the chart moved by a pixel, back and forth.
QImage ProgressChartBench::movedFrame()
{
    m_chart->setX(m_chart->x() == 20 ? 21 : 20);
    return m_window->grabWindow();
}

void ProgressChartBench::frameWithChart()
{
    m_chart->findChild<QQuickItem *>(QStringLiteral("progressShape"))->setVisible(true);
    QImage frame;
    QBENCHMARK {
        frame = movedFrame();
    }
    QVERIFY(!frame.isNull());
}

// The reference: the same window and card, its texts and grid, no plot.
void ProgressChartBench::frameWithoutPlot()
{
    auto *shape = m_chart->findChild<QQuickItem *>(QStringLiteral("progressShape"));
    shape->setVisible(false);
    QImage frame;
    QBENCHMARK {
        frame = movedFrame();
    }
    shape->setVisible(true);
    QVERIFY(!frame.isNull());
}

// A new history on screen: the bindings make the paths again, then the frame.
void ProgressChartBench::frameAfterNewPoints()
{
    const QVariantList first = points(0);
    const QVariantList second = points(5);
    bool flip = false;
    QImage frame;
    QBENCHMARK {
        m_chart->setProperty("points", flip ? first : second);
        frame = m_window->grabWindow();
        flip = !flip;
    }
    QVERIFY(!frame.isNull());
}

QTEST_MAIN(ProgressChartBench)
#include "bench_progress_chart.moc"
