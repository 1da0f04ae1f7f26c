#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qorvan {

// Settings fixed when the application is built, with the base URL open to a
// command-line override.
struct AppSettings
{
    QUrl baseUrl;
    QString whatsAppNumber;
    QString ecoCashNumber;
    QString makerWebsite;
    QString makerDescription;

    static AppSettings fromBuild();

    // Why a backend base URL cannot be used, or nothing when it can: it must
    // end in "/api/", and be https unless its host is a loopback address.
    static std::optional<QString> baseUrlProblem(const QUrl &url);
};

} // namespace qorvan
