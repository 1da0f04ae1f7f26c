#include "services/image_network.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QStandardPaths>

namespace qorvan {

namespace {

// The engine asks for one manager per thread that loads something (pictures
// load on a thread of their own), so create() may run on any of them.
class CachedNetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override
    {
        auto *manager = new QNetworkAccessManager(parent);
        auto *cache = new QNetworkDiskCache(manager);
        cache->setCacheDirectory(imageCacheFolder());
        manager->setCache(cache);
        return manager;
    }
};

} // namespace

QString imageCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
}

void useCachedImageNetwork(QQmlEngine &engine)
{
    // Stateless, so one instance serves every engine of the run.
    static CachedNetworkFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
}

} // namespace qorvan
