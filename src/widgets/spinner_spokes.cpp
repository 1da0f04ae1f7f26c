#include "widgets/spinner_spokes.h"

#include <QPainter>
#include <QtMath>

namespace qorvan {

SpinnerSpokes::SpinnerSpokes(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SpinnerSpokes::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void SpinnerSpokes::setSpokes(int spokes)
{
    spokes = qMax(1, spokes);
    if (m_spokes == spokes)
        return;
    m_spokes = spokes;
    update();
    Q_EMIT spokesChanged();
}

void SpinnerSpokes::setStep(int step)
{
    if (m_step == step)
        return;
    m_step = step;
    update();
    Q_EMIT stepChanged();
}

qreal SpinnerSpokes::spokeOpacity(int index, int step, int spokes)
{
    // The newest spoke is the brightest; the others fade behind it.
    const int behind = ((step - index) % spokes + spokes) % spokes;
    return 1.0 - qreal(behind) / spokes * 0.85;
}

void SpinnerSpokes::paint(QPainter *painter)
{
    // Each spoke as the rectangles did it: at the top centre, as wide as 9 %
    // of the size (2 at least) and 28 % long, round-ended, turned about the
    // centre by its share of the circle.
    const qreal size = qMin(width(), height());
    const qreal spokeWidth = qMax<qreal>(2, size * 0.09);
    const qreal spokeLength = size * 0.28;
    const QRectF spoke(-spokeWidth / 2, -height() / 2, spokeWidth, spokeLength);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    painter->translate(width() / 2, height() / 2);
    for (int i = 0; i < m_spokes; ++i) {
        painter->save();
        painter->rotate(i * 360.0 / m_spokes);
        painter->setOpacity(spokeOpacity(i, m_step, m_spokes));
        painter->drawRoundedRect(spoke, spokeWidth / 2, spokeWidth / 2);
        painter->restore();
    }
}

} // namespace qorvan
