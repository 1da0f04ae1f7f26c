#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace qorvan::backend {

// The road signs the demo content draws, both as question pictures and
// inside the tutorial documents.
enum class Sign { None, Stop, GiveWay, SpeedLimit60, SpeedLimit120, NoEntry };

// File name of a sign's picture under media/questions/ ("stop.png"); empty for None.
QString signImageName(Sign sign);
QList<Sign> allSigns();

void paintSign(QPainter &painter, Sign sign, const QRectF &box);
bool writeSignPng(Sign sign, const QString &filePath, int sizePixels = 256);

struct TutorialSection
{
    QString heading;
    QStringList paragraphs;
    Sign sign = Sign::None;
};

struct TutorialDocument
{
    QString title;
    QString category;
    QString summary;
    Sign coverSign = Sign::None;
    QList<TutorialSection> sections;
};

// A title page and then the sections, flowing over as many A4 pages as they need.
bool writeTutorialPdf(const TutorialDocument &document, const QString &filePath);

// A long reference document: `pageCount` pages, every fifth one A4 landscape
// and the others A4 portrait, each with the text of one section (taken in
// turn) and a plate of incompressible picture data, so that the file is big
// (about 80 KB a page). The same bytes come out on every run.
bool writeHandbookPdf(const QString &title, const QList<TutorialSection> &sections, int pageCount,
                      const QString &filePath);

// A small web page, for a document link that leads to a page instead of a file.
bool writeNoticeHtml(const QString &title, const QString &message, const QString &filePath);

} // namespace qorvan::backend
