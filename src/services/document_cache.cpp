/*
 * Maps a document URL to a file in the cache folder and tests whether it is there. The name comes
 * from the full URL, so relative and absolute forms of one address share a file.
 */
#include "services/document_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace qorvan::document_cache {

QString fullUrlOf(const QString &url, const QString &baseUrl)
{
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))
        return url;
    QString serverRoot = baseUrl;
    serverRoot.remove(QStringLiteral("/api/"));
    const QString path = url.startsWith(QLatin1Char('/')) ? url.mid(1) : url;
    return serverRoot + QLatin1Char('/') + path;
}

QString keyOf(const QString &fullUrl)
{
    const QByteArray digest = QCryptographicHash::hash(fullUrl.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("pdf_") + QString::fromLatin1(digest.left(16)) + QStringLiteral(".pdf");
}

QString folder(const QString &documentsFolder)
{
    const QString documents =
        documentsFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : documentsFolder;
    // Stays empty without a documents folder, as a QDir on an empty path would mean the working
    // directory.
    return documents.isEmpty() ? QString() : QDir(documents).filePath(QStringLiteral("pdf_cache"));
}

bool isCached(const QString &url, const QString &baseUrl, const QString &documentsFolder)
{
    const QString cache = folder(documentsFolder);
    if (url.isEmpty() || cache.isEmpty())
        return false;
    const QFileInfo file(QDir(cache).filePath(keyOf(fullUrlOf(url, baseUrl))));
    // An empty file does not count as a cached document.
    return file.isFile() && file.size() > 0;
}

} // namespace qorvan::document_cache
