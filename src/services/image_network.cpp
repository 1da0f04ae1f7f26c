#include "services/image_network.h"

#include "services/connectivity.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QStandardPaths>

namespace qorvan {

namespace {

// A picture once seen comes from the disk cache, fresh or not (a question's
// picture does not change under it); while the backend cannot be reached,
// only from there, so that an exam started offline shows what it can at once.
class CacheFirstManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original, QIODevice *data) override
    {
        QNetworkRequest request(original);
        if (op == GetOperation)
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                 seemsOffline() ? QNetworkRequest::AlwaysCache : QNetworkRequest::PreferCache);
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// The engine asks for one manager per thread that loads something (pictures
// load on a thread of their own), so create() may run on any of them.
class CachedNetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override
    {
        auto *manager = new CacheFirstManager(parent);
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
