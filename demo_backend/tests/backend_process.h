#pragma once

// The real qorvan-demo-backend executable in a child process, and plain HTTP
// requests to it over loopback.

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QUrl>

struct HttpResult
{
    int status = -1;
    QByteArray body;
    QByteArray contentType;
    QByteArray contentLength;
    QByteArray wwwAuthenticate;

    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QString detail() const { return object().value(QStringLiteral("detail")).toString(); }
};

// One request, waited for; `authorization` is the whole header value, none when empty.
inline HttpResult sendRequest(QNetworkAccessManager &network, const QByteArray &method, const QUrl &url,
                              const QByteArray &body = {}, const QByteArray &authorization = {})
{
    QNetworkRequest request{url};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    HttpResult result;
    if (reply->isFinished() || finished.wait(30000)) {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        result.contentType = reply->rawHeader("Content-Type");
        result.contentLength = reply->rawHeader("Content-Length");
        result.wwwAuthenticate = reply->rawHeader("WWW-Authenticate");
    }
    reply->deleteLater();
    return result;
}

class BackendProcess
{
public:
    // Starts the server and waits for its ready line; port 0 lets it pick one.
    bool start(const QString &dataDir, quint16 port = 0, const QStringList &options = {})
    {
        m_stdout.clear();
        m_stderr.clear();
        m_port = 0;
        m_process.setProgram(QStringLiteral(QORVAN_DEMO_BACKEND_EXECUTABLE));
        m_process.setArguments(QStringList{QStringLiteral("--data-dir"), dataDir} + options
                               + QStringList{QString::number(port)});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression ready(
            QStringLiteral("^QORVAN demo backend listening on http://127\\.0\\.0\\.1:(\\d+)/api/\n$"));
        QElapsedTimer timer;
        timer.start();
        // Seeding comes first and is slow under the sanitizers (drawing the
        // handbook took 20 to 33 s on two busy cores): allow for it.
        while (timer.elapsed() < 120000) {
            if (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine();
                m_stdout += line;
                const QRegularExpressionMatch match = ready.match(QString::fromUtf8(line));
                if (!match.hasMatch())
                    return false;
                m_port = quint16(match.captured(1).toUInt());
                return m_port != 0;
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(200);
        }
        return false;
    }

    // SIGTERM: true when the server wound down by itself with exit code 0.
    bool stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
            return false;
        }
        m_stdout += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    quint16 port() const { return m_port; }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    // Everything the server wrote on standard output so far: its ready line, and nothing else.
    QByteArray standardOutput() const { return m_stdout; }
    // Everything the server of the latest start wrote on standard error so far.
    QByteArray standardError()
    {
        m_stderr += m_process.readAllStandardError();
        return m_stderr;
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_stdout;
    QByteArray m_stderr;
    quint16 m_port = 0;
};
