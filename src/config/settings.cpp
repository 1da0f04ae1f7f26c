/*
 * Fills the settings from constants fixed at build time and judges whether a backend URL is
 * acceptable. fromBuild() does no checking itself: baseUrlProblem() is a separate step, which
 * returns the first problem as text, or nullopt when there is none.
 */
#include "config/settings.h"

#include "qorvan_settings.h"

#include <QHostAddress>

namespace qorvan {

AppSettings AppSettings::fromBuild()
{
    AppSettings s;
    s.baseUrl = QUrl(QString::fromUtf8(buildsettings::kBaseUrl));
    s.whatsAppNumber = QString::fromUtf8(buildsettings::kWhatsAppNumber);
    s.ecoCashNumber = QString::fromUtf8(buildsettings::kEcoCashNumber);
    s.makerWebsite = QString::fromUtf8(buildsettings::kMakerWebsite);
    s.makerDescription = QString::fromUtf8(buildsettings::kMakerDescription);
    return s;
}

std::optional<QString> AppSettings::baseUrlProblem(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("the backend base URL \"%1\" is not a valid URL").arg(url.toString());
    // The closing slash counts: a path of "/v1/api/" passes, "/api" does not.
    if (!url.path().endsWith(QLatin1String("/api/")))
        return QStringLiteral("the backend base URL \"%1\" must end in \"/api/\"").arg(url.toString());
    if (!url.query().isEmpty() || !url.fragment().isEmpty() || !url.userInfo().isEmpty())
        return QStringLiteral("the backend base URL \"%1\" must not carry a query, a fragment or user details").arg(url.toString());
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return std::nullopt;
    const QString host = url.host();
    const QHostAddress address(host);
    // No name is looked up: apart from "localhost", only a literal loopback IP address counts. Any
    // other host name leaves the address null, and plain http to it is refused.
    const bool loopback = host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || (!address.isNull() && address.isLoopback());
    if (scheme == QLatin1String("http") && loopback)
        return std::nullopt;
    return QStringLiteral("the backend base URL \"%1\" must use https (plain http is accepted for loopback hosts only)").arg(url.toString());
}

} // namespace qorvan
