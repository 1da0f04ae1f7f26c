// A short session of the app in a process of its own, for the test of what it
// writes on standard output: the start-up probe, a refused and then a good
// sign-in, the exams (list, detail, history), the tutorials and one document
// (downloaded, then read from the cache, also opened ahead of its page, and
// one that is missing), and a
// second run with the backend gone that shows what the first one kept.
//   session_runner <folder>
// Everything it keeps (database, documents) lives under <folder>. The fake
// backend is the test's own, on loopback, in this process.
#include "app/startup.h"
#include "models/tutorial.h"
#include "providers/auth_provider.h"
#include "providers/exam_provider.h"
#include "providers/tutorial_provider.h"
#include "screens/exams/exam_detail_screen.h"
#include "screens/tutorials/pdf_viewer_page.h"
#include "services/log.h"
#include "support/fake_http_server.h"
#include "support/pdf_samples.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"

#include <QGuiApplication>
#include <QTest>

#include <cstdio>

using namespace qorvan;
using namespace qorvan::test;

namespace {

constexpr int kWaitMs = 30000;

const QByteArray kExams = R"({"count":2,"next":null,"results":[)"
                          R"({"id":1,"title":"Road Signs","description":"Signs and markings","duration_minutes":10},)"
                          R"({"id":2,"title":"Right of Way","description":"Junctions","duration_minutes":8}]})";
const QByteArray kDetail = R"({"id":1,"title":"Road Signs","description":"Signs and markings","duration_minutes":10,)"
                           R"("questions":[{"id":11,"question_text":"What does a red octagon mean?","answers":[)"
                           R"({"id":111,"answer_text":"Stop"},{"id":112,"answer_text":"Yield"}]}]})";
const QByteArray kAttempts = R"([{"id":41,"exam":1,"exam_title":"Road Signs","score":1,"total_questions":1,)"
                             R"("percentage":100.0,"passed":true,"attempt_date":"2026-12-30T09:12:00Z","time_taken":95,)"
                             R"("student_answers":[]}])";

bool waitFor(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, kWaitMs);
}

template<typename T>
void await(QCoro::Task<T> task)
{
    // The session goes on after a failure, as the screens do after one they show.
    QCoro::waitFor(catching(std::move(task)));
}

// Waits for the local database of `provider` and then for every copy it was
// asked to keep (the writes run in order on the database's thread).
void settle(SharedState *provider)
{
    if (LocalDatabase *database = provider->localDatabase()) {
        QCoro::waitFor(database->whenOpened());
        QFuture<int> done = database->submit([](QSqlDatabase &) { return 0; });
        done.waitForFinished();
    }
}

// The two files, one after the other, so that their lines come in one order
// (each opens on a thread of its own when first needed).
void openFiles(TestApp &app)
{
    QCoro::waitFor(app->attemptsDatabase().whenOpened());
    QCoro::waitFor(app->localDatabase().whenOpened());
}

// As the list opens one: with `ahead`, a cached document is opened while its
// page is made, as a tap does.
void openDocument(TestApp &app, const DrivingTutorial &tutorial, const QString &documents, bool ahead = false)
{
    if (ahead)
        PdfViewerPageState::openCachedAhead(tutorial, documents);
    app->router().push(QStringLiteral("TutorialViewScreen"), {{QStringLiteral("tutorial"), QVariant::fromValue(tutorial)}});
    PdfViewerPageState page;
    page.setTutorial(tutorial);
    page.setProperty("documentsFolder", documents);
    page.initState();
    waitFor([&page] { return !page.isLoading(); });
    app->router().pop();
}

void openExamDetail(TestApp &app, qint64 examId)
{
    app->router().push(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), examId}});
    ExamDetailScreenState detail;
    detail.initState();
    waitFor([&detail] { return !detail.loading(); });
    app->router().pop();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    qputenv("XDG_DATA_HOME", (folder + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (folder + QStringLiteral("/config")).toUtf8());
    QGuiApplication application(argc, argv);
    installLogHandler();
    const QString documents = folder + QStringLiteral("/documents");

    auto backend = std::make_unique<FakeHttpServer>();
    FakeHttpServer &server = *backend;
    if (!server.listen())
        return 3;
    int signIns = 0;
    server.setHandler([&](const RecordedRequest &request) {
        const QString path = request.path;
        if (path == QLatin1String("/api/"))
            return ScriptedReply::json(200, R"({"detail":"QORVAN API"})");
        if (path == QLatin1String("/api/login/")) {
            if (++signIns == 1)
                return ScriptedReply::json(400, R"({"non_field_errors":["Invalid phone number or token."]})");
            return ScriptedReply::json(200, R"({"token":"tok-9","student":{"phone_number":"+263771234567"}})");
        }
        if (path == QLatin1String("/api/exams/"))
            return ScriptedReply::json(200, kExams);
        if (path == QLatin1String("/api/exams/1/"))
            return ScriptedReply::json(200, kDetail);
        if (path == QLatin1String("/api/my-exam-attempts/"))
            return ScriptedReply::json(200, kAttempts);
        if (path == QLatin1String("/api/tutorials/")) {
            const QByteArray signs = server.url(QStringLiteral("/media/tutorials/signs.pdf")).toString().toUtf8();
            return ScriptedReply::json(200, R"([{"id":5,"title":"Road Signs","description":"Every sign","pdf_file_url":")" + signs
                                                + R"("},{"id":6,"title":"Parking","pdf_file_url":"/media/tutorials/parking.pdf"}])");
        }
        if (path == QLatin1String("/media/tutorials/signs.pdf"))
            return ScriptedReply::text(200, makePdf(2), "application/pdf");
        return ScriptedReply::json(404, R"({"detail":"Not found."})");
    });
    const QUrl baseUrl = server.url(QStringLiteral("/api/"));

    QCoro::waitFor(probeBackend(baseUrl));
    {
        TestApp app(baseUrl);
        openFiles(app);
        app->router().go(QStringLiteral("/login"));
        auto *auth = app->registry().lookup<AuthProvider>();
        await(auth->whenLoaded());
        await(auth->login(QStringLiteral("+263771234567"), QStringLiteral("000000")));
        await(auth->login(QStringLiteral("+263771234567"), QStringLiteral("123456")));

        app->router().go(QStringLiteral("/exams"));
        auto *exams = app->registry().lookup<ExamProvider>();
        settle(exams);

        await(exams->fetchExams());
        openExamDetail(app, 1);
        openExamDetail(app, 2);
        await(exams->fetchAttempts());
        settle(exams);

        app->router().go(QStringLiteral("/tutorials"));
        auto *tutorials = app->registry().lookup<TutorialProvider>();
        await(tutorials->fetchTutorials());
        settle(tutorials);
        for (const DrivingTutorial &tutorial : tutorials->tutorials())
            openDocument(app, tutorial, documents);
        openDocument(app, tutorials->tutorials().first(), documents);
        openDocument(app, tutorials->tutorials().first(), documents, true);
    }

    // A second run, signed in, with the backend gone (its port refuses):
    // what the first kept.
    backend.reset();
    {
        TestApp app(baseUrl, QStringLiteral("tok-9"));
        openFiles(app);
        app->api().setLearner(QStringLiteral("+263771234567"));
        app->router().go(QStringLiteral("/exams"));
        auto *exams = app->registry().lookup<ExamProvider>();
        settle(exams);

        await(exams->fetchExams());
        openExamDetail(app, 1);
        await(exams->fetchAttempts());
        app->router().go(QStringLiteral("/tutorials"));
        auto *tutorials = app->registry().lookup<TutorialProvider>();
        await(tutorials->fetchTutorials());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::fflush(stdout);
    return 0;
}
