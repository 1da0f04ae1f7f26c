#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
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

// A document without text, as a scanner makes it: each page one picture of
// a page (lines of "ink"), and not a character the engine could find.
inline QByteArray makeScannedPdf(int pages = 3)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    QImage scan(298, 421, QImage::Format_RGB32);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        scan.fill(Qt::white);
        {
            QPainter ink(&scan);
            for (int line = 0; line < 20; ++line)
                ink.fillRect(20, 30 + line * 18, 200 + (line * 37 + i * 11) % 60, 8, Qt::black);
        }
        painter.drawImage(QRectF(0, 0, 595, 842), scan);
    }
    painter.end();
    return bytes;
}

} // namespace qorvan::test
