// The fault matrix: every backend request a screen makes, crossed with every
// way the network or the backend can let it down, driven through the screen's
// state object over loopback. Each row checks the end state the learner sees,
// that nothing stored before the fault is lost (the keyring's token, a
// setting, a cached document), that the learner can leave that state, and that
// a good answer to the same request then works in the same run.
#include "models/tutorial.h"
#include "providers/auth_provider.h"
#include "providers/exam_provider.h"
#include "providers/outbox.h"
#include "providers/tutorial_provider.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/exams/exam_attempts_screen.h"
#include "screens/exams/exam_detail_screen.h"
#include "screens/exams/exam_list_screen.h"
#include "screens/exams/take_exam_screen.h"
#include "screens/tutorials/pdf_viewer_page.h"
#include "screens/tutorials/tutorial_list_screen.h"
#include "support/exam_fixture.h"
#include "support/pdf_samples.h"
#include "support/provider_fixture.h"
#include "widgets/pdf_viewer_controller.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

#include <array>
#include <cstdio>
#include <functional>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// --- The screens' requests (the matrix's columns) -------------------------------

enum class Screen { SignIn, Registration, ExamList, ExamDetail, Submission, Attempts, Tutorials, PdfPage };
// The number of Screen values. A column's index is cast to Screen in matrix_data() and back in
// matrix(), so the enum, kScreenNames and the cells of every table row must keep the same order
// and the same length.
constexpr int kScreens = 8;
const std::array<const char *, kScreens> kScreenNames = {"sign-in", "registration", "exam list", "exam detail",
                                                        "submission", "attempts", "tutorials", "PDF page"};

// --- End states (the matrix's cells) ----------------------------------------------

enum class End {
    None, // the fault does not apply to this request
    Message, // the screen's one fixed message (dialog, banner, error view)
    Accepted, // the request counts as done (a response that is not read)
    Kept, // the list shown before stays as it was
    Emptied, // the list is emptied: the empty state
    FailedView, // the load failed: the failure view with "Retry" (never an empty list)
    Rows, // the list shows these rows
    FailureDialog, // "Submission Failed" with the failure's own text (it starts with `text`)
    UnreadableResult, // the result cannot be read: a dialog that leads to the exam list
};

// The expected end of one request under one fault. What `text` means depends on `end`: the whole
// message for Message, the start of the dialog's text for FailureDialog, and the row titles joined
// with '|' for Rows. A default Cell has End::None, and matrix_data() makes no test row for it.
struct Cell
{
    End end = End::None;
    QString text;
    QString label; // for the printed matrix
    // The submission certainly never reached the backend: the attempt waits
    // on this device to be sent later.
    bool queued = false;
};

// A plain literal type, so that the texts below can be constexpr. The screen's message is compared
// with `text` in full, so a change of one character in the screen's wording must be made here too;
// `label` goes no further than the printed table.
struct Message
{
    const char *label;
    const char *text;
};

// The fixed texts, as the learner reads them.
constexpr Message kLoginNetwork{"network", "Network error. Please check your internet connection and try again."};
constexpr Message kLoginTimeout{"timeout", "Connection timeout. Please check your internet and try again."};
constexpr Message kLoginNotFound{"not found", "Account not found. Please check your phone number or register first."};
constexpr Message kLoginFailed{"failed", "Login failed. Please check your phone number and token, then try again."};
// Registration words these two cases as the sign-in does. If one screen's wording changes, its
// alias has to become a text of its own, or the other screen's rows start to fail.
constexpr Message kRegisterNetwork = kLoginNetwork;
constexpr Message kRegisterTimeout = kLoginTimeout;
constexpr Message kRegisterServer{"server", "Server error. Please try again in a few moments."};
constexpr Message kRegisterFailed{"failed", "Registration failed. Please check your information and try again."};
constexpr Message kDetailTimeout{"timeout", "Connection timeout. Please check your internet connection and try again."};
constexpr Message kDetailNoConnection{"no connection", "Unable to connect to server. Please check your internet connection."};
constexpr Message kDetailNotFound{"not found", "This exam could not be found. It may have been removed."};
constexpr Message kDetailNotAllowed{"sign in again", "You are not allowed to open this exam. Please sign in again."};
constexpr Message kDetailServer{"server", "Server error. Please try again later."};
constexpr Message kDetailUnreadable{"unreadable", "This exam's details could not be read. Please try again later."};
constexpr Message kDetailFailed{"unable", "Unable to load this exam. Please try again."};
// The PDF page shares these texts with the exam detail. They have their own names so that the
// table reads per screen and one can change without the other.
constexpr Message kPdfTimeout = kDetailTimeout;
constexpr Message kPdfNoConnection = kDetailNoConnection;
constexpr Message kPdfNotFound{"not found", "PDF file not found on server. Please contact support."};
constexpr Message kPdfServer = kDetailServer;
constexpr Message kPdfEmpty{"empty", "The PDF file is empty or corrupted. Please contact support."};
constexpr Message kPdfUnable{"unable", "Unable to load PDF. Please try again."};

// A cell for a screen with a fixed message, compared as a whole.
Cell say(const Message &m) { return {End::Message, QString::fromUtf8(m.text), QString::fromUtf8(m.label)}; }
// A cell for a submission that may have reached the backend. Only the start of the text is given,
// because the rest of a failure's text depends on the run.
Cell failure(const QString &start, const char *label) { return {End::FailureDialog, start, QString::fromUtf8(label)}; }
// Like failure(), with `queued` set: SubmissionRun::expect() then also demands a waiting outbox
// entry and the sentence saying that the answers are saved.
Cell waits(const QString &start, const char *label) { return {End::FailureDialog, start, QString::fromUtf8(label) + QStringLiteral(", kept"), true}; }
// The titles are joined here and split again in ListRun::expect(), so no title may contain '|'. A
// single blank title survives the trip: {""} joins to an empty text, and splitting that gives one
// empty title, which means one blank row and not an empty list.
Cell rows(const QStringList &titles, const char *label) { return {End::Rows, titles.join(QLatin1Char('|')), QString::fromUtf8(label)}; }
const Cell na{};
const Cell accepted{End::Accepted, {}, QStringLiteral("accepted")};
const Cell kept{End::Kept, {}, QStringLiteral("kept")};
const Cell emptied{End::Emptied, {}, QStringLiteral("emptied")};
const Cell failedView{End::FailedView, {}, QStringLiteral("failure view")};
const Cell unreadable{End::UnreadableResult, {}, QStringLiteral("unreadable")};

// --- The backend of one row -----------------------------------------------------------

struct Certificate
{
    QByteArray pem;
    QByteArray key;
};

// The document the learner opened in an earlier visit, in the cache.
const QString kStoredDocumentUrl = QStringLiteral("https://docs.qorvan.test/handbook.pdf");
// The tutorials of a good answer point here, goodReply() serves the sample PDF here, and
// PdfPageRun puts the backend's address in front of it. Changing it in one place changes all
// three.
const QString kDocumentPath = QStringLiteral("/media/tutorials/signs.pdf");
// The longest a check waits for a screen to settle. It lies well above the time limits given to
// the app, so running into it means that the screen never reached an end state, not that a
// time-out was slow.
constexpr int kEndWithinMs = 10000;
// The receive limit. It is short so that the silent rows end quickly, yet twenty times the 15 ms
// between the pieces of a drip, so a drip that is still running does not trip it.
constexpr int kShortTimeoutMs = 300;
// The limit on a whole exchange. It must stay above the receive limit: a silent backend is then
// ended by the 300 ms limit, and this one is left for the drip that keeps sending.
constexpr int kTotalTimeoutMs = 1500;

// The reason phrase for a scripted status. A status without a case here gets "OK", so a new status
// row needs its own case to have a matching phrase.
QByteArray reasonOf(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "OK";
    }
}

// What a good answer carries: 201 for the two requests that create something.
int goodStatus(const RecordedRequest &request)
{
    // The method counts as well as the path: a GET of the attempts list is answered with 200, a
    // POST to the same path with 201. Faulty bodies take their status from here, so that the body
    // is the only thing wrong with the answer.
    const bool creates = request.method == "POST"
                         && (request.path == QLatin1String("/api/register/") || request.path == QLatin1String("/api/my-exam-attempts/"));
    return creates ? 201 : 200;
}

// One well-formed attempt; `n` fills both the id and the title. Two table rows make a faulty
// attempt by replacing `"score":8` and the date in this text. If either is written differently
// here, the replacement finds nothing and the row sends a good attempt instead.
QString attemptJson(int n)
{
    return QStringLiteral(R"({"id":%1,"exam_title":"Attempt %1","score":8,"total_questions":10,"percentage":80.0,)"
                          R"("passed":true,"attempt_date":"2025-03-05T14:05:00Z","duration_taken_seconds":125})")
        .arg(n);
}

// Titles of the lists a good answer of generation `g` holds: one more each time.
QStringList examTitles(int g)
{
    // Generation 1 gives "Exam 1.1" and "Exam 1.2", generation 2 gives "Exam 2.1" to "Exam 2.3".
    // Both the number of rows and their titles differ, so rows left over from before a fault
    // cannot pass for a fresh load.
    QStringList titles;
    for (int i = 1; i <= g + 1; ++i)
        titles << QStringLiteral("Exam %1.%2").arg(g).arg(i);
    return titles;
}

// Follows the same scheme as examTitles(): generation 1 has two titles, generation 2 has three,
// and none is shared between them.
QStringList tutorialTitles(int g)
{
    QStringList titles;
    for (int i = 1; i <= g + 1; ++i)
        titles << QStringLiteral("Tutorial %1.%2").arg(g).arg(i);
    return titles;
}

// Made once and then shared, so that what is served, what is stored before a row and what is read
// back from the cache are compared against the very same bytes.
const QByteArray &samplePdf()
{
    static const QByteArray pdf = makePdf(1);
    return pdf;
}

// The good answer to every request of the screens, generation `g`.
ScriptedReply goodReply(const RecordedRequest &request, int g)
{
    // The answer depends on nothing but the request and `g`. The generation shows in the session
    // token, the exam and tutorial titles and the number of attempts; the registration, exam
    // detail and submission answers are the same for every generation.
    const QString path = request.path;
    if (path == QLatin1String("/api/login/"))
        return ScriptedReply::json(200, QStringLiteral(R"({"token":"sess-%1"})").arg(g).toUtf8());
    if (path == QLatin1String("/api/register/"))
        return ScriptedReply::json(201, R"({"id":77})");
    if (path == QLatin1String("/api/exams/")) {
        QStringList items;
        const QStringList titles = examTitles(g);
        for (int i = 0; i < titles.size(); ++i)
            items << QStringLiteral(R"({"id":%1,"title":"%2"})").arg(i + 1).arg(titles[i]);
        return ScriptedReply::json(200, QStringLiteral(R"({"count":%1,"results":[%2]})").arg(items.size()).arg(items.join(',')).toUtf8());
    }
    if (path == QLatin1String("/api/exams/9/"))
        return ScriptedReply::json(200, R"({"id":9,"title":"Road Signs","description":"Signs and markings.","duration_minutes":12})");
    if (path == QLatin1String("/api/my-exam-attempts/")) {
        if (request.method == "POST")
            return ScriptedReply::json(201, R"({"id":31,"score":2,"percentage":100.0,"passed":true})");
        // Generation `g` holds exactly `g` attempts, not one more as the other lists do.
        // AttemptsRun relies on this when it compares the row count with env.generation: one row
        // before the fault, two after it.
        QStringList items;
        for (int i = 1; i <= g; ++i)
            items << attemptJson(i);
        return ScriptedReply::json(200, ('[' + items.join(',') + ']').toUtf8());
    }
    if (path == QLatin1String("/api/tutorials/")) {
        QStringList items;
        const QStringList titles = tutorialTitles(g);
        for (int i = 0; i < titles.size(); ++i)
            items << QStringLiteral(R"({"id":%1,"title":"%2","pdf_file_url":"%3"})").arg(i + 1).arg(titles[i], kDocumentPath);
        return ScriptedReply::json(200, ('[' + items.join(',') + ']').toUtf8());
    }
    if (path == kDocumentPath)
        return ScriptedReply::text(200, samplePdf(), "application/pdf");
    // A path that no branch above knows gets a 404, so a screen that starts asking for something
    // else fails its good load instead of passing unnoticed.
    return ScriptedReply::json(404, R"({"detail":"Not found."})");
}

// One row's world: the backend (which can go away and come back on its port,
// with or without TLS), another origin, the run, and its documents folder.
struct Env
{
    // Borrowed from the test object, whose members outlive the Env of a row.
    const Certificate *trusted = nullptr;
    const Certificate *untrusted = nullptr;
    // Set before the backend first comes up and kept for the whole row, because backendUrl() picks
    // the scheme from it and the app keeps the address it was given.
    bool tls = false;
    // Zero until up() has listened once. After that it holds the backend's port, and a backend
    // brought up again takes the same one, so the address the app was built with stays valid.
    quint16 port = 0;
    // Held by pointer so that the backend can be taken away in the middle of a row: resetting it
    // is the whole "connection refused" fault.
    std::unique_ptr<FakeHttpServer> backend;
    // A second server on its own port, which makes it a different origin from the backend even
    // though both are on loopback.
    FakeHttpServer elsewhere;
    // The backend's handler looks this up at every request, so assigning a new function changes
    // the answers at once, with no restart.
    std::function<ScriptedReply(const RecordedRequest &)> answer;
    // The number of the current good answers: 1 while a screen is primed, 2 once answerWellAgain()
    // has run.
    int generation = 1;
    std::unique_ptr<TestApp> app;
    QTemporaryDir docs;
    // Set by applyFault() and read when the PDF page is opened. It stays set after the fault is
    // lifted, because the page goes on using the same documents folder.
    bool cacheBlocked = false;
    std::unique_ptr<LogCapture> log;

    // Starts a fresh backend, with TLS if a certificate is given and plain HTTP for null. Returns
    // false if it cannot listen, for example because the earlier port has been taken.
    bool up(const Certificate *certificate)
    {
        backend = std::make_unique<FakeHttpServer>();
        if (certificate)
            backend->useTls(certificate->pem, certificate->key);
        if (!backend->listen(port))
            return false;
        port = backend->port();
        // The handler captures this Env, so an Env must stay where it was made; matrix() keeps it
        // as a local and passes it by reference.
        backend->setHandler([this](const RecordedRequest &request) { return answer(request); });
        return true;
    }

    void answerWell()
    {
        // Copied into the closure, so raising `generation` later changes nothing until
        // answerWell() is called again.
        const int g = generation;
        answer = [g](const RecordedRequest &request) { return goodReply(request, g); };
    }

    QUrl backendUrl(const QString &path) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port).arg(path));
    }
    Router &router() { return app->context->router(); }

    QString cacheFolder() const { return QDir(docs.path()).filePath(QStringLiteral("pdf_cache")); }
    // A documents folder where no cache folder can be made: a file has its name.
    QString blockedDocuments() const { return QDir(docs.path()).filePath(QStringLiteral("blocked")); }
    // The file that stands where the blocked folder's "pdf_cache" directory would have to be made.
    QString blocker() const { return QDir(blockedDocuments()).filePath(QStringLiteral("pdf_cache")); }
    // The name comes from the page's own key function, so the stored document is named just as the
    // page would name it for that address.
    QString storedDocumentFile() const
    {
        return QDir(cacheFolder()).filePath(PdfViewerPageState::_generateCacheKey(kStoredDocumentUrl));
    }
};

// --- The faults (the matrix's rows) --------------------------------------------------

enum class Via {
    Reply, // the backend answers with `reply`
    Refused, // nothing listens on the backend's port any more
    UntrustedCertificate, // the backend speaks TLS with a certificate that does not verify
    UnwritableCache, // the PDF page's cache folder cannot be made
};

using ReplyFor = std::function<ScriptedReply(const RecordedRequest &, const Env &)>;

// `reply` is filled in for Via::Reply and empty otherwise; applyFault() calls it in that one case.
// `reachesOtherOrigin` is checked in both directions: a fault without it must leave the other
// origin unasked.
struct Fault
{
    Via via = Via::Reply;
    ReplyFor reply;
    bool reachesOtherOrigin = false; // the request ends at another origin
};

Fault refused() { return {Via::Refused, {}}; }
Fault untrustedCertificate() { return {Via::UntrustedCertificate, {}}; }
Fault unwritableCache() { return {Via::UnwritableCache, {}}; }
Fault replying(ReplyFor reply) { return {Via::Reply, std::move(reply)}; }

// The body is well-formed JSON, so the status is the only thing that can make the request fail.
Fault status(int code)
{
    return replying([code](const RecordedRequest &, const Env &) {
        ScriptedReply reply = ScriptedReply::json(code, R"({"detail":"Request failed."})");
        reply.reason = reasonOf(code);
        return reply;
    });
}

// A body of the good answer's status, as JSON or with its own content type.
Fault body(const QByteArray &bytes, const QByteArray &contentType = "application/json")
{
    // Captured by value: the faults live in a static table, long after the arguments of this call
    // are gone.
    return replying([bytes, contentType](const RecordedRequest &request, const Env &) {
        return ScriptedReply::text(goodStatus(request), bytes, contentType);
    });
}

// A whole, valid JSON object that is mostly spaces, so the interrupted transfer is the fault and
// not the content. It is 4014 bytes long; at 8 bytes every 15 ms it would need about 7.5 seconds,
// far beyond the limit on the whole exchange.
const QByteArray kLongBody = R"({"results":[)" + QByteArray(4000, ' ') + "]}";

// The connection is accepted and then nothing is sent, so the receive limit of 300 ms is what ends
// the request.
Fault silent()
{
    return replying([](const RecordedRequest &, const Env &) { return ScriptedReply::silent(); });
}

Fault dripThatStops()
{
    return replying([](const RecordedRequest &request, const Env &) {
        ScriptedReply reply = ScriptedReply::json(goodStatus(request), kLongBody);
        // The pieces come 15 ms apart, well inside the 300 ms receive limit, and then stop partway
        // through the body. The silence after the last piece is what ends the request.
        reply.dripBytes = 8;
        reply.dripIntervalMs = 15;
        reply.dripStopsAfter = 40;
        return reply;
    });
}

// Bytes keep coming, each piece well within the receive time-out, and the
// body never ends: only the whole exchange's limit stops it.
Fault dripThatNeverFinishes()
{
    return replying([](const RecordedRequest &request, const Env &) {
        // The padding alone is 1048576 bytes. In pieces of 8 bytes every 15 ms that takes over
        // half an hour, so within a row it never ends.
        ScriptedReply reply = ScriptedReply::json(goodStatus(request), R"({"results":[)" + QByteArray(1 << 20, ' ') + "]}");
        reply.dripBytes = 8;
        reply.dripIntervalMs = 15;
        return reply;
    });
}

Fault cutShort()
{
    return replying([](const RecordedRequest &request, const Env &) {
        ScriptedReply reply = ScriptedReply::json(goodStatus(request), kLongBody);
        // The connection closes with part of the body still to come. The table expects the
        // connection texts here and not the "could not be read" ones: a shortened body has to
        // count as a lost connection and must not be handed to the parser.
        reply.behaviour = ScriptedReply::Behaviour::CloseMidBody;
        return reply;
    });
}

// The backend moved to a host whose name no longer resolves. (Reached through
// a redirect so that the same run can also meet the backend before and after.)
Fault lookupFails()
{
    return replying([](const RecordedRequest &request, const Env &) {
        // The "invalid" top-level domain is reserved and never resolves. Since the backend itself
        // gave this first answer, the submission row uses failure() and not waits(): the request
        // did reach the backend.
        return ScriptedReply::redirect(302, "http://qorvan-backend-moved.invalid" + request.path.toUtf8());
    });
}

// Another origin answers in the backend's place: a network's sign-in page.
Fault otherOrigin()
{
    Fault fault = replying([](const RecordedRequest &request, const Env &env) {
        // The same path on the other server, which answers any request with 200 and a web page.
        // The client follows the redirect and receives something that looks successful but is not
        // the API.
        return ScriptedReply::redirect(302, env.elsewhere.url(request.path).toEncoded());
    });
    // Makes matrix() check that the redirect really was followed, so the row cannot pass because
    // of some earlier failure.
    fault.reachesOtherOrigin = true;
    return fault;
}

// Sends the client back to the path it just asked for, so following redirects gets nowhere and the
// client has to give up by itself.
Fault redirectLoop()
{
    return replying([](const RecordedRequest &request, const Env &) { return ScriptedReply::redirect(302, request.path.toUtf8()); });
}

// Used twice: as the other origin's answer to everything, and as the backend's own body in the
// "non-JSON body" row.
const QByteArray kPortalPage = "<html><body><h1>Sign in to the network</h1></body></html>";

// One fault and what each screen must make of it. The cells are matched to screens by position
// alone. A row written with too few cells still compiles; the missing ones become "does not apply"
// and are not tested.
struct FaultRow
{
    const char *name;
    Fault fault;
    std::array<Cell, kScreens> cells;
};

// The matrix. Columns:  sign-in | registration | exam list | exam detail |
// submission | attempts | tutorials | PDF page.  "na": the fault does not
// apply to that request. Lists: "kept" = the rows shown before stay,
// "emptied" = the empty state, "failure view" = the attempts' failure view with
// "Retry". The submission shows the failure's own text; ", kept": the attempt
// waits on this device, to be sent later.
// Printed as a table when the test ends.
const QList<FaultRow> &faultTable()
{
    // The starts of the failure texts, up to the kind of failure in brackets. What follows differs
    // from run to run and is not compared.
    static const QString kConnectionError = QStringLiteral("RequestFailure [connection error]: ");
    static const QString kReceiveTimeout = QStringLiteral("RequestFailure [receive timeout]: ");
    static const QString kBadResponse = QStringLiteral("RequestFailure [bad response]: ");
    static const QString kBadCertificate = QStringLiteral("RequestFailure [bad certificate]: ");
    static const QString kUnknown = QStringLiteral("RequestFailure [unknown]: ");
    // This one does not begin with "RequestFailure", and neither do the "Type error" texts.
    // SubmissionRun::expect() takes that as the sign that the backend answered 2xx, and then
    // expects nothing in the outbox.
    static const QString kNotJson = QStringLiteral("FormatException: the text is not JSON");
    // Built on the first call and kept. The test data refers to a row by its index, so
    // matrix_data(), matrix() and the printed table must all see this same list.
    static const QList<FaultRow> table = {
        // fault, {sign-in, registration, exam list, exam detail, submission, attempts, tutorials, PDF page}
        {"connection refused", refused(),
         {say(kLoginNetwork), say(kRegisterNetwork), kept, say(kDetailNoConnection), waits(kConnectionError, "conn. error"), failedView, kept, say(kPdfNoConnection)}},
        {"failed host lookup", lookupFails(),
         {say(kLoginNetwork), say(kRegisterNetwork), kept, say(kDetailNoConnection), failure(kConnectionError, "conn. error"), failedView, kept, say(kPdfNoConnection)}},
        {"accepts, never answers", silent(),
         {say(kLoginTimeout), say(kRegisterTimeout), kept, say(kDetailTimeout), failure(kReceiveTimeout, "recv timeout"), failedView, kept, say(kPdfTimeout)}},
        {"slow drip that stops", dripThatStops(),
         {say(kLoginTimeout), say(kRegisterTimeout), kept, say(kDetailTimeout), failure(kReceiveTimeout, "recv timeout"), failedView, kept, say(kPdfTimeout)}},
        {"slow drip that never finishes", dripThatNeverFinishes(),
         {say(kLoginTimeout), say(kRegisterTimeout), kept, say(kDetailTimeout), failure(kReceiveTimeout, "recv timeout"), failedView, kept, say(kPdfTimeout)}},
        {"400", status(400),
         {say(kLoginFailed), say(kRegisterServer), kept, say(kDetailServer), failure(kBadResponse, "bad response"), failedView, kept, say(kPdfServer)}},
        {"401", status(401),
         {say(kLoginFailed), say(kRegisterServer), kept, say(kDetailNotAllowed), failure(kBadResponse, "bad response"), failedView, kept, say(kPdfServer)}},
        {"403", status(403),
         {say(kLoginFailed), say(kRegisterServer), kept, say(kDetailNotAllowed), failure(kBadResponse, "bad response"), failedView, kept, say(kPdfServer)}},
        {"404", status(404),
         {say(kLoginNotFound), say(kRegisterServer), kept, say(kDetailNotFound), failure(kBadResponse, "bad response"), failedView, kept, say(kPdfNotFound)}},
        // The submission: a 408 (like a 429) says the backend did not take it.
        {"408", status(408),
         {say(kLoginFailed), say(kRegisterServer), kept, say(kDetailServer), waits(kBadResponse, "bad response"), failedView, kept, say(kPdfTimeout)}},
        {"500", status(500),
         {say(kLoginFailed), say(kRegisterServer), kept, say(kDetailServer), failure(kBadResponse, "bad response"), failedView, kept, say(kPdfServer)}},
        {"503", status(503),
         {say(kLoginFailed), say(kRegisterServer), kept, say(kDetailServer), failure(kBadResponse, "bad response"), failedView, kept, say(kPdfServer)}},
        {"TLS certificate does not verify", untrustedCertificate(),
         {say(kLoginFailed), say(kRegisterFailed), kept, say(kDetailFailed), waits(kBadCertificate, "bad cert"), failedView, kept, say(kPdfUnable)}},
        // The registration's response is not read: whatever answers 200 counts.
        {"redirect to another origin", otherOrigin(),
         {say(kLoginFailed), accepted, kept, say(kDetailUnreadable), failure(kNotJson, "not JSON"), failedView, emptied, say(kPdfUnable)}},
        {"redirect loop", redirectLoop(),
         {say(kLoginFailed), say(kRegisterFailed), kept, say(kDetailFailed), failure(kUnknown, "unknown"), failedView, kept, say(kPdfUnable)}},
        {"body cut short", cutShort(),
         {say(kLoginNetwork), say(kRegisterNetwork), kept, say(kDetailNoConnection), failure(kConnectionError, "conn. error"), failedView, kept, say(kPdfNoConnection)}},
        {"empty body", body(""),
         {say(kLoginFailed), accepted, emptied, say(kDetailUnreadable),
          failure(QStringLiteral("Type error: the submission result is empty, expected an object"), "type: empty"), emptied, emptied, say(kPdfEmpty)}},
        {"non-JSON body", body(kPortalPage, "text/html"),
         {say(kLoginFailed), accepted, kept, say(kDetailUnreadable), failure(kNotJson, "not JSON"), failedView, emptied, say(kPdfUnable)}},
        {"JSON that is a number", body("42"),
         {say(kLoginFailed), na, emptied, say(kDetailUnreadable),
          failure(QStringLiteral("Type error: the submission result is an integer, expected an object"), "type: number"), emptied, emptied, na}},
        {"JSON true", body("true"), {na, na, emptied, na, na, na, na, na}},
        {"JSON array", body("[1]"),
         {say(kLoginFailed), na, na, say(kDetailUnreadable),
          failure(QStringLiteral("Type error: the submission result is an array, expected an object"), "type: array"), na, na, na}},
        {"JSON array as text", body("[1]", "text/plain"), {na, na, na, say(kDetailUnreadable), na, na, na, na}},
        {"JSON number as text", body("42", "text/plain"), {na, na, kept, na, na, na, na, na}},
        {"object without \"results\"", body(R"({"count":0})"), {na, na, emptied, na, na, emptied, emptied, na}},
        {"\"results\" null", body(R"({"results":null})"), {na, na, emptied, na, na, failedView, emptied, na}},
        {"\"results\" an object", body(R"({"results":{"0":{"id":1}}})"), {na, na, kept, na, na, failedView, kept, na}},
        {"element not an object", body("[5]"), {na, na, rows({""}, "blank row"), na, na, failedView, kept, na}},
        {"item's title of the wrong kind", body(R"([{"id":1,"title":5}])"), {na, na, rows({""}, "blank row"), na, na, na, kept, na}},
        {"title of the wrong kind", body(R"({"id":9,"title":3})"), {na, na, na, say(kDetailUnreadable), na, na, na, na}},
        {"description an object", body(R"({"id":9,"description":{"en":"x"}})"), {na, na, na, say(kDetailUnreadable), na, na, na, na}},
        {"token absent", body(R"({"user":"Tendai"})"), {say(kLoginFailed), na, na, na, na, na, na, na}},
        {"token null", body(R"({"token":null})"), {say(kLoginFailed), na, na, na, na, na, na, na}},
        {"token a number", body(R"({"token":246810})"), {say(kLoginFailed), na, na, na, na, na, na, na}},
        {"\"passed\" not a boolean", body(R"({"score":2,"percentage":100,"passed":"yes"})"), {na, na, na, na, unreadable, na, na, na}},
        {"item without \"id\"", body(R"([{"title":"No id"}])"), {na, na, na, na, na, na, kept, na}},
        {"attempt member of the wrong kind", body(("[" + attemptJson(1).replace(R"("score":8)", R"("score":"8")") + "]").toUtf8()),
         {na, na, na, na, na, failedView, na, na}},
        {"attempt date unreadable", body(("[" + attemptJson(1).replace("2025-03-05T14:05:00Z", "05/03/2025") + "]").toUtf8()),
         {na, na, na, na, na, failedView, na, na}},
        {"non-PDF body", body("<!DOCTYPE html><html><body>Moved</body></html>", "application/pdf"), {na, na, na, na, na, na, na, say(kPdfUnable)}},
        {"PDF header, no document", body("%PDF-1.7\n%no document follows\n", "application/pdf"), {na, na, na, na, na, na, na, say(kPdfUnable)}},
        {"unwritable cache folder", unwritableCache(), {na, na, na, na, na, na, na, say(kPdfUnable)}},
    };
    return table;
}

// --- Driving each screen -----------------------------------------------------------

// One screen's request: what it shows before (prime), the request (act),
// the end state (expect), the way out of it (leave) and the same request
// again with a good answer (recover). A failed check ends the row.
class ScreenRun
{
public:
    virtual ~ScreenRun() = default;
    virtual void prime(Env &env) = 0;
    // Must not return before the request has ended, since expect() runs straight afterwards and
    // most of its checks do not wait.
    virtual void act(Env &env) = 0;
    virtual void expect(Env &env, const Cell &cell) = 0;
    // Does nothing by default, for the screens that have no dialog to close before the learner can
    // try again.
    virtual void leave(Env &) {}
    // Runs after answerWellAgain(), so env.generation is already one higher than it was in
    // prime().
    virtual void recover(Env &env) = 0;
};

// Keeps one screen state through the whole row: the dialog opens on it, is closed in leave(), and
// the second attempt starts from the same filled-in form.
class SignInRun : public ScreenRun
{
public:
    void prime(Env &env) override
    {
        env.router().go(QStringLiteral("/login"));
        state = std::make_unique<LoginScreenState>();
        state->setPhoneNumber(QStringLiteral("0771234567"));
        state->setToken(QStringLiteral("123456"));
        dialogs = std::make_unique<QSignalSpy>(state.get(), &ScreenState::dialogRequested);
    }
    void act(Env &env) override
    {
        dialogs->clear();
        state->login();
        // Either a dialog or a change of page ends the wait. A sign-in that wrongly succeeds
        // therefore fails at once in expect() instead of running into the time limit.
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs->isEmpty() || env.router().location() != QLatin1String("/login"), kEndWithinMs);
    }
    void expect(Env &env, const Cell &cell) override
    {
        QCOMPARE(cell.end, End::Message);
        QCOMPARE(env.router().location(), QStringLiteral("/login"));
        // Exactly one dialog: a second one for the same failure would be an error too.
        QCOMPARE(dialogs->size(), 1);
        QCOMPARE(dialogs->at(0).at(0).toString(), QString::fromLatin1(LoginScreenState::kErrorDialog));
        QCOMPARE(dialogShown(*dialogs, 0).value(QStringLiteral("message")).toString(), cell.text);
        // The loading flag belongs to the shared provider and not to this page, so a flag left on
        // would outlive the page and show on the next one.
        QVERIFY(!env.app->context->registry().lookup<AuthProvider>()->isLoading());
        // The inputs must still be there, since recover() signs in again without filling them in.
        QCOMPARE(state->phoneNumber(), QStringLiteral("0771234567"));
        QCOMPARE(state->token(), QStringLiteral("123456"));
    }
    void leave(Env &) override
    {
        state->dialogClosed(QString::fromLatin1(LoginScreenState::kErrorDialog), 0);
        QVERIFY(!state->isDialogOpen(QString::fromLatin1(LoginScreenState::kErrorDialog)));
    }
    void recover(Env &env) override
    {
        dialogs->clear();
        state->login();
        QTRY_COMPARE_WITH_TIMEOUT(env.router().location(), QStringLiteral("/home"), kEndWithinMs);
        QVERIFY(dialogs->isEmpty());
        // The new session has replaced the one stored before the row. The backend is at generation
        // 2 by now, so the expected token is "sess-2".
        QCOMPARE(env.app->storedToken(), std::optional<QString>(QStringLiteral("sess-%1").arg(env.generation)));
    }

private:
    std::unique_ptr<LoginScreenState> state;
    std::unique_ptr<QSignalSpy> dialogs;
};

// Registration shows its failures as text on the page and its success as a dialog, so expect() and
// leave() both branch on whether the success dialog is open.
class RegistrationRun : public ScreenRun
{
public:
    void prime(Env &env) override
    {
        env.router().go(QStringLiteral("/register"));
        state = std::make_unique<RegisterScreenState>();
        state->setInputs(QStringLiteral("0771234567"), QStringLiteral("Tariro"), QStringLiteral("Moyo"),
                         QStringLiteral("password1"), QStringLiteral("password1"));
    }
    void act(Env &) override
    {
        state->submit();
        // Loading must start within submit() itself. Otherwise the wait below could end before the
        // request had begun.
        QVERIFY(state->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), kEndWithinMs);
    }
    void expect(Env &env, const Cell &cell) override
    {
        QCOMPARE(env.router().location(), QStringLiteral("/register"));
        if (cell.end == End::Accepted) {
            // Waited for, because loading may end slightly before the dialog is requested.
            QTRY_VERIFY(state->isDialogOpen(kSuccess));
            QCOMPARE(state->errorMessageOrNone(), std::nullopt);
            return;
        }
        QCOMPARE(cell.end, End::Message);
        QCOMPARE(state->errorMessage(), cell.text);
        QVERIFY(!state->isDialogOpen(kSuccess));
        QCOMPARE(state->property("password").toString(), QStringLiteral("password1")); // the form stays filled
    }
    void leave(Env &env) override
    {
        // A failure leaves the learner on the filled-in form, so there is nothing to close and
        // recover() submits again from there.
        if (!state->isDialogOpen(kSuccess))
            return;
        state->dialogClosed(kSuccess, 0); // "Go to Login"
        QCOMPARE(env.router().location(), QStringLiteral("/login"));
        // The accepted registration has led away to the sign-in page. A new form is opened and
        // filled in, so that recover() can send the same request.
        prime(env);
    }
    void recover(Env &env) override
    {
        state->submit();
        QTRY_VERIFY_WITH_TIMEOUT(state->isDialogOpen(kSuccess), kEndWithinMs);
        QCOMPARE(state->errorMessageOrNone(), std::nullopt);
        state->dialogClosed(kSuccess, 0);
        QCOMPARE(env.router().location(), QStringLiteral("/login"));
    }

private:
    const QString kSuccess = QString::fromLatin1(RegisterScreenState::kSuccessDialog);
    std::unique_ptr<RegisterScreenState> state;
};

// Reads the rows through the model's public interface, in the order shown, so one helper serves
// both list models.
template<typename Model>
QStringList titlesOf(const Model &model, int role)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles << model.data(model.index(row), role).toString();
    return titles;
}

// The two list screens that keep their rows through a failed fetch.
template<typename State, typename Model>
class ListRun : public ScreenRun
{
public:
    void expect(Env &env, const Cell &cell) override
    {
        // A failed fetch must not move the learner to another page.
        QCOMPARE(env.router().location(), path());
        const QStringList shown = titlesOf(*model(), Model::TitleRole);
        switch (cell.end) {
        case End::Kept: QCOMPARE(shown, before); break;
        case End::Emptied: QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char(',')))); break;
        // The split undoes the join in rows(). An empty text gives one empty title, which matches
        // a single blank row.
        case End::Rows: QCOMPARE(shown, cell.text.split(QLatin1Char('|'))); break;
        // Reached when the table gives a list screen a cell meant for another kind of screen, such
        // as a message.
        default: QFAIL("not an end state of a list");
        }
        QVERIFY(!loading(env));
    }
    void recover(Env &env) override
    {
        again();
        QTRY_VERIFY_WITH_TIMEOUT(!loading(env), kEndWithinMs);
        // Generation 2 has three titles and none in common with the rows shown before, so kept
        // rows cannot satisfy this.
        QCOMPARE(titlesOf(*model(), Model::TitleRole), goodTitles(env.generation));
    }

protected:
    void open(Env &env)
    {
        env.router().go(path());
        state = std::make_unique<State>();
    }
    void primeWith(Env &env)
    {
        open(env);
        state->initState();
        // Both conditions are needed: "not loading" alone would also hold if the fetch had not
        // started yet or had brought nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!loading(env) && model()->rowCount() > 0, kEndWithinMs);
        // The rows an End::Kept cell is compared with. They must not be empty, or "kept" and
        // "emptied" would look the same.
        before = titlesOf(*model(), Model::TitleRole);
        QCOMPARE(before, goodTitles(env.generation));
    }
    void actWith(Env &env)
    {
        again();
        // Shows that a new fetch really began. Without this check the wait below could pass at
        // once on the old rows, and a "kept" cell would succeed without any request being made.
        QVERIFY(loading(env));
        QTRY_VERIFY_WITH_TIMEOUT(!loading(env), kEndWithinMs);
    }
    virtual QString path() const = 0;
    virtual const Model *model() const = 0;
    // Takes the Env because the two screens keep this flag in different places: the exam list in
    // its own state, the tutorials in the shared provider.
    virtual bool loading(Env &env) const = 0;
    virtual void again() = 0; // "Retry" / pull to refresh
    virtual QStringList goodTitles(int generation) const = 0;

    std::unique_ptr<State> state;
    QStringList before;
};

class ExamListRun : public ListRun<ExamListScreenState, ExamListModel>
{
public:
    void prime(Env &env) override { primeWith(env); }
    void act(Env &env) override { actWith(env); }
    void expect(Env &env, const Cell &cell) override
    {
        ListRun::expect(env, cell);
        // The empty state must be shown exactly when there are no rows. A list that kept its rows
        // must not show it, and an emptied one must.
        QCOMPARE(state->showsEmptyState(), state->examCount() == 0);
    }

protected:
    QString path() const override { return QStringLiteral("/exams"); }
    const ExamListModel *model() const override { return state->exams(); }
    bool loading(Env &) const override { return state->isLoading(); }
    void again() override { state->retry(); }
    QStringList goodTitles(int generation) const override { return examTitles(generation); }
};

class TutorialsRun : public ListRun<TutorialListScreenState, TutorialListModel>
{
public:
    void prime(Env &env) override { primeWith(env); }
    void act(Env &env) override { actWith(env); }

protected:
    QString path() const override { return QStringLiteral("/tutorials"); }
    const TutorialListModel *model() const override { return state->tutorials(); }
    bool loading(Env &env) const override { return env.app->context->registry().lookup<TutorialProvider>()->isLoading(); }
    void again() override { state->refresh(); }
    QStringList goodTitles(int generation) const override { return tutorialTitles(generation); }
};

// This screen has nothing to keep from before: prime() opens the page without loading, so the very
// first load meets the fault.
class ExamDetailRun : public ScreenRun
{
public:
    void prime(Env &env) override
    {
        env.router().go(QStringLiteral("/exams"));
        // The id is the one in the path "/api/exams/9/", for which goodReply() has an answer.
        env.router().push(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), 9}});
        state = std::make_unique<ExamDetailScreenState>();
        state->setExamId(9);
    }
    void act(Env &) override
    {
        // The load starts here and not in prime(), because the fault is applied between the two.
        state->initState();
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), kEndWithinMs);
    }
    void expect(Env &env, const Cell &cell) override
    {
        QCOMPARE(cell.end, End::Message);
        QVERIFY(state->failed());
        QCOMPARE(state->errorMessage(), cell.text);
        QVERIFY(!state->exam());
        state->startExam(); // nothing to start from the error view
        QCOMPARE(env.router().location(), QStringLiteral("ExamDetailScreen"));
    }
    void recover(Env &) override
    {
        state->retry();
        // As in the lists, loading must be on as soon as retry() returns, or the wait below would
        // see the old failure as the end.
        QVERIFY(state->loading());
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), kEndWithinMs);
        QVERIFY2(!state->failed(), qPrintable(state->errorMessage()));
        QCOMPARE(state->title(), QStringLiteral("Road Signs"));
        // Comes from "duration_minutes":12 in the good answer.
        QCOMPARE(state->durationText(), QStringLiteral("Duration: 12 minutes"));
    }

private:
    std::unique_ptr<ExamDetailScreenState> state;
};

// Submits one attempt and follows it in two places: the dialogs the learner sees, and the outbox
// that keeps the attempt on this device.
class SubmissionRun : public ScreenRun
{
public:
    void prime(Env &env) override
    {
        // The learner the attempt belongs to, as a sign-in sets it.
        env.app->context->api().setLearner(QStringLiteral("0771234567"));
        Router &router = env.router();
        router.go(QStringLiteral("/exams"));
        router.push(QStringLiteral("ExamDetailScreen"), {{QStringLiteral("examId"), 9}});
        router.push(QStringLiteral("TakeExamScreen"), {{QStringLiteral("exam"), QVariant::fromValue(examDetail(2, JsonValue(2), 9))}});
        state = std::make_unique<TakeExamScreenState>();
        state->setTickIntervalMs(24 * 3600 * 1000); // beats only when the test ticks
        state->setProperty("resultDelayMs", 20);
        closeDialogsOnRequest(state.get());
        state->start(router.stack().last().arguments.value(QStringLiteral("exam")));
        QVERIFY(state->canRun());
        QVERIFY(state->pickAnswerAt(0));
        // One beat by hand takes the clock to 1:59, a reading that leave() can recognise when it
        // checks that the countdown stayed frozen.
        state->tick();
        // Declared after `state` in the class, so the spy is destroyed before the object it
        // watches.
        dialogs = std::make_unique<QSignalSpy>(state.get(), &ScreenState::dialogRequested);
    }
    void act(Env &) override
    {
        // lastShown() searches the recorded requests, so those of earlier steps are dropped first.
        dialogs->clear();
        state->submit();
        QVERIFY(state->isDialogOpen(kProgress));
        // Waits until the progress dialog has closed and one of the three outcomes has opened.
        // Either condition alone could be met in the moment between the two dialogs. The result
        // dialog is included so that an unwanted success ends the wait as well.
        QTRY_VERIFY_WITH_TIMEOUT(!state->isDialogOpen(kProgress)
                                     && (state->isDialogOpen(kFailure) || state->isDialogOpen(kResult) || state->isDialogOpen(kUnreadable)),
                                 kEndWithinMs);
    }
    void expect(Env &env, const Cell &cell) override
    {
        QCOMPARE(env.router().location(), QStringLiteral("TakeExamScreen"));
        // Submitting stops the clock, and a failure must not start it again, whichever dialog is
        // shown.
        QVERIFY(!state->countdownRunning());
        if (cell.end == End::UnreadableResult) {
            QVERIFY(state->isDialogOpen(kUnreadable));
            return;
        }
        QCOMPARE(cell.end, End::FailureDialog);
        QVERIFY(state->isDialogOpen(kFailure));
        const QString text = lastShown(kFailure).value(QStringLiteral("message")).toString();
        QVERIFY2(text.startsWith(cell.text), qPrintable(text));
        // Kept on this device, held by the page, whatever the failure; it
        // waits to be sent only when it certainly never reached the backend
        // (an earlier hop's answer, a time-out after sending, a closed
        // connection or any status may mean the backend has it).
        // A failure that is no request failure is an answer of 2xx that could
        // not be read: the backend has it, and nothing is kept.
        const bool stored = !text.startsWith(QStringLiteral("RequestFailure"));
        Outbox &outbox = env.app->context->outbox();
        // The outbox is brought up to date, and waited for, before it is counted.
        QCoro::waitFor(outbox.refresh());
        // For example, "FormatException: the text is not JSON" means that the backend has the
        // attempt, so no entry is left, while "RequestFailure [receive timeout]" leaves one entry,
        // which the page also refers to.
        QCOMPARE(outbox.count(), stored ? 0 : 1);
        QCOMPARE(state->outboxEntry().has_value(), !stored);
        // Gone out, and no answer came: it may be there.
        QCOMPARE(text.endsWith(QStringLiteral("\n\nIt may have been sent; see My Attempts.")),
                 !stored && !cell.queued && !text.startsWith(QStringLiteral("RequestFailure [bad response]")));
        // The checks below read the first entry, so they need an outbox that is not empty.
        if (stored)
            return;
        QVERIFY(outbox.entries().first().held);
        // Connection refused, 408 and the bad certificate are the cells with `queued` set: their
        // entry must be waiting with no sign-in needed. After any other request failure the entry
        // is kept too, but must either be in another state or need a sign-in first.
        QCOMPARE(outbox.entries().first().state == Outbox::State::Waiting && !outbox.entries().first().needsSignIn, cell.queued);
        // The learner is promised a later sending exactly when the entry waits for one.
        QCOMPARE(text.endsWith(kSaved), cell.queued);
    }
    void leave(Env &env) override
    {
        if (state->isDialogOpen(kUnreadable)) {
            // Its "OK" leads to the exam list, as the result's does.
            state->dialogClosed(kUnreadable, 0);
            QCOMPARE(env.router().location(), QStringLiteral("/exams"));
            // The dialog has led away from the exam, so the page is opened afresh for recover() to
            // submit from.
            prime(env);
            return;
        }
        // "OK": back on the exam, the countdown frozen where it stopped.
        state->dialogClosed(kFailure, 0);
        QCOMPARE(env.router().location(), QStringLiteral("TakeExamScreen"));
        // One tick was given in prime() and none since, so any other reading means that the clock
        // moved during the submission or the failure.
        QCOMPARE(state->timeText(), QStringLiteral("Time: 1:59"));
        QVERIFY(!state->dialogOpen());
    }
    void recover(Env &env) override
    {
        dialogs->clear();
        state->submit();
        QTRY_VERIFY_WITH_TIMEOUT(state->isDialogOpen(kResult), kEndWithinMs);
        // The score comes from the good answer to the POST, which shows that the result was read
        // from this second submission.
        QCOMPARE(lastShown(kResult).value(QStringLiteral("score")).toString(), QStringLiteral("2"));
        // A kept attempt went with that submission, and is kept no more.
        Outbox &outbox = env.app->context->outbox();
        QCoro::waitFor(outbox.refresh());
        QCOMPARE(outbox.count(), 0);
    }

private:
    // Searches from the end, because one submission requests several dialogs and the latest with
    // this name is the one on screen. If it was never shown, the map is empty and the caller's
    // comparison fails on an empty text.
    QVariantMap lastShown(const QString &name) const
    {
        for (qsizetype i = dialogs->size() - 1; i >= 0; --i) {
            if (dialogs->at(i).at(0).toString() == name)
                return dialogShown(*dialogs, int(i));
        }
        return {};
    }

    const QString kProgress = QString::fromLatin1(TakeExamScreenState::kProgressDialog);
    const QString kResult = QString::fromLatin1(TakeExamScreenState::kResultDialog);
    const QString kFailure = QString::fromLatin1(TakeExamScreenState::kFailureDialog);
    const QString kUnreadable = QString::fromLatin1(TakeExamScreenState::kUnreadableResultDialog);
    // Compared with the end of the dialog's text, including the blank line before the sentence, so
    // it must match the screen's wording exactly.
    const QString kSaved = QStringLiteral("\n\nYour answers are saved on this device and will be sent when you are back online.");
    std::unique_ptr<TakeExamScreenState> state;
    std::unique_ptr<QSignalSpy> dialogs;
};

// The history has no retry of its own: every visit loads it afresh.
class AttemptsRun : public ScreenRun
{
public:
    void prime(Env &env) override
    {
        visit(env);
        QCOMPARE(state->body(), ExamAttemptsScreenState::List);
        // Generation 1 holds one attempt. The history must be filled before the fault, so that an
        // empty one afterwards means something.
        QCOMPARE(state->attempts()->rowCount(), env.generation);
    }
    void act(Env &env) override { visit(env); }
    void expect(Env &env, const Cell &cell) override
    {
        // A failed load is never shown as an empty history.
        QVERIFY(cell.end == End::Emptied || cell.end == End::FailedView);
        QCOMPARE(state->body(), cell.end == End::FailedView ? ExamAttemptsScreenState::Failed : ExamAttemptsScreenState::Empty);
        // Neither end state may show the rows of the earlier visit, the failure view included.
        QCOMPARE(state->attempts()->rowCount(), 0);
        QCOMPARE(env.router().location(), QStringLiteral("/attempts"));
    }
    void recover(Env &env) override
    {
        visit(env);
        QCOMPARE(state->body(), ExamAttemptsScreenState::List);
        QCOMPARE(state->attempts()->rowCount(), env.generation);
    }

private:
    void visit(Env &env)
    {
        // Each visit makes a new screen state, as opening the page does, so nothing carries over
        // from the previous one inside the page.
        env.router().go(QStringLiteral("/attempts"));
        state = std::make_unique<ExamAttemptsScreenState>();
        state->initState();
        // Loading has to be the state right after initState(). This also keeps the wait below from
        // ending before the load has begun.
        QCOMPARE(state->body(), ExamAttemptsScreenState::Loading);
        QTRY_VERIFY_WITH_TIMEOUT(state->body() != ExamAttemptsScreenState::Loading, kEndWithinMs);
    }

    std::unique_ptr<ExamAttemptsScreenState> state;
};

// Opens a tutorial whose address points at the backend, then checks both the page and the cache
// folder on disk. Its page state is made in act(), since the choice of documents folder depends on
// the fault.
class PdfPageRun : public ScreenRun
{
public:
    void prime(Env &env) override
    {
        // The address contains the backend's port, so the cache file's name differs from run to
        // run and has to be worked out from it.
        const QString url = env.backendUrl(kDocumentPath).toString();
        LogCapture quiet;
        tutorial = DrivingTutorial::fromJson(json::parse(QStringLiteral(R"({"id":5,"title":"Road Signs","pdf_file_url":"%1"})").arg(url).toUtf8()).as_object());
        cacheFile = PdfViewerPageState::_generateCacheKey(url);
        env.router().go(QStringLiteral("/tutorials"));
        env.router().push(QStringLiteral("TutorialViewScreen"), {{QStringLiteral("tutorial"), QVariant::fromValue(tutorial)}});
    }
    void act(Env &env) override
    {
        state = std::make_unique<PdfViewerPageState>();
        state->setTutorial(tutorial);
        // The blocked folder is a separate one inside the row's folder, so the document stored in
        // the normal cache can still be checked after this fault.
        documents = env.cacheBlocked ? env.blockedDocuments() : env.docs.path();
        state->setProperty("documentsFolder", documents);
        state->setProperty("connectTimeoutMs", 3000);
        state->setProperty("sendTimeoutMs", 3000);
        // The page has time limits of its own, apart from the ones setUp() gives the API. The same
        // values are set, and before initState(), which starts the load.
        state->setProperty("receiveTimeoutMs", kShortTimeoutMs);
        state->setProperty("totalTimeoutMs", kTotalTimeoutMs);
        state->initState();
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), kEndWithinMs);
    }
    void expect(Env &env, const Cell &cell) override
    {
        QCOMPARE(cell.end, End::Message);
        QVERIFY(state->hasError());
        QCOMPARE(state->errorMessage(), cell.text);
        QVERIFY(!state->hasDocument());
        QCOMPARE(state->viewerController()->pageCount(), 0);
        // A failed download must leave no file under this name. The next visit would otherwise
        // find a bad document in the cache and take it for the real one.
        QVERIFY(!QFileInfo::exists(QDir(documents).filePath(QStringLiteral("pdf_cache/") + cacheFile)));
        QCOMPARE(env.router().location(), QStringLiteral("TutorialViewScreen"));
    }
    void recover(Env &) override
    {
        // Uses the same page and the same folder. In the unwritable-cache row the blocking file
        // has been removed by now, so the page can make its cache folder.
        state->tryAgain();
        QVERIFY(state->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), kEndWithinMs);
        QVERIFY2(state->hasDocument(), qPrintable(state->errorMessage()));
        QFile cached(QDir(documents).filePath(QStringLiteral("pdf_cache/") + cacheFile));
        QVERIFY(cached.open(QIODevice::ReadOnly));
        // The whole file is compared, so a cached document that is cut short or altered fails here
        // even if the page could show it.
        QCOMPARE(cached.readAll(), samplePdf());
    }

private:
    DrivingTutorial tutorial;
    QString cacheFile;
    QString documents;
    std::unique_ptr<PdfViewerPageState> state;
};

// A new run for every row, so no screen state passes from one row to the next. The switch has no
// default, which lets the compiler warn when a new Screen has no case.
std::unique_ptr<ScreenRun> runFor(Screen screen)
{
    switch (screen) {
    case Screen::SignIn: return std::make_unique<SignInRun>();
    case Screen::Registration: return std::make_unique<RegistrationRun>();
    case Screen::ExamList: return std::make_unique<ExamListRun>();
    case Screen::ExamDetail: return std::make_unique<ExamDetailRun>();
    case Screen::Submission: return std::make_unique<SubmissionRun>();
    case Screen::Attempts: return std::make_unique<AttemptsRun>();
    case Screen::Tutorials: return std::make_unique<TutorialsRun>();
    case Screen::PdfPage: return std::make_unique<PdfPageRun>();
    }
    return nullptr;
}

} // namespace

// Lets the test's data table carry a Screen value. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Screen)

class FaultMatrixTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void matrix_data();
    void matrix();

private:
    // Returns a bool and lets matrix() verify it, because the QTest check macros leave with a
    // plain `return` and so cannot be used in a function that returns a value.
    bool setUp(Env &env, const Fault &fault);
    void applyFault(Env &env, const Fault &fault);
    void answerWellAgain(Env &env);
    void checkNothingLost(Env &env);
    void tearDown(Env &env);

    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
    Certificate m_trusted;
    Certificate m_untrusted;
    QSslConfiguration m_sslBefore;
};

void FaultMatrixTest::initTestCase()
{
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
    QVERIFY(makeSelfSignedCertificate(&m_trusted.pem, &m_trusted.key));
    QVERIFY(makeSelfSignedCertificate(&m_untrusted.pem, &m_untrusted.key));
    // One certificate is trusted, as a backend's real one is; the other is not.
    m_sslBefore = QSslConfiguration::defaultConfiguration();
    // A copy of the default configuration with one more trusted certificate. The second
    // certificate is left out, so a connection to a backend that uses it fails verification.
    QSslConfiguration trusting = m_sslBefore;
    trusting.addCaCertificates(QSslCertificate::fromData(m_trusted.pem));
    // The default configuration belongs to the whole process, which is why the earlier one is kept
    // and put back at the end.
    QSslConfiguration::setDefaultConfiguration(trusting);
}

void FaultMatrixTest::cleanupTestCase()
{
    QSslConfiguration::setDefaultConfiguration(m_sslBefore);
    // The matrix as a table: fault × request → end state ("-": does not apply).
    // The submission column names the failure dialog's text by its start.
    constexpr int kFaultWidth = 34;
    // A negative width pads on the right, so the columns line up on the left. A longer text is not
    // cut; it moves the rest of its line along.
    constexpr int kCellWidth = 15;
    QString table = QStringLiteral("\n%1").arg(QStringLiteral("fault \\ request"), -kFaultWidth);
    for (const char *screen : kScreenNames)
        table += QStringLiteral("%1").arg(QString::fromLatin1(screen), -kCellWidth);
    table += QLatin1Char('\n');
    for (const FaultRow &row : faultTable()) {
        table += QStringLiteral("%1").arg(QString::fromUtf8(row.name), -kFaultWidth);
        for (const Cell &cell : row.cells)
            table += QStringLiteral("%1").arg(cell.end == End::None ? QStringLiteral("-") : cell.label, -kCellWidth);
        table += QLatin1Char('\n');
    }
    // Written straight to stdout, so that no log prefix gets in front of the columns. The table
    // shows what each cell expects, whether or not its row passed.
    std::fputs(table.toUtf8().constData(), stdout);
}

void FaultMatrixTest::matrix_data()
{
    // The column names must match the variable names used with QFETCH in matrix().
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<int>("faultRow");
    for (int s = 0; s < kScreens; ++s) {
        // The table is walked one screen at a time, so the rows of one screen run together.
        for (int f = 0; f < faultTable().size(); ++f) {
            if (faultTable()[f].cells[s].end == End::None)
                continue;
            const QString name = QStringLiteral("%1 × %2").arg(QString::fromLatin1(kScreenNames[s]), QString::fromUtf8(faultTable()[f].name));
            // The name is made of the screen and the fault, as in "sign-in × connection refused",
            // so a failing row can be picked out and run by itself.
            QTest::newRow(name.toUtf8().constData()) << Screen(s) << f;
        }
    }
}

bool FaultMatrixTest::setUp(Env &env, const Fault &fault)
{
    env.trusted = &m_trusted;
    env.untrusted = &m_untrusted;
    // For this fault the backend speaks TLS from the start, with the trusted certificate. The
    // screen can then be primed normally, and the certificate is the one thing that changes later.
    env.tls = fault.via == Via::UntrustedCertificate;
    env.answerWell();
    // The backend has to listen before the app is made, because the app's address contains the
    // port. The answers were set just before, so a request cannot meet an empty function.
    if (!env.up(env.tls ? env.trusted : nullptr) || !env.elsewhere.listen())
        return false;
    env.elsewhere.setHandler([](const RecordedRequest &) { return ScriptedReply::text(200, kPortalPage, "text/html"); });
    // These replace the app's usual limits, so that rows that end in a time-out take a second or
    // two at most.
    ApiTimeouts timeouts;
    timeouts.connect = Milliseconds(3000);
    timeouts.send = Milliseconds(3000);
    timeouts.receive = Milliseconds(kShortTimeoutMs);
    timeouts.total = Milliseconds(kTotalTimeoutMs);
    // Stored before the row: a session, a setting and a cached document.
    env.app = std::make_unique<TestApp>(env.backendUrl(QStringLiteral("/api/")), QStringLiteral("tok-before"), timeouts);
    env.app->context->preferences().setBool(QStringLiteral("hasShownWelcome"), true);
    if (!QDir().mkpath(env.cacheFolder()))
        return false;
    QFile stored(env.storedDocumentFile());
    // A partly written file counts as a failure too; checkNothingLost() would otherwise blame the
    // fault for it.
    if (!stored.open(QIODevice::WriteOnly) || stored.write(samplePdf()) != samplePdf().size())
        return false;
    // Closed here so that the bytes are on disk before anything reads the file.
    stored.close();
    // The shared state objects are made, and their first lines logged, before the capture.
    env.app->context->registry().lookup<AuthProvider>();
    env.app->context->registry().lookup<TutorialProvider>();
    env.app->context->registry().lookup<ExamProvider>();
    QCoreApplication::processEvents();
    env.log = std::make_unique<LogCapture>();
    return true;
}

void FaultMatrixTest::applyFault(Env &env, const Fault &fault)
{
    switch (fault.via) {
    case Via::Reply:
        // The closure keeps its own copy of the reply function and refers to the Env, which the
        // redirect to the other origin needs for that server's address.
        env.answer = [&env, reply = fault.reply](const RecordedRequest &request) { return reply(request, env); };
        break;
    case Via::Refused:
        // With the server gone nothing listens on the port, while the app still has the address.
        env.backend.reset();
        break;
    case Via::UntrustedCertificate:
        // The same port and scheme as before, now with the certificate that is not trusted, so the
        // app sees a change of certificate and nothing else.
        env.backend.reset();
        QVERIFY(env.up(env.untrusted));
        break;
    case Via::UnwritableCache: {
        QVERIFY(QDir().mkpath(env.blockedDocuments()));
        QFile blocker(env.blocker());
        // Opening the file for writing creates it. A folder of the same name cannot be made while
        // it exists.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        env.cacheBlocked = true;
        break;
    }
    }
}

void FaultMatrixTest::answerWellAgain(Env &env)
{
    ++env.generation;
    env.answerWell();
    // A backend that went away, or that has the wrong certificate, is started again on its port.
    // After a faulty reply the running server stays, and the new answers are enough.
    if (!env.backend || env.tls) {
        env.backend.reset();
        QVERIFY(env.up(env.tls ? env.trusted : nullptr));
    }
    if (env.cacheBlocked)
        QVERIFY(QFile::remove(env.blocker()));
}

// Runs after the fault and before anything is repaired, so a loss that a later good answer would
// cover up is still seen.
void FaultMatrixTest::checkNothingLost(Env &env)
{
    // This holds for the sign-in screen too: a failed sign-in must not remove or replace the
    // session stored earlier.
    QCOMPARE(env.app->storedToken(), std::optional<QString>(QStringLiteral("tok-before")));
    QCOMPARE(env.app->context->preferences().boolValue(QStringLiteral("hasShownWelcome")), std::optional<bool>(true));
    QFile stored(env.storedDocumentFile());
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), samplePdf());
    // Nothing else came into the cache.
    QCOMPARE(QDir(env.cacheFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(stored).fileName()});
    // Nothing of the session went to another origin.
    for (const RecordedRequest &request : env.elsewhere.requests())
        QVERIFY(!request.hasHeader("Authorization"));
}

// Called on every way out of matrix(), including a failed setUp(), so each member may still be
// empty; resetting an empty pointer does nothing.
void FaultMatrixTest::tearDown(Env &env)
{
    env.log.reset();
    // The app goes first and the backend last, so clients that are closing down still have their
    // server.
    env.app.reset();
    // Clients that outlived their pages are deleted on the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    env.backend.reset();
}

void FaultMatrixTest::matrix()
{
    QFETCH(Screen, screen);
    QFETCH(int, faultRow);
    const FaultRow &row = faultTable()[faultRow];
    const Cell &cell = row.cells[int(screen)];

    Env env;
    // The order of these locals matters. `run` is declared after this guard and is destroyed
    // first, so the screen's state is gone before tearDown() removes the app, and the Env itself
    // goes last.
    auto tidy = qScopeGuard([this, &env] { tearDown(env); });
    QVERIFY(setUp(env, row.fault));
    std::unique_ptr<ScreenRun> run = runFor(screen);

    run->prime(env);
    // A failed check returns only from the function it stands in, so matrix() has to ask after
    // each step. Otherwise the next step would go on from a state that was never reached and hide
    // the first failure.
    if (QTest::currentTestFailed())
        return;
    applyFault(env, row.fault);
    if (QTest::currentTestFailed())
        return;
    run->act(env);
    if (QTest::currentTestFailed())
        return;
    run->expect(env, cell);
    if (QTest::currentTestFailed())
        return;
    // Comes before leave() and recover(), because a sign-in that works will rightly replace the
    // stored token.
    checkNothingLost(env);
    if (QTest::currentTestFailed())
        return;
    // The other origin was asked (without the session, checked above).
    QCOMPARE(env.elsewhere.requests().isEmpty(), !row.fault.reachesOtherOrigin);
    // The learner's way out is taken while the fault is still there, so leaving must not depend on
    // a good answer from the backend.
    run->leave(env);
    if (QTest::currentTestFailed())
        return;

    // The backend answers well again: the same request now works.
    answerWellAgain(env);
    if (QTest::currentTestFailed())
        return;
    run->recover(env);
    if (QTest::currentTestFailed())
        return;
    if (screen != Screen::SignIn) // a sign-in that works stores its own session
        QCOMPARE(env.app->storedToken(), std::optional<QString>(QStringLiteral("tok-before")));
}

QTEST_MAIN(FaultMatrixTest)
#include "test_fault_matrix.moc"
