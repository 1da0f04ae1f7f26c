// Drives the real qorvan-demo-backend executable over HTTP on loopback: the
// answers the learner client relies on, the errors it must be able to read,
// and the things the server must refuse.

#include "backend_process.h"
#include "passwords.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using qorvan::backend::verifyPassword;
using namespace Qt::StringLiterals;

namespace {

// The seeded learners these tests sign in as, repeated here by value so they must match the seed.
// The active learner's phone and code open the shared session; the password is never sent to the
// server, only checked against the stored hash in the registration test.
const QString kActivePhone = QStringLiteral("+263771234567");
const QString kActiveSignInToken = QStringLiteral("246810");
const QString kActivePassword = QStringLiteral("drive-safe-2026");
// This learner starts with a valid code but an inactive account, so a refusal with the right code
// can only come from the account's state. The history test later activates the account and
// replaces the code in the database; the sign-in rows that use this code run before that.
const QString kInactivePhone = QStringLiteral("+263779876543");
const QString kInactiveSignInToken = QStringLiteral("135790");

// The seeded course. Tests that count or name content read it from here, so
// that new content changes them on purpose.
const QStringList kExamTitles = {
    u"Road Signs"_s, u"Junctions and Roundabouts"_s, u"Speed, Overtaking and Following Distance"_s,
    u"Pedestrians, Parking and Night Driving"_s, u"Quick Check"_s, u"One-Minute Drill"_s, u"Full Mock Test"_s,
};
// Order counts as well as content: the tutorials test and the upgrade test compare the whole list
// with the server's order. The first title also has to be a tutorial whose document is listed as a
// full URL, because the busy-port test reads `pdf_file_url` from the first entry.
const QStringList kTutorialTitles = {
    u"Understanding Road Signs"_s, u"Speed Limits and Stopping Distances"_s, u"Roundabouts and Junctions"_s,
    u"Clutch Control and Moving Off"_s, u"Night Driving and Bad Weather"_s,
    u"Sharing the Road with Pedestrians and Cyclists"_s, u"Preparing for Your Road Test"_s,
    u"The Complete Learner's Handbook"_s, u"Road Test Day Checklist"_s, u"First Aid at the Roadside"_s,
};
// Of these 14, 4 came with the first seed version and 10 with the second; the upgrade test
// computes its numbers from that split. The paging rows for the history also need a total between
// 11 and 19.
constexpr int kSeededAttempts = 14;
// The one question picture the server does not have.
const QString kMissingPicture = QStringLiteral("/media/questions/roadworks_ahead.png");

// Compact form puts no line breaks or padding into the request body.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A set drops duplicates, so callers can prove ids distinct by comparing its size with the
// server's count. An item without an id would be entered as 0, and several of those would collapse
// into one.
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
    // The lookahead `(?!s)` is what separates `/Type /Page` from the tree node `/Type /Pages`: a
    // file with one tree node and two pages counts as 2. Latin-1 turns each byte into one
    // character, so binary streams in the file cannot upset the search. Pages stored inside
    // compressed object streams would not be found.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    return int(QString::fromLatin1(pdf).count(page));
}

} // namespace

// Contract tests that share one server process, one data folder and one session. Qt Test runs the
// slots in the order declared here, and a `_data` slot supplies the rows for the test of the same
// name. The order matters because state builds up: registrations add learners, scored submissions
// add attempts, the history test reads those attempts, and the restart test, which stops the
// shared server, comes last. A new test that writes data has to be placed with the later tests'
// counts in mind.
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
    // Has to stay ahead of the submission tests. Its rows hold for fewer than 20 attempts, and the
    // 11 rows of the scoring test would raise the seeded 14 to 25.
    void attemptHistoryIsWholeUnlessPagesAreAsked_data();
    void attemptHistoryIsWholeUnlessPagesAreAsked();
    void followingNextVisitsEveryItemOnce_data();
    void followingNextVisitsEveryItemOnce();
    void examsHoldTheSeededCourse();
    void examDetailHidesTheCorrectAnswers();
    void questionImagesAreServed();
    void submissionIsScoredOnTheServer_data();
    void submissionIsScoredOnTheServer();
    void badSubmissionsAreRefusedAndNotStored_data();
    void badSubmissionsAreRefusedAndNotStored();
    // Runs after the submissions on purpose of its checks: it expects both seeded and freshly
    // submitted attempts in one list and tells them apart by date.
    void historyIsNewestFirstAndPerLearner();
    void tutorialsListDocumentsThreeWays();
    void tutorialDocumentsAnswerAsListed_data();
    void tutorialDocumentsAnswerAsListed();
    void mediaRequestsNeverLeaveTheMediaFolder_data();
    void mediaRequestsNeverLeaveTheMediaFolder();
    void unknownRoutesAndMethodsGetJsonErrors_data();
    void unknownRoutesAndMethodsGetJsonErrors();
    void busyPortFallsBackToAFreePort();
    void olderDataFolderIsUpgraded();
    // Needs at least one attempt submitted by an earlier test, since it requires more than the
    // seeded number before it restarts the server.
    void restartKeepsDataAndDoesNotSeedTwice();

private:
    bool startServer(quint16 port = 0); // 0: a free port
    QString url(const QString &path) const;
    // A "next" or "previous" link: null for "-", else this server's `path` with `query`.
    bool linkIs(const QJsonValue &link, const QString &path, const QString &query) const;
    // By default no token is given and so no Authorization header goes out. A nonempty
    // `rawAuthorization` is sent exactly as written, whatever `token` and `sendAuthorization` say,
    // which lets a test send malformed headers.
    HttpResult request(const QByteArray &method, const QString &path, const QByteArray &body = {},
                       const QString &token = QString(), bool sendAuthorization = true,
                       const QByteArray &rawAuthorization = {});
    // These two act as the signed-in active learner. Tests for other learners, or for requests
    // without a session, call `request` directly.
    HttpResult get(const QString &path) { return request("GET", path, {}, m_token); }
    HttpResult post(const QString &path, const QByteArray &body) { return request("POST", path, body, m_token); }
    // A request written by hand, so that no client library tidies the path first.
    HttpResult rawGet(const QByteArray &target);
    // Returns the session token, or an empty string for any status other than 200, so a refusal
    // can be compared with `QString()`.
    QString signIn(const QString &phone, const QString &signInToken);
    QSqlDatabase inspectDatabase();
    // Ids are looked up by title because the server assigns them; -1 means no exam has that title.
    qint64 examIdByTitle(const QString &title);
    QJsonObject examDetail(qint64 examId);
    QJsonObject tutorialByTitle(const QString &title);
    QHash<qint64, qint64> correctAnswers(qint64 examId); // question id -> answer id
    // The learner's total number of attempts, or -1 when the answer has no count, so a refused
    // request is not mistaken for an empty history.
    qint64 attemptCount(const QString &token);

    // Declared before `m_server` and therefore destroyed after it: the process object goes first,
    // and only then does the temporary folder delete the files the server was using.
    QTemporaryDir m_dataDir;
    QDateTime m_startedAt; // before the server seeded its content
    BackendProcess m_server;
    // The active learner's session, obtained once in `initTestCase`. It is stored in the data
    // folder's database, so it also works at a second server on the same folder and after a
    // restart.
    QString m_token;
    QNetworkAccessManager m_network;
};

// Every call uses the same data folder, so the first start seeds it and a later one finds what is
// already there. The restart test passes the old port to keep the URLs unchanged. Leaving out the
// handbook is also why the handbook's document row expects 404.
bool DemoBackendContract::startServer(quint16 port)
{
    // The handbook takes seconds to draw; its own test covers it.
    return m_server.start(m_dataDir.path(), port, {QStringLiteral("--without-handbook")});
}

void DemoBackendContract::initTestCase()
{
    QVERIFY(m_dataDir.isValid());
    // The history test splits attempts at this moment: those dated earlier count as seeded, those
    // dated at or after it as submitted by the tests.
    m_startedAt = QDateTime::currentDateTimeUtc();
    // When a check fails in this slot, Qt Test runs none of the test functions, so the server's
    // own error output is passed along as the explanation.
    QVERIFY2(startServer(), m_server.standardError().constData());
    m_token = signIn(kActivePhone, kActiveSignInToken);
    QVERIFY(!m_token.isEmpty());
}

// Runs once after the last test. By then the database handles and queries, all local to the tests,
// are gone; Qt warns when a connection is removed while one is still in use. Removing a name that
// was never added does nothing.
void DemoBackendContract::cleanupTestCase()
{
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    QSqlDatabase::removeDatabase(QStringLiteral("upgraded"));
    // The server may be down already, for instance when `initTestCase` failed to start it; there
    // is then nothing to stop or to count.
    if (!m_server.isRunning())
        return;
    // Stopping has to come before the count, since `stop` collects whatever the server printed
    // after its ready line. `start` clears the buffer, so this covers only the latest run; the
    // restart test counts the lines of the run before it.
    QVERIFY(m_server.stop());
    // Standard output carries the ready line and nothing else: scripts read it.
    QCOMPARE(int(m_server.standardOutput().count('\n')), 1);
}

// Uses the port the server reported, not a fixed one. With an empty path the result is just
// scheme, host and port, which serves as a prefix to check that a link points at this server.
QString DemoBackendContract::url(const QString &path) const
{
    return m_server.url(path);
}

HttpResult DemoBackendContract::request(const QByteArray &method, const QString &path,
                                        const QByteArray &body, const QString &token,
                                        bool sendAuthorization, const QByteArray &rawAuthorization)
{
    // The raw header wins; the token is used only when no raw header was given. A result of status
    // -1 means that the request did not finish within the 30 seconds `sendRequest` waits, and 0
    // that it finished without any HTTP status.
    QByteArray authorization = rawAuthorization;
    if (authorization.isEmpty() && sendAuthorization && !token.isEmpty())
        authorization = "Token " + token.toLatin1();
    return sendRequest(m_network, method, QUrl(url(path)), body, authorization);
}

HttpResult DemoBackendContract::rawGet(const QByteArray &target)
{
    // A new blocking socket for each call, so nothing left over from an earlier response can be
    // read. Only the status and the body are filled in; the header fields of the result stay
    // empty.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server.port());
    HttpResult result;
    // Without a connection the status keeps its initial -1, which no expected status equals.
    if (!socket.waitForConnected(5000))
        return result;
    // The target goes into the request line byte for byte, so sequences such as `..` and `%2F`
    // reach the server unchanged. `Connection: close` asks the server to hang up after the answer,
    // which ends the reading even if no length was announced.
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray response;
    QElapsedTimer timer;
    timer.start();
    // Read until the announced body is complete or the server closes.
    while (timer.elapsed() < 5000) {
        // Gives up only when nothing is buffered, nothing arrives within 200 ms and the connection
        // is no longer open. Looking at the buffer first keeps data that arrived just before the
        // server closed. A server that is slow but still connected gets another round, up to the 5
        // seconds of the loop.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(200)
            && socket.state() != QAbstractSocket::ConnectedState)
            break;
        response += socket.readAll();
        const qsizetype headerEnd = response.indexOf("\r\n\r\n");
        // The headers may arrive in pieces; no length can be read before the blank line that ends
        // them.
        if (headerEnd < 0)
            continue;
        static const QRegularExpression lengthHeader(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
        const auto match = lengthHeader.match(QString::fromLatin1(response.left(headerEnd)));
        // The 4 is the length of the blank line's `\r\n\r\n`. With the header end at offset 120
        // and an announced length of 24, reading stops once 148 bytes are in.
        if (match.hasMatch() && response.size() - headerEnd - 4 >= match.captured(1).toLongLong())
            break;
    }
    // A line such as `HTTP/1.1 404 Not Found` splits into several parts, of which the second is
    // the status. An empty response gives a single empty part, so the status stays -1.
    const QList<QByteArray> statusLine = response.left(response.indexOf("\r\n")).split(' ');
    if (statusLine.size() >= 2)
        result.status = statusLine.at(1).toInt();
    // Searched again because the position found in the loop is local to it. If the headers never
    // ended, the body stays empty.
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    if (headerEnd >= 0)
        result.body = response.mid(headerEnd + 4);
    return result;
}

// The request's `token` is the short code from the school, while the reply's `token` is the
// session token. No Authorization header goes along, because signing in is how a session is
// obtained.
QString DemoBackendContract::signIn(const QString &phone, const QString &signInToken)
{
    const HttpResult reply = request("POST", QStringLiteral("/api/login/"),
                                     json({{QStringLiteral("phone_number"), phone},
                                           {QStringLiteral("token"), signInToken}}));
    return reply.status == 200 ? reply.object().value(QStringLiteral("token")).toString() : QString();
}

// Opens the live database beside the running server, for facts the API hides and for changes the
// school would make. The connection has a name and is reused by all tests.
QSqlDatabase DemoBackendContract::inspectDatabase()
{
    const QString name = QStringLiteral("inspect");
    // Adding a connection under an existing name would replace the old one.
    // `QSqlDatabase::database` also reopens a connection that was closed, which the restart test
    // relies on after closing this one.
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_dataDir.filePath(QStringLiteral("data.db")));
    // The server has the same file open, so a query may meet its lock. SQLite then retries for up
    // to 5 seconds instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    db.open();
    return db;
}

// Asks for 1000 items so that the whole course comes in one page; with a smaller page an exam
// further down would look missing.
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

// The status is not looked at. A refusal comes back as the error object, whose `questions` array
// is then empty, and callers notice that through the question count.
QJsonObject DemoBackendContract::examDetail(qint64 examId)
{
    return get(QStringLiteral("/api/exams/%1/").arg(examId)).object();
}

QHash<qint64, qint64> DemoBackendContract::correctAnswers(qint64 examId)
{
    // The stored key, read straight from the server's database: the API never reveals it.
    QHash<qint64, qint64> key;
    // Each question with a correct answer gives one entry. Callers compare the number of entries
    // with the number of questions, which exposes a question without a right answer. A failed
    // query leaves the hash empty and is caught by the same comparison.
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

// Reads `count`, the total across all pages, so the result does not depend on how many attempts
// the answer carries.
qint64 DemoBackendContract::attemptCount(const QString &token)
{
    return request("GET", QStringLiteral("/api/my-exam-attempts/"), {}, token)
        .object().value(QStringLiteral("count")).toInteger(-1);
}

void DemoBackendContract::rootAnswersWithoutToken()
{
    // The last argument suppresses the Authorization header, making this a request from someone
    // who has not signed in.
    const HttpResult reply = request("GET", QStringLiteral("/api/"), {}, QString(), false);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.contentType, QByteArrayLiteral("application/json"));
    QCOMPARE(reply.object().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    // The announced length has to equal the bytes received. A missing header reads as 0 and fails
    // too, since the body is not empty.
    QCOMPARE(qsizetype(reply.contentLength.toLongLong()), reply.body.size());
}

// Builds 20 rows, 5 routes with 4 kinds of header each. The expected message distinguishes a
// header that is absent, one with an unknown token and one that has the keyword but no token.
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
        // Has the length and alphabet of a real session token, so it passes any check of form and
        // is refused only because no learner has it.
        QTest::newRow((name + " unknown token").constData())
            << method << path << QByteArrayLiteral("Token 0123456789abcdef0123456789abcdef01234567")
            << QStringLiteral("Invalid token.");
        // A header with another scheme is treated as if no credentials had been given, hence the
        // same message as in the row without a header.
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

    // For the POST route `{}` is an incomplete submission that would earn a 400 from a signed-in
    // learner. Getting 401 shows that the session is checked before the body.
    const HttpResult reply = request(method, path, "{}", QString(), false, authorization);
    QCOMPARE(reply.status, 401);
    QCOMPARE(reply.contentType, QByteArrayLiteral("application/json"));
    QCOMPARE(reply.detail(), detail);
    QCOMPARE(reply.wwwAuthenticate, QByteArrayLiteral("Token"));
}

// Signs in by hand instead of through the `signIn` helper because the learner data in the reply is
// checked as well, not just the token.
void DemoBackendContract::signInGivesASessionToken()
{
    const HttpResult reply = request("POST", QStringLiteral("/api/login/"),
                                     json({{QStringLiteral("phone_number"), kActivePhone},
                                           {QStringLiteral("token"), kActiveSignInToken}}));
    QCOMPARE(reply.status, 200);
    const QJsonObject body = reply.object();
    const QString token = body.value(QStringLiteral("token")).toString();
    // Forty lowercase hex digits, which also guarantees that the token survives the Latin-1
    // conversion in `request` unchanged.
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

// `detail` is the start of the general message, empty when errors are given per field. `fields`
// names the members that must each hold a list of messages; a row normally sets one of the two.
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
    // The code exists but belongs to someone else. It must fit the phone number, not merely be
    // known.
    QTest::newRow("another learner's token") << credentials(kActivePhone, kInactiveSignInToken) << 400
                                             << QStringLiteral("Invalid token.") << QStringList();
    QTest::newRow("inactive learner") << credentials(kInactivePhone, kInactiveSignInToken) << 403
                                      << QStringLiteral("Your account is not active yet.") << QStringList();
    // Together with the row above this fixes the order of checks: the code comes before the
    // account's state. With a wrong code the answer is the plain 400, so the 403 about an inactive
    // account is given only to someone who has the right code.
    QTest::newRow("inactive learner, wrong token") << credentials(kInactivePhone, QStringLiteral("000000")) << 400
                                                   << QStringLiteral("Invalid token.") << QStringList();
    QTest::newRow("empty object") << QByteArray("{}") << 400 << QString()
                                  << QStringList{QStringLiteral("phone_number"), QStringLiteral("token")};
    // A request without a body is handled like an empty object, so both fields are reported as
    // missing and no parse error appears.
    QTest::newRow("empty body") << QByteArray() << 400 << QString()
                                << QStringList{QStringLiteral("phone_number"), QStringLiteral("token")};
    QTest::newRow("token missing") << json({{QStringLiteral("phone_number"), kActivePhone}}) << 400 << QString()
                                   << QStringList{QStringLiteral("token")};
    // The token in this body is valid, which leaves the phone number's type as the only possible
    // error.
    QTest::newRow("phone as object") << QByteArray(R"({"phone_number": {}, "token": "246810"})") << 400
                                     << QString() << QStringList{QStringLiteral("phone_number")};
    QTest::newRow("malformed JSON") << QByteArray(R"({"phone_number": "+2637)") << 400
                                    << QStringLiteral("JSON parse error - ") << QStringList();
    // Well-formed JSON, but not an object, so there is no field to attach the error to and it
    // comes under `non_field_errors`.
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
    // Only the start is compared because a parse error goes on with the parser's own text.
    if (!detail.isEmpty())
        QVERIFY2(reply.detail().startsWith(detail), reply.body.constData());
    for (const QString &field : fields) {
        const QJsonArray messages = object.value(field).toArray();
        QVERIFY2(!messages.isEmpty() && messages.first().isString(), reply.body.constData());
    }
    // The reply must have no members besides the expected ones. For the row with only the token
    // missing, a single member is allowed, so a false complaint about the phone number would fail
    // here.
    if (!fields.isEmpty())
        QCOMPARE(object.keys().size(), fields.size());
}

void DemoBackendContract::registrationCreatesAnInactiveLearnerWithHashedPassword()
{
    const QString password = QStringLiteral("green-light-77");
    // Only the phone number varies between calls. The second call therefore repeats the first
    // exactly, and the third gives another learner the same password.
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
    // Compared as a JSON value because `toBool()` would also give false for a missing member; this
    // way the member has to be present and really be false.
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

    // A second learner with the same password, needed for the comparison of stored hashes at the
    // end.
    const HttpResult second = request("POST", QStringLiteral("/api/register/"), form(QStringLiteral("+263712000222")));
    QCOMPARE(second.status, 201);

    // Sorting by phone number puts the two newly registered learners ahead of the seeded one, so
    // `hashes` 0 and 1 are the pair that shares a password. Another number range in this test
    // would break that pairing.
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
        // The same password with one more letter must be rejected. Otherwise a check that accepts
        // everything would pass the line before.
        QVERIFY(!verifyPassword(expected + QLatin1Char('x'), hash));
        if (phone != kActivePhone) {
            QCOMPARE(stored.value(2).toInt(), 0);
            // Without an issued code the column is NULL, not an empty text, so no value sent at
            // sign-in can equal it.
            QVERIFY(stored.value(3).isNull());
        }
        hashes << hash;
    }
    QCOMPARE(hashes.size(), 3);
    // A salt per learner: the same password never gives the same stored value.
    QVERIFY(hashes.at(0) != hashes.at(1));
}

// Each row starts from one valid form and spoils one thing, so the expected message can only come
// from that change.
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
    // Works on a copy, leaving `valid` intact for the next row. An undefined value means the key
    // is taken out altogether, which is how the "missing" rows differ from the "blank" ones.
    auto with = [&](const QString &key, const QJsonValue &value) {
        QJsonObject form = valid;
        if (value.isUndefined())
            form.remove(key);
        else
            form.insert(key, value);
        return form;
    };
    // Both password members are shortened. If only one were, the two would differ and the row
    // would no longer test the length rule alone.
    QJsonObject shortPassword = with(QStringLiteral("password"), QStringLiteral("short7!"));
    shortPassword.insert(QStringLiteral("password2"), QStringLiteral("short7!"));
    QTest::newRow("password of 7 characters") << shortPassword << QStringLiteral("password") << QStringLiteral("too short");
    // The mismatch is reported under `password`, although `password2` is the member that was
    // changed.
    QTest::newRow("passwords differ") << with(QStringLiteral("password2"), QStringLiteral("safe-roads-2"))
                                      << QStringLiteral("password") << QStringLiteral("didn't match");
    QTest::newRow("phone registered") << with(QStringLiteral("phone_number"), kInactivePhone)
                                      << QStringLiteral("phone_number") << QStringLiteral("already exists");
    QTest::newRow("phone with letters") << with(QStringLiteral("phone_number"), QStringLiteral("call-me-maybe"))
                                        << QStringLiteral("phone_number") << QStringLiteral("valid phone number");
    // Five keys give ten rows. The blank value is three spaces, so spaces alone do not count as
    // input. For `password` that value also differs from `password2`, yet the blank message has to
    // come first.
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

    // Looks for the number of the valid form, which no row may ever store. A form accepted by
    // mistake would leave a row here, or make later rows fail as duplicates.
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

    // 7 exams and 10 tutorials, paged by 10 unless asked otherwise.
    QCOMPARE(kExamTitles.size(), 7);
    // Guards the numbers written out in the rows below. When the seeded course grows, this stops
    // the test here and not in a puzzling row further down.
    QCOMPARE(kTutorialTitles.size(), 10);
    const QString exams = QStringLiteral("/api/exams/");
    const QString tutorials = QStringLiteral("/api/tutorials/");
    QTest::newRow("exams, default page size") << exams << QString() << 200 << 7 << u"-"_s << u"-"_s;
    // Seven exams by 3 make pages of 3, 3 and 1. The link back from page 2 carries only
    // `page_size=3`, because the first page is named without a page number.
    QTest::newRow("exams, page 1 of 3") << exams << u"page_size=3"_s << 200 << 3 << u"page=2&page_size=3"_s << u"-"_s;
    QTest::newRow("exams, page 2 of 3") << exams << u"page=2&page_size=3"_s << 200 << 3 << u"page=3&page_size=3"_s << u"page_size=3"_s;
    QTest::newRow("exams, last page") << exams << u"page=3&page_size=3"_s << 200 << 1 << u"-"_s << u"page=2&page_size=3"_s;
    // A bad page is refused, while a bad page size, as in the two later rows for 0 and text, is
    // ignored in favour of the default.
    QTest::newRow("exams, page past the end") << exams << u"page=4&page_size=3"_s << 404 << 0 << u""_s << u""_s;
    QTest::newRow("exams, page 0") << exams << u"page=0"_s << 404 << 0 << u""_s << u""_s;
    QTest::newRow("exams, page not a number") << exams << u"page=two"_s << 404 << 0 << u""_s << u""_s;
    QTest::newRow("exams, page_size 0 falls back") << exams << u"page_size=0"_s << 200 << 7 << u"-"_s << u"-"_s;
    QTest::newRow("exams, page_size text falls back") << exams << u"page_size=lots"_s << 200 << 7 << u"-"_s << u"-"_s;
    QTest::newRow("tutorials, the client's page size") << tutorials << u"page_size=1000"_s << 200 << 10 << u"-"_s << u"-"_s;
    // A size above the cap is not an error. Ten tutorials fit on one page either way, so the row
    // shows only that the request is accepted.
    QTest::newRow("tutorials, page size above the cap") << tutorials << u"page_size=5000"_s << 200 << 10 << u"-"_s << u"-"_s;
    QTest::newRow("tutorials, page 2 of 2") << tutorials << u"page=2&page_size=6"_s << 200 << 4 << u"-"_s << u"page_size=6"_s;
    QTest::newRow("tutorials, default page size") << tutorials << QString() << 200 << 10 << u"-"_s << u"-"_s;
    // Exactly 10 tutorials fill the default page of 10. The boundary must not produce an empty
    // second page, so page 2 is refused like any other page past the end.
    QTest::newRow("tutorials, default page size, page 2") << tutorials << u"page=2"_s << 404 << 0 << u""_s << u""_s;
}

void DemoBackendContract::listsArePaginated()
{
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(int, results);
    QFETCH(QString, next);
    QFETCH(QString, previous);

    // The question mark is left out when there is no query, so the default rows request the bare
    // path.
    const HttpResult reply = get(query.isEmpty() ? path : path + QLatin1Char('?') + query);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.contentType, QByteArrayLiteral("application/json"));
    if (status != 200) {
        QCOMPARE(reply.detail(), QStringLiteral("Invalid page."));
        return;
    }
    const QJsonObject page = reply.object();
    // `count` is the size of the whole list, not of this page: 7 on the last exam page too,
    // although it holds one exam.
    QCOMPARE(page.value(QStringLiteral("count")).toInt(),
             path.contains(QLatin1String("exams")) ? kExamTitles.size() : kTutorialTitles.size());
    QCOMPARE(page.value(QStringLiteral("results")).toArray().size(), results);
    QVERIFY2(linkIs(page.value(QStringLiteral("next")), path, next), reply.body.constData());
    QVERIFY2(linkIs(page.value(QStringLiteral("previous")), path, previous), reply.body.constData());
}

bool DemoBackendContract::linkIs(const QJsonValue &link, const QString &path, const QString &query) const
{
    // Requires a real JSON null. A missing member reads as undefined, which is not null, so
    // leaving the link out fails.
    if (query == QLatin1String("-"))
        return link.isNull();
    // Absolute, on this server, with the query items in a fixed order.
    return link.toString() == url(path) + (query.isEmpty() ? QString() : QLatin1Char('?') + query);
}

// At this point the learner has the 14 seeded attempts. By 4 they make pages of 4, 4, 4 and 2, and
// by 10 pages of 10 and 4, which is why the second page of 10 has no next link.
void DemoBackendContract::attemptHistoryIsWholeUnlessPagesAreAsked_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("page");      // which page of `size` the answer must be; 0: the whole history
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("next");     // as in listsArePaginated; %1 stands for the last page
    QTest::addColumn<QString>("previous");

    QTest::newRow("no parameters: everything") << QString() << 0 << 0 << u"-"_s << u"-"_s;
    QTest::newRow("page size asked") << u"page_size=4"_s << 1 << 4 << u"page=2&page_size=4"_s << u"-"_s;
    QTest::newRow("second page, size asked") << u"page=2&page_size=4"_s << 2 << 4 << u"page=3&page_size=4"_s << u"page_size=4"_s;
    // Only a page: pages of 10, and the links name the size, so that the first
    // page stays a page.
    QTest::newRow("page 1 only") << u"page=1"_s << 1 << 10 << u"page=2&page_size=10"_s << u"-"_s;
    QTest::newRow("page 2 only") << u"page=2"_s << 2 << 10 << u"-"_s << u"page_size=10"_s;
    // An unreadable size still counts as asking for pages, with the default of 10; it does not
    // bring back the whole history.
    QTest::newRow("page size not a number") << u"page_size=lots"_s << 1 << 10 << u"page=2&page_size=10"_s << u"-"_s;
    QTest::newRow("client's page size") << u"page_size=1000"_s << 1 << 1000 << u"-"_s << u"-"_s;
}

void DemoBackendContract::attemptHistoryIsWholeUnlessPagesAreAsked()
{
    QFETCH(QString, query);
    QFETCH(int, page);
    QFETCH(int, size);
    QFETCH(QString, next);
    QFETCH(QString, previous);

    const QString path = QStringLiteral("/api/my-exam-attempts/");
    // The whole history, straight from the database, newest first.
    QList<qint64> stored;
    QSqlQuery ids(inspectDatabase());
    // Sorting by id after the date settles attempts with the same timestamp, so the expected order
    // is fixed.
    QVERIFY(ids.exec(QStringLiteral(
        "SELECT a.id FROM attempts a JOIN students s ON s.id = a.student_id WHERE s.phone_number = '%1'"
        " ORDER BY a.attempt_date_ms DESC, a.id DESC").arg(kActivePhone)));
    while (ids.next())
        stored.append(ids.value(0).toLongLong());
    QVERIFY(stored.size() > 10 && stored.size() < 20); // so the rows above hold

    const HttpResult reply = get(query.isEmpty() ? path : path + QLatin1Char('?') + query);
    QCOMPARE(reply.status, 200);
    const QJsonObject body = reply.object();
    QCOMPARE(body.value(QStringLiteral("count")).toInteger(), qint64(stored.size()));
    QList<qint64> results;
    for (const QJsonValue &attempt : body.value(QStringLiteral("results")).toArray())
        results.append(attempt.toObject().value(QStringLiteral("id")).toInteger());
    // Page 2 of size 4 is `mid(4, 4)`, the fifth to eighth attempts. For page 2 of size 10,
    // `mid(10, 10)` runs past the end and returns the remaining 4; for size 1000 the first page is
    // everything.
    const QList<qint64> expected = page == 0 ? stored : stored.mid((page - 1) * size, size);
    QCOMPARE(results, expected);
    QVERIFY2(linkIs(body.value(QStringLiteral("next")), path, next), reply.body.constData());
    QVERIFY2(linkIs(body.value(QStringLiteral("previous")), path, previous), reply.body.constData());
}

void DemoBackendContract::followingNextVisitsEveryItemOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("exams") << QStringLiteral("/api/exams/");
    QTest::newRow("tutorials") << QStringLiteral("/api/tutorials/");
    QTest::newRow("attempts") << QStringLiteral("/api/my-exam-attempts/");
}

// Walks the list two items at a time through the server's own links and compares the result with a
// single large page.
void DemoBackendContract::followingNextVisitsEveryItemOnce()
{
    QFETCH(QString, path);
    const QJsonObject all = get(path + QStringLiteral("?page_size=1000")).object();
    const QSet<qint64> expected = idsOf(all.value(QStringLiteral("results")).toArray());
    // If two items shared an id the set would be smaller than the count, and the comparison at the
    // end would mean nothing.
    QCOMPARE(expected.size(), all.value(QStringLiteral("count")).toInt());
    // With fewer than three items there would be one page of two and no link to follow.
    QVERIFY(expected.size() >= 3);

    QSet<qint64> seen;
    int pages = 0;
    QString link = url(path + QStringLiteral("?page_size=2"));
    // A null link turns into an empty string and ends the walk. The limit of 50 pages ends it when
    // links lead in a circle.
    while (!link.isEmpty() && pages < 50) {
        QVERIFY(link.startsWith(url(QString())));
        // The link is taken apart and sent through `get`, which puts this server's address in
        // front and adds the session; the check before it makes sure no foreign host is dropped in
        // the process.
        const HttpResult reply = get(QUrl(link).path() + QLatin1Char('?') + QUrl(link).query());
        QCOMPARE(reply.status, 200);
        const QJsonArray results = reply.object().value(QStringLiteral("results")).toArray();
        // Checked before the ids are merged into `seen`, since afterwards each of them would be
        // found.
        for (qint64 id : idsOf(results))
            QVERIFY2(!seen.contains(id), "an item appeared on two pages");
        seen.unite(idsOf(results));
        link = reply.object().value(QStringLiteral("next")).toString();
        ++pages;
    }
    QCOMPARE(seen, expected);
    // Rounds up: 7 exams take 4 pages and 10 tutorials take 5. An extra empty page at the end
    // would show up here, though not in the ids.
    QCOMPARE(pages, int((expected.size() + 1) / 2));
}

void DemoBackendContract::examsHoldTheSeededCourse()
{
    const QJsonArray exams = get(QStringLiteral("/api/exams/?page_size=1000")).object()
                                 .value(QStringLiteral("results")).toArray();
    QStringList titles;
    QHash<QString, std::pair<int, int>> shape; // title -> (questions, minutes)
    for (const QJsonValue &value : exams) {
        const QJsonObject exam = value.toObject();
        for (const char *key : {"title", "description"})
            QVERIFY2(exam.value(QLatin1String(key)).isString(), key);
        // `isDouble` is true for any JSON number, so this rejects numbers sent as text.
        for (const char *key : {"id", "duration_minutes", "question_count"})
            QVERIFY2(exam.value(QLatin1String(key)).isDouble(), key);
        const QString title = exam.value(QStringLiteral("title")).toString();
        const int questions = exam.value(QStringLiteral("question_count")).toInt();
        // The list announces a question count and the detail holds the questions themselves; the
        // two come from different requests and have to agree for each exam.
        QCOMPARE(examDetail(exam.value(QStringLiteral("id")).toInteger())
                     .value(QStringLiteral("questions")).toArray().size(), questions);
        titles << title;
        shape.insert(title, {questions, exam.value(QStringLiteral("duration_minutes")).toInt()});
    }
    QCOMPARE(titles, kExamTitles);
    // Four topic tests of about ten questions, a short warm-up, a one-minute
    // test that ends by itself, and a long mock test.
    for (int topic = 0; topic < 4; ++topic) {
        // A title that is not in the hash gives 0 questions and 0 minutes, which fails the bounds.
        // The first four titles are taken by position, so topic tests have to stay at the front of
        // the list.
        const auto [questions, minutes] = shape.value(kExamTitles.at(topic));
        QVERIFY2(questions >= 8 && questions <= 15 && minutes >= 10, qPrintable(kExamTitles.at(topic)));
    }
    // The scoring rows depend on these question counts: 2 of 3 right, 5 of 5, and 32 or 31 of 42.
    QCOMPARE(shape.value(u"Quick Check"_s), std::make_pair(3, 2));
    QCOMPARE(shape.value(u"One-Minute Drill"_s), std::make_pair(5, 1));
    QCOMPARE(shape.value(u"Full Mock Test"_s), std::make_pair(42, 45));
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
        // A question may have no picture, given as null. If it has one, it is a full URL on this
        // server, never a bare path.
        QVERIFY(image.isNull() || image.toString().startsWith(url(QStringLiteral("/media/questions/"))));
        const QJsonArray answers = question.value(QStringLiteral("answers")).toArray();
        QVERIFY(answers.size() >= 3 && answers.size() <= 4);
        for (const QJsonValue &answer : answers) {
            // `keys()` returns names in sorted order, so this exact comparison rules out any
            // further member, whatever it is called.
            QCOMPARE(answer.toObject().keys(), (QStringList{QStringLiteral("id"), QStringLiteral("text")}));
            answerIds.insert(answer.toObject().value(QStringLiteral("id")).toInteger());
        }
    }
    // Every answer id is distinct, so a submission can name an answer unambiguously.
    QCOMPARE(correctAnswers(examId).size(), questions.size());

    // An id beyond the seeded range and the id 0 are answered alike, with the JSON error and not
    // an empty exam.
    for (const QString &unknown : {QStringLiteral("/api/exams/99999/"), QStringLiteral("/api/exams/0/")}) {
        const HttpResult missing = get(unknown);
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.detail(), QStringLiteral("Not found."));
    }
}

void DemoBackendContract::questionImagesAreServed()
{
    // Questions may share a picture; the set makes sure each one is fetched once.
    QSet<QString> images;
    QStringList missingAt; // "exam title #question index" of pictures the server lacks
    const QJsonArray exams = get(QStringLiteral("/api/exams/?page_size=1000")).object()
                                 .value(QStringLiteral("results")).toArray();
    for (const QJsonValue &exam : exams) {
        const QJsonArray questions = examDetail(exam.toObject().value(QStringLiteral("id")).toInteger())
                                         .value(QStringLiteral("questions")).toArray();
        for (int i = 0; i < questions.size(); ++i) {
            const QJsonValue image = questions.at(i).toObject().value(QStringLiteral("image"));
            QVERIFY(image.isString() || image.isNull());
            if (!image.isString())
                continue;
            // Full URLs on this server, like the client's image view needs.
            QVERIFY2(image.toString().startsWith(url(QStringLiteral("/media/questions/"))), qPrintable(image.toString()));
            images.insert(image.toString());
            // Recorded by position as well as exam, counted from 0, so `#1` is the second
            // question. A second question with this picture would make the list longer and fail
            // the comparison.
            if (image.toString() == url(kMissingPicture))
                missingAt << exam.toObject().value(QStringLiteral("title")).toString() + QStringLiteral(" #%1").arg(i);
        }
    }
    QVERIFY(images.size() >= 6);
    // One question, second in the mock test, names a picture that fails to load.
    QCOMPARE(missingAt, QStringList{u"Full Mock Test #1"_s});
    for (const QString &image : images) {
        // Fetched without a session, since media files are served to anyone who has the link.
        const HttpResult reply = request("GET", QUrl(image).path(), {}, QString(), false);
        if (image == url(kMissingPicture)) {
            QCOMPARE(reply.status, 404);
            QCOMPARE(reply.contentType, QByteArrayLiteral("application/json"));
            continue;
        }
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.contentType, QByteArrayLiteral("image/png"));
        QCOMPARE(qsizetype(reply.contentLength.toLongLong()), reply.body.size());
        // The eight bytes that open every PNG file. They show that the content is really a picture
        // and not an error text under a picture's type.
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

    // The rows surround the pass mark of 75 percent, which itself passes. Percentages are text
    // with two rounded decimals: 2 of 3 gives 66.67.
    QTest::newRow("quick check, all right") << u"Quick Check"_s << 3 << 0 << u"100.00"_s << true;
    QTest::newRow("quick check, two of three") << u"Quick Check"_s << 2 << 1 << u"66.67"_s << false;
    // An empty answer list is a valid submission and is stored with a score of 0.
    QTest::newRow("quick check, nothing answered") << u"Quick Check"_s << 0 << 0 << u"0.00"_s << false;
    QTest::newRow("12 questions, 9 right: the pass mark") << u"Junctions and Roundabouts"_s << 9 << 3 << u"75.00"_s << true;
    QTest::newRow("12 questions, 8 right: just under") << u"Junctions and Roundabouts"_s << 8 << 4 << u"66.67"_s << false;
    QTest::newRow("10 questions, 7 right: 70% fails") << u"Road Signs"_s << 7 << 3 << u"70.00"_s << false;
    // Questions left out count against the learner: 8 right of 10 is 80.00, not 8 of the 8
    // answered.
    QTest::newRow("10 questions, 8 right, 2 left out") << u"Road Signs"_s << 8 << 0 << u"80.00"_s << true;
    QTest::newRow("10 questions, 1 right, rest wrong") << u"Road Signs"_s << 1 << 9 << u"10.00"_s << false;
    QTest::newRow("one minute, all right") << u"One-Minute Drill"_s << 5 << 0 << u"100.00"_s << true;
    // Three quarters of 42 is 31.5, so 32 right is the lowest score that passes and 31 the highest
    // that fails.
    QTest::newRow("42 questions, 32 right: passes") << u"Full Mock Test"_s << 32 << 10 << u"76.19"_s << true;
    QTest::newRow("42 questions, 31 right: fails") << u"Full Mock Test"_s << 31 << 11 << u"73.81"_s << false;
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
    // Guarantees that each question has a stored right answer, so the lookups below cannot fall
    // back to 0.
    QCOMPARE(key.size(), questions.size());

    // Answered in reverse order, to show that order in the request does not matter.
    QJsonArray answers;
    // One slot per question, empty at first. Slots of unanswered questions stay empty and match
    // the missing answer text in the reply.
    QStringList pickedTexts(questions.size());
    for (int i = right + wrong - 1; i >= 0; --i) {
        const QJsonObject question = questions.at(i).toObject();
        const qint64 questionId = question.value(QStringLiteral("id")).toInteger();
        qint64 pick = key.value(questionId);
        for (const QJsonValue &option : question.value(QStringLiteral("answers")).toArray()) {
            const qint64 optionId = option.toObject().value(QStringLiteral("id")).toInteger();
            // The equality of two conditions covers both cases. For i below `right` it holds for
            // the correct option; from there on it holds for the first option that is not correct.
            // With 2 right and 1 wrong, questions 0 and 1 get the key's answer and question 2 the
            // first wrong option.
            if ((i < right) == (optionId == key.value(questionId))) {
                pick = optionId;
                pickedTexts[i] = option.toObject().value(QStringLiteral("text")).toString();
                break;
            }
        }
        answers.append(QJsonObject{{QStringLiteral("question_id"), questionId},
                                   {QStringLiteral("selected_answer_id"), pick}});
    }

    // Two seconds of slack on either side of the request allow for rounding in the server's
    // timestamp.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    const HttpResult reply = post(QStringLiteral("/api/my-exam-attempts/"),
                                  json({{QStringLiteral("exam"), examId},
                                        {QStringLiteral("answers"), answers},
                                        {QStringLiteral("duration_taken_seconds"), 97}}));
    QCOMPARE(reply.status, 201);
    const QJsonObject attempt = reply.object();
    QCOMPARE(attempt.value(QStringLiteral("exam")).toInteger(), examId);
    QCOMPARE(attempt.value(QStringLiteral("exam_title")).toString(), exam);
    // Comparing JSON values checks the type too: the score must be a number and, below, the
    // percentage a string.
    QCOMPARE(attempt.value(QStringLiteral("score")), QJsonValue(right));
    QCOMPARE(attempt.value(QStringLiteral("total_questions")), QJsonValue(int(questions.size())));
    QCOMPARE(attempt.value(QStringLiteral("percentage")), QJsonValue(percentage));
    QCOMPARE(attempt.value(QStringLiteral("passed")), QJsonValue(passed));
    QCOMPARE(attempt.value(QStringLiteral("duration_taken_seconds")), QJsonValue(97));
    const QDateTime date = QDateTime::fromString(attempt.value(QStringLiteral("attempt_date")).toString(), Qt::ISODateWithMs);
    QVERIFY(date.isValid());
    // The date text has to carry its UTC mark. Without one Qt would read it as local time, and the
    // learner's history would shift with the time zone.
    QCOMPARE(date.timeSpec(), Qt::UTC);
    QVERIFY(date >= before && date <= QDateTime::currentDateTimeUtc().addSecs(2));

    // One entry per question of the exam, in the exam's order, unanswered ones included.
    const QJsonArray studentAnswers = attempt.value(QStringLiteral("student_answers")).toArray();
    QCOMPARE(studentAnswers.size(), questions.size());
    for (int i = 0; i < questions.size(); ++i) {
        const QJsonObject entry = studentAnswers.at(i).toObject();
        QCOMPARE(entry.value(QStringLiteral("question_text")).toString(),
                 questions.at(i).toObject().value(QStringLiteral("text")).toString());
        // For an unanswered question both sides are empty, whether the server sends null or an
        // empty text.
        QCOMPARE(entry.value(QStringLiteral("selected_answer_text")).toString(), pickedTexts.at(i));
        QCOMPARE(entry.value(QStringLiteral("is_correct")).toBool(), i < right);
        // The right answer is revealed once the attempt is submitted, for unanswered questions as
        // well, though the exam detail never shows it.
        QVERIFY(!entry.value(QStringLiteral("correct_answer_text")).toString().isEmpty());
        if (i < right)
            QCOMPARE(entry.value(QStringLiteral("correct_answer_text")), entry.value(QStringLiteral("selected_answer_text")));
    }

    // The history returns the same attempt, first.
    const QJsonObject newest = get(QStringLiteral("/api/my-exam-attempts/?page_size=1")).object()
                                   .value(QStringLiteral("results")).toArray().first().toObject();
    // The whole object is compared, including the date and all answers, so what was stored has to
    // equal what the submission returned.
    QCOMPARE(newest, attempt);
}

// The ids are read from the running server, which works because `initTestCase` has already run
// when the rows are built.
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
    // Belongs to the second question of the same exam. It tests that an answer must fit its
    // question and not just its exam.
    const qint64 otherSignsAnswerId = signsQuestions.at(1).toObject().value(QStringLiteral("answers")).toArray()
                                          .at(0).toObject().value(QStringLiteral("id")).toInteger();

    // An undefined argument leaves that member out of the body, so one helper builds both wrong
    // and missing members.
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
    // A valid answer list for the rows about the exam or the seconds, so that nothing else in
    // those bodies is wrong.
    const QJsonArray fine{pick(quickQuestionId, quickAnswerId)};

    QTest::newRow("question of another exam")
        << submission(quick, QJsonArray{pick(signsQuestionId, signsAnswerId)}, 30) << u"answers"_s << u"is not part of exam"_s;
    QTest::newRow("answer of another question")
        << submission(signs, QJsonArray{pick(signsQuestionId, otherSignsAnswerId)}, 30) << u"answers"_s << u"is not an option"_s;
    QTest::newRow("answer of another exam")
        << submission(signs, QJsonArray{pick(signsQuestionId, quickAnswerId)}, 30) << u"answers"_s << u"is not an option"_s;
    // Both picks are identical and valid on their own; naming a question twice is refused even
    // when the answers agree.
    QTest::newRow("question answered twice")
        << submission(quick, QJsonArray{pick(quickQuestionId, quickAnswerId), pick(quickQuestionId, quickAnswerId)}, 30)
        << u"answers"_s << u"more than once"_s;
    // Only the question's id is text while the answer's id is a number, showing that digits in
    // quotes are not converted.
    QTest::newRow("answer ids as text")
        << submission(quick, QJsonArray{QJsonObject{{QStringLiteral("question_id"), QString::number(quickQuestionId)},
                                                    {QStringLiteral("selected_answer_id"), quickAnswerId}}}, 30)
        << u"answers"_s << u"must both be integers"_s;
    QTest::newRow("answer not an object") << submission(quick, QJsonArray{7}, 30) << u"answers"_s << u"expected an object"_s;
    QTest::newRow("answers not a list") << submission(quick, QJsonObject{}, 30) << u"answers"_s << u"Expected a list"_s;
    QTest::newRow("answers missing") << submission(quick, QJsonValue::Undefined, 30) << u"answers"_s << u"required"_s;
    QTest::newRow("unknown exam") << submission(99999, fine, 30) << u"exam"_s << u"Invalid pk \"99999\""_s;
    QTest::newRow("exam as text") << submission(QString::number(quick), fine, 30) << u"exam"_s << u"Incorrect type"_s;
    // A JSON number, yet not a whole one. It is refused as a wrong type, not rounded to an exam
    // that exists.
    QTest::newRow("exam as fraction") << submission(1.5, fine, 30) << u"exam"_s << u"Incorrect type"_s;
    QTest::newRow("exam missing") << submission(QJsonValue::Undefined, fine, 30) << u"exam"_s << u"required"_s;
    QTest::newRow("seconds as text") << submission(quick, fine, QStringLiteral("30")) << u"duration_taken_seconds"_s << u"valid integer"_s;
    QTest::newRow("negative seconds") << submission(quick, fine, -5) << u"duration_taken_seconds"_s << u"between"_s;
    QTest::newRow("seconds missing") << submission(quick, fine, QJsonValue::Undefined) << u"duration_taken_seconds"_s << u"required"_s;
    QTest::newRow("malformed JSON") << QByteArray(R"({"exam": 1, "answers": [)") << u"detail"_s << u"JSON parse error - "_s;
    // An array is parsed and then refused for not being an object, whereas the bare text in the
    // next row is already refused as a parse error.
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
    // Field errors are lists of messages but `detail` is a plain string; this takes the first
    // message from either form. An absent member gives an empty string, which fails the check
    // below.
    const QString first = error.isArray() ? error.toArray().first().toString() : error.toString();
    QVERIFY2(first.contains(message), reply.body.constData());
    // A refused submission must leave nothing behind, not even an attempt without answers.
    QCOMPARE(attemptCount(m_token), before);
}

void DemoBackendContract::historyIsNewestFirstAndPerLearner()
{
    // Asked as the client asks: no page size, and the whole history comes back.
    const HttpResult reply = get(QStringLiteral("/api/my-exam-attempts/"));
    QCOMPARE(reply.status, 200);
    const QJsonArray attempts = reply.object().value(QStringLiteral("results")).toArray();
    QCOMPARE(reply.object().value(QStringLiteral("count")).toInteger(), qint64(attempts.size()));
    QVERIFY(reply.object().value(QStringLiteral("next")).isNull());

    // Accepts texts such as 0.00, 66.67 and 100.00, and rejects numbers without exactly two
    // decimals.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,3}\\.[0-9]{2}$"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Starts a minute ahead so that the newest attempt passes; from then on each date may equal
    // the one before but not exceed it.
    QDateTime previous = now.addSecs(60);
    int passedCount = 0;
    QList<qint64> seededAgeHours; // how old each seeded attempt is
    int withoutDuration = 0;
    int rightAnswers = 0, wrongAnswers = 0, leftOut = 0;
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
        passedCount += attempt.value(QStringLiteral("passed")).toBool() ? 1 : 0;
        const int score = attempt.value(QStringLiteral("score")).toInt();
        const int total = attempt.value(QStringLiteral("total_questions")).toInt();
        const QJsonArray answers = attempt.value(QStringLiteral("student_answers")).toArray();
        QCOMPARE(answers.size(), total);
        // Works out the pass mark anew in whole numbers, untouched by rounding: 9 of 12 gives 900
        // >= 900 and passes, 31 of 42 gives 3100 >= 3150 and fails.
        QCOMPARE(attempt.value(QStringLiteral("passed")).toBool(), score * 100 >= 75 * total);
        const QJsonValue duration = attempt.value(QStringLiteral("duration_taken_seconds"));
        // Null is allowed for attempts recorded without a time. Otherwise `toInteger(-1)` gives -1
        // for a fraction, so only whole numbers from 0 up are accepted.
        QVERIFY(duration.isNull() || (duration.isDouble() && duration.toInteger(-1) >= 0));
        if (date >= m_startedAt)
            continue; // submitted by the tests above
        // Division drops the part hour, so an attempt 23 hours and 59 minutes old counts as 23 and
        // belongs to the first day.
        seededAgeHours << date.secsTo(now) / 3600;
        withoutDuration += duration.isNull() ? 1 : 0;
        for (const QJsonValue &answer : answers) {
            const QJsonObject entry = answer.toObject();
            // Asked first because an unanswered question is also marked as not correct and would
            // otherwise be counted as wrong.
            if (entry.value(QStringLiteral("selected_answer_text")).toString().isEmpty())
                ++leftOut;
            else if (entry.value(QStringLiteral("is_correct")).toBool())
                ++rightAnswers;
            else
                ++wrongAnswers;
        }
    }
    // More than a default page of history, from today back over some weeks,
    // with right, wrong and unanswered questions, and one without a time.
    QCOMPARE(seededAgeHours.size(), kSeededAttempts);
    // The upper end is excluded, so neighbouring bands do not overlap: an age of exactly 24 hours
    // falls only into the second.
    auto within = [&](qint64 fromHours, qint64 toHours) {
        return std::count_if(seededAgeHours.begin(), seededAgeHours.end(),
                             [&](qint64 age) { return age >= fromHours && age < toHours; });
    };
    QVERIFY(within(0, 24) >= 2);
    QVERIFY(within(24, 48) >= 1);
    QVERIFY(within(48, 7 * 24) >= 3);
    QVERIFY(within(14 * 24, 60 * 24) >= 3);
    QVERIFY(within(60 * 24, 1000 * 24) == 0);
    QCOMPARE(withoutDuration, 1);
    QVERIFY(rightAnswers > 0 && wrongAnswers > 0 && leftOut > 0);
    QVERIFY(passedCount > 0 && passedCount < attempts.size());

    // A second learner sees only their own attempts. Activation is the
    // school's job, done here by hand in the database.
    QSqlQuery activate(inspectDatabase());
    // Written straight to the database while the server runs. The sign-in that follows succeeds
    // only if the server reads the account afresh and keeps no earlier copy.
    QVERIFY2(activate.exec(QStringLiteral("UPDATE students SET is_active = 1, signin_token = '424242'"
                                          " WHERE phone_number = '+263779876543'")),
             qPrintable(activate.lastError().text()));
    const QString other = signIn(kInactivePhone, QStringLiteral("424242"));
    QVERIFY(!other.isEmpty());
    QVERIFY(other != m_token);
    QCOMPARE(attemptCount(other), qint64(0));
    const qint64 quick = examIdByTitle(QStringLiteral("Quick Check"));
    // The body names no learner; the attempt goes to the owner of the session. The two counts
    // after it show that it was added for this learner and not for the first.
    QCOMPARE(request("POST", QStringLiteral("/api/my-exam-attempts/"),
                     json({{QStringLiteral("exam"), quick}, {QStringLiteral("answers"), QJsonArray()},
                           {QStringLiteral("duration_taken_seconds"), 5}}), other).status, 201);
    QCOMPARE(attemptCount(other), qint64(1));
    QCOMPARE(attemptCount(m_token), qint64(attempts.size()));

    // Deactivated again: the session key stops working at once.
    QVERIFY(activate.exec(QStringLiteral("UPDATE students SET is_active = 0 WHERE phone_number = '+263779876543'")));
    // The session token itself was not removed. The server has to look at the account on each
    // request, and its message differs from the one for an unknown token.
    const HttpResult refused = request("GET", QStringLiteral("/api/exams/"), {}, other);
    QCOMPARE(refused.status, 401);
    QCOMPARE(refused.detail(), QStringLiteral("User inactive or deleted."));
}

// Returns an empty object when no tutorial has the title; the caller checks for that before using
// any member.
QJsonObject DemoBackendContract::tutorialByTitle(const QString &title)
{
    const QJsonArray tutorials = get(QStringLiteral("/api/tutorials/?page_size=1000")).object()
                                     .value(QStringLiteral("results")).toArray();
    for (const QJsonValue &tutorial : tutorials) {
        if (tutorial.toObject().value(QStringLiteral("title")).toString() == title)
            return tutorial.toObject();
    }
    return {};
}

void DemoBackendContract::tutorialsListDocumentsThreeWays()
{
    const HttpResult reply = get(QStringLiteral("/api/tutorials/?page_size=1000"));
    QCOMPARE(reply.status, 200);
    const QJsonArray tutorials = reply.object().value(QStringLiteral("results")).toArray();
    int absolute = 0, relative = 0, none = 0, withoutDescription = 0;
    QSet<QString> categories;
    QStringList titles;
    for (const QJsonValue &value : tutorials) {
        const QJsonObject tutorial = value.toObject();
        QVERIFY(tutorial.value(QStringLiteral("id")).isDouble());
        titles << tutorial.value(QStringLiteral("title")).toString();
        const QJsonValue description = tutorial.value(QStringLiteral("description"));
        QVERIFY(description.isString() || description.isNull());
        withoutDescription += description.isNull() ? 1 : 0;
        categories.insert(tutorial.value(QStringLiteral("category_name")).toString());
        // The client takes the first non-null of these keys.
        QJsonValue document;
        // The order of the keys decides which link wins. Both null and undefined are skipped,
        // because a key may be present without a value or be absent. If none has a value,
        // `document` keeps its initial null and the tutorial counts as having no document.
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
    QCOMPARE(titles, kTutorialTitles);
    // Together these make up the 10 tutorials. Of the nine with a link, two answer 404 in this
    // data folder; being listed does not mean that the file exists.
    QCOMPARE(absolute, 5);
    QCOMPARE(relative, 4);
    QCOMPARE(none, 1);
    QVERIFY(withoutDescription >= 1);
    QVERIFY(categories.size() >= 3);
    // A tutorial without a category name would add an empty string to the set and be caught here.
    QVERIFY(!categories.contains(QString()));
}

void DemoBackendContract::tutorialDocumentsAnswerAsListed_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("key");  // the member that holds the link
    QTest::addColumn<QString>("path"); // the link's path on this server
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");

    const QByteArray pdf = "application/pdf";
    const QString absolute = QStringLiteral("pdf_file_url");
    const QString relative = QStringLiteral("pdf_file");
    // The title doubles as the row's name, and the file name is completed to a path, which the
    // test turns into a full URL where the key calls for it. The tutorial without a document has
    // no row.
    auto row = [&](const QString &title, const QString &key, const QString &name, int status, const QByteArray &type) {
        QTest::newRow(qPrintable(title)) << title << key << QStringLiteral("/media/tutorials/") + name << status << type;
    };
    row(u"Understanding Road Signs"_s, absolute, u"understanding-road-signs.pdf"_s, 200, pdf);
    row(u"Speed Limits and Stopping Distances"_s, relative, u"speed-and-stopping.pdf"_s, 200, pdf);
    row(u"Roundabouts and Junctions"_s, absolute, u"roundabouts-and-junctions.pdf"_s, 200, pdf);
    row(u"Clutch Control and Moving Off"_s, relative, u"clutch-control.pdf"_s, 200, pdf);
    row(u"Night Driving and Bad Weather"_s, absolute, u"night-and-weather.pdf"_s, 200, pdf);
    row(u"Sharing the Road with Pedestrians and Cyclists"_s, relative, u"sharing-the-road.pdf"_s, 200, pdf);
    // Not written in this test's data folder (--without-handbook); its own test fetches it.
    row(u"The Complete Learner's Handbook"_s, absolute, u"learners-handbook.pdf"_s, 404, "application/json");
    // Listed, never uploaded.
    row(u"Road Test Day Checklist"_s, absolute, u"road-test-day-checklist.pdf"_s, 404, "application/json");
    // A web page where the document should be: 200, but no PDF.
    row(u"First Aid at the Roadside"_s, relative, u"first-aid-at-the-roadside.html"_s, 200, "text/html; charset=utf-8");
}

void DemoBackendContract::tutorialDocumentsAnswerAsListed()
{
    QFETCH(QString, title);
    QFETCH(QString, key);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);

    const QJsonObject tutorial = tutorialByTitle(title);
    QVERIFY(!tutorial.isEmpty());
    const QString link = tutorial.value(key).toString();
    // The form of the link depends on its member: `pdf_file_url` must hold the full URL,
    // `pdf_file` only the path.
    QCOMPARE(link, key == QLatin1String("pdf_file_url") ? url(path) : path);

    // Fetched without a token, as the document viewer does.
    const HttpResult reply = request("GET", path, {}, QString(), false);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.contentType, contentType);
    QCOMPARE(qsizetype(reply.contentLength.toLongLong()), reply.body.size());
    // The expected type selects the check of the content: a PDF signature and at least two pages,
    // an HTML page that names its tutorial, or else the JSON error of a file that is not there.
    if (contentType == "application/pdf") {
        QVERIFY(reply.body.startsWith("%PDF"));
        QVERIFY2(pdfPageCount(reply.body) >= 2, qPrintable(path));
    } else if (contentType.startsWith("text/html")) {
        QVERIFY(reply.body.startsWith("<!DOCTYPE html>"));
        QVERIFY(reply.body.contains(title.toUtf8()));
    } else {
        QCOMPARE(reply.detail(), QStringLiteral("Not found."));
    }
}

// Most targets try to reach the database, which lies in the data folder outside `media`. They
// differ in how they write the way up: plain dots, `%2e` for a dot, `%2F` for a slash and `%5C`
// for a backslash.
void DemoBackendContract::mediaRequestsNeverLeaveTheMediaFolder_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("dot-dot") << QByteArray("/media/../data.db");
    QTest::newRow("dot-dot from a media folder") << QByteArray("/media/tutorials/../../data.db");
    QTest::newRow("encoded dots") << QByteArray("/media/%2e%2e/data.db");
    QTest::newRow("encoded slash") << QByteArray("/media/tutorials/..%2F..%2Fdata.db");
    QTest::newRow("encoded backslash") << QByteArray("/media/tutorials/..%5C..%5Cdata.db");
    // Once the folder's own slash is taken off, what is left starts with a slash and could be read
    // as an absolute path.
    QTest::newRow("absolute path inside") << QByteArray("/media/tutorials//etc/passwd");
    QTest::newRow("database by name") << QByteArray("/media/data.db");
    QTest::newRow("unknown document") << QByteArray("/media/tutorials/missing.pdf");
    // The picture exists, as the last check of the test shows, but under the other folder. Each
    // media folder answers only for its own kind of file.
    QTest::newRow("picture asked as document") << QByteArray("/media/tutorials/stop.png");
    QTest::newRow("document in the picture folder") << QByteArray("/media/questions/clutch-control.pdf");
    QTest::newRow("hidden file") << QByteArray("/media/tutorials/.pdf");
    QTest::newRow("web page in the picture folder") << QByteArray("/media/questions/first-aid-at-the-roadside.html");
    QTest::newRow("other kinds of file") << QByteArray("/media/tutorials/data.db");
}

void DemoBackendContract::mediaRequestsNeverLeaveTheMediaFolder()
{
    QFETCH(QByteArray, target);
    const HttpResult reply = rawGet(target);
    QCOMPARE(reply.status, 404);
    // These words open every SQLite database file, so finding them would mean the database had
    // been sent, whatever the status said.
    QVERIFY(!reply.body.contains("SQLite format"));
    QCOMPARE(QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("detail")).toString(),
             QStringLiteral("Not found."));
    // The same connection style does reach real files.
    QCOMPARE(rawGet("/media/questions/stop.png").status, 200);
}

// A path with no route gives 404; a known path with a method it does not support gives 405.
void DemoBackendContract::unknownRoutesAndMethodsGetJsonErrors_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");

    QTest::newRow("unknown api route") << QByteArray("GET") << QStringLiteral("/api/nothing-here/") << 404;
    QTest::newRow("outside the api") << QByteArray("GET") << QStringLiteral("/") << 404;
    QTest::newRow("exam id not a number") << QByteArray("GET") << QStringLiteral("/api/exams/abc/") << 404;
    QTest::newRow("below an exam") << QByteArray("GET") << QStringLiteral("/api/exams/1/questions/") << 404;
    // More digits than a 64-bit integer can hold. The id must be treated as unknown, not wrapped
    // around to some other number or answered with a server error.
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

    // Sent with a valid session, since otherwise a 401 could hide the 404 or 405 under test.
    const HttpResult reply = request(method, path, "{}", m_token);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.contentType, QByteArrayLiteral("application/json"));
    QVERIFY2(!reply.detail().isEmpty(), reply.body.constData());
}

void DemoBackendContract::busyPortFallsBackToAFreePort()
{
    // The port the contract server holds, asked for by a second server on the same data.
    const quint16 busy = m_server.port();
    // A separate process on the same folder, so both servers use one database for a while. That is
    // why the first server's session also works at the second one below.
    BackendProcess second;
    QVERIFY2(second.start(m_dataDir.path(), busy,
                          {QStringLiteral("--without-handbook"), QStringLiteral("--free-port-if-busy")}),
             second.standardError().constData());
    QVERIFY(second.port() != busy);
    QCOMPARE(sendRequest(m_network, "GET", QUrl(second.url(QStringLiteral("/api/")))).status, 200);
    // Its links name the port it really listens on.
    const QJsonArray tutorials = sendRequest(m_network, "GET", QUrl(second.url(QStringLiteral("/api/tutorials/"))), {},
                                             "Token " + m_token.toLatin1())
                                     .object().value(QStringLiteral("results")).toArray();
    QVERIFY(!tutorials.isEmpty());
    QCOMPARE(tutorials.first().toObject().value(QStringLiteral("pdf_file_url")).toString(),
             second.url(QStringLiteral("/media/tutorials/understanding-road-signs.pdf")));
    QVERIFY(second.stop());
    // Read after the stop, when everything the process wrote has arrived. `port()` still gives the
    // number from the start.
    QVERIFY(QString::fromUtf8(second.standardError())
                .contains(QStringLiteral("port %1 is taken: listening on %2 instead").arg(busy).arg(second.port())));

    // Without the option a busy port ends the start: URLs never change silently.
    BackendProcess third;
    // `start` returns false as soon as the process ends without a ready line, so a refused port
    // does not use up the two minutes allowed for seeding.
    QVERIFY(!third.start(m_dataDir.path(), busy, {QStringLiteral("--without-handbook")}));
    third.process().waitForFinished(10000); // false when it has already ended
    QVERIFY(!third.isRunning());
    // A normal exit with code 1 tells a deliberate refusal from a crash.
    QCOMPARE(third.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(third.process().exitCode(), 1);
    QVERIFY(QString::fromUtf8(third.standardError())
                .contains(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(busy)));
    // A script waiting for the ready line must not find anything it could take for one.
    QVERIFY(third.standardOutput().isEmpty());
}

void DemoBackendContract::olderDataFolderIsUpgraded()
{
    // The data folder of the first seed version, with a learner registered by
    // hand and an attempt of each of the two active learners.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    {
        // Added here, reopened at the end of the test and removed in `cleanupTestCase`. The
        // enclosing block ends the query and the handle before the server opens the file.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("upgraded"));
        db.setDatabaseName(folder.filePath(QStringLiteral("data.db")));
        QVERIFY(db.open());
        QFile dump(QStringLiteral(QORVAN_DEMO_BACKEND_TEST_DATA "/demo-data-seed-v1.sql"));
        QVERIFY(dump.open(QIODevice::ReadOnly | QIODevice::Text));
        QSqlQuery load(db);
        // Each line of the dump is run as one complete statement, so a statement spread over
        // several lines would fail. Blank lines and `--` comments are skipped.
        while (!dump.atEnd()) {
            const QString statement = QString::fromUtf8(dump.readLine()).trimmed();
            if (statement.isEmpty() || statement.startsWith(QLatin1String("--")))
                continue;
            QVERIFY2(load.exec(statement), qPrintable(load.lastError().text()));
        }
        db.close();
    }
    // These sessions and the phone number are those in the dump and have to change with it. That
    // they still work is part of what the upgrade must preserve.
    const QString tendaiSession = QStringLiteral("275079363f64c990f90df62b1f949e5129730437");
    const QString chipoPhone = QStringLiteral("+263712340001");
    const QString chipoSession = QStringLiteral("ce4db27be4c57ba126943c5847731d60c3f9470f");

    BackendProcess upgraded;
    const QStringList options{QStringLiteral("--without-handbook")};
    QVERIFY2(upgraded.start(folder.path(), 0, options), upgraded.standardError().constData());
    // The address is built at each call, so the helper goes on working after the second start,
    // which may choose another port.
    auto call = [&](const QString &path, const QString &session) {
        return sendRequest(m_network, "GET", QUrl(upgraded.url(path)), {}, "Token " + session.toLatin1());
    };
    auto titlesOf = [](const HttpResult &list) {
        QStringList titles;
        for (const QJsonValue &item : list.object().value(QStringLiteral("results")).toArray())
            titles << item.toObject().value(QStringLiteral("title")).toString();
        return titles;
    };
    // Keyed by attempt id, because the checks below tell old attempts from new ones by their ids.
    // No page size is given, so the whole history comes back.
    auto historyOf = [&](const QString &session) {
        QHash<qint64, QJsonObject> byId;
        for (const QJsonValue &item : call(QStringLiteral("/api/my-exam-attempts/"), session).object()
                                          .value(QStringLiteral("results")).toArray())
            byId.insert(item.toObject().value(QStringLiteral("id")).toInteger(), item.toObject());
        return byId;
    };

    // The new exams and tutorials, in the same order as in a fresh folder;
    // the first version's exams keep their ids, so old attempts still point at them.
    const HttpResult exams = call(QStringLiteral("/api/exams/?page_size=1000"), tendaiSession);
    QCOMPARE(exams.status, 200); // the session from before still holds
    QCOMPARE(titlesOf(exams), kExamTitles);
    const QJsonArray examList = exams.object().value(QStringLiteral("results")).toArray();
    for (int i = 0; i < 5; ++i)
        QCOMPARE(examList.at(i).toObject().value(QStringLiteral("id")).toInteger(), qint64(i + 1));
    QCOMPARE(examList.at(6).toObject().value(QStringLiteral("question_count")).toInt(), 42);
    QCOMPARE(titlesOf(call(QStringLiteral("/api/tutorials/?page_size=1000"), tendaiSession)), kTutorialTitles);
    // The page belongs to a newly added tutorial, so the upgrade has to write media files as well
    // as database rows.
    QCOMPARE(sendRequest(m_network, "GET", QUrl(upgraded.url(QStringLiteral("/media/tutorials/first-aid-at-the-roadside.html"))))
                 .status, 200);

    // The demo learner: the first version's 4 seeded attempts and the one
    // submitted by hand (ids 1 to 5) as they were, and the 10 new ones.
    const QHash<qint64, QJsonObject> tendai = historyOf(tendaiSession);
    // The seeded 14 plus the one submitted by hand make 15. Seeding the old ones again would give
    // 19.
    QCOMPARE(tendai.size(), kSeededAttempts + 1);
    // If the id were missing this would be an empty object, and the comparisons below would fail
    // one after the other.
    const QJsonObject byHand = tendai.value(5);
    QCOMPARE(byHand.value(QStringLiteral("exam_title")).toString(), QStringLiteral("Quick Check"));
    QCOMPARE(byHand.value(QStringLiteral("attempt_date")).toString(), QStringLiteral("2026-12-16T03:49:12.960Z"));
    QCOMPARE(byHand.value(QStringLiteral("duration_taken_seconds")), QJsonValue(48));
    QCOMPARE(byHand.value(QStringLiteral("percentage")), QJsonValue(u"33.33"_s));
    int newAttempts = 0, withoutDuration = 0;
    QSet<QString> newExams;
    for (auto it = tendai.cbegin(); it != tendai.cend(); ++it) {
        QVERIFY(it.key() != 6); // Chipo's
        // Old attempts all had a duration. The one without it arrived with the new version, so a
        // null here would mean that the upgrade changed an old row.
        if (it.key() <= 5) {
            QVERIFY(it.value().value(QStringLiteral("duration_taken_seconds")).isDouble());
            continue;
        }
        ++newAttempts;
        withoutDuration += it.value().value(QStringLiteral("duration_taken_seconds")).isNull() ? 1 : 0;
        newExams.insert(it.value().value(QStringLiteral("exam_title")).toString());
        const QDateTime date = QDateTime::fromString(it.value().value(QStringLiteral("attempt_date")).toString(),
                                                     Qt::ISODateWithMs);
        // Dated back from the upgrade, not from the first seeding.
        QVERIFY(date > QDateTime::currentDateTimeUtc().addDays(-40));
    }
    // Counted apart from the total so that a lost old attempt and a surplus new one cannot cancel
    // out.
    QCOMPARE(newAttempts, kSeededAttempts - 4);
    QCOMPARE(withoutDuration, 1);
    QVERIFY(newExams.contains(u"Full Mock Test"_s) && newExams.contains(u"One-Minute Drill"_s));

    // The learner registered by hand: same account, same session, only her attempt.
    const HttpResult signIn = sendRequest(m_network, "POST", QUrl(upgraded.url(QStringLiteral("/api/login/"))),
                                          json({{QStringLiteral("phone_number"), chipoPhone},
                                                {QStringLiteral("token"), QStringLiteral("112233")}}));
    QCOMPARE(signIn.status, 200);
    // Signing in must return the session already stored in the old folder, so devices signed in
    // before the upgrade stay signed in.
    QCOMPARE(signIn.object().value(QStringLiteral("token")).toString(), chipoSession);
    const QHash<qint64, QJsonObject> chipo = historyOf(chipoSession);
    QCOMPARE(chipo.keys(), QList<qint64>{6});
    QCOMPARE(chipo.value(6).value(QStringLiteral("duration_taken_seconds")), QJsonValue(301));

    QVERIFY(upgraded.stop());
    // Read after the stop so that the message has certainly arrived. The numbers follow the seed
    // version and need changing when it is raised.
    QVERIFY(upgraded.standardError().contains("upgraded the demo content from seed version 1 to 2"));

    // A second start finds the current version and adds nothing.
    QVERIFY2(upgraded.start(folder.path(), 0, options), upgraded.standardError().constData());
    QCOMPARE(historyOf(tendaiSession).size(), kSeededAttempts + 1);
    QCOMPARE(titlesOf(call(QStringLiteral("/api/exams/?page_size=1000"), tendaiSession)), kExamTitles);
    QVERIFY(upgraded.stop());
    // `start` emptied the error buffer, so this looks only at the second run and not at the
    // upgrade message of the first.
    QVERIFY(!upgraded.standardError().contains("seed version"));

    // Fetching the connection by name opens the file again, now that the server has stopped and
    // everything is written.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("upgraded"));
    QVERIFY(db.open());
    QSqlQuery check(db);
    QVERIFY(check.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'seed_version'")) && check.next());
    QCOMPARE(check.value(0).toString(), QStringLiteral("2"));
    // SQLite returns one row for each reference that points at nothing, so the absence of rows
    // means that all attempts, answers and questions still fit together.
    QVERIFY(check.exec(QStringLiteral("PRAGMA foreign_key_check")));
    QVERIFY(!check.next());
    db.close();
}

void DemoBackendContract::restartKeepsDataAndDoesNotSeedTwice()
{
    // Taken before the stop and compared as whole objects afterwards, so a changed id, order or
    // link counts as a difference.
    const QJsonObject examsBefore = get(QStringLiteral("/api/exams/?page_size=1000")).object();
    const QJsonObject tutorialsBefore = get(QStringLiteral("/api/tutorials/?page_size=1000")).object();
    const QJsonObject mockBefore = examDetail(examIdByTitle(QStringLiteral("Full Mock Test")));
    const qint64 attemptsBefore = attemptCount(m_token);
    // More than the seeded number means that submitted attempts are present too, so the later
    // comparison covers the learner's own data and not just the seed.
    QVERIFY(attemptsBefore > kSeededAttempts);
    // Noted before the stop, since the next start resets the stored port.
    const quint16 port = m_server.port();

    QVERIFY2(m_server.stop(), "the server did not stop cleanly on SIGTERM");
    // Counted now because starting again clears the collected output.
    QCOMPARE(int(m_server.standardOutput().count('\n')), 1);
    // Lets go of the file while the server is restarted. The next `inspectDatabase` call opens the
    // same named connection again.
    QSqlDatabase::database(QStringLiteral("inspect")).close();
    // Back on the same port, as ./run does with its fixed port.
    QVERIFY2(startServer(port), m_server.standardError().constData());
    // The port is part of each link, so the comparisons below could not hold on another one.
    QCOMPARE(m_server.port(), port);

    // Same course, same history, same session: nothing seeded a second time.
    // The document and picture URLs are the same too, so a client's cache
    // keyed by URL finds its copies again.
    QCOMPARE(get(QStringLiteral("/api/exams/?page_size=1000")).object(), examsBefore);
    QCOMPARE(get(QStringLiteral("/api/tutorials/?page_size=1000")).object(), tutorialsBefore);
    QCOMPARE(examDetail(examIdByTitle(QStringLiteral("Full Mock Test"))), mockBefore);
    // Uses the session from before the restart: a lost session would give -1 and lost attempts a
    // smaller number.
    QCOMPARE(attemptCount(m_token), attemptsBefore);
    QSqlQuery learners(inspectDatabase());
    QVERIFY(learners.exec(QStringLiteral("SELECT COUNT(*) FROM students WHERE phone_number = '+263771234567'"))
            && learners.next());
    // Seeding again would add this learner a second time or be refused at the start; one row shows
    // that it did not happen.
    QCOMPARE(learners.value(0).toInt(), 1);
    QVERIFY(learners.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'seed_version'")) && learners.next());
    // Stored as text. This value and the one in the upgrade test are written out, so both have to
    // follow when the seed version is raised.
    QCOMPARE(learners.value(0).toString(), QStringLiteral("2"));
}

// Runs the slots under a `QCoreApplication`, so the test needs no display. The `.moc` file is
// included below because the class with `Q_OBJECT` is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(DemoBackendContract)

#include "tst_demo_backend.moc"
