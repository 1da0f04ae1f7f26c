#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qorvan {

// The spokes of the iOS spinner (ActivityIndicator), painted by one item
// rather than made of an item per spoke: the splash shows it in the first
// frame of every run. `step` is the brightest spoke; the others fade behind
// it round the circle.
class SpinnerSpokes : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(int spokes READ spokes WRITE setSpokes NOTIFY spokesChanged)
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY stepChanged)
public:
    explicit SpinnerSpokes(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    int spokes() const { return m_spokes; }
    void setSpokes(int spokes);
    int step() const { return m_step; }
    void setStep(int step);

    // Spoke `index`'s opacity while `step` is the brightest of `spokes`.
    static qreal spokeOpacity(int index, int step, int spokes);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();
    void spokesChanged();
    void stepChanged();

private:
    QColor m_color = QColor(0x8E, 0x8E, 0x93);
    int m_spokes = 12;
    int m_step = 0;
};

} // namespace qorvan
