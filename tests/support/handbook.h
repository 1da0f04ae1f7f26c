#pragma once

// The stand-in backend's 320-page handbook, drawn by the backend's own code
// (link the test with qorvan_demo_backend_core). Some seconds under the
// sanitizers: draw it once per test program.
#include "media.h"
#include "seed_content.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace qorvan::test {

// The handbook's title and its sections, in the order the backend draws them.
struct HandbookSource
{
    QString title;
    QList<backend::TutorialSection> sections;
};

inline HandbookSource handbookSource()
{
    HandbookSource source;
    for (const backend::SeedTutorial &tutorial : backend::seedTutorials()) {
        source.sections += tutorial.document.sections;
        if (tutorial.kind == backend::DocumentKind::Handbook)
            source.title = tutorial.title;
    }
    return source;
}

inline QByteArray standInHandbook(int pages = backend::kHandbookPages)
{
    const HandbookSource source = handbookSource();
    const QString &title = source.title;
    const QList<backend::TutorialSection> &sections = source.sections;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("handbook.pdf"));
    if (!backend::writeHandbookPdf(title, sections, pages, path))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace qorvan::test
