// Drives the real qorvan-demo-backend executable over HTTP on loopback: the
// answers the learner client relies on, the errors it must be able to read,
// and the things the server must refuse.

#include "passwords.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using qorvan::backend::verifyPassword;
using namespace Qt::StringLiterals;

namespace {

const QString kActivePhone = QStringLiteral("+263771234567");
const QString kActiveSignInToken = QStringLiteral("246810");
const QString kActivePassword = QStringLiteral("drive-safe-2026");
const QString kInactivePhone = QStringLiteral("+263779876543");
const QString kInactiveSignInToken = QStringLiteral("135790");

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

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QSet<qint64> idsOf(const QJsonArray &items)
{
    QSet<qint64> ids;
    for (const QJsonValue &item : items)
        ids.insert(item.toObject().value(QStringLiteral("id")).toInteger());
    return ids;
}

// Pages of a PDF file: the page objects, not the page tree.
int pdfPageCount(const QByteArray &pdf)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    return int(QString::fromLatin1(pdf).count(page));
}

} // namespace

class DemoBackendContract : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void rootAnswersWithoutToken();
    void learnerRoutesNeedAToken_data();
    void learnerRoutesNeedAToken();
    void signInGivesASessionToken();
    void signInRefusals_data();
    void signInRefusals();
    void registrationCreatesAnInactiveLearnerWithHashedPassword();
    void registrationRefusals_data();
    void registrationRefusals();
    void listsArePaginated_data();
    void listsArePaginated();
    void followingNextVisitsEveryItemOnce_data();
    void followingNextVisitsEveryItemOnce();
    void examsHoldTheSeededCourse();
    void examDetailHidesTheCorrectAnswers();
    void questionImagesAreServed();
    void submissionIsScoredOnTheServer_data();
    void submissionIsScoredOnTheServer();
    void badSubmissionsAreRefusedAndNotStored_data();
    void badSubmissionsAreRefusedAndNotStored();
    void historyIsNewestFirstAndPerLearner();
    void tutorialsListDocumentsThreeWays();
    void tutorialDocumentsAreServedAsPdf();
    void mediaRequestsNeverLeaveTheMediaFolder_data();
    void mediaRequestsNeverLeaveTheMediaFolder();
    void unknownRoutesAndMethodsGetJsonErrors_data();
    void unknownRoutesAndMethodsGetJsonErrors();
    void restartKeepsDataAndDoesNotSeedTwice();

private:
    bool startServer();
    bool stopServer();
    QString url(const QString &path) const;
    HttpResult request(const QByteArray &method, const QString &path, const QByteArray &body = {},
                       const QString &token = QString(), bool sendAuthorization = true,
                       const QByteArray &rawAuthorization = {});
    HttpResult get(const QString &path) { return request("GET", path, {}, m_token); }
    HttpResult post(const QString &path, const QByteArray &body) { return request("POST", path, body, m_token); }
    // A request written by hand, so that no client library tidies the path first.
    HttpResult rawGet(const QByteArray &target);
    QString signIn(const QString &phone, const QString &signInToken);
    QSqlDatabase inspectDatabase();
    qint64 examIdByTitle(const QString &title);
    QJsonObject examDetail(qint64 examId);
    QHash<qint64, qint64> correctAnswers(qint64 examId); // question id -> answer id
    qint64 attemptCount(const QString &token);

    QTemporaryDir m_dataDir;
    QProcess m_server;
    QByteArray m_serverStdout;
    quint16 m_port = 0;
    QString m_token;
    QNetworkAccessManager m_network;
};

bool DemoBackendContract::startServer()
{
    m_serverStdout.clear();
    m_server.setProgram(QStringLiteral(QORVAN_DEMO_BACKEND_EXECUTABLE));
    m_server.setArguments({QStringLiteral("--data-dir"), m_dataDir.path(), QStringLiteral("0")});
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.setReadChannel(QProcess::StandardOutput);
    m_server.start();
    if (!m_server.waitForStarted(10000))
        return false;
    static const QRegularExpression ready(
        QStringLiteral("^QORVAN demo backend listening on http://127\\.0\\.0\\.1:(\\d+)/api/\n$"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        if (m_server.canReadLine()) {
            const QByteArray line = m_server.readLine();
            m_serverStdout += line;
            const QRegularExpressionMatch match = ready.match(QString::fromUtf8(line));
            if (!match.hasMatch())
                return false;
            m_port = quint16(match.captured(1).toUInt());
            return m_port != 0;
        }
        if (m_server.state() == QProcess::NotRunning)
            return false;
        m_server.waitForReadyRead(200);
    }
    return false;
}

bool DemoBackendContract::stopServer()
{
    m_server.terminate(); // SIGTERM: the server must wind down by itself
    if (!m_server.waitForFinished(10000)) {
        m_server.kill();
        m_server.waitForFinished();
        return false;
    }
    m_serverStdout += m_server.readAllStandardOutput();
    return m_server.exitStatus() == QProcess::NormalExit && m_server.exitCode() == 0;
}

void DemoBackendContract::initTestCase()
{
    QVERIFY(m_dataDir.isValid());
    QVERIFY2(startServer(), m_server.readAllStandardError().constData());
    m_token = signIn(kActivePhone, kActiveSignInToken);
    QVERIFY(!m_token.isEmpty());
}

void DemoBackendContract::cleanupTestCase()
{
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    if (m_server.state() == QProcess::NotRunning)
        return;
    QVERIFY(stopServer());
    // Standard output carries the ready line and nothing else: scripts read it.
    QCOMPARE(int(m_serverStdout.count('\n')), 1);
}

QString DemoBackendContract::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

HttpResult DemoBackendContract::request(const QByteArray &method, const QString &path,
                                        const QByteArray &body, const QString &token,
                                        bool sendAuthorization, const QByteArray &rawAuthorization)
{
    QNetworkRequest request{QUrl(url(path))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!rawAuthorization.isEmpty())
        request.setRawHeader("Authorization", rawAuthorization);
    else if (sendAuthorization && !token.isEmpty())
        request.setRawHeader("Authorization", "Token " + token.toLatin1());
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    HttpResult result;
    if (reply->isFinished() || finished.wait(10000)) {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        result.contentType = reply->rawHeader("Content-Type");
        result.contentLength = reply->rawHeader("Content-Length");
        result.wwwAuthenticate = reply->rawHeader("WWW-Authenticate");
    }
    reply->deleteLater();
    return result;
}

HttpResult DemoBackendContract::rawGet(const QByteArray &target)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    HttpResult result;
    if (!socket.waitForConnected(5000))
        return result;
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray response;
    QElapsedTimer timer;
    timer.start();
    // Read until the announced body is complete or the server closes.
    while (timer.elapsed() < 5000) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(200)
            && socket.state() != QAbstractSocket::ConnectedState)
            break;
        response += socket.readAll();
        const qsizetype headerEnd = response.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            continue;
        static const QRegularExpression lengthHeader(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
        const auto match = lengthHeader.match(QString::fromLatin1(response.left(headerEnd)));
        if (match.hasMatch() && response.size() - headerEnd - 4 >= match.captured(1).toLongLong())
            break;
    }
    const QList<QByteArray> statusLine = response.left(response.indexOf("\r\n")).split(' ');
    if (statusLine.size() >= 2)
        result.status = statusLine.at(1).toInt();
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    if (headerEnd >= 0)
        result.body = response.mid(headerEnd + 4);
    return result;
}

QString DemoBackendContract::signIn(const QString &phone, const QString &signInToken)
{
    const HttpResult reply = request("POST", QStringLiteral("/api/login/"),
                                     json({{QStringLiteral("phone_number"), phone},
                                           {QStringLiteral("token"), signInToken}}));
    return reply.status == 200 ? reply.object().value(QStringLiteral("token")).toString() : QString();
}

QSqlDatabase DemoBackendContract::inspectDatabase()
{
    const QString name = QStringLiteral("inspect");
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_dataDir.filePath(QStringLiteral("data.db")));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    db.open();
    return db;
}

qint64 DemoBackendContract::examIdByTitle(const QString &title)
{
    const QJsonArray exams = get(QStringLiteral("/api/exams/?page_size=1000")).object()
                                 .value(QStringLiteral("results")).toArray();
    for (const QJsonValue &exam : exams) {
        if (exam.toObject().value(QStringLiteral("title")).toString() == title)
            return exam.toObject().value(QStringLiteral("id")).toInteger();
    }
    return -1;
}

QJsonObject DemoBackendContract::examDetail(qint64 examId)
{
    return get(QStringLiteral("/api/exams/%1/").arg(examId)).object();
}

QHash<qint64, qint64> DemoBackendContract::correctAnswers(qint64 examId)
{
    // The stored key, read straight from the server's database: the API never reveals it.
    QHash<qint64, qint64> key;
    QSqlQuery query(inspectDatabase());
    query.prepare(QStringLiteral("SELECT q.id, a.id FROM questions q JOIN answers a ON a.question_id = q.id"
                                 " WHERE q.exam_id = ? AND a.is_correct = 1"));
    query.addBindValue(examId);
    if (query.exec()) {
        while (query.next())
            key.insert(query.value(0).toLongLong(), query.value(1).toLongLong());
    }
    return key;
}

qint64 DemoBackendContract::attemptCount(const QString &token)
{
    return request("GET", QStringLiteral("/api/my-exam-attempts/"), {}, token)
        .object().value(QStringLiteral("count")).toInteger(-1);
}

void DemoBackendContract::rootAnswersWithoutToken()
{
    const HttpResult reply = request("GET", QStringLiteral("/api/"), {}, QString(), false);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.contentType, QByteArrayLiteral("application/json"));
    QCOMPARE(reply.object().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    QCOMPARE(qsizetype(reply.contentLength.toLongLong()), reply.body.size());
}

void DemoBackendContract::learnerRoutesNeedAToken_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QString>("detail");

    const QList<std::pair<QByteArray, QString>> routes = {
        {"GET", QStringLiteral("/api/exams/")},
        {"GET", QStringLiteral("/api/exams/1/")},
        {"GET", QStringLiteral("/api/my-exam-attempts/")},
        {"POST", QStringLiteral("/api/my-exam-attempts/")},
        {"GET", QStringLiteral("/api/tutorials/")},
    };
    for (const auto &[method, path] : routes) {
        const QByteArray name = method + ' ' + path.toLatin1();
        QTest::newRow((name + " without header").constData())
            << method << path << QByteArray() << QStringLiteral("Authentication credentials were not provided.");
        QTest::newRow((name + " unknown token").constData())
            << method << path << QByteArrayLiteral("Token 0123456789abcdef0123456789abcdef01234567")
            << QStringLiteral("Invalid token.");
        QTest::newRow((name + " other scheme").constData())
            << method << path << QByteArrayLiteral("Bearer abc") << QStringLiteral("Authentication credentials were not provided.");
        QTest::newRow((name + " keyword only").constData())
            << method << path << QByteArrayLiteral("Token") << QStringLiteral("Invalid token header. No credentials provided.");
    }
}

void DemoBackendContract::learnerRoutesNeedAToken()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, authorization);
    QFETCH(QString, detail);

    const HttpResult reply = request(method, path, "{}", QString(), false, authorization);
    QCOMPARE(reply.status, 401);
    QCOMPARE(reply.contentType, QByteArrayLiteral("application/json"));
    QCOMPARE(reply.detail(), detail);
    QCOMPARE(reply.wwwAuthenticate, QByteArrayLiteral("Token"));
}

void DemoBackendContract::signInGivesASessionToken()
{
    const HttpResult reply = request("POST", QStringLiteral("/api/login/"),
                                     json({{QStringLiteral("phone_number"), kActivePhone},
                                           {QStringLiteral("token"), kActiveSignInToken}}));
    QCOMPARE(reply.status, 200);
    const QJsonObject body = reply.object();
    const QString token = body.value(QStringLiteral("token")).toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(token).hasMatch(), qPrintable(token));
    const QJsonObject student = body.value(QStringLiteral("student")).toObject();
    QCOMPARE(student.value(QStringLiteral("phone_number")).toString(), kActivePhone);
    QCOMPARE(student.value(QStringLiteral("first_name")).toString(), QStringLiteral("Tendai"));
    QCOMPARE(student.value(QStringLiteral("last_name")).toString(), QStringLiteral("Moyo"));
    QCOMPARE(student.value(QStringLiteral("is_active")).toBool(), true);
    QVERIFY(student.value(QStringLiteral("id")).isDouble());

    // Signing in again keeps the session: the token already in use stays valid.
    QCOMPARE(token, m_token);
    QCOMPARE(request("GET", QStringLiteral("/api/exams/"), {}, token).status, 200);
    // The school's 6-digit code is not itself a session token.
    QCOMPARE(request("GET", QStringLiteral("/api/exams/"), {}, kActiveSignInToken).status, 401);
}

void DemoBackendContract::signInRefusals_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QStringList>("fields");

    auto credentials = [](const QString &phone, const QString &token) {
        return json({{QStringLiteral("phone_number"), phone}, {QStringLiteral("token"), token}});
    };
    QTest::newRow("unknown phone") << credentials(QStringLiteral("+263700000000"), kActiveSignInToken) << 404
                                   << QStringLiteral("Student with this phone number does not exist.") << QStringList();
    QTest::newRow("wrong token") << credentials(kActivePhone, QStringLiteral("111111")) << 400
                                 << QStringLiteral("Invalid token.") << QStringList();
    QTest::newRow("another learner's token") << credentials(kActivePhone, kInactiveSignInToken) << 400
                                             << QStringLiteral("Invalid token.") << QStringList();
    QTest::newRow("inactive learner") << credentials(kInactivePhone, kInactiveSignInToken) << 403
                                      << QStringLiteral("Your account is not active yet.") << QStringList();
    QTest::newRow("inactive learner, wrong token") << credentials(kInactivePhone, QStringLiteral("000000")) << 400
                                                   << QStringLiteral("Invalid token.") << QStringList();
    QTest::newRow("empty object") << QByteArray("{}") << 400 << QString()
                                  << QStringList{QStringLiteral("phone_number"), QStringLiteral("token")};
    QTest::newRow("empty body") << QByteArray() << 400 << QString()
                                << QStringList{QStringLiteral("phone_number"), QStringLiteral("token")};
    QTest::newRow("token missing") << json({{QStringLiteral("phone_number"), kActivePhone}}) << 400 << QString()
                                   << QStringList{QStringLiteral("token")};
    QTest::newRow("phone as object") << QByteArray(R"({"phone_number": {}, "token": "246810"})") << 400
                                     << QString() << QStringList{QStringLiteral("phone_number")};
    QTest::newRow("malformed JSON") << QByteArray(R"({"phone_number": "+2637)") << 400
                                    << QStringLiteral("JSON parse error - ") << QStringList();
    QTest::newRow("array body") << QByteArray("[1, 2]") << 400 << QString()
                                << QStringList{QStringLiteral("non_field_errors")};
}

void DemoBackendContract::signInRefusals()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, detail);
    QFETCH(QStringList, fields);

    const HttpResult reply = request("POST", QStringLiteral("/api/login/"), body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.contentType, QByteArrayLiteral("application/json"));
    const QJsonObject object = reply.object();
    // No session token comes back; a "token" member here is the field's error list.
    QVERIFY(!object.value(QStringLiteral("token")).isString());
    if (!detail.isEmpty())
        QVERIFY2(reply.detail().startsWith(detail), reply.body.constData());
    for (const QString &field : fields) {
        const QJsonArray messages = object.value(field).toArray();
        QVERIFY2(!messages.isEmpty() && messages.first().isString(), reply.body.constData());
    }
    if (!fields.isEmpty())
        QCOMPARE(object.keys().size(), fields.size());
}

void DemoBackendContract::registrationCreatesAnInactiveLearnerWithHashedPassword()
{
    const QString password = QStringLiteral("green-light-77");
    auto form = [&](const QString &phone) {
        return json({{QStringLiteral("phone_number"), phone},
                     {QStringLiteral("first_name"), QStringLiteral("Farai")},
                     {QStringLiteral("last_name"), QStringLiteral("Dube")},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("password2"), password}});
    };
    const HttpResult created = request("POST", QStringLiteral("/api/register/"), form(QStringLiteral("+263712000111")));
    QCOMPARE(created.status, 201);
    const QJsonObject learner = created.object();
    QCOMPARE(learner.value(QStringLiteral("phone_number")).toString(), QStringLiteral("+263712000111"));
    QCOMPARE(learner.value(QStringLiteral("first_name")).toString(), QStringLiteral("Farai"));
    QCOMPARE(learner.value(QStringLiteral("last_name")).toString(), QStringLiteral("Dube"));
    QCOMPARE(learner.value(QStringLiteral("is_active")), QJsonValue(false));
    QVERIFY(learner.value(QStringLiteral("id")).toInteger() > 0);
    QVERIFY(!learner.contains(QStringLiteral("password")));

    // Same phone again: refused with the message the registration screen looks for.
    const HttpResult duplicate = request("POST", QStringLiteral("/api/register/"), form(QStringLiteral("+263712000111")));
    QCOMPARE(duplicate.status, 400);
    QCOMPARE(duplicate.object().value(QStringLiteral("phone_number")).toArray().first().toString(),
             QStringLiteral("student with this phone number already exists."));

    // No sign-in code has been issued yet, so no code lets the new learner in.
    QCOMPARE(signIn(QStringLiteral("+263712000111"), QStringLiteral("000000")), QString());

    const HttpResult second = request("POST", QStringLiteral("/api/register/"), form(QStringLiteral("+263712000222")));
    QCOMPARE(second.status, 201);

    QSqlQuery stored(inspectDatabase());
    QVERIFY(stored.exec(QStringLiteral(
        "SELECT phone_number, password_hash, is_active, signin_token FROM students"
        " WHERE phone_number IN ('+263712000111', '+263712000222', '+263771234567') ORDER BY phone_number")));
    QStringList hashes;
    while (stored.next()) {
        const QString phone = stored.value(0).toString();
        const QString hash = stored.value(1).toString();
        const QString expected = phone == kActivePhone ? kActivePassword : password;
        QVERIFY2(!hash.contains(expected), qPrintable(hash));
        QVERIFY2(hash.startsWith(QStringLiteral("pbkdf2_sha256$")), qPrintable(hash));
        QVERIFY(verifyPassword(expected, hash));
        QVERIFY(!verifyPassword(expected + QLatin1Char('x'), hash));
        if (phone != kActivePhone) {
            QCOMPARE(stored.value(2).toInt(), 0);
            QVERIFY(stored.value(3).isNull());
        }
        hashes << hash;
    }
    QCOMPARE(hashes.size(), 3);
    // A salt per learner: the same password never gives the same stored value.
    QVERIFY(hashes.at(0) != hashes.at(1));
}

void DemoBackendContract::registrationRefusals_data()
{
    QTest::addColumn<QJsonObject>("form");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");

    const QJsonObject valid{{QStringLiteral("phone_number"), QStringLiteral("+263712345000")},
                            {QStringLiteral("first_name"), QStringLiteral("Nyasha")},
                            {QStringLiteral("last_name"), QStringLiteral("Banda")},
                            {QStringLiteral("password"), QStringLiteral("safe-roads-1")},
                            {QStringLiteral("password2"), QStringLiteral("safe-roads-1")}};
    auto with = [&](const QString &key, const QJsonValue &value) {
        QJsonObject form = valid;
        if (value.isUndefined())
            form.remove(key);
        else
            form.insert(key, value);
        return form;
    };
    QJsonObject shortPassword = with(QStringLiteral("password"), QStringLiteral("short7!"));
    shortPassword.insert(QStringLiteral("password2"), QStringLiteral("short7!"));
    QTest::newRow("password of 7 characters") << shortPassword << QStringLiteral("password") << QStringLiteral("too short");
    QTest::newRow("passwords differ") << with(QStringLiteral("password2"), QStringLiteral("safe-roads-2"))
                                      << QStringLiteral("password") << QStringLiteral("didn't match");
    QTest::newRow("phone registered") << with(QStringLiteral("phone_number"), kInactivePhone)
                                      << QStringLiteral("phone_number") << QStringLiteral("already exists");
    QTest::newRow("phone with letters") << with(QStringLiteral("phone_number"), QStringLiteral("call-me-maybe"))
                                        << QStringLiteral("phone_number") << QStringLiteral("valid phone number");
    for (const QString &key : valid.keys()) {
        QTest::newRow(qPrintable(key + QStringLiteral(" missing")))
            << with(key, QJsonValue::Undefined) << key << QStringLiteral("This field is required.");
        QTest::newRow(qPrintable(key + QStringLiteral(" blank")))
            << with(key, QStringLiteral("   ")) << key << QStringLiteral("may not be blank");
    }
}

void DemoBackendContract::registrationRefusals()
{
    QFETCH(QJsonObject, form);
    QFETCH(QString, field);
    QFETCH(QString, message);

    const HttpResult reply = request("POST", QStringLiteral("/api/register/"), json(form));
    QCOMPARE(reply.status, 400);
    const QJsonArray messages = reply.object().value(field).toArray();
    QVERIFY2(!messages.isEmpty(), reply.body.constData());
    QVERIFY2(messages.first().toString().contains(message), reply.body.constData());

    QSqlQuery stored(inspectDatabase());
    stored.prepare(QStringLiteral("SELECT COUNT(*) FROM students WHERE phone_number = ?"));
    stored.addBindValue(QStringLiteral("+263712345000"));
    QVERIFY(stored.exec() && stored.next());
    QCOMPARE(stored.value(0).toInt(), 0);
}

void DemoBackendContract::listsArePaginated_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("results");
    QTest::addColumn<QString>("next");     // query of the next link, "-" for null
    QTest::addColumn<QString>("previous"); // query of the previous link, "-" for null, "" for none

    // The seeded course has 5 exams and 7 tutorials.
    const QString exams = QStringLiteral("/api/exams/");
    const QString tutorials = QStringLiteral("/api/tutorials/");
    QTest::newRow("exams, default page size") << exams << QString() << 200 << 5 << u"-"_s << u"-"_s;
    QTest::newRow("exams, page 1 of 3") << exams << u"page_size=2"_s << 200 << 2 << u"page=2&page_size=2"_s << u"-"_s;
    QTest::newRow("exams, page 2 of 3") << exams << u"page=2&page_size=2"_s << 200 << 2 << u"page=3&page_size=2"_s << u"page_size=2"_s;
    QTest::newRow("exams, last page") << exams << u"page=3&page_size=2"_s << 200 << 1 << u"-"_s << u"page=2&page_size=2"_s;
    QTest::newRow("exams, page past the end") << exams << u"page=4&page_size=2"_s << 404 << 0 << u""_s << u""_s;
    QTest::newRow("exams, page 0") << exams << u"page=0"_s << 404 << 0 << u""_s << u""_s;
    QTest::newRow("exams, page not a number") << exams << u"page=two"_s << 404 << 0 << u""_s << u""_s;
    QTest::newRow("exams, page_size 0 falls back") << exams << u"page_size=0"_s << 200 << 5 << u"-"_s << u"-"_s;
    QTest::newRow("exams, page_size text falls back") << exams << u"page_size=lots"_s << 200 << 5 << u"-"_s << u"-"_s;
    QTest::newRow("tutorials, the client's page size") << tutorials << u"page_size=1000"_s << 200 << 7 << u"-"_s << u"-"_s;
    QTest::newRow("tutorials, page size above the cap") << tutorials << u"page_size=5000"_s << 200 << 7 << u"-"_s << u"-"_s;
    QTest::newRow("tutorials, page 2 of 2") << tutorials << u"page=2&page_size=4"_s << 200 << 3 << u"-"_s << u"page_size=4"_s;
    QTest::newRow("tutorials, default page size") << tutorials << QString() << 200 << 7 << u"-"_s << u"-"_s;
}

void DemoBackendContract::listsArePaginated()
{
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(int, results);
    QFETCH(QString, next);
    QFETCH(QString, previous);

    const HttpResult reply = get(query.isEmpty() ? path : path + QLatin1Char('?') + query);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.contentType, QByteArrayLiteral("application/json"));
    if (status != 200) {
        QCOMPARE(reply.detail(), QStringLiteral("Invalid page."));
        return;
    }
    const QJsonObject page = reply.object();
    QCOMPARE(page.value(QStringLiteral("count")).toInt(), path.contains(QLatin1String("exams")) ? 5 : 7);
    QCOMPARE(page.value(QStringLiteral("results")).toArray().size(), results);
    auto expectLink = [&](const QString &key, const QString &expectedQuery) {
        const QJsonValue link = page.value(key);
        if (expectedQuery == QLatin1String("-"))
            return link.isNull();
        const QString expected = url(path) + (expectedQuery.isEmpty() ? QString() : QLatin1Char('?') + expectedQuery);
        return link.toString() == expected;
    };
    QVERIFY2(expectLink(QStringLiteral("next"), next), reply.body.constData());
    QVERIFY2(expectLink(QStringLiteral("previous"), previous), reply.body.constData());
}

void DemoBackendContract::followingNextVisitsEveryItemOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("exams") << QStringLiteral("/api/exams/");
    QTest::newRow("tutorials") << QStringLiteral("/api/tutorials/");
    QTest::newRow("attempts") << QStringLiteral("/api/my-exam-attempts/");
}

void DemoBackendContract::followingNextVisitsEveryItemOnce()
{
    QFETCH(QString, path);
    const QJsonObject all = get(path + QStringLiteral("?page_size=1000")).object();
    const QSet<qint64> expected = idsOf(all.value(QStringLiteral("results")).toArray());
    QCOMPARE(expected.size(), all.value(QStringLiteral("count")).toInt());
    QVERIFY(expected.size() >= 3);

    QSet<qint64> seen;
    int pages = 0;
    QString link = url(path + QStringLiteral("?page_size=2"));
    while (!link.isEmpty() && pages < 50) {
        QVERIFY(link.startsWith(url(QString())));
        const HttpResult reply = get(QUrl(link).path() + QLatin1Char('?') + QUrl(link).query());
        QCOMPARE(reply.status, 200);
        const QJsonArray results = reply.object().value(QStringLiteral("results")).toArray();
        for (qint64 id : idsOf(results))
            QVERIFY2(!seen.contains(id), "an item appeared on two pages");
        seen.unite(idsOf(results));
        link = reply.object().value(QStringLiteral("next")).toString();
        ++pages;
    }
    QCOMPARE(seen, expected);
    QCOMPARE(pages, int((expected.size() + 1) / 2));
}

void DemoBackendContract::examsHoldTheSeededCourse()
{
    const QJsonArray exams = get(QStringLiteral("/api/exams/?page_size=1000")).object()
                                 .value(QStringLiteral("results")).toArray();
    int fullExams = 0;
    int quickExams = 0;
    for (const QJsonValue &value : exams) {
        const QJsonObject exam = value.toObject();
        for (const char *key : {"title", "description"})
            QVERIFY2(exam.value(QLatin1String(key)).isString(), key);
        for (const char *key : {"id", "duration_minutes", "question_count"})
            QVERIFY2(exam.value(QLatin1String(key)).isDouble(), key);
        const int questions = exam.value(QStringLiteral("question_count")).toInt();
        const int minutes = exam.value(QStringLiteral("duration_minutes")).toInt();
        QCOMPARE(examDetail(exam.value(QStringLiteral("id")).toInteger())
                     .value(QStringLiteral("questions")).toArray().size(), questions);
        if (questions >= 8 && questions <= 15 && minutes >= 10)
            ++fullExams;
        if (questions == 3 && minutes <= 2)
            ++quickExams;
    }
    QVERIFY(fullExams >= 4);
    QCOMPARE(quickExams, 1);
}

void DemoBackendContract::examDetailHidesTheCorrectAnswers()
{
    const qint64 examId = examIdByTitle(QStringLiteral("Road Signs"));
    const HttpResult reply = get(QStringLiteral("/api/exams/%1/").arg(examId));
    QCOMPARE(reply.status, 200);
    const QJsonObject exam = reply.object();
    QCOMPARE(exam.value(QStringLiteral("id")).toInteger(), examId);
    QCOMPARE(exam.value(QStringLiteral("title")).toString(), QStringLiteral("Road Signs"));
    QVERIFY(exam.value(QStringLiteral("description")).isString());
    QCOMPARE(exam.value(QStringLiteral("duration_minutes")).toInt(), 15);
    // Nothing in the answer may tell which option is right.
    QVERIFY(!reply.body.contains("correct"));

    QSet<qint64> answerIds;
    const QJsonArray questions = exam.value(QStringLiteral("questions")).toArray();
    QCOMPARE(questions.size(), 10);
    for (const QJsonValue &value : questions) {
        const QJsonObject question = value.toObject();
        QVERIFY(question.value(QStringLiteral("id")).isDouble());
        QVERIFY(!question.value(QStringLiteral("text")).toString().isEmpty());
        const QJsonValue image = question.value(QStringLiteral("image"));
        QVERIFY(image.isNull() || image.toString().startsWith(url(QStringLiteral("/media/questions/"))));
        const QJsonArray answers = question.value(QStringLiteral("answers")).toArray();
        QVERIFY(answers.size() >= 3 && answers.size() <= 4);
        for (const QJsonValue &answer : answers) {
            QCOMPARE(answer.toObject().keys(), (QStringList{QStringLiteral("id"), QStringLiteral("text")}));
            answerIds.insert(answer.toObject().value(QStringLiteral("id")).toInteger());
        }
    }
    // Every answer id is distinct, so a submission can name an answer unambiguously.
    QCOMPARE(correctAnswers(examId).size(), questions.size());

    for (const QString &unknown : {QStringLiteral("/api/exams/99999/"), QStringLiteral("/api/exams/0/")}) {
        const HttpResult missing = get(unknown);
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.detail(), QStringLiteral("Not found."));
    }
}

void DemoBackendContract::questionImagesAreServed()
{
    QSet<QString> images;
    const QJsonArray exams = get(QStringLiteral("/api/exams/?page_size=1000")).object()
                                 .value(QStringLiteral("results")).toArray();
    for (const QJsonValue &exam : exams) {
        const QJsonArray questions = examDetail(exam.toObject().value(QStringLiteral("id")).toInteger())
                                         .value(QStringLiteral("questions")).toArray();
        for (const QJsonValue &question : questions) {
            const QJsonValue image = question.toObject().value(QStringLiteral("image"));
            if (image.isString())
                images.insert(image.toString());
        }
    }
    QVERIFY(images.size() >= 4);
    for (const QString &image : images) {
        const HttpResult reply = request("GET", QUrl(image).path(), {}, QString(), false);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.contentType, QByteArrayLiteral("image/png"));
        QCOMPARE(qsizetype(reply.contentLength.toLongLong()), reply.body.size());
        QVERIFY(reply.body.startsWith("\x89PNG\r\n\x1a\n"));
    }
}

void DemoBackendContract::submissionIsScoredOnTheServer_data()
{
    QTest::addColumn<QString>("exam");
    QTest::addColumn<int>("right");      // the first `right` questions answered correctly
    QTest::addColumn<int>("wrong");      // then `wrong` answered with another option
    QTest::addColumn<QString>("percentage");
    QTest::addColumn<bool>("passed");

    QTest::newRow("quick check, all right") << u"Quick Check"_s << 3 << 0 << u"100.00"_s << true;
    QTest::newRow("quick check, two of three") << u"Quick Check"_s << 2 << 1 << u"66.67"_s << false;
    QTest::newRow("quick check, nothing answered") << u"Quick Check"_s << 0 << 0 << u"0.00"_s << false;
    QTest::newRow("12 questions, 9 right: the pass mark") << u"Junctions and Roundabouts"_s << 9 << 3 << u"75.00"_s << true;
    QTest::newRow("12 questions, 8 right: just under") << u"Junctions and Roundabouts"_s << 8 << 4 << u"66.67"_s << false;
    QTest::newRow("10 questions, 7 right: 70% fails") << u"Road Signs"_s << 7 << 3 << u"70.00"_s << false;
    QTest::newRow("10 questions, 8 right, 2 left out") << u"Road Signs"_s << 8 << 0 << u"80.00"_s << true;
    QTest::newRow("10 questions, 1 right, rest wrong") << u"Road Signs"_s << 1 << 9 << u"10.00"_s << false;
}

void DemoBackendContract::submissionIsScoredOnTheServer()
{
    QFETCH(QString, exam);
    QFETCH(int, right);
    QFETCH(int, wrong);
    QFETCH(QString, percentage);
    QFETCH(bool, passed);

    const qint64 examId = examIdByTitle(exam);
    const QJsonArray questions = examDetail(examId).value(QStringLiteral("questions")).toArray();
    const QHash<qint64, qint64> key = correctAnswers(examId);
    QCOMPARE(key.size(), questions.size());

    // Answered in reverse order, to show that order in the request does not matter.
    QJsonArray answers;
    QStringList pickedTexts(questions.size());
    for (int i = right + wrong - 1; i >= 0; --i) {
        const QJsonObject question = questions.at(i).toObject();
        const qint64 questionId = question.value(QStringLiteral("id")).toInteger();
        qint64 pick = key.value(questionId);
        for (const QJsonValue &option : question.value(QStringLiteral("answers")).toArray()) {
            const qint64 optionId = option.toObject().value(QStringLiteral("id")).toInteger();
            if ((i < right) == (optionId == key.value(questionId))) {
                pick = optionId;
                pickedTexts[i] = option.toObject().value(QStringLiteral("text")).toString();
                break;
            }
        }
        answers.append(QJsonObject{{QStringLiteral("question_id"), questionId},
                                   {QStringLiteral("selected_answer_id"), pick}});
    }

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    const HttpResult reply = post(QStringLiteral("/api/my-exam-attempts/"),
                                  json({{QStringLiteral("exam"), examId},
                                        {QStringLiteral("answers"), answers},
                                        {QStringLiteral("duration_taken_seconds"), 97}}));
    QCOMPARE(reply.status, 201);
    const QJsonObject attempt = reply.object();
    QCOMPARE(attempt.value(QStringLiteral("exam")).toInteger(), examId);
    QCOMPARE(attempt.value(QStringLiteral("exam_title")).toString(), exam);
    QCOMPARE(attempt.value(QStringLiteral("score")), QJsonValue(right));
    QCOMPARE(attempt.value(QStringLiteral("total_questions")), QJsonValue(int(questions.size())));
    QCOMPARE(attempt.value(QStringLiteral("percentage")), QJsonValue(percentage));
    QCOMPARE(attempt.value(QStringLiteral("passed")), QJsonValue(passed));
    QCOMPARE(attempt.value(QStringLiteral("duration_taken_seconds")), QJsonValue(97));
    const QDateTime date = QDateTime::fromString(attempt.value(QStringLiteral("attempt_date")).toString(), Qt::ISODateWithMs);
    QVERIFY(date.isValid());
    QCOMPARE(date.timeSpec(), Qt::UTC);
    QVERIFY(date >= before && date <= QDateTime::currentDateTimeUtc().addSecs(2));

    // One entry per question of the exam, in the exam's order, unanswered ones included.
    const QJsonArray studentAnswers = attempt.value(QStringLiteral("student_answers")).toArray();
    QCOMPARE(studentAnswers.size(), questions.size());
    for (int i = 0; i < questions.size(); ++i) {
        const QJsonObject entry = studentAnswers.at(i).toObject();
        QCOMPARE(entry.value(QStringLiteral("question_text")).toString(),
                 questions.at(i).toObject().value(QStringLiteral("text")).toString());
        QCOMPARE(entry.value(QStringLiteral("selected_answer_text")).toString(), pickedTexts.at(i));
        QCOMPARE(entry.value(QStringLiteral("is_correct")).toBool(), i < right);
        QVERIFY(!entry.value(QStringLiteral("correct_answer_text")).toString().isEmpty());
        if (i < right)
            QCOMPARE(entry.value(QStringLiteral("correct_answer_text")), entry.value(QStringLiteral("selected_answer_text")));
    }

    // The history returns the same attempt, first.
    const QJsonObject newest = get(QStringLiteral("/api/my-exam-attempts/?page_size=1")).object()
                                   .value(QStringLiteral("results")).toArray().first().toObject();
    QCOMPARE(newest, attempt);
}

void DemoBackendContract::badSubmissionsAreRefusedAndNotStored_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("field");   // field with the error; "detail" for a detail message
    QTest::addColumn<QString>("message"); // part of the first message

    const qint64 quick = examIdByTitle(QStringLiteral("Quick Check"));
    const qint64 signs = examIdByTitle(QStringLiteral("Road Signs"));
    const QJsonObject quickQuestion = examDetail(quick).value(QStringLiteral("questions")).toArray().at(0).toObject();
    const QJsonArray signsQuestions = examDetail(signs).value(QStringLiteral("questions")).toArray();
    const qint64 quickQuestionId = quickQuestion.value(QStringLiteral("id")).toInteger();
    const qint64 quickAnswerId = quickQuestion.value(QStringLiteral("answers")).toArray().at(0).toObject()
                                     .value(QStringLiteral("id")).toInteger();
    const QJsonObject signsQuestion = signsQuestions.at(0).toObject();
    const qint64 signsQuestionId = signsQuestion.value(QStringLiteral("id")).toInteger();
    const qint64 signsAnswerId = signsQuestion.value(QStringLiteral("answers")).toArray().at(0).toObject()
                                     .value(QStringLiteral("id")).toInteger();
    const qint64 otherSignsAnswerId = signsQuestions.at(1).toObject().value(QStringLiteral("answers")).toArray()
                                          .at(0).toObject().value(QStringLiteral("id")).toInteger();

    auto submission = [&](const QJsonValue &exam, const QJsonValue &answers, const QJsonValue &seconds) {
        QJsonObject body;
        if (!exam.isUndefined())
            body.insert(QStringLiteral("exam"), exam);
        if (!answers.isUndefined())
            body.insert(QStringLiteral("answers"), answers);
        if (!seconds.isUndefined())
            body.insert(QStringLiteral("duration_taken_seconds"), seconds);
        return json(body);
    };
    auto pick = [](qint64 question, qint64 answer) {
        return QJsonObject{{QStringLiteral("question_id"), question}, {QStringLiteral("selected_answer_id"), answer}};
    };
    const QJsonArray fine{pick(quickQuestionId, quickAnswerId)};

    QTest::newRow("question of another exam")
        << submission(quick, QJsonArray{pick(signsQuestionId, signsAnswerId)}, 30) << u"answers"_s << u"is not part of exam"_s;
    QTest::newRow("answer of another question")
        << submission(signs, QJsonArray{pick(signsQuestionId, otherSignsAnswerId)}, 30) << u"answers"_s << u"is not an option"_s;
    QTest::newRow("answer of another exam")
        << submission(signs, QJsonArray{pick(signsQuestionId, quickAnswerId)}, 30) << u"answers"_s << u"is not an option"_s;
    QTest::newRow("question answered twice")
        << submission(quick, QJsonArray{pick(quickQuestionId, quickAnswerId), pick(quickQuestionId, quickAnswerId)}, 30)
        << u"answers"_s << u"more than once"_s;
    QTest::newRow("answer ids as text")
        << submission(quick, QJsonArray{QJsonObject{{QStringLiteral("question_id"), QString::number(quickQuestionId)},
                                                    {QStringLiteral("selected_answer_id"), quickAnswerId}}}, 30)
        << u"answers"_s << u"must both be integers"_s;
    QTest::newRow("answer not an object") << submission(quick, QJsonArray{7}, 30) << u"answers"_s << u"expected an object"_s;
    QTest::newRow("answers not a list") << submission(quick, QJsonObject{}, 30) << u"answers"_s << u"Expected a list"_s;
    QTest::newRow("answers missing") << submission(quick, QJsonValue::Undefined, 30) << u"answers"_s << u"required"_s;
    QTest::newRow("unknown exam") << submission(99999, fine, 30) << u"exam"_s << u"Invalid pk \"99999\""_s;
    QTest::newRow("exam as text") << submission(QString::number(quick), fine, 30) << u"exam"_s << u"Incorrect type"_s;
    QTest::newRow("exam as fraction") << submission(1.5, fine, 30) << u"exam"_s << u"Incorrect type"_s;
    QTest::newRow("exam missing") << submission(QJsonValue::Undefined, fine, 30) << u"exam"_s << u"required"_s;
    QTest::newRow("seconds as text") << submission(quick, fine, QStringLiteral("30")) << u"duration_taken_seconds"_s << u"valid integer"_s;
    QTest::newRow("negative seconds") << submission(quick, fine, -5) << u"duration_taken_seconds"_s << u"between"_s;
    QTest::newRow("seconds missing") << submission(quick, fine, QJsonValue::Undefined) << u"duration_taken_seconds"_s << u"required"_s;
    QTest::newRow("malformed JSON") << QByteArray(R"({"exam": 1, "answers": [)") << u"detail"_s << u"JSON parse error - "_s;
    QTest::newRow("JSON array") << QByteArray("[]") << u"non_field_errors"_s << u"Expected a dictionary"_s;
    QTest::newRow("JSON text") << QByteArray("\"exam\"") << u"detail"_s << u"JSON parse error - "_s;
}

void DemoBackendContract::badSubmissionsAreRefusedAndNotStored()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, field);
    QFETCH(QString, message);

    const qint64 before = attemptCount(m_token);
    const HttpResult reply = post(QStringLiteral("/api/my-exam-attempts/"), body);
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.contentType, QByteArrayLiteral("application/json"));
    const QJsonValue error = reply.object().value(field);
    const QString first = error.isArray() ? error.toArray().first().toString() : error.toString();
    QVERIFY2(first.contains(message), reply.body.constData());
    QCOMPARE(attemptCount(m_token), before);
}

void DemoBackendContract::historyIsNewestFirstAndPerLearner()
{
    const HttpResult reply = get(QStringLiteral("/api/my-exam-attempts/?page_size=1000"));
    QCOMPARE(reply.status, 200);
    const QJsonArray attempts = reply.object().value(QStringLiteral("results")).toArray();
    QVERIFY(attempts.size() >= 4);

    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,3}\\.[0-9]{2}$"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime previous = now.addSecs(60);
    int passedCount = 0;
    QDateTime oldest;
    for (const QJsonValue &value : attempts) {
        const QJsonObject attempt = value.toObject();
        const QJsonValue percentage = attempt.value(QStringLiteral("percentage"));
        QVERIFY2(percentage.isString() && decimal.match(percentage.toString()).hasMatch(),
                 qPrintable(QJsonDocument(attempt).toJson()));
        const QDateTime date = QDateTime::fromString(attempt.value(QStringLiteral("attempt_date")).toString(),
                                                     Qt::ISODateWithMs);
        QVERIFY(date.isValid());
        QVERIFY2(date <= previous, "attempts are not newest first");
        previous = date;
        oldest = date;
        passedCount += attempt.value(QStringLiteral("passed")).toBool() ? 1 : 0;
        const int score = attempt.value(QStringLiteral("score")).toInt();
        const int total = attempt.value(QStringLiteral("total_questions")).toInt();
        QCOMPARE(attempt.value(QStringLiteral("student_answers")).toArray().size(), total);
        QCOMPARE(attempt.value(QStringLiteral("passed")).toBool(), score * 100 >= 75 * total);
    }
    // The seeded history reaches back about ten days, and has both outcomes.
    QVERIFY(oldest < now.addDays(-9) && oldest > now.addDays(-11));
    QVERIFY(passedCount > 0 && passedCount < attempts.size());

    // A second learner sees only their own attempts. Activation is the
    // school's job, done here by hand in the database.
    QSqlQuery activate(inspectDatabase());
    QVERIFY2(activate.exec(QStringLiteral("UPDATE students SET is_active = 1, signin_token = '424242'"
                                          " WHERE phone_number = '+263779876543'")),
             qPrintable(activate.lastError().text()));
    const QString other = signIn(kInactivePhone, QStringLiteral("424242"));
    QVERIFY(!other.isEmpty());
    QVERIFY(other != m_token);
    QCOMPARE(attemptCount(other), qint64(0));
    const qint64 quick = examIdByTitle(QStringLiteral("Quick Check"));
    QCOMPARE(request("POST", QStringLiteral("/api/my-exam-attempts/"),
                     json({{QStringLiteral("exam"), quick}, {QStringLiteral("answers"), QJsonArray()},
                           {QStringLiteral("duration_taken_seconds"), 5}}), other).status, 201);
    QCOMPARE(attemptCount(other), qint64(1));
    QCOMPARE(attemptCount(m_token), qint64(attempts.size()));

    // Deactivated again: the session key stops working at once.
    QVERIFY(activate.exec(QStringLiteral("UPDATE students SET is_active = 0 WHERE phone_number = '+263779876543'")));
    const HttpResult refused = request("GET", QStringLiteral("/api/exams/"), {}, other);
    QCOMPARE(refused.status, 401);
    QCOMPARE(refused.detail(), QStringLiteral("User inactive or deleted."));
}

void DemoBackendContract::tutorialsListDocumentsThreeWays()
{
    const HttpResult reply = get(QStringLiteral("/api/tutorials/?page_size=1000"));
    QCOMPARE(reply.status, 200);
    const QJsonArray tutorials = reply.object().value(QStringLiteral("results")).toArray();
    QVERIFY(tutorials.size() >= 7);
    int absolute = 0, relative = 0, none = 0, withoutDescription = 0;
    QSet<QString> categories;
    for (const QJsonValue &value : tutorials) {
        const QJsonObject tutorial = value.toObject();
        QVERIFY(tutorial.value(QStringLiteral("id")).isDouble());
        QVERIFY(!tutorial.value(QStringLiteral("title")).toString().isEmpty());
        const QJsonValue description = tutorial.value(QStringLiteral("description"));
        QVERIFY(description.isString() || description.isNull());
        withoutDescription += description.isNull() ? 1 : 0;
        categories.insert(tutorial.value(QStringLiteral("category_name")).toString());
        // The client takes the first non-null of these keys.
        QJsonValue document;
        for (const char *key : {"pdf_file_url", "pdf_url", "pdf_file", "pdfUrl"}) {
            if (!tutorial.value(QLatin1String(key)).isNull() && !tutorial.value(QLatin1String(key)).isUndefined()) {
                document = tutorial.value(QLatin1String(key));
                break;
            }
        }
        if (document.isNull()) {
            ++none;
        } else if (document.toString().startsWith(url(QStringLiteral("/media/tutorials/")))) {
            QVERIFY(tutorial.contains(QStringLiteral("pdf_file_url")));
            ++absolute;
        } else {
            QVERIFY2(document.toString().startsWith(QStringLiteral("/media/tutorials/")), qPrintable(document.toString()));
            QVERIFY(tutorial.contains(QStringLiteral("pdf_file")));
            ++relative;
        }
    }
    QVERIFY(absolute >= 2);
    QVERIFY(relative >= 2);
    QCOMPARE(none, 1);
    QVERIFY(withoutDescription >= 1);
    QVERIFY(categories.size() >= 3);
    QVERIFY(!categories.contains(QString()));
}

void DemoBackendContract::tutorialDocumentsAreServedAsPdf()
{
    const QJsonArray tutorials = get(QStringLiteral("/api/tutorials/?page_size=1000")).object()
                                     .value(QStringLiteral("results")).toArray();
    int documents = 0;
    for (const QJsonValue &value : tutorials) {
        const QJsonObject tutorial = value.toObject();
        QString path = tutorial.value(QStringLiteral("pdf_file_url")).toString();
        if (path.isEmpty())
            path = tutorial.value(QStringLiteral("pdf_file")).toString();
        if (path.isEmpty())
            continue;
        // Fetched without a token, as the document viewer does.
        const HttpResult reply = request("GET", QUrl(path).path(), {}, QString(), false);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.contentType, QByteArrayLiteral("application/pdf"));
        QVERIFY(!reply.contentLength.isEmpty());
        QCOMPARE(qsizetype(reply.contentLength.toLongLong()), reply.body.size());
        QVERIFY(reply.body.startsWith("%PDF"));
        QVERIFY2(pdfPageCount(reply.body) >= 2, qPrintable(path));
        ++documents;
    }
    QVERIFY(documents >= 6);
}

void DemoBackendContract::mediaRequestsNeverLeaveTheMediaFolder_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("dot-dot") << QByteArray("/media/../data.db");
    QTest::newRow("dot-dot from a media folder") << QByteArray("/media/tutorials/../../data.db");
    QTest::newRow("encoded dots") << QByteArray("/media/%2e%2e/data.db");
    QTest::newRow("encoded slash") << QByteArray("/media/tutorials/..%2F..%2Fdata.db");
    QTest::newRow("encoded backslash") << QByteArray("/media/tutorials/..%5C..%5Cdata.db");
    QTest::newRow("absolute path inside") << QByteArray("/media/tutorials//etc/passwd");
    QTest::newRow("database by name") << QByteArray("/media/data.db");
    QTest::newRow("unknown document") << QByteArray("/media/tutorials/missing.pdf");
    QTest::newRow("picture asked as document") << QByteArray("/media/tutorials/stop.png");
    QTest::newRow("document in the picture folder") << QByteArray("/media/questions/clutch-control.pdf");
    QTest::newRow("hidden file") << QByteArray("/media/tutorials/.pdf");
}

void DemoBackendContract::mediaRequestsNeverLeaveTheMediaFolder()
{
    QFETCH(QByteArray, target);
    const HttpResult reply = rawGet(target);
    QCOMPARE(reply.status, 404);
    QVERIFY(!reply.body.contains("SQLite format"));
    QCOMPARE(QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("detail")).toString(),
             QStringLiteral("Not found."));
    // The same connection style does reach real files.
    QCOMPARE(rawGet("/media/questions/stop.png").status, 200);
}

void DemoBackendContract::unknownRoutesAndMethodsGetJsonErrors_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");

    QTest::newRow("unknown api route") << QByteArray("GET") << QStringLiteral("/api/nothing-here/") << 404;
    QTest::newRow("outside the api") << QByteArray("GET") << QStringLiteral("/") << 404;
    QTest::newRow("exam id not a number") << QByteArray("GET") << QStringLiteral("/api/exams/abc/") << 404;
    QTest::newRow("below an exam") << QByteArray("GET") << QStringLiteral("/api/exams/1/questions/") << 404;
    QTest::newRow("huge exam id") << QByteArray("GET") << QStringLiteral("/api/exams/99999999999999999999999/") << 404;
    QTest::newRow("GET on sign-in") << QByteArray("GET") << QStringLiteral("/api/login/") << 405;
    QTest::newRow("DELETE on exams") << QByteArray("DELETE") << QStringLiteral("/api/exams/") << 405;
    QTest::newRow("PUT on attempts") << QByteArray("PUT") << QStringLiteral("/api/my-exam-attempts/") << 405;
    QTest::newRow("POST on root") << QByteArray("POST") << QStringLiteral("/api/") << 405;
}

void DemoBackendContract::unknownRoutesAndMethodsGetJsonErrors()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);

    const HttpResult reply = request(method, path, "{}", m_token);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.contentType, QByteArrayLiteral("application/json"));
    QVERIFY2(!reply.detail().isEmpty(), reply.body.constData());
}

void DemoBackendContract::restartKeepsDataAndDoesNotSeedTwice()
{
    const QJsonObject examsBefore = get(QStringLiteral("/api/exams/?page_size=1000")).object();
    const qint64 attemptsBefore = attemptCount(m_token);
    QVERIFY(attemptsBefore > 0);

    QVERIFY2(stopServer(), "the server did not stop cleanly on SIGTERM");
    QCOMPARE(int(m_serverStdout.count('\n')), 1);
    QSqlDatabase::database(QStringLiteral("inspect")).close();
    QVERIFY2(startServer(), m_server.readAllStandardError().constData());

    // Same course, same history, same session: nothing seeded a second time.
    const QJsonObject examsAfter = get(QStringLiteral("/api/exams/?page_size=1000")).object();
    QCOMPARE(examsAfter.value(QStringLiteral("results")), examsBefore.value(QStringLiteral("results")));
    QCOMPARE(attemptCount(m_token), attemptsBefore);
    QSqlQuery learners(inspectDatabase());
    QVERIFY(learners.exec(QStringLiteral("SELECT COUNT(*) FROM students WHERE phone_number = '+263771234567'"))
            && learners.next());
    QCOMPARE(learners.value(0).toInt(), 1);
}

QTEST_GUILESS_MAIN(DemoBackendContract)

#include "tst_demo_backend.moc"
