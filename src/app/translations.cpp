/*
 * Loads a catalogue for the given languages, or else the source language's, and only then swaps it
 * for the one installed before, so a failed load leaves the earlier texts in place.
 */
#include "app/translations.h"

#include "services/log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

#include <memory>

namespace qorvan {

namespace {
constexpr auto kFolder = ":/i18n";
constexpr auto kName = "qorvan";
constexpr auto kSourceLanguage = "qorvan_en";
} // namespace

QString installTranslations(const QLocale &languages)
{
    // The translator is the application's child and goes with it; the QPointer then reads null, so
    // the test below does not touch a deleted object.
    static QPointer<QTranslator> installed;
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    const QString folder = QString::fromLatin1(kFolder);
    if (!translator->load(languages, QString::fromLatin1(kName), QStringLiteral("_"), folder)
        && !translator->load(QString::fromLatin1(kSourceLanguage), folder)) {
        logLine(lcApp(), QStringLiteral("⚠️ No catalogue of texts in ") + folder + QStringLiteral(": texts show as written"));
        return {};
    }
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    installed = translator.release();
    QCoreApplication::installTranslator(installed);
    return installed->filePath();
}

} // namespace qorvan
