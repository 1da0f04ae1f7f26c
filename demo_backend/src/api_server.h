#pragma once

#include "json_util.h"

#include <QAbstractHttpServer>
#include <QPointer>
#include <QTcpServer>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>

class QHttpServerRequest;
class QTcpSocket;

namespace qorvan::backend {

class Database;

// The REST service the learner client talks to: token authentication on the
// learner's routes, page-number pagination on the lists, errors as JSON
// objects. Routing is done here rather than with QHttpServer's router so that
// every request, malformed or unknown ones included, gets a JSON answer.
class ApiServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    ApiServer(Database &database, const QString &mediaDir, QObject *parent = nullptr);

    enum class BusyPort { Fail, PickFreePort };

    // Listens on 127.0.0.1 only; port 0 picks a free one, and so does a port
    // that another program holds when `busy` says so. Returns the port, or 0
    // with the reason in listenError().
    quint16 listenOnLoopback(quint16 port, BusyPort busy = BusyPort::Fail);
    QString listenError() const { return m_listenError; }
    // Offline: stops listening and drops every open connection, so that
    // clients find the port closed (connection refused), as when the server
    // is down; online again: listens on the same port. For trying the
    // client's offline views while it runs.
    bool setReachable(bool reachable);

    static constexpr int kDefaultPageSize = 10;
    static constexpr int kMaxPageSize = 1000;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Learner
    {
        qint64 id = 0;
    };

    JsonReply route(const QHttpServerRequest &request);
    std::optional<Learner> authenticate(const QHttpServerRequest &request, JsonReply *failure);

    JsonReply login(const QJsonObject &body);
    JsonReply registerLearner(const QJsonObject &body);
    JsonReply listExams(const QHttpServerRequest &request);
    JsonReply examDetail(qint64 examId);
    JsonReply listAttempts(const QHttpServerRequest &request, const Learner &learner);
    JsonReply submitAttempt(const QJsonObject &body, const Learner &learner);
    JsonReply listTutorials(const QHttpServerRequest &request);

    // Hands the page's offset and size to `fetchPage`; a limit of -1 means
    // every item from the offset on.
    struct PageWindow
    {
        int offset = 0;
        int limit = 0;
    };
    // Always: pages of kDefaultPageSize unless the request asks for another
    // size. OnRequest: the whole list in one page unless the request names a
    // "page" or a "page_size"; its links then always carry the page size.
    enum class Paging { Always, OnRequest };
    JsonReply paginate(const QHttpServerRequest &request, qint64 count, Paging paging,
                       const std::function<QJsonArray(PageWindow)> &fetchPage);

    void serveMedia(const QHttpServerRequest &request, QTcpSocket *socket);
    void sendJson(const QHttpServerRequest &request, QTcpSocket *socket, const JsonReply &reply);

    QString origin() const;
    JsonReply serverError(const QString &what);

    Database &m_database;
    QString m_mediaDir;
    quint16 m_port = 0;
    QString m_listenError;
    QPointer<QTcpServer> m_server;
};

} // namespace qorvan::backend
