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

inline QByteArray standInHandbook(int pages = backend::kHandbookPages)
{
    const QList<backend::SeedTutorial> tutorials = backend::seedTutorials();
    QList<backend::TutorialSection> sections;
    QString title;
    for (const backend::SeedTutorial &tutorial : tutorials) {
        sections += tutorial.document.sections;
        if (tutorial.kind == backend::DocumentKind::Handbook)
            title = tutorial.title;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("handbook.pdf"));
    if (!backend::writeHandbookPdf(title, sections, pages, path))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace qorvan::test
