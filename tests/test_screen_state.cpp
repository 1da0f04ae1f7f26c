// The screen-state base: operations started by a view, the dialog helper, and
// a page that goes away while its request is still running.
#include "screens/screen_state.h"
#include "support/fake_http_server.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// A screen with one request and one dialog, as the real screens have.
class ProbeScreen : public ScreenState
{
    Q_OBJECT
public:
    using ScreenState::closeDialog;
    using ScreenState::openDialog;
    using ScreenState::run;
    using ScreenState::showDialog;

    // Loads the attempts list: `answered` once the request has ended, `done`
    // only while the screen is shown.
    QCoro::Task<void> load(std::shared_ptr<bool> answered, std::shared_ptr<bool> done)
    {
        // Taken before the wait, while the screen surely exists. A QPointer turns null when its
        // object is destroyed, so it can be tested afterwards where `this` could not.
        QPointer<ScreenState> self(this);
        co_await AppContext::current()->api().getExamAttempts();
        *answered = true;
        // Up to here only the shared flag has been written. The coroutine holds its own share of
        // it, so that write is valid even when the screen has gone; members may be used only after
        // this check.
        if (!stillShown(self))
            co_return;
        loaded = true; // a member: must never be touched once the screen has gone
        *done = true;
    }

    QCoro::Task<void> fails()
    {
        // The wait makes the exception leave the coroutine from the event loop, after run() has
        // returned to its caller, and not during the call.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw MessageError(QStringLiteral("broke\nacross lines"));
    }

    bool loaded = false;
};

} // namespace

// Drives a ProbeScreen without a view: the tests play the view's part by watching the request
// signals and calling dialogClosed() themselves.
class ScreenStateTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void escapingFailureIsLoggedOnOneLine();
    void dialogHelperReportsTheClosingAction();
    void dialogWaitEndsWhenTheScreenGoes();
    void closeDialogOnlyWhileOpen();
    void pagePoppedMidRequest_data();
    void pagePoppedMidRequest();
};

void ScreenStateTest::escapingFailureIsLoggedOnOneLine()
{
    TestApp app(QUrl(QStringLiteral("http://127.0.0.1:9/api/")));
    app->router().go(QStringLiteral("/home"));
    ProbeScreen screen;
    LogCapture log;
    // Nobody awaits the task given to run(), so the log is the only place where its exception can
    // show.
    screen.run(screen.fails());
    QTRY_COMPARE(log.lines.size(), 1);
    // The line break inside the message has become a space, which keeps one failure to one log
    // line.
    QCOMPARE(log.lines.first(), QStringLiteral("❌ ProbeScreen failed: Exception: broke across lines"));
    // Still usable: the next operation runs.
    screen.run(screen.fails());
    QTRY_COMPARE(log.lines.size(), 2);
}

void ScreenStateTest::dialogHelperReportsTheClosingAction()
{
    TestApp app(QUrl(QStringLiteral("http://127.0.0.1:9/api/")));
    app->router().go(QStringLiteral("/home"));
    ProbeScreen screen;
    QSignalSpy requests(&screen, &ScreenState::dialogRequested);
    QVariantMap properties{{QStringLiteral("message"), QStringLiteral("Hello")}};
    auto shown = screen.showDialog(QStringLiteral("askDialog"), properties);
    // The request signal is emitted inside showDialog(), so it is counted here without turning the
    // event loop.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("askDialog"));
    QCOMPARE(dialogShown(requests, 0), properties);
    QVERIFY(screen.isDialogOpen(QStringLiteral("askDialog")));

    screen.dialogClosed(QStringLiteral("otherDialog"), 0); // another dialog's closing is not this one's
    QVERIFY(!shown.isReady());
    screen.dialogClosed(QStringLiteral("askDialog"), 1);
    // dialogClosed() resumes the waiting task before it returns, and its second argument becomes
    // the task's result.
    QVERIFY(shown.isReady());
    QCOMPARE(QCoro::waitFor(std::move(shown)), std::optional<int>(1));
    QVERIFY(!screen.isDialogOpen(QStringLiteral("askDialog")));
}

void ScreenStateTest::dialogWaitEndsWhenTheScreenGoes()
{
    TestApp app(QUrl(QStringLiteral("http://127.0.0.1:9/api/")));
    app->router().go(QStringLiteral("/home"));
    auto screen = std::make_unique<ProbeScreen>();
    auto shown = screen->showDialog(QStringLiteral("askDialog"));
    // Destroying the screen must finish the wait, or whoever awaits the dialog would stay
    // suspended for good. The empty result tells this apart from an action number such as 0 or 1.
    screen.reset();
    QVERIFY(shown.isReady());
    QCOMPARE(QCoro::waitFor(std::move(shown)), std::nullopt);
}

void ScreenStateTest::closeDialogOnlyWhileOpen()
{
    TestApp app(QUrl(QStringLiteral("http://127.0.0.1:9/api/")));
    app->router().go(QStringLiteral("/home"));
    ProbeScreen screen;
    QSignalSpy closes(&screen, &ScreenState::dialogCloseRequested);
    screen.closeDialog(QStringLiteral("progressDialog"));
    // Nothing has been opened yet, so no close request may reach the view.
    QCOMPARE(closes.size(), 0);
    screen.openDialog(QStringLiteral("progressDialog"));
    screen.closeDialog(QStringLiteral("progressDialog"));
    QCOMPARE(closes.size(), 1);
    // closeDialog() only asks for the closing; this call reports that it has happened, and from
    // then on further close requests are dropped.
    screen.dialogClosed(QStringLiteral("progressDialog"));
    screen.closeDialog(QStringLiteral("progressDialog")); // already closed: nothing to pop
    QCOMPARE(closes.size(), 1);
}

void ScreenStateTest::pagePoppedMidRequest_data()
{
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("page popped, state still alive (transition)") << false;
    QTest::newRow("page popped and its state destroyed") << true;
}

void ScreenStateTest::pagePoppedMidRequest()
{
    QFETCH(bool, destroyed);
    FakeHttpServer server;
    QVERIFY(server.listen());
    ScriptedReply reply = ScriptedReply::json(200, "[]");
    // The delay leaves time to pop the page after the request has arrived and before its answer
    // does.
    reply.delayMs = 200;
    server.enqueue(reply);
    TestApp app(server.url(QStringLiteral("/api/")));
    app->router().go(QStringLiteral("/home"));
    // A second page is needed so that pop() has one to return to. The screen is made after this
    // push, while "/about" is the page on show.
    app->router().pushRoute(QStringLiteral("/about"));
    auto screen = std::make_unique<ProbeScreen>();
    auto answered = std::make_shared<bool>(false);
    auto done = std::make_shared<bool>(false);
    screen->run(screen->load(answered, done));

    // Popping before the request is on its way would not test a page that goes in the middle of
    // one.
    QVERIFY(server.waitForRequests(1));
    app->router().pop();
    if (destroyed)
        screen.reset();
    QTRY_VERIFY(*answered); // the request runs to its end
    QCOMPARE(server.requests().size(), 1);
    // In both rows the coroutine must stop at stillShown(): once because the page has gone, once
    // because the object has too.
    QVERIFY(!*done);
    // In the other row the pointer is null, so the member can be read only here.
    if (!destroyed)
        QVERIFY(!screen->loaded);
}

QTEST_GUILESS_MAIN(ScreenStateTest)
#include "test_screen_state.moc"
