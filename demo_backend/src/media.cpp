/*
 * Draws the demo's road signs and writes the files built from them: PNG pictures, a flowing
 * tutorial PDF, a long handbook PDF and a small HTML page. paintSign is the shared drawing entry:
 * it picks a painter per sign, and both writeSignPng and writeTutorialPdf go through it. The
 * tutorial is laid out by PageFlow, which holds the vertical position and page number, while the
 * handbook places a fixed arrangement on each page itself. The writers return false on failure and
 * leave any cleanup of a partial file to the caller.
 */
#include "media.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QtMath>

namespace qorvan::backend {

namespace {

const QColor kSignRed(0xc8, 0x10, 0x2e);
const QColor kInk(0x1d, 0x1d, 0x1f);
const QColor kSchoolBlue(0x0a, 0x4d, 0x8c);

// Sized in pixels, unlike textFont, so that lettering scales with the sign's box. The lower bound
// of 1 is there because Qt rejects a pixel size of zero or less, which a tiny box could otherwise
// round to.
QFont signFont(qreal pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    return font;
}

// A square box centred in the given one, so signs keep their shape.
QRectF squareIn(const QRectF &box)
{
    const qreal side = qMin(box.width(), box.height());
    return QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
}

void paintStop(QPainter &p, const QRectF &box)
{
    const QRectF s = squareIn(box);
    auto octagon = [&](qreal radius) {
        QPolygonF polygon;
        for (int i = 0; i < 8; ++i) {
            // The half-step offset of 22.5 degrees puts flat sides at the top, bottom, left and
            // right. Starting at 0 degrees would stand the octagon on a corner.
            const qreal angle = qDegreesToRadians(22.5 + 45.0 * i);
            polygon << s.center() + QPointF(radius * qCos(angle), radius * qSin(angle));
        }
        return polygon;
    };
    const qreal r = s.width() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(octagon(r));
    p.setBrush(kSignRed);
    // The red octagon covers the middle of the white one and leaves a rim. For a box of side 200,
    // r is 100 and the red radius 92.
    p.drawPolygon(octagon(r * 0.92));
    p.setPen(Qt::white);
    p.setFont(signFont(r * 0.5));
    p.drawText(s, Qt::AlignCenter, QStringLiteral("STOP"));
}

void paintGiveWay(QPainter &p, const QRectF &box)
{
    const QRectF s = squareIn(box);
    // Point down: the shape is recognised even from behind or under snow.
    const qreal h = s.width() * qSqrt(3.0) / 2;
    const qreal top = s.center().y() - h / 2;
    // Moves all three edges inward by the same distance. In a 60-degree corner that shifts an
    // upper point by inset * sqrt(3) sideways and inset down, and the lower tip up by twice the
    // inset. With side 100 and inset 11 the left corner moves by about 19 and 11, the tip by 22,
    // so the red border has an even width.
    auto triangle = [&](qreal inset) {
        return QPolygonF{QPointF(s.left() + inset * 1.73, top + inset),
                         QPointF(s.right() - inset * 1.73, top + inset),
                         QPointF(s.center().x(), top + h - inset * 2)};
    };
    p.setPen(Qt::NoPen);
    p.setBrush(kSignRed);
    p.drawPolygon(triangle(0));
    p.setBrush(Qt::white);
    p.drawPolygon(triangle(s.width() * 0.11));
}

void paintSpeedLimit(QPainter &p, const QRectF &box, int limit)
{
    const QRectF s = squareIn(box);
    p.setPen(Qt::NoPen);
    p.setBrush(kSignRed);
    p.drawEllipse(s);
    p.setBrush(Qt::white);
    const qreal ring = s.width() * 0.11;
    p.drawEllipse(s.adjusted(ring, ring, -ring, -ring));
    p.setPen(kInk);
    const QString digits = QString::number(limit);
    // Three digits get a smaller font so that they stay inside the ring: for a side of 100, "60"
    // is set at 40 pixels and "120" at 30.
    p.setFont(signFont(s.width() * (digits.size() > 2 ? 0.30 : 0.40)));
    p.drawText(s, Qt::AlignCenter, digits);
}

void paintNoEntry(QPainter &p, const QRectF &box)
{
    const QRectF s = squareIn(box);
    p.setPen(Qt::NoPen);
    p.setBrush(kSignRed);
    p.drawEllipse(s);
    p.setBrush(Qt::white);
    const QSizeF bar(s.width() * 0.70, s.height() * 0.18);
    p.drawRect(QRectF(s.center() - QPointF(bar.width() / 2, bar.height() / 2), bar));
}

} // namespace

QString signImageName(Sign sign)
{
    // There is no default label, so a compiler can warn when a new Sign has no name here. None
    // falls through to the empty string, which the seeding stores as a null image name.
    switch (sign) {
    case Sign::Stop: return QStringLiteral("stop.png");
    case Sign::GiveWay: return QStringLiteral("give_way.png");
    case Sign::SpeedLimit60: return QStringLiteral("speed_limit_60.png");
    case Sign::SpeedLimit120: return QStringLiteral("speed_limit_120.png");
    case Sign::NoEntry: return QStringLiteral("no_entry.png");
    case Sign::None: break;
    }
    return {};
}

QList<Sign> allSigns()
{
    // Kept by hand: the seeding writes a PNG for each sign in this list, so a new Sign must be
    // added here as well as to the switches. None is left out because it has no picture or file
    // name.
    return {Sign::Stop, Sign::GiveWay, Sign::SpeedLimit60, Sign::SpeedLimit120, Sign::NoEntry};
}

void paintSign(QPainter &painter, Sign sign, const QRectF &box)
{
    // The sign painters change pen, brush and font freely. Saving and restoring here keeps those
    // changes, and the antialiasing hint, from reaching the caller's later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (sign) {
    case Sign::Stop: paintStop(painter, box); break;
    case Sign::GiveWay: paintGiveWay(painter, box); break;
    case Sign::SpeedLimit60: paintSpeedLimit(painter, box, 60); break;
    case Sign::SpeedLimit120: paintSpeedLimit(painter, box, 120); break;
    case Sign::NoEntry: paintNoEntry(painter, box); break;
    case Sign::None: break;
    }
    painter.restore();
}

bool writeSignPng(Sign sign, const QString &filePath, int sizePixels)
{
    QImage image(sizePixels, sizePixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved, so that painting is finished
        // by then. The margin is 4% on each side: 256 pixels give 10.24 of margin and a box of
        // 235.52, with the transparent fill showing around the sign.
        QPainter painter(&image);
        const qreal margin = sizePixels * 0.04;
        paintSign(painter, sign, QRectF(margin, margin, sizePixels - 2 * margin, sizePixels - 2 * margin));
    }
    return image.save(filePath, "PNG");
}

namespace {

// Lays out blocks top to bottom and starts a new page when one would not fit.
class PageFlow
{
public:
    // Keeps references, so the writer and painter must outlive this object. The footer's strip is
    // taken off the usable height once, here, which means the page layout and resolution have to
    // be set on the writer beforehand and stay unchanged.
    PageFlow(QPdfWriter &writer, QPainter &painter, const QString &footer)
        : m_writer(writer), m_painter(painter), m_footer(footer)
    {
        m_width = writer.width();
        m_height = writer.height() - footerHeight();
    }

    qreal width() const { return m_width; }
    qreal y() const { return m_y; }
    void advance(qreal dy) { m_y += dy; }

    // Makes room for `height` more units, turning the page if needed.
    void reserve(qreal height)
    {
        // At the top of a page there is nothing to gain from turning it, so the test on m_y keeps
        // a block taller than a page from leaving a blank page behind.
        if (m_y > 0 && m_y + height > m_height)
            newPage();
    }

    void newPage()
    {
        // The footer belongs to the page being left, so it is drawn before the writer moves on and
        // before the number goes up.
        drawFooter();
        m_writer.newPage();
        ++m_page;
        m_y = 0;
    }

    // newPage draws footers just for pages that are followed by another, so the last page needs
    // this call, made before the painter ends.
    void finish() { drawFooter(); }

    // Measures in a box far taller than a page so that wrapping is limited by the width alone.
    // Although const, it leaves `font` set on the shared painter.
    qreal textHeight(const QFont &font, const QString &text) const
    {
        m_painter.setFont(font);
        return m_painter.boundingRect(QRectF(0, 0, m_width, 1e6), Qt::TextWordWrap, text).height();
    }

    void drawText(const QFont &font, const QColor &color, const QString &text, qreal spaceAfter)
    {
        const qreal h = textHeight(font, text);
        reserve(h);
        // Font and pen are set after reserve, because a page turn draws the footer and leaves its
        // small grey font on the painter.
        m_painter.setFont(font);
        m_painter.setPen(color);
        m_painter.drawText(QRectF(0, m_y, m_width, h), Qt::TextWordWrap, text);
        m_y += h + spaceAfter;
    }

private:
    qreal footerHeight() const { return m_writer.resolution() * 0.4; }

    void drawFooter()
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(8);
        m_painter.setFont(font);
        m_painter.setPen(Qt::gray);
        const QRectF area(0, m_height, m_width, footerHeight());
        m_painter.drawText(area, Qt::AlignLeft | Qt::AlignBottom, m_footer);
        m_painter.drawText(area, Qt::AlignRight | Qt::AlignBottom,
                           QStringLiteral("Page %1").arg(m_page));
    }

    QPdfWriter &m_writer;
    QPainter &m_painter;
    QString m_footer;
    qreal m_width = 0;
    qreal m_height = 0;
    qreal m_y = 0;
    int m_page = 1;
};

QFont textFont(qreal points, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

bool writeTutorialPdf(const TutorialDocument &document, const QString &filePath)
{
    QPdfWriter writer(filePath);
    // The writer is set up before painter.begin, which starts the first page with the layout and
    // resolution in force at that moment.
    writer.setTitle(document.title);
    writer.setCreator(QStringLiteral("QORVAN demo backend"));
    writer.setResolution(144);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);

    PageFlow flow(writer, painter, QStringLiteral("QORVAN Driving School - ") + document.title);
    // At 144 units per inch this is 2, so the 40-point band below is 80 units high.
    const qreal unit = writer.resolution() / 72.0; // device units per point

    // Title page: a band with the school's name, the title, the summary and a large sign.
    const qreal band = 40 * unit;
    painter.fillRect(QRectF(0, 0, flow.width(), band), kSchoolBlue);
    painter.setPen(Qt::white);
    painter.setFont(textFont(14, true));
    painter.drawText(QRectF(12 * unit, 0, flow.width(), band), Qt::AlignVCenter,
                     QStringLiteral("QORVAN Driving School"));
    // The band was drawn straight on the painter, which PageFlow does not notice, so the position
    // has to be moved past it by hand.
    flow.advance(band + 60 * unit);
    flow.drawText(textFont(12), kSchoolBlue, document.category.toUpper(), 8 * unit);
    flow.drawText(textFont(28, true), kInk, document.title, 18 * unit);
    flow.drawText(textFont(13), kInk, document.summary, 30 * unit);
    if (document.coverSign != Sign::None) {
        const qreal side = 170 * unit;
        paintSign(painter, document.coverSign,
                  QRectF((flow.width() - side) / 2, flow.y(), side, side));
        flow.advance(side + 30 * unit);
    }
    if (!document.sections.isEmpty()) {
        flow.drawText(textFont(13, true), kSchoolBlue, QStringLiteral("In this guide"), 6 * unit);
        for (const TutorialSection &section : document.sections)
            flow.drawText(textFont(11), kInk, QStringLiteral("\u2022  ") + section.heading, 3 * unit);
        flow.advance(20 * unit);
    }
    flow.drawText(textFont(10), Qt::darkGray,
                  QStringLiteral("Read it once through, then come back to the parts you found hard. "
                                 "The practice tests in the app cover every section."),
                  0);
    flow.newPage();

    for (const TutorialSection &section : document.sections) {
        // Keep a heading on the same page as the start of its text.
        const qreal signSide = section.sign == Sign::None ? 0 : 80 * unit;
        // With no sign this leaves 50 points for text once the heading and its 10-point gap are
        // placed. With one, 160 units are added for the picture and a further 10 points go to the
        // gap below it. The sign itself is painted without a reserve of its own and relies on this
        // one.
        flow.reserve(flow.textHeight(textFont(16, true), section.heading) + signSide + 60 * unit);
        flow.drawText(textFont(16, true), kSchoolBlue, section.heading, 10 * unit);
        if (section.sign != Sign::None) {
            paintSign(painter, section.sign, QRectF(0, flow.y(), signSide, signSide));
            flow.advance(signSide + 10 * unit);
        }
        for (const QString &paragraph : section.paragraphs)
            flow.drawText(textFont(11), kInk, paragraph, 9 * unit);
        flow.advance(12 * unit);
    }
    flow.finish();
    return painter.end();
}

namespace {

// Picture data that no compressor can shrink: every pixel drawn at random
// from a generator seeded by the plate's number, so the file is the same on
// every run.
QImage noisePlate(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator generator(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        // An RGB32 pixel is one 32-bit word, so a row takes exactly `width` random values. Filling
        // row by row in a fixed order is part of what makes a seed give the same picture.
        generator.fillRange(line, width);
        for (int x = 0; x < width; ++x)
            line[x] |= 0xff000000u; // opaque: no soft mask beside the picture
    }
    return image;
}

QPageLayout handbookPage(QPageLayout::Orientation orientation)
{
    return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(15, 15, 15, 15),
                       QPageLayout::Millimeter);
}

} // namespace

bool writeHandbookPdf(const QString &title, const QList<TutorialSection> &sections, int pageCount,
                      const QString &filePath)
{
    // An empty list would make the section lookup below divide by zero. Returning before the
    // writer exists also means no file is created.
    if (sections.isEmpty() || pageCount < 1)
        return false;
    QPdfWriter writer(filePath);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("QORVAN demo backend"));
    writer.setResolution(144);
    writer.setPageLayout(handbookPage(QPageLayout::Portrait));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    // Pictures go in as they are (deflated, not JPEG), so each page adds a known size.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    const qreal unit = writer.resolution() / 72.0; // device units per point

    for (int page = 0; page < pageCount; ++page) {
        // Counted from zero, so this picks the pages numbered 5, 10, 15 and so on. The first page
        // is never landscape, which fits the portrait layout set before painter.begin.
        const bool landscape = page % 5 == 4;
        if (page > 0) {
            // A new layout applies from the next page on.
            writer.setPageLayout(handbookPage(landscape ? QPageLayout::Landscape : QPageLayout::Portrait));
            writer.newPage();
        }
        // Read again for every page, since the two swap when the orientation changes.
        const qreal width = writer.width();
        const qreal height = writer.height();
        // Sections repeat in turn and the part number rises with each full round. With 6 sections,
        // page index 13 takes section 1 (13 % 6) and part 3 (13 / 6 + 1).
        const TutorialSection &section = sections.at(page % sections.size());
        const int chapter = page / int(sections.size()) + 1;

        const qreal band = 24 * unit;
        painter.fillRect(QRectF(0, 0, width, band), kSchoolBlue);
        painter.setPen(Qt::white);
        painter.setFont(textFont(10, true));
        painter.drawText(QRectF(8 * unit, 0, width - 16 * unit, band), Qt::AlignVCenter,
                         QStringLiteral("QORVAN Driving School - ") + title);

        qreal y = band + 14 * unit;
        // Draws at `y` and moves it down by the wrapped height, so the calls must come in reading
        // order. Unlike PageFlow it never turns the page: a handbook page holds one whole section,
        // and the plate gets the height that is left.
        auto drawBlock = [&](const QFont &font, const QColor &color, const QString &text, qreal spaceAfter) {
            painter.setFont(font);
            painter.setPen(color);
            const QRectF box = painter.boundingRect(QRectF(0, y, width, height), Qt::TextWordWrap, text);
            painter.drawText(QRectF(0, y, width, box.height()), Qt::TextWordWrap, text);
            y += box.height() + spaceAfter;
        };
        drawBlock(textFont(15, true), kSchoolBlue,
                  QStringLiteral("Part %1: %2").arg(chapter).arg(section.heading), 8 * unit);
        for (const QString &paragraph : section.paragraphs)
            drawBlock(textFont(10), kInk, paragraph, 6 * unit);

        // The plate: wider on landscape pages, about 70 KB or 105 KB of picture data.
        const QImage plate = noisePlate(landscape ? 270 : 180, 130, quint32(page + 1));
        const qreal plateWidth = width * (landscape ? 0.9 : 0.7);
        const qreal plateHeight = plateWidth * plate.height() / plate.width();
        const qreal footer = 30 * unit;
        // The 24 points cover the 4-point gap above the plate, the 4 below it and the 14-point
        // caption, with 2 to spare before the footer.
        const qreal room = height - footer - 24 * unit - y;
        // Too tall a plate is fitted to the room by height, and its width follows to keep the
        // proportions. On a portrait page 1000 units wide it would be 700 by about 506; with 400
        // units of room it becomes about 554 by 400.
        const QSizeF shown = plateHeight <= room ? QSizeF(plateWidth, plateHeight)
                                                 : QSizeF(room * plate.width() / plate.height(), room);
        const QRectF target((width - shown.width()) / 2, y + 4 * unit, shown.width(), shown.height());
        painter.drawImage(target, plate);
        painter.setFont(textFont(8));
        painter.setPen(Qt::darkGray);
        painter.drawText(QRectF(0, target.bottom() + 4 * unit, width, 14 * unit), Qt::AlignHCenter,
                         QStringLiteral("Plate %1. Practice-yard surface scan, full resolution.").arg(page + 1));

        painter.setFont(textFont(8));
        painter.setPen(Qt::gray);
        painter.drawText(QRectF(0, height - footer, width, footer), Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("Page %1 of %2").arg(page + 1).arg(pageCount));
    }
    return painter.end();
}

bool writeNoticeHtml(const QString &title, const QString &message, const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Both texts are escaped so that characters such as < and & show as text. Passing them in a
    // single arg call replaces the markers in one pass, so a "%2" inside the title is not mistaken
    // for the message's place.
    const QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>%1 - QORVAN Driving School</title>\n</head>\n<body>\n"
        "<h1>%1</h1>\n<p>%2</p>\n</body>\n</html>\n")
        .arg(title.toHtmlEscaped(), message.toHtmlEscaped());
    const QByteArray bytes = page.toUtf8();
    // write may just fill QFile's buffer, so flush is needed to learn whether the bytes could be
    // handed on.
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace qorvan::backend
