#pragma once

// The stand-in backend with its demo course (without the large handbook), in
// a throw-away data folder, listening on a free loopback port: for view tests
// that walk the real screens over real content (link the test with
// qorvan_demo_backend_core).
#include "api_server.h"
#include "database.h"
#include "seed.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace qorvan::test {

class StandInBackend
{
public:
    bool start()
    {
        if (!m_folder.isValid() || !m_database.open(m_folder.filePath(QString::fromLatin1(backend::Database::kFileName))))
            return false;
        backend::SeedOptions options;
        options.withoutHandbook = true;
        QString error;
        const QString media = m_folder.filePath(QStringLiteral("media"));
        if (!backend::seedDemoContent(m_database, media, QDateTime::currentDateTimeUtc(), options, &error)) {
            qWarning("seeding failed: %s", qPrintable(error));
            return false;
        }
        m_server = std::make_unique<backend::ApiServer>(m_database, media);
        m_port = m_server->listenOnLoopback(0);
        return m_port != 0;
    }
    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(m_port)); }

private:
    QTemporaryDir m_folder;
    backend::Database m_database;
    std::unique_ptr<backend::ApiServer> m_server;
    quint16 m_port = 0;
};

} // namespace qorvan::test
