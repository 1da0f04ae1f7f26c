#pragma once

#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

#include <future>
#include <vector>

class QQmlEngine;

namespace qorvan {

// Pictures of the application's resources served to the views as
// "image://preloaded/<path under the resources>", decoded and scaled on a
// thread of their own when asked for ahead of time: the splash's logo is read
// while the toolkit starts, beside it on another core, instead of on the GUI
// thread while the splash is built. A picture not preloaded at the size the
// view asks for is read there and then. Either way the reader is told the
// format, so no image plugin is loaded to recognise the file.
class PreloadedImages : public QQuickImageProvider
{
public:
    static constexpr const char *kProviderId = "preloaded";

    PreloadedImages();
    ~PreloadedImages() override; // waits for the readings still running

    // Starts reading `id` (a path under ":/") at `requestedSize`, as a view
    // showing it at that size in device pixels would ask for it.
    void preload(const QString &id, QSize requestedSize);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The picture `id` names, scaled to fit `requestedSize` (if valid) with
    // its proportions kept; `size` gets its full size. Null when `id` names
    // no picture of the resources' images folder or it cannot be read.
    static QImage read(const QString &id, const QSize &requestedSize, QSize *size = nullptr);

private:
    struct Picture
    {
        QImage image;
        QSize fullSize;
    };
    struct Reading
    {
        QString id;
        QSize requestedSize;
        std::future<Picture> picture;
    };

    QMutex m_mutex;
    std::vector<Reading> m_readings;
};

// The views' engine as the application sets it up: the image network (with
// its cache), the QML module's import path and the preloaded pictures
// (`images`, or an empty set).
void setUpViewEngine(QQmlEngine &engine, std::unique_ptr<PreloadedImages> images = nullptr);

} // namespace qorvan
