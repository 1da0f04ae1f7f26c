/*
 * Serves a JSON API and a few media files over HTTP on the loopback interface, backed by a SQL
 * database. A request enters handleRequest, which sends /media/ paths to serveMedia and the rest
 * through route. There the body is parsed or the token checked before one handler builds a
 * JsonReply, and sendJson writes it out. Helpers that can fail return an empty optional and leave
 * the reason in a reply, an error object or a string for the caller. The list handlers count rows
 * first, then give paginate a callback that fetches one window. listenOnLoopback has to succeed
 * before origin or setReachable are of use.
 */
#include "api_server.h"

#include "attempt_store.h"
#include "database.h"
#include "passwords.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariant>

#include <algorithm>
#include <cstdio>

namespace qorvan::backend {

namespace {

// Shared by the unknown paths, the missing exam and the missing media file, so that these 404
// replies read the same.
const QString kNotFound = QStringLiteral("Not found.");
const QString kRequired = QStringLiteral("This field is required.");

// Turns the enumerator name into the HTTP spelling, for example Get into GET. valueToKey returns
// null for a value that has no enumerator, hence the fallback text.
QString methodName(const QHttpServerRequest &request)
{
    const char *key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
        int(request.method()));
    return key ? QString::fromLatin1(key).toUpper() : QStringLiteral("UNKNOWN");
}

// True for GET alone. HEAD is a separate enumerator, so the GET-only paths answer it with 405.
bool isGet(const QHttpServerRequest &request)
{
    return request.method() == QHttpServerRequest::Method::Get;
}

bool isPost(const QHttpServerRequest &request)
{
    return request.method() == QHttpServerRequest::Method::Post;
}

// HTTP requires a 405 reply to name the permitted methods in an Allow header, so the caller passes
// that list along.
JsonReply methodNotAllowed(const QHttpServerRequest &request, const QByteArray &allowed)
{
    JsonReply reply = detailReply(405, QStringLiteral("Method \"%1\" not allowed.").arg(methodName(request)));
    reply.headers.append({QByteArrayLiteral("Allow"), allowed});
    return reply;
}

// Header names are case-insensitive in HTTP, so "authorization" is found as well. The first match
// wins, and a header that is absent looks the same as one with an empty value.
QByteArray headerValue(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &header : request.headers()) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// The body as a JSON object. An empty body counts as an empty object, so that
// a form sent without content gets the usual "This field is required." errors.
std::optional<QJsonObject> objectBody(const QHttpServerRequest &request, JsonReply *failure)
{
    const QByteArray body = request.body();
    if (body.trimmed().isEmpty())
        return QJsonObject{};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        *failure = detailReply(400, QStringLiteral("JSON parse error - %1 at offset %2")
                                        .arg(error.errorString())
                                        .arg(error.offset));
        return std::nullopt;
    }
    // A body such as [1] is valid JSON and gets past the parser, but has no fields to look up. No
    // single field is to blame, so the message goes under non_field_errors.
    if (!document.isObject()) {
        QJsonObject errors;
        addFieldError(errors, QStringLiteral("non_field_errors"),
                      QStringLiteral("Invalid data. Expected a dictionary, but got %1.")
                          .arg(document.isArray() ? QStringLiteral("list") : QStringLiteral("value")));
        *failure = fieldErrorsReply(errors);
        return std::nullopt;
    }
    return document.object();
}

// Adds a length limit to requiredString. Callers read several fields in a row and dereference the
// results once errors is empty, so an empty result must come with an entry in errors. size()
// counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts as two.
std::optional<QString> requiredText(const QJsonObject &body, const QString &field,
                                    QJsonObject &errors, int maxLength = 150)
{
    std::optional<QString> text = requiredString(body, field, errors);
    if (text && text->size() > maxLength) {
        addFieldError(errors, field,
                      QStringLiteral("Ensure this field has no more than %1 characters.").arg(maxLength));
        return std::nullopt;
    }
    return text;
}

// Makes a session key of 40 hex characters from 20 random bytes. It draws on the operating
// system's generator, because a key from a seeded pseudo-random sequence could be predicted. The
// array can start uninitialized since generate overwrites the whole range.
QString newTokenKey()
{
    QByteArray bytes(20, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

// A strictly positive integer written in plain decimal digits.
std::optional<qint64> positiveInteger(const QString &text)
{
    // Nine digits at most keep the value at or below 999999999, which fits an int and cannot
    // overflow the conversion. Signs, spaces and decimal points do not match.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    // "0" and "000" pass the pattern and are turned away here, while "007" gives 7.
    const qint64 value = text.toLongLong();
    return value > 0 ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// Opens no socket. Nothing is served until listenOnLoopback has succeeded.
ApiServer::ApiServer(Database &database, const QString &mediaDir, QObject *parent)
    : QAbstractHttpServer(parent), m_database(database), m_mediaDir(mediaDir)
{
}

// Returns the port in use, or 0 on failure with the reason kept in m_listenError. The listener
// accepts connections from this machine only.
quint16 ApiServer::listenOnLoopback(quint16 port, BusyPort busy)
{
    auto *server = new QTcpServer(this);
    bool listening = server->listen(QHostAddress::LocalHost, port);
    // A second attempt is made only when the wanted port is taken and the caller allows another
    // one. Other errors would not go away with a different port, and a request for port 0 has
    // already asked the system for a free one.
    if (!listening && port != 0 && busy == BusyPort::PickFreePort
        && server->serverError() == QAbstractSocket::AddressInUseError) {
        listening = server->listen(QHostAddress::LocalHost, 0);
    }
    if (!listening) {
        m_listenError = server->errorString();
        delete server;
        return 0;
    }
    // Qt expects the TCP server to be listening already when it is bound, so this comes after
    // listen. From here on new connections reach handleRequest.
    bind(server);
    m_server = server;
    // Ask the socket instead of reusing the argument: after port 0 or the fallback the two differ,
    // and origin and setReachable depend on the real number.
    m_port = server->serverPort();
    return m_port;
}

// Takes the server off the network and back without destroying it. m_port is kept, so the server
// returns on the same port and URLs handed out earlier stay valid. The result is false if
// listening never started or the port cannot be taken again.
bool ApiServer::setReachable(bool reachable)
{
    if (!m_server)
        return false;
    if (!reachable) {
        // close only stops new connections. Sockets that are already open, such as keep-alive
        // ones, would still be answered, so they are aborted as well.
        m_server->close();
        for (QTcpSocket *socket : findChildren<QTcpSocket *>())
            socket->abort();
        return true;
    }
    // The isListening test comes first because listen fails on a server that already listens, and
    // a repeated call with true should still report success.
    return m_server->isListening() || m_server->listen(QHostAddress::LocalHost, m_port);
}

// Base for the absolute links in replies. The port is filled in by listenOnLoopback, so a link
// built earlier would point nowhere useful.
QString ApiServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

bool ApiServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // route and serveMedia decode the path in the same way, so an escaped character cannot make
    // this choice and their matching disagree.
    const QString path = request.url().path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1String("/media/"))) {
        serveMedia(request, socket);
    } else {
        sendJson(request, socket, route(request));
    }
    // True tells Qt the request has been dealt with. This holds for error replies too, since both
    // branches have written a response by now.
    return true;
}

void ApiServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    sendJson(request, socket, detailReply(404, kNotFound));
}

// Writes a JsonReply to the socket and logs the request. JsonReply holds plain data, so handlers
// never touch the connection and a reply can still be changed, as authenticate does when it adds a
// header.
void ApiServer::sendJson(const QHttpServerRequest &request, QTcpSocket *socket,
                         const JsonReply &reply)
{
    // Serialize before writing any header, because Content-Length needs the size in bytes. A body
    // that is not an array is written as an object.
    const QByteArray body = reply.body.isArray()
        ? QJsonDocument(reply.body.toArray()).toJson(QJsonDocument::Compact)
        : QJsonDocument(reply.body.toObject()).toJson(QJsonDocument::Compact);
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
    for (const auto &header : reply.headers)
        responder.writeHeader(header.first, header.second);
    responder.writeBody(body);
    // One line per request on standard error; standard output carries only the ready line.
    std::fprintf(stderr, "%s %s %d\n", qPrintable(methodName(request)),
                 request.url().toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority)
                     .toUtf8().constData(),
                 reply.status);
}

// The database's own message goes to standard error only. The client gets a fixed text, so table
// and column names do not leak into replies.
JsonReply ApiServer::serverError(const QString &what)
{
    std::fprintf(stderr, "database error: %s\n", qPrintable(what));
    return detailReply(500, QStringLiteral("A server error occurred."));
}

// Picks the handler by exact path, trailing slash included, so /api/exams without the slash is a
// 404. The order of the checks decides which error a client sees: unknown paths give 404 even
// without a token, while on the protected paths a missing token gives 401 before a wrong method
// gives 405.
JsonReply ApiServer::route(const QHttpServerRequest &request)
{
    // The limit of 15 digits keeps the captured id well inside a qint64, so the later conversion
    // cannot overflow. A longer id does not match and ends as a 404.
    static const QRegularExpression examDetailPath(QStringLiteral("^/api/exams/([0-9]{1,15})/$"));
    const QString path = request.url().path(QUrl::FullyDecoded);

    if (path == QLatin1String("/api/")) {
        if (!isGet(request))
            return methodNotAllowed(request, "GET");
        return JsonReply{200, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                          {QStringLiteral("name"), QStringLiteral("QORVAN demo backend")}},
                         {}};
    }

    // These two are handled before authenticate, since a learner has no session key yet when
    // registering or signing in.
    if (path == QLatin1String("/api/login/") || path == QLatin1String("/api/register/")) {
        if (!isPost(request))
            return methodNotAllowed(request, "POST");
        JsonReply failure;
        const std::optional<QJsonObject> body = objectBody(request, &failure);
        if (!body)
            return failure;
        return path == QLatin1String("/api/login/") ? login(*body) : registerLearner(*body);
    }

    // The match is kept because its capture supplies the exam id further down. A path accepted
    // here also needs a branch below; otherwise it would fall through to the tutorials.
    const QRegularExpressionMatch examMatch = examDetailPath.match(path);
    const bool known = examMatch.hasMatch() || path == QLatin1String("/api/exams/")
        || path == QLatin1String("/api/my-exam-attempts/") || path == QLatin1String("/api/tutorials/");
    if (!known)
        return detailReply(404, kNotFound);

    // One failure object serves both authenticate and objectBody. Each fills it only when it
    // returns nothing, and the caller then returns at once.
    JsonReply failure;
    const std::optional<Learner> learner = authenticate(request, &failure);
    if (!learner)
        return failure;

    if (path == QLatin1String("/api/my-exam-attempts/")) {
        if (isGet(request))
            return listAttempts(request, *learner);
        if (!isPost(request))
            return methodNotAllowed(request, "GET, POST");
        const std::optional<QJsonObject> body = objectBody(request, &failure);
        if (!body)
            return failure;
        return submitAttempt(*body, *learner);
    }
    if (!isGet(request))
        return methodNotAllowed(request, "GET");
    if (examMatch.hasMatch())
        return examDetail(examMatch.captured(1).toLongLong());
    if (path == QLatin1String("/api/exams/"))
        return listExams(request);
    // The other known paths have returned by now, which leaves only /api/tutorials/.
    return listTutorials(request);
}

// Expects "Token <key>" in the Authorization header and looks up the learner who owns the key. On
// failure it returns nothing and fills the reply: 401 for a refused credential, 500 for a failed
// query.
std::optional<ApiServer::Learner> ApiServer::authenticate(const QHttpServerRequest &request,
                                                          JsonReply *failure)
{
    auto refuse = [&](const QString &detail) {
        *failure = detailReply(401, detail);
        // HTTP requires a 401 to name the expected scheme, so the refusals share this helper
        // instead of building their own replies.
        failure->headers.append({QByteArrayLiteral("WWW-Authenticate"), QByteArrayLiteral("Token")});
        return std::nullopt;
    };
    // simplified trims the ends and collapses runs of whitespace, so "Token   abc " still splits
    // into two parts. A missing header splits into one empty part, which fails the scheme test
    // like "Bearer abc" does.
    const QList<QByteArray> parts = headerValue(request, "Authorization").simplified().split(' ');
    if (parts.isEmpty() || parts.first().compare("Token", Qt::CaseInsensitive) != 0)
        return refuse(QStringLiteral("Authentication credentials were not provided."));
    if (parts.size() == 1)
        return refuse(QStringLiteral("Invalid token header. No credentials provided."));
    if (parts.size() > 2)
        return refuse(QStringLiteral("Invalid token header. Token string should not contain spaces."));

    // The join drops a key whose student row no longer exists, so it is reported as an invalid
    // token.
    QSqlQuery query(m_database.connection());
    query.prepare(QStringLiteral(
        "SELECT s.id, s.is_active FROM auth_tokens t JOIN students s ON s.id = t.student_id"
        " WHERE t.key = ?"));
    query.addBindValue(QString::fromLatin1(parts.at(1)));
    if (!query.exec()) {
        *failure = serverError(query.lastError().text());
        return std::nullopt;
    }
    if (!query.next())
        return refuse(QStringLiteral("Invalid token."));
    // Checked on each authenticated request and not just at sign-in, so clearing is_active shuts
    // out a learner whose key was issued earlier.
    if (query.value(1).toInt() == 0)
        return refuse(QStringLiteral("User inactive or deleted."));
    return Learner{query.value(0).toLongLong()};
}

// Exchanges a phone number and the token issued by the school for a session key. That key, not the
// sign-in token, is what authenticate looks up afterwards.
JsonReply ApiServer::login(const QJsonObject &body)
{
    QJsonObject errors;
    // Both fields are read before the errors are looked at, so a body that lacks both reports both
    // in one reply.
    const std::optional<QString> phone = requiredText(body, QStringLiteral("phone_number"), errors);
    const std::optional<QString> token = requiredText(body, QStringLiteral("token"), errors);
    if (!errors.isEmpty())
        return fieldErrorsReply(errors);

    QSqlDatabase db = m_database.connection();
    QSqlQuery learner(db);
    learner.prepare(QStringLiteral(
        "SELECT id, phone_number, first_name, last_name, is_active, signin_token"
        " FROM students WHERE phone_number = ?"));
    learner.addBindValue(*phone);
    if (!learner.exec())
        return serverError(learner.lastError().text());
    if (!learner.next())
        return detailReply(404, QStringLiteral("Student with this phone number does not exist."));
    const QVariant issued = learner.value(5);
    // A learner who has not paid yet has no sign-in token: nothing can match.
    if (issued.isNull() || issued.toString() != *token)
        return detailReply(400, QStringLiteral("Invalid token."));
    // Comes after the token comparison, so only someone who holds the right token learns that the
    // account is inactive.
    if (learner.value(4).toInt() == 0)
        return detailReply(403, QStringLiteral("Your account is not active yet."));

    const qint64 learnerId = learner.value(0).toLongLong();
    // One session key per learner, kept across sign-ins, as token authentication does.
    QSqlQuery existing(db);
    existing.prepare(QStringLiteral("SELECT key FROM auth_tokens WHERE student_id = ?"));
    existing.addBindValue(learnerId);
    if (!existing.exec())
        return serverError(existing.lastError().text());
    QString key;
    // A learner who signs in on a second device gets the same key as on the first. A new sign-in
    // therefore does not end the earlier session.
    if (existing.next()) {
        key = existing.value(0).toString();
    } else {
        key = newTokenKey();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO auth_tokens (key, student_id, created_at) VALUES (?, ?, ?)"));
        insert.addBindValue(key);
        insert.addBindValue(learnerId);
        insert.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        if (!insert.exec())
            return serverError(insert.lastError().text());
    }
    return JsonReply{200,
                     QJsonObject{{QStringLiteral("token"), key},
                                 {QStringLiteral("student"),
                                  QJsonObject{{QStringLiteral("id"), learnerId},
                                              {QStringLiteral("phone_number"), learner.value(1).toString()},
                                              {QStringLiteral("first_name"), learner.value(2).toString()},
                                              {QStringLiteral("last_name"), learner.value(3).toString()},
                                              {QStringLiteral("is_active"), learner.value(4).toInt() != 0}}}},
                     {}};
}

// Creates an inactive learner. Validation messages are collected over all fields and sent
// together, while a failed query ends the call at once.
JsonReply ApiServer::registerLearner(const QJsonObject &body)
{
    // An optional plus sign and 9 to 15 digits, with no spaces or dashes. For example, +123456789
    // passes and 12345678 is one digit short.
    static const QRegularExpression phonePattern(QStringLiteral("^\\+?[0-9]{9,15}$"));
    constexpr int kMinPasswordLength = 8;

    QJsonObject errors;
    // The limit of 20 is wider than the 16 characters the pattern allows. A number of 17 to 20
    // characters is thus reported as invalid, and only a longer one as too long.
    const std::optional<QString> phone = requiredText(body, QStringLiteral("phone_number"), errors, 20);
    const std::optional<QString> firstName = requiredText(body, QStringLiteral("first_name"), errors);
    const std::optional<QString> lastName = requiredText(body, QStringLiteral("last_name"), errors);
    const std::optional<QString> password = requiredText(body, QStringLiteral("password"), errors, 128);
    const std::optional<QString> password2 = requiredText(body, QStringLiteral("password2"), errors, 128);

    QSqlDatabase db = m_database.connection();
    if (phone) {
        if (!phonePattern.match(*phone).hasMatch()) {
            addFieldError(errors, QStringLiteral("phone_number"),
                          QStringLiteral("Enter a valid phone number."));
        } else {
            // The lookup runs only for a well-formed number, so a phone number gets either the
            // format message or the duplicate message, not both.
            QSqlQuery taken(db);
            taken.prepare(QStringLiteral("SELECT 1 FROM students WHERE phone_number = ?"));
            taken.addBindValue(*phone);
            if (!taken.exec())
                return serverError(taken.lastError().text());
            if (taken.next())
                addFieldError(errors, QStringLiteral("phone_number"),
                              QStringLiteral("student with this phone number already exists."));
        }
    }
    // Independent of the comparison below: a short password that also differs from its repeat gets
    // both messages.
    if (password && password->size() < kMinPasswordLength)
        addFieldError(errors, QStringLiteral("password"),
                      QStringLiteral("This password is too short. It must contain at least %1 characters.")
                          .arg(kMinPasswordLength));
    // Compared only when both are present. A missing password2 already has its own error, and a
    // mismatch message on top would mislead.
    if (password && password2 && *password != *password2)
        addFieldError(errors, QStringLiteral("password"), QStringLiteral("Password fields didn't match."));
    if (!errors.isEmpty())
        return fieldErrorsReply(errors);

    // New learners wait inactive, without a sign-in token, until the school
    // has their payment and issues one.
    QSqlQuery insert(db);
    // login depends on these two fixed values. A NULL signin_token makes it answer 400 whatever is
    // sent, and is_active 0 makes it answer 403 even once a token has been issued.
    insert.prepare(QStringLiteral(
        "INSERT INTO students (phone_number, first_name, last_name, password_hash, signin_token,"
        " is_active, created_at) VALUES (?, ?, ?, ?, NULL, 0, ?)"));
    // The optionals can be dereferenced because an empty errors object means that each of them
    // holds a value.
    insert.addBindValue(*phone);
    insert.addBindValue(*firstName);
    insert.addBindValue(*lastName);
    insert.addBindValue(hashPassword(*password));
    insert.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    if (!insert.exec())
        return serverError(insert.lastError().text());
    // The reply leaves out the password and its hash, and gives the id the database assigned to
    // the new row.
    return JsonReply{201,
                     QJsonObject{{QStringLiteral("id"), insert.lastInsertId().toLongLong()},
                                 {QStringLiteral("phone_number"), *phone},
                                 {QStringLiteral("first_name"), *firstName},
                                 {QStringLiteral("last_name"), *lastName},
                                 {QStringLiteral("is_active"), false}},
                     {}};
}

// Builds the list reply: count, links to the neighbouring pages, and results. fetchPage is called
// at most once and before this returns, so the callbacks may capture the caller's locals by
// reference. A bad page number gives 404 without a fetch.
JsonReply ApiServer::paginate(const QHttpServerRequest &request, qint64 count, Paging paging,
                              const std::function<QJsonArray(PageWindow)> &fetchPage)
{
    const QUrlQuery query = request.query();
    if (paging == Paging::OnRequest && !query.hasQueryItem(QStringLiteral("page"))
        && !query.hasQueryItem(QStringLiteral("page_size"))) {
        // The window of offset 0 and limit -1 stands for the whole list. The limit goes straight
        // into the SQL, and SQLite reads LIMIT -1 as no limit.
        return JsonReply{200,
                         QJsonObject{{QStringLiteral("count"), count},
                                     {QStringLiteral("next"), QJsonValue()},
                                     {QStringLiteral("previous"), QJsonValue()},
                                     {QStringLiteral("results"), fetchPage(PageWindow{0, -1})}},
                         {}};
    }
    int pageSize = kDefaultPageSize;
    if (query.hasQueryItem(QStringLiteral("page_size"))) {
        // As page-number pagination does: a page size that is not a positive
        // number falls back to the default, a large one is capped.
        if (const auto asked = positiveInteger(query.queryItemValue(QStringLiteral("page_size"))))
            pageSize = int(qMin<qint64>(*asked, kMaxPageSize));
    }
    // Division rounded up: 21 rows at 10 a page give (21 + 9) / 10 = 3 pages. The minimum of 1
    // makes page 1 of an empty list valid, with empty results instead of a 404.
    const qint64 pageCount = qMax<qint64>(1, (count + pageSize - 1) / pageSize);
    qint64 page = 1;
    if (query.hasQueryItem(QStringLiteral("page"))) {
        // Unlike a bad page_size, a bad page is refused: "0", "abc" and a number past the last
        // page all give 404.
        const auto asked = positiveInteger(query.queryItemValue(QStringLiteral("page")));
        if (!asked || *asked > pageCount)
            return detailReply(404, QStringLiteral("Invalid page."));
        page = *asked;
    }

    // Starts from the request's own query, so other parameters carry over into the link. Page 1 is
    // written without a page parameter. With paging always on, "page=2&page_size=5" gives the
    // previous link "page_size=5" and, if more rows follow, the next link "page=3&page_size=5".
    auto pageUrl = [&](qint64 target) -> QJsonValue {
        QUrlQuery link = query;
        link.removeAllQueryItems(QStringLiteral("page"));
        if (target > 1)
            link.addQueryItem(QStringLiteral("page"), QString::number(target));
        if (paging == Paging::OnRequest) {
            // Without it, the link to the first page would ask for the whole list.
            link.removeAllQueryItems(QStringLiteral("page_size"));
            // Writes the size really used, after the default or the cap, so following the link
            // continues with the same page boundaries.
            link.addQueryItem(QStringLiteral("page_size"), QString::number(pageSize));
        }
        QList<std::pair<QString, QString>> items = link.queryItems(QUrl::FullyEncoded);
        // Sorted by name, so the same page has the same URL whatever order the client wrote its
        // parameters in.
        std::sort(items.begin(), items.end());
        link.setQueryItems(items);
        QString url = origin() + request.url().path(QUrl::FullyEncoded);
        if (!items.isEmpty())
            url += QLatin1Char('?') + link.toString(QUrl::FullyEncoded);
        return url;
    };

    // Page 3 at 10 a page starts at offset (3 - 1) * 10 = 20. The page was checked against
    // pageCount above, so on a list with rows the offset stays below count.
    const QJsonArray results = fetchPage(PageWindow{int((page - 1) * pageSize), pageSize});
    return JsonReply{200,
                     QJsonObject{{QStringLiteral("count"), count},
                                 {QStringLiteral("next"), page < pageCount ? pageUrl(page + 1) : QJsonValue()},
                                 {QStringLiteral("previous"), page > 1 ? pageUrl(page - 1) : QJsonValue()},
                                 {QStringLiteral("results"), results}},
                     {}};
}

namespace {

// Runs a query whose first column is a count. An empty result means failure, with the text in
// error, so it cannot be mistaken for a count of 0. The values in bound fill the question marks
// from left to right.
std::optional<qint64> countRows(const QSqlDatabase &db, const QString &sql,
                                const QVariantList &bound, QString *error)
{
    QSqlQuery query(db);
    query.prepare(sql);
    for (const QVariant &value : bound)
        query.addBindValue(value);
    if (!query.exec() || !query.next()) {
        *error = query.lastError().text();
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

} // namespace

// The count comes first because paginate needs it to judge the page number and to decide whether
// there is a next page.
JsonReply ApiServer::listExams(const QHttpServerRequest &request)
{
    QSqlDatabase db = m_database.connection();
    QString error;
    const auto count = countRows(db, QStringLiteral("SELECT COUNT(*) FROM exams"), {}, &error);
    if (!count)
        return serverError(error);
    return paginate(request, *count, Paging::Always, [&](PageWindow window) {
        QJsonArray exams;
        QSqlQuery query(db);
        // The id settles ties in position. Without it, exams sharing a position could change
        // places between two queries, and a client could see one twice and miss another. The
        // subquery gives 0 for an exam without questions.
        query.prepare(QStringLiteral(
            "SELECT e.id, e.title, e.description, e.duration_minutes,"
            " (SELECT COUNT(*) FROM questions q WHERE q.exam_id = e.id)"
            " FROM exams e ORDER BY e.position, e.id LIMIT ? OFFSET ?"));
        query.addBindValue(window.limit);
        query.addBindValue(window.offset);
        query.exec();
        while (query.next()) {
            exams.append(QJsonObject{{QStringLiteral("id"), query.value(0).toLongLong()},
                                     {QStringLiteral("title"), query.value(1).toString()},
                                     {QStringLiteral("description"), query.value(2).toString()},
                                     {QStringLiteral("duration_minutes"), query.value(3).toInt()},
                                     {QStringLiteral("question_count"), query.value(4).toInt()}});
        }
        return exams;
    });
}

// Sends one exam with its questions and their answer options, using one query for the exam, one
// for the questions and one per question for the answers.
JsonReply ApiServer::examDetail(qint64 examId)
{
    QSqlDatabase db = m_database.connection();
    QSqlQuery exam(db);
    exam.prepare(QStringLiteral("SELECT id, title, description, duration_minutes FROM exams WHERE id = ?"));
    exam.addBindValue(examId);
    if (!exam.exec())
        return serverError(exam.lastError().text());
    if (!exam.next())
        return detailReply(404, kNotFound);

    QSqlQuery questions(db);
    questions.prepare(QStringLiteral(
        "SELECT id, text, image_name FROM questions WHERE exam_id = ? ORDER BY position, id"));
    questions.addBindValue(examId);
    QSqlQuery answers(db);
    // Which answer is right stays on the server: it is not even selected here.
    answers.prepare(QStringLiteral("SELECT id, text FROM answers WHERE question_id = ? ORDER BY position, id"));
    if (!questions.exec())
        return serverError(questions.lastError().text());
    QJsonArray questionList;
    while (questions.next()) {
        const qint64 questionId = questions.value(0).toLongLong();
        // The statement was prepared once before the loop. exec resets the bind position, so each
        // round's addBindValue fills the single placeholder again.
        answers.addBindValue(questionId);
        if (!answers.exec())
            return serverError(answers.lastError().text());
        QJsonArray answerList;
        while (answers.next()) {
            answerList.append(QJsonObject{{QStringLiteral("id"), answers.value(0).toLongLong()},
                                          {QStringLiteral("text"), answers.value(1).toString()}});
        }
        // A question without a picture gets JSON null. Otherwise the name is made into a full URL
        // that serveMedia answers from its questions folder, where only names ending in .png are
        // accepted.
        const QVariant image = questions.value(2);
        questionList.append(QJsonObject{
            {QStringLiteral("id"), questionId},
            {QStringLiteral("text"), questions.value(1).toString()},
            {QStringLiteral("image"), image.isNull() ? QJsonValue()
                                                     : QJsonValue(origin() + QStringLiteral("/media/questions/")
                                                                  + image.toString())},
            {QStringLiteral("answers"), answerList}});
    }
    return JsonReply{200,
                     QJsonObject{{QStringLiteral("id"), exam.value(0).toLongLong()},
                                 {QStringLiteral("title"), exam.value(1).toString()},
                                 {QStringLiteral("description"), exam.value(2).toString()},
                                 {QStringLiteral("duration_minutes"), exam.value(3).toInt()},
                                 {QStringLiteral("questions"), questionList}},
                     {}};
}

// Lists the signed-in learner's own attempts. The count and the page query must filter on the same
// student_id, or the page links would not fit the rows returned.
JsonReply ApiServer::listAttempts(const QHttpServerRequest &request, const Learner &learner)
{
    QSqlDatabase db = m_database.connection();
    QString error;
    const auto count = countRows(db, QStringLiteral("SELECT COUNT(*) FROM attempts WHERE student_id = ?"),
                                 {learner.id}, &error);
    if (!count)
        return serverError(error);
    // The client asks for the history without a page size and reads one
    // page only: it gets the whole history unless it asks for pages.
    return paginate(request, *count, Paging::OnRequest, [&](PageWindow window) {
        QJsonArray attempts;
        QSqlQuery query(db);
        // Newest first, with the higher id first when two attempts share a millisecond, so the
        // page boundaries stay put. Only ids are read here; attemptJson builds each entry, as it
        // does for the reply to a new attempt.
        query.prepare(QStringLiteral(
            "SELECT id FROM attempts WHERE student_id = ?"
            " ORDER BY attempt_date_ms DESC, id DESC LIMIT ? OFFSET ?"));
        query.addBindValue(learner.id);
        query.addBindValue(window.limit);
        query.addBindValue(window.offset);
        query.exec();
        while (query.next())
            attempts.append(attemptJson(db, query.value(0).toLongLong()));
        return attempts;
    });
}

// Checks the exam, the answers and the duration, gathers the messages for all three, and stores
// the attempt only if there are none. A failed query ends the call at once with a 500.
JsonReply ApiServer::submitAttempt(const QJsonObject &body, const Learner &learner)
{
    QSqlDatabase db = m_database.connection();
    QJsonObject errors;
    const QString examField = QStringLiteral("exam");
    const QString answersField = QStringLiteral("answers");
    const QString durationField = QStringLiteral("duration_taken_seconds");

    // The exam, and the questions and answers that belong to it.
    std::optional<qint64> examId;
    const QJsonValue examValue = body.value(examField);
    if (examValue.isUndefined() || examValue.isNull()) {
        addFieldError(errors, examField, kRequired);
    } else if (const auto id = jsonInteger(examValue)) {
        // examId is set only once the row is found. The steps below read it as the sign that the
        // exam exists and that its questions were loaded.
        QSqlQuery exists(db);
        exists.prepare(QStringLiteral("SELECT 1 FROM exams WHERE id = ?"));
        exists.addBindValue(*id);
        if (!exists.exec())
            return serverError(exists.lastError().text());
        if (exists.next())
            examId = *id;
        else
            addFieldError(errors, examField,
                          QStringLiteral("Invalid pk \"%1\" - object does not exist.").arg(*id));
    } else {
        addFieldError(errors, examField, QStringLiteral("Incorrect type. Expected pk value, received %1.")
                                             .arg(jsonTypeName(examValue)));
    }

    QHash<qint64, qint64> answerQuestion; // answer id -> question id, for this exam
    QSet<qint64> examQuestions;
    if (examId) {
        // The LEFT JOIN keeps a question that has no answers, with a NULL answer id. It still
        // enters examQuestions, so a submission naming it is told that the answer is wrong and not
        // that the question is foreign to the exam.
        QSqlQuery options(db);
        options.prepare(QStringLiteral(
            "SELECT q.id, a.id FROM questions q LEFT JOIN answers a ON a.question_id = q.id"
            " WHERE q.exam_id = ?"));
        options.addBindValue(*examId);
        if (!options.exec())
            return serverError(options.lastError().text());
        while (options.next()) {
            examQuestions.insert(options.value(0).toLongLong());
            if (!options.value(1).isNull())
                answerQuestion.insert(options.value(1).toLongLong(), options.value(0).toLongLong());
        }
    }

    // Maps question id to chosen answer id. Questions left out raise no error, so a partly filled
    // or even empty answers array is accepted.
    QHash<qint64, qint64> selected;
    const QJsonValue answersValue = body.value(answersField);
    if (answersValue.isUndefined() || answersValue.isNull()) {
        addFieldError(errors, answersField, kRequired);
    } else if (!answersValue.isArray()) {
        addFieldError(errors, answersField, QStringLiteral("Expected a list of items but got type \"%1\".")
                                                .arg(jsonTypeName(answersValue)));
    } else {
        const QJsonArray items = answersValue.toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Items are numbered from 1 in the messages. A bad item does not stop the loop, so one
            // reply can report several of them.
            const QString prefix = QStringLiteral("Item %1: ").arg(i + 1);
            if (!items.at(i).isObject()) {
                addFieldError(errors, answersField,
                              prefix + QStringLiteral("expected an object with question_id and selected_answer_id."));
                continue;
            }
            const QJsonObject item = items.at(i).toObject();
            const auto questionId = jsonInteger(item.value(QStringLiteral("question_id")));
            const auto answerId = jsonInteger(item.value(QStringLiteral("selected_answer_id")));
            if (!questionId || !answerId) {
                addFieldError(errors, answersField,
                              prefix + QStringLiteral("question_id and selected_answer_id must both be integers."));
                continue;
            }
            if (!examId)
                continue; // Nothing to check them against; the exam error says why.
            // The order matters: the question must belong to the exam, then the answer to the
            // question, and only then is a repeat looked for. Say question 4 has answers 11 and
            // 12. Answer 20 is unknown, gives -1, differs from 4 and is refused. Answer 11 is
            // stored, and a later item with answer 12 for question 4 is reported as a repeat.
            if (!examQuestions.contains(*questionId)) {
                addFieldError(errors, answersField, prefix + QStringLiteral("question %1 is not part of exam %2.")
                                                                 .arg(*questionId).arg(*examId));
            } else if (answerQuestion.value(*answerId, -1) != *questionId) {
                addFieldError(errors, answersField, prefix + QStringLiteral("answer %1 is not an option of question %2.")
                                                                 .arg(*answerId).arg(*questionId));
            } else if (selected.contains(*questionId)) {
                addFieldError(errors, answersField, prefix + QStringLiteral("question %1 is answered more than once.")
                                                                 .arg(*questionId));
            } else {
                selected.insert(*questionId, *answerId);
            }
        }
    }

    std::optional<qint64> duration;
    const QJsonValue durationValue = body.value(durationField);
    // In the chain below, seconds stays in scope for the later branches, so the range test can use
    // it after the type test has passed. Both ends are allowed: 0 and 7 * 24 * 3600 = 604800 are
    // valid.
    if (durationValue.isUndefined() || durationValue.isNull()) {
        addFieldError(errors, durationField, kRequired);
    } else if (const auto seconds = jsonInteger(durationValue); !seconds) {
        addFieldError(errors, durationField, QStringLiteral("A valid integer is required."));
    } else if (*seconds < 0 || *seconds > 7 * 24 * 3600) {
        addFieldError(errors, durationField,
                      QStringLiteral("Ensure this value is between 0 and %1.").arg(7 * 24 * 3600));
    } else {
        duration = *seconds;
    }

    // Each path that leaves examId or duration unset has added an error, so beyond this point both
    // can be dereferenced.
    if (!errors.isEmpty())
        return fieldErrorsReply(errors);

    QString error;
    // The time comes from the server's clock in UTC. The client supplies only how long the attempt
    // took.
    const auto attemptId = storeAttempt(db, learner.id, *examId, selected, *duration,
                                        QDateTime::currentDateTimeUtc(), &error);
    if (!attemptId)
        return serverError(error);
    // The reply is built from the stored attempt by the same function that listAttempts uses, so a
    // new attempt and its entry in the history have the same form.
    return JsonReply{201, attemptJson(db, *attemptId), {}};
}

// Follows the same steps as listExams: count, then a callback that paginate runs for one window,
// ordered by position and id to keep the pages stable.
JsonReply ApiServer::listTutorials(const QHttpServerRequest &request)
{
    QSqlDatabase db = m_database.connection();
    QString error;
    const auto count = countRows(db, QStringLiteral("SELECT COUNT(*) FROM tutorials"), {}, &error);
    if (!count)
        return serverError(error);
    return paginate(request, *count, Paging::Always, [&](PageWindow window) {
        QJsonArray tutorials;
        QSqlQuery query(db);
        query.prepare(QStringLiteral(
            "SELECT id, title, description, category_name, pdf_name, absolute_url"
            " FROM tutorials ORDER BY position, id LIMIT ? OFFSET ?"));
        query.addBindValue(window.limit);
        query.addBindValue(window.offset);
        query.exec();
        while (query.next()) {
            QJsonObject tutorial{
                {QStringLiteral("id"), query.value(0).toLongLong()},
                {QStringLiteral("title"), query.value(1).toString()},
                {QStringLiteral("description"),
                 query.value(2).isNull() ? QJsonValue() : QJsonValue(query.value(2).toString())},
                {QStringLiteral("category_name"), query.value(3).toString()},
            };
            // Documents are listed both ways real deployments do it: a full
            // URL under "pdf_file_url", or a path on this server under "pdf_file".
            const QVariant pdfName = query.value(4);
            // A row with pdf_name "intro.pdf" and absolute_url 0 gives this path under "pdf_file".
            // With any other number it gives the path behind origin() under "pdf_file_url". A NULL
            // name ignores the path and sends "pdf_file_url" as null, so an entry carries exactly
            // one of the two keys.
            const QString path = QStringLiteral("/media/tutorials/") + pdfName.toString();
            if (pdfName.isNull())
                tutorial.insert(QStringLiteral("pdf_file_url"), QJsonValue());
            else if (query.value(5).toInt() != 0)
                tutorial.insert(QStringLiteral("pdf_file_url"), origin() + path);
            else
                tutorial.insert(QStringLiteral("pdf_file"), path);
            tutorials.append(tutorial);
        }
        return tutorials;
    });
}

// Sends a file from the media folder. It is reached before route and authenticate, so no token is
// needed. The name must first fit a strict pattern, and the resolved path must then lie inside the
// media folder.
void ApiServer::serveMedia(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Only plain file names in the two media folders: no dots at the start, no
    // separators, so a request can never name a file outside them.
    static const QRegularExpression mediaPath(
        QStringLiteral("^/media/(tutorials|questions)/([A-Za-z0-9][A-Za-z0-9_-]*\\.(pdf|html|png))$"));
    const QRegularExpressionMatch match = mediaPath.match(request.url().path(QUrl::FullyDecoded));
    // Documents (and the web pages some tutorials link instead) live under
    // tutorials/, pictures under questions/.
    const bool folderFitsType = match.hasMatch()
        && ((match.captured(1) == QLatin1String("tutorials")) == (match.captured(3) != QLatin1String("png")));
    // The two sides of the comparison must agree: a PDF under tutorials is true == true and a PNG
    // under questions is false == false, so both pass. A PNG under tutorials is true == false and
    // gets a 404.
    if (!folderFitsType) {
        sendJson(request, socket, detailReply(404, kNotFound));
        return;
    }
    // Checked after the path, so a POST to a name that does not fit gives 404, and 405 is kept for
    // names that do.
    if (!isGet(request)) {
        sendJson(request, socket, methodNotAllowed(request, "GET"));
        return;
    }
    // canonicalFilePath resolves symbolic links and gives an empty string for a path that does not
    // exist. The pattern sees only the requested name, so a link in the folder that leads
    // elsewhere is caught by comparing the resolved paths.
    const QString root = QFileInfo(m_mediaDir).canonicalFilePath();
    const QFileInfo file(m_mediaDir + QLatin1Char('/') + match.captured(1) + QLatin1Char('/') + match.captured(2));
    const QString canonical = file.canonicalFilePath();
    QFile content(canonical);
    // The slash after root matters: without it a sibling folder such as media2 would count as
    // inside media. open stands last, so a file is opened only after the other tests have passed.
    if (root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + QLatin1Char('/'))
        || !file.isFile() || !content.open(QIODevice::ReadOnly)) {
        sendJson(request, socket, detailReply(404, kNotFound));
        return;
    }
    // The whole file is read into memory first, since its size is needed for Content-Length before
    // the body is sent.
    const QByteArray bytes = content.readAll();
    const QString extension = match.captured(3);
    // The pattern allows just three extensions, so the last case can only be png. A new extension
    // needs an entry here as well as in the pattern.
    const QByteArray mimeType = extension == QLatin1String("pdf")  ? QByteArrayLiteral("application/pdf")
        : extension == QLatin1String("html")                      ? QByteArrayLiteral("text/html; charset=utf-8")
                                                                   : QByteArrayLiteral("image/png");
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    responder.writeHeader(QByteArrayLiteral("Content-Type"), mimeType);
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(bytes.size()));
    responder.writeBody(bytes);
    // A served file does not go through sendJson, so it writes its own log line. The method is
    // fixed because other methods were turned away above, and only the path is logged, without a
    // query.
    std::fprintf(stderr, "GET %s 200\n", qPrintable(request.url().path()));
}

} // namespace qorvan::backend
