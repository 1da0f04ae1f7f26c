#include "app/startup.h"

#include "services/http_client.h"
#include "services/log.h"

namespace qorvan {

QCoro::Task<void> probeBackend(QUrl baseUrl, Milliseconds limit)
{
    // Default settings: no base URL, no default headers. Deleted later, never
    // from inside this coroutine, which resumes within the reply's own signal.
    std::unique_ptr<HttpClient, void (*)(HttpClient *)> client(new HttpClient, [](HttpClient *c) { c->deleteLater(); });
    HttpRequest request;
    request.path = baseUrl.toString();
    request.receiveTimeout = limit;
    request.totalTimeout = limit;
    try {
        const HttpResponse response = co_await client->send(std::move(request));
        logLine(QStringLiteral("✅ Django server reachable: ") + QString::number(response.statusCode));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("⚠️ Django server not reachable at ") + baseUrl.toString() + QStringLiteral(" → ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qorvan
