/*
 * Decodes pictures from the application's resources for QML, ahead of time where asked. preload()
 * starts a reading on another thread and keeps its future under the id and size; requestImage()
 * hands over a matching one, waiting if it still runs, or calls read() itself. m_mutex guards the
 * list of readings, while read() is static and touches no member, so it needs no lock.
 */
#include "app/preloaded_images.h"

#include "services/image_network.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QQmlEngine>

namespace qorvan {

PreloadedImages::PreloadedImages() : QQuickImageProvider(QQuickImageProvider::Image) {}

PreloadedImages::~PreloadedImages()
{
    for (auto &reading : m_readings)
        if (reading.picture.valid())
            reading.picture.wait();
}

void PreloadedImages::preload(const QString &id, QSize requestedSize)
{
    QMutexLocker lock(&m_mutex);
    // The lambda holds its own copies of the id and size, as it may outlive the caller's. The
    // future has to be kept: one from std::async blocks in its destructor until the work ends.
    m_readings.push_back({id, requestedSize, std::async(std::launch::async, [id, requestedSize] {
                              Picture picture;
                              picture.image = read(id, requestedSize, &picture.fullSize);
                              return picture;
                          })});
}

QImage PreloadedImages::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_readings.begin(); it != m_readings.end(); ++it) {
            // Both must match exactly: a picture preloaded at 100x0 does not serve a request for
            // 100x50.
            if (it->id != id || it->requestedSize != requestedSize)
                continue;
            // Taken once: the views' own cache keeps it from here on.
            Picture picture = it->picture.get();
            m_readings.erase(it);
            // A failed reading leaves fullSize invalid; the caller's size then stays untouched.
            if (size && picture.fullSize.isValid())
                *size = picture.fullSize;
            return picture.image;
        }
    }
    return read(id, requestedSize, size);
}

QImage PreloadedImages::read(const QString &id, const QSize &requestedSize, QSize *size)
{
    // Only the resources' pictures: an id cannot climb out of their folder.
    const QString path = QDir::cleanPath(QStringLiteral(":/") + id);
    if (!path.startsWith(QLatin1String(":/assets/images/")))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file, QFileInfo(path).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    const QSize fullSize = reader.size();
    // Also keeps the divisions below from dividing by zero.
    if (fullSize.isEmpty())
        return {};
    if (size)
        *size = fullSize;
    // A side of 0 or less is free: it follows the other one.
    const int width = requestedSize.width(), height = requestedSize.height();
    if (width > 0 || height > 0) {
        // For a 400x200 picture asked for at 100x0, the free height becomes 200 * 100 / 400 = 50.
        // The product is taken in 64 bits so that it cannot overflow, and qMax keeps a very flat
        // picture's side from rounding to 0.
        const QSize bound(width > 0 ? width : qMax(1, int(qint64(fullSize.width()) * height / fullSize.height())),
                          height > 0 ? height : qMax(1, int(qint64(fullSize.height()) * width / fullSize.width())));
        // Scaled down only, as the views do with the pictures they read.
        const QSize target = fullSize.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        if (target.width() < fullSize.width())
            reader.setScaledSize(target);
    }
    return reader.read();
}

void setUpViewEngine(QQmlEngine &engine, std::unique_ptr<PreloadedImages> images)
{
    useCachedImageNetwork(engine);
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The engine takes ownership of the provider, hence release().
    engine.addImageProvider(QString::fromLatin1(PreloadedImages::kProviderId), images ? images.release() : new PreloadedImages);
}

} // namespace qorvan
