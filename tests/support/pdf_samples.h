#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace qorvan::test {

// A small real PDF document: one page per entry of `orientations`, A4 in that
// orientation, each with a line of text ("Page N: <text>") near the top and a
// black block below it, so that a drawn page is easy to tell from a blank one.
inline QByteArray makePdf(const QList<QPageLayout::Orientation> &orientations, const QString &text = QStringLiteral("Road signs"))
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    writer.setResolution(72); // one unit = one point
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientations.value(0, QPageLayout::Portrait), QMarginsF()));
    QPainter painter(&writer);
    for (int i = 0; i < orientations.size(); ++i) {
        if (i > 0) {
            writer.setPageOrientation(orientations.at(i));
            writer.newPage();
        }
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(24);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(40, 60), QStringLiteral("Page %1: ").arg(i + 1) + text);
        painter.fillRect(QRectF(40, 100, 300, 200), Qt::black);
    }
    painter.end();
    return bytes;
}

inline QByteArray makePdf(int pages = 1)
{
    return makePdf(QList<QPageLayout::Orientation>(pages, QPageLayout::Portrait));
}

} // namespace qorvan::test
