// A whole session against the stand-in backend with the real GNOME Keyring
// (run inside tests/support/with-keyring): sign in, list and take an exam,
// read the attempts, open a tutorial, sign out. Afterwards no file the
// application wrote and nothing it printed holds the session token or the
// sign-in token, the keyring holds no token, and servers on other origins,
// reached through a redirect and through a full document URL, never saw an
// Authorization header.
#include "app/app_context.h"
#include "providers/auth_provider.h"
#include "providers/exam_provider.h"
#include "providers/tutorial_provider.h"
#include "screens/tutorials/pdf_viewer_page.h"
#include "services/credential_store.h"
#include "services/log.h"
#include "services/preferences.h"
#include "support/fake_http_server.h"
#include "support/pdf_samples.h"
#include "support/test_helpers.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace qorvan;
using namespace qorvan::test;

namespace {

constexpr auto kPhone = "+263771234567";
constexpr auto kSignInToken = "246810";

// Every message Qt itself prints (warnings included), next to the log lines.
QStringList *g_printed = nullptr;
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (g_printed)
        g_printed->append(text);
}

} // namespace

class SessionSecretsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void wholeSessionLeavesNoSecretBehind();
    void otherOriginsNeverSeeTheToken();
    void cleanupTestCase();

private:
    std::unique_ptr<AppContext> makeContext(const QUrl &baseUrl);
    std::unique_ptr<PdfViewerPageState> openDocument(AppContext &context, const DrivingTutorial &tutorial);

    QTemporaryDir m_backendData; // outside the application's folders
    QProcess m_backend;
    QUrl m_baseUrl;
    QString m_home;
    QStringList m_printed;
    LogSink m_previousSink;
    QtMessageHandler m_previousHandler = nullptr;
};

void SessionSecretsTest::initTestCase()
{
    // with-keyring gives a throw-away home; everything the application writes
    // goes under it, so that it can all be searched.
    m_home = qEnvironmentVariable("HOME");
    QVERIFY2(m_home.startsWith(QDir::tempPath()), "run inside tests/support/with-keyring");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home + QStringLiteral("/.cache")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home + QStringLiteral("/.config")));
    qputenv("XDG_DOCUMENTS_DIR", QFile::encodeName(m_home + QStringLiteral("/Documents")));

    m_backend.setProgram(QStringLiteral(QORVAN_DEMO_BACKEND));
    m_backend.setArguments({QStringLiteral("--data-dir"), m_backendData.path(), QStringLiteral("--without-handbook"),
                            QStringLiteral("0")});
    m_backend.setProcessChannelMode(QProcess::SeparateChannels);
    m_backend.start();
    QVERIFY(m_backend.waitForStarted());
    static const QRegularExpression ready(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+/api/)"));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += m_backend.readAllStandardOutput(), ready.match(QString::fromUtf8(out)).hasMatch()),
                             120000);
    m_baseUrl = QUrl(ready.match(QString::fromUtf8(out)).captured(1));

    m_previousSink = setLogSink([this](const QString &line) { m_printed << line; });
    g_printed = &m_printed;
    m_previousHandler = qInstallMessageHandler(keepMessage);
}

void SessionSecretsTest::cleanupTestCase()
{
    qInstallMessageHandler(m_previousHandler);
    g_printed = nullptr;
    setLogSink(std::move(m_previousSink));
    m_backend.terminate();
    m_backend.waitForFinished(10000);
}

std::unique_ptr<AppContext> SessionSecretsTest::makeContext(const QUrl &baseUrl)
{
    AppSettings settings = AppSettings::fromBuild();
    settings.baseUrl = baseUrl;
    return std::make_unique<AppContext>(AppContext::Parts{
        settings,
        std::make_unique<KeychainCredentialStore>(),
        std::make_unique<Preferences>(m_home + QStringLiteral("/.config/qorvan/preferences.ini")),
        {},
    });
}

std::unique_ptr<PdfViewerPageState> SessionSecretsTest::openDocument(AppContext &context, const DrivingTutorial &tutorial)
{
    context.router().push(QStringLiteral("TutorialViewScreen"), {{QStringLiteral("tutorial"), QVariant::fromValue(tutorial)}});
    auto page = std::make_unique<PdfViewerPageState>();
    page->setTutorial(tutorial);
    page->initState();
    return page;
}

void SessionSecretsTest::wholeSessionLeavesNoSecretBehind()
{
    QString sessionToken;
    {
        auto context = makeContext(m_baseUrl);
        auto *auth = context->registry().lookup<AuthProvider>();
        QCoro::waitFor(auth->whenLoaded());
        QVERIFY(!auth->token());

        // Sign in: the token is in the keyring, where a new run finds it.
        QCoro::waitFor(auth->login(QString::fromLatin1(kPhone), QString::fromLatin1(kSignInToken)));
        QVERIFY(auth->token());
        sessionToken = *auth->token();
        QVERIFY(sessionToken.size() >= 20);
        KeychainCredentialStore keyring;
        QCOMPARE(QCoro::waitFor(keyring.read(QStringLiteral("authToken"))), std::optional<QString>(sessionToken));

        // An exam: list, detail, one answer per question, submitted.
        auto *exams = context->registry().lookup<ExamProvider>();
        QCoro::waitFor(exams->fetchExams());
        QVERIFY(exams->examCount() > 0);
        const qint64 examId = exams->exams().at(0).as_object().at("id").as_int64();
        const JsonObject detail = QCoro::waitFor(exams->getExamDetail(examId));
        JsonArray answers;
        for (const JsonValue &question : detail.at("questions").as_array()) {
            const JsonObject &q = question.as_object();
            JsonObject answer;
            answer["question_id"] = q.at("id");
            answer["selected_answer_id"] = q.at("answers").as_array().at(0).as_object().at("id");
            answers.push_back(std::move(answer));
        }
        const JsonObject result = QCoro::waitFor(exams->submitAttempt(examId, answers, 42));
        QVERIFY(result.contains("passed"));

        // The attempts, with the new one.
        QCoro::waitFor(exams->fetchAttempts());
        QVERIFY(!exams->attempts().isEmpty());

        // A tutorial's document, downloaded and cached.
        auto *tutorials = context->registry().lookup<TutorialProvider>();
        QCoro::waitFor(tutorials->fetchTutorials(true));
        QVERIFY(!tutorials->tutorials().isEmpty());
        auto page = openDocument(*context, tutorials->tutorials().at(0));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 30000);
        QVERIFY2(page->hasDocument(), qPrintable(page->errorMessage()));
        page.reset();

        // Sign out: the keyring forgets the token.
        QCoro::waitFor(auth->logout());
        QVERIFY(!auth->token());
    }

    KeychainCredentialStore keyring;
    QCOMPARE(QCoro::waitFor(keyring.read(QStringLiteral("authToken"))), std::optional<QString>());

    // Nothing the application wrote or printed holds a secret. The keyring's
    // own files are the keyring's, and hold the token encrypted while signed in.
    const QByteArray secrets[] = {sessionToken.toUtf8(), QByteArray(kSignInToken)};
    QStringList found;
    QStringList searched;
    QDirIterator files(m_home, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QStringLiteral("/keyrings/")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue; // sockets of the D-Bus session
        const QByteArray bytes = file.readAll();
        searched << path.mid(m_home.size());
        for (const QByteArray &secret : secrets) {
            if (bytes.contains(secret))
                found << path + QStringLiteral(": ") + QString::fromUtf8(secret);
        }
    }
    // Qt's messages are being kept, so the counts go straight to the output.
    std::printf("searched %lld files (%s) and %lld printed lines\n", qint64(searched.size()),
                qPrintable(searched.join(QStringLiteral(", "))), qint64(m_printed.size()));
    // At least the local database and the cached document.
    QVERIFY2(searched.filter(QStringLiteral("qorvan_local.db")).size() == 1, qPrintable(searched.join(QStringLiteral(", "))));
    QVERIFY2(searched.filter(QStringLiteral("/pdf_cache/")).size() == 1, qPrintable(searched.join(QStringLiteral(", "))));
    for (const QString &line : std::as_const(m_printed)) {
        for (const QByteArray &secret : secrets) {
            if (line.contains(QString::fromUtf8(secret)))
                found << QStringLiteral("printed: ") + line.left(200);
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

void SessionSecretsTest::otherOriginsNeverSeeTheToken()
{
    // A backend that sends the exam list elsewhere, and whose tutorial's
    // document lives on another origin.
    FakeHttpServer recorder;
    QVERIFY(recorder.listen());
    recorder.setHandler([](const RecordedRequest &request) {
        if (request.path.endsWith(QStringLiteral(".pdf")))
            return ScriptedReply::text(200, makePdf(1), "application/pdf");
        return ScriptedReply::json(200, R"({"count": 0, "next": null, "previous": null, "results": []})");
    });
    FakeHttpServer backend;
    QVERIFY(backend.listen());
    const QString documentUrl = recorder.url(QStringLiteral("/media/elsewhere.pdf")).toString();
    backend.setHandler([&](const RecordedRequest &request) {
        if (request.path.startsWith(QStringLiteral("/api/exams")))
            return ScriptedReply::redirect(302, recorder.url(QStringLiteral("/api/exams/")).toString().toUtf8());
        return ScriptedReply::json(200, QStringLiteral(R"([{"id": 1, "title": "Elsewhere", "pdf_file_url": "%1"}])")
                                            .arg(documentUrl)
                                            .toUtf8());
    });

    auto context = makeContext(backend.url(QStringLiteral("/api/")));
    auto *auth = context->registry().lookup<AuthProvider>();
    QCoro::waitFor(auth->whenLoaded());
    context->api().setToken(QStringLiteral("0123456789abcdef0123456789abcdef01234567"));

    auto *exams = context->registry().lookup<ExamProvider>();
    QCoro::waitFor(exams->fetchExams());
    auto *tutorials = context->registry().lookup<TutorialProvider>();
    QCoro::waitFor(tutorials->fetchTutorials(true));
    QCOMPARE(tutorials->tutorials().size(), 1);
    auto page = openDocument(*context, tutorials->tutorials().at(0));
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 30000);
    QVERIFY2(page->hasDocument(), qPrintable(page->errorMessage()));

    // The backend got the token; the other origin got both requests, never it.
    QVERIFY(!backend.requests().isEmpty());
    for (const RecordedRequest &request : backend.requests())
        QVERIFY2(request.hasHeader("Authorization"), qPrintable(request.path));
    QCOMPARE(recorder.requests().size(), 2);
    for (const RecordedRequest &request : recorder.requests())
        QVERIFY2(!request.hasHeader("Authorization"), qPrintable(request.path));
    context->api().setToken(std::nullopt);
}

QTEST_MAIN(SessionSecretsTest)
#include "test_session_secrets.moc"
