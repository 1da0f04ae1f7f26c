// The whole application without a mouse, and as a screen reader meets it: the
// real window offscreen over the stand-in backend (in this process, over
// loopback), walked by keys alone from sign-in to sign-out, with the
// accessibility tree checked on every screen on the way; then the screens and
// dialogs the walk does not meet, over a scripted backend.
//
// With QORVAN_SHOTS_DIR set, the window is also saved as PNG on every screen
// (run under Xvfb with QT_QPA_PLATFORM=xcb for the real look).
#include "models/tutorial.h"
#include "providers/tutorial_provider.h"
#include "support/app_window.h"
#include "support/stand_in_backend.h"
#include "support/exam_fixture.h"
#include "support/fake_http_server.h"
#include "support/pdf_samples.h"
#include "support/test_helpers.h"

#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QorvanPlugin)

using namespace qorvan;
using namespace qorvan::test;

namespace {

// The control that has the keyboard: its objectName, or that of the control
// it lies in (a list hands the keyboard on to its current row); else its
// type and the nearest named item around it.
QString focusName(QQuickWindow *window)
{
    QQuickItem *focused = window->activeFocusItem();
    if (!focused)
        return QStringLiteral("(nothing)");
    for (QQuickItem *up = focused; up; up = up->parentItem()) {
        if (!up->objectName().isEmpty() && (up == focused || up->activeFocusOnTab()))
            return up->objectName();
    }
    return QStringLiteral("(") + describeItem(focused) + QLatin1Char(')');
}

void press(QQuickWindow *window, int key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(window, Qt::Key(key), modifiers);
    QTest::qWait(10);
}

// Presses Tab (or Backtab) until `name` has the keyboard; the names passed on
// the way are left in `passed`.
bool tabTo(QQuickWindow *window, const QString &name, QStringList *passed = nullptr, int key = Qt::Key_Tab)
{
    for (int i = 0; i < 40; ++i) {
        press(window, key);
        const QString now = focusName(window);
        if (passed)
            *passed << now;
        if (now == name)
            return true;
    }
    return false;
}

// The controls Tab goes through, once round, starting at `first`.
QStringList tabCycle(QQuickWindow *window, const QString &first)
{
    QStringList cycle;
    if (!tabTo(window, first))
        return {QStringLiteral("(never reached %1)").arg(first)};
    cycle << first;
    for (int i = 0; i < 40; ++i) {
        press(window, Qt::Key_Tab);
        const QString now = focusName(window);
        if (now == first)
            return cycle;
        cycle << now;
    }
    return cycle << QStringLiteral("(no way back to the first)");
}

// Names as tabCycle() lists them, for comparing with it.
QString orderOf(std::initializer_list<const char *> names);

// Whether `list` ends with `tail`.
bool endsWith(const QStringList &list, const QStringList &tail)
{
    return list.size() >= tail.size() && list.mid(list.size() - tail.size()) == tail;
}

QStringList namesOf(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names)
        list << QString::fromUtf8(name);
    return list;
}

QString orderOf(std::initializer_list<const char *> names)
{
    return namesOf(names).join(QStringLiteral(", "));
}

// The rows of a list view whose `name` property (a card's spoken name) is `title`.
QString rowNamed(AppWindow &view, const QString &prefix, const QString &title)
{
    for (int i = 0; i < 50; ++i) {
        QQuickItem *row = view.item(prefix + QString::number(i));
        if (row && row->property("name").toString() == title)
            return row->objectName();
    }
    return QString();
}

} // namespace

// Fails the test with the list of misses when the window holds an item that
// a screen reader cannot name.
#define VERIFY_NAMED(view, where)                                                                                      \
    do {                                                                                                               \
        const QStringList misses = unnamedForScreenReaders((view).window);                                             \
        QVERIFY2(misses.isEmpty(), qPrintable(QStringLiteral(where ": ") + misses.join(QStringLiteral("\n  "))));     \
        (view).shoot(QStringLiteral(where));                                                                           \
    } while (false)

// Presses a key that leads to another page, and waits until that page is
// shown and its transition has ended.
#define PRESS_TO(view, key, where)                                                                                     \
    do {                                                                                                               \
        press((view).window, key);                                                                                     \
        QTRY_COMPARE((view).location(), QStringLiteral(where));                                                        \
        QVERIFY((view).settled());                                                                                     \
    } while (false)

class KeyboardAndReadersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void readerCheckFindsWhatIsMissing();
    void walkEveryScreenByKeys();
    void escapeOnTheExamDialogs();
    void remainingScreensAreNamed_data();
    void remainingScreensAreNamed();

private:
    StandInBackend standIn;
    QTemporaryDir home;
};

void KeyboardAndReadersTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Downloaded documents land in the documents folder under HOME.
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toLocal8Bit());
    QVERIFY(standIn.start());
}

// The check itself, on a window made to have every kind of miss next to
// items that are fine.
void KeyboardAndReadersTest::readerCheckFindsWhatIsMissing()
{
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        Window {
            width: 600; height: 400; visible: true
            Column {
                Label { objectName: "label"; text: "A label reads itself" }
                Image { objectName: "picture"; source: "qrc:/assets/images/logo.png"; width: 40; height: 40 }
                Rectangle {
                    objectName: "bareTapArea"; width: 40; height: 40
                    MouseArea { anchors.fill: parent }
                }
                Item {
                    objectName: "namedButton"; width: 40; height: 40
                    Accessible.role: Accessible.Button; Accessible.name: "Named"
                    MouseArea { anchors.fill: parent }
                    Text { text: "spoken by the button" }
                }
                Button { objectName: "emptyButton" }
                Text { objectName: "decoration"; text: "star"; Accessible.ignored: true }
                TextField { objectName: "unnamedField" }
                TextField { objectName: "phoneField"; placeholderText: "Phone number"; Accessible.name: placeholderText }
                Item {
                    width: 40; height: 40
                    Accessible.role: Accessible.Graphic
                    Accessible.name: ""
                    objectName: "emptyGraphic"
                }
            }
            Column {
                x: 300
                Button { objectName: "wronglyTitledButton"; text: "Save"; Accessible.name: "Store" }
                Button { objectName: "plainButton"; text: "Send"; Accessible.name: text }
                Item {
                    objectName: "rolelessStop"; width: 40; height: 20; activeFocusOnTab: true
                    Accessible.role: Accessible.Grouping; Accessible.name: "A group Tab stops at"
                }
                Item {
                    objectName: "focusableInside"; width: 40; height: 20
                    Accessible.role: Accessible.Button; Accessible.name: "Outer"
                    Item { objectName: "unnamedStop"; width: 40; height: 20; activeFocusOnTab: true }
                }
                ListView {
                    width: 200; height: 60; model: 2
                    Accessible.role: Accessible.List; Accessible.name: "Rows"
                    delegate: Item {
                        required property int index
                        objectName: "row:" + index
                        width: 200; height: 30
                        Accessible.role: Accessible.Button
                        Accessible.name: "Row"
                        Accessible.description: index === 0 ? "First. 1 of 2" : "Second"
                    }
                }
            }
            Popup {
                objectName: "silentPopup"; visible: true; x: 300; y: 300; width: 80; height: 40
                property string title: "A title nobody hears"
                contentItem: Item {}
            }
            Popup {
                objectName: "heardPopup"; visible: true; x: 300; y: 350; width: 80; height: 40
                property string title: "Heard title"
                property string message: "A message nobody hears"
                contentItem: Label { text: "Heard title" }
            }
        }
    )");
    QCOMPARE(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_COMPARE(findItem(window->contentItem(), QStringLiteral("picture"))->property("status").toInt(), 1);
    QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("row:1")));
    const QString misses = unnamedForScreenReaders(window).join(QLatin1Char('\n'));
    for (const char *missing : {"picture", "bareTapArea", "emptyButton", "unnamedField", "emptyGraphic", "wronglyTitledButton", "rolelessStop",
                                "unnamedStop", "row:1", "silentPopup", "A message nobody hears"})
        QVERIFY2(misses.contains(QString::fromLatin1(missing)), qPrintable(QString::fromLatin1(missing) + QStringLiteral(" not found in:\n") + misses));
    for (const char *fine : {"label", "namedButton", "decoration", "phoneField", "plainButton", "row:0", "Heard title"})
        QVERIFY2(!misses.contains(QString::fromLatin1(fine)), qPrintable(QString::fromLatin1(fine) + QStringLiteral(" listed in:\n") + misses));
}

void KeyboardAndReadersTest::walkEveryScreenByKeys()
{
    AppWindow view(standIn.baseUrl());
    QSignalSpy quit(&view.engine, &QQmlEngine::quit);

    // Start: the splash, then the sign-in form with the keyboard in its first field.
    QVERIFY(view.open(QStringLiteral("/")));
    QTRY_COMPARE_WITH_TIMEOUT(view.location(), QStringLiteral("/login"), 5000);
    QVERIFY(view.settled());
    QTRY_COMPARE(focusName(view.window), QStringLiteral("loginPhoneField"));
    QCOMPARE(tabCycle(view.window, QStringLiteral("loginPhoneField")).join(", "), orderOf({"loginPhoneField", "loginTokenField", "loginButton", "createAccountButton"}));
    VERIFY_NAMED(view, "walk-login");

    // Registration and back, by keys.
    QVERIFY(tabTo(view.window, QStringLiteral("createAccountButton")));
    PRESS_TO(view, Qt::Key_Return, "/register");
    QCOMPARE(tabCycle(view.window, QStringLiteral("registerPhoneField")).join(", "), orderOf({"registerPhoneField", "registerFirstNameField", "registerLastNameField", "registerPasswordField",
                      "registerConfirmField", "registerButton", "goToLoginButton"}));
    VERIFY_NAMED(view, "walk-register");
    // The last control lies below the fold of a phone-sized window: taking
    // the keyboard scrolls it into view.
    QVERIFY(tabTo(view.window, QStringLiteral("goToLoginButton")));
    QQuickItem *goToLogin = view.visibleItem(QStringLiteral("goToLoginButton"));
    QTRY_VERIFY(goToLogin->mapRectToScene(QRectF(0, 0, goToLogin->width(), goToLogin->height())).bottom() <= view.window->height());
    PRESS_TO(view, Qt::Key_Return, "/login");

    // Sign-in: the phone number, Tab, the token, Tab, Return on "Login".
    QTRY_COMPARE(focusName(view.window), QStringLiteral("loginPhoneField"));
    keyClicks(view.window, QStringLiteral("+263771234567"));
    press(view.window, Qt::Key_Tab);
    keyClicks(view.window, QStringLiteral("246810"));
    press(view.window, Qt::Key_Tab);
    QCOMPARE(focusName(view.window), QStringLiteral("loginButton"));
    press(view.window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(view.location(), QStringLiteral("/home"), 10000);
    QVERIFY(view.settled());

    // The hub, in reading order: the bar's "Exit", the cards, the tabs; and
    // backwards from the first to the last. The first Tab on a new screen
    // goes to the top of it.
    press(view.window, Qt::Key_Tab);
    QCOMPARE(focusName(view.window), QStringLiteral("exitButton"));
    const QStringList homeOrder = namesOf({"exitButton", "featureCard:/tutorials", "featureCard:/exams", "featureCard:/attempts",
                                           "tab:Home", "tab:Tutorials", "tab:Exams", "tab:About"});
    QCOMPARE(tabCycle(view.window, QStringLiteral("exitButton")).join(", "), homeOrder.join(", "));
    QVERIFY(tabTo(view.window, QStringLiteral("exitButton")));
    press(view.window, Qt::Key_Backtab);
    QCOMPARE(focusName(view.window), QStringLiteral("tab:About"));
    QTest::qWait(1100); // the banner's entrance
    VERIFY_NAMED(view, "walk-home");

    // About, from its tab; Escape is its back control.
    PRESS_TO(view, Qt::Key_Return, "/about");
    QCOMPARE(tabCycle(view.window, QStringLiteral("navigationBack")).join(", "), orderOf({"navigationBack"}));
    VERIFY_NAMED(view, "walk-about");
    PRESS_TO(view, Qt::Key_Escape, "/home");

    // The exams: the back control, every exam in list order, "View My Attempts".
    QVERIFY(tabTo(view.window, QStringLiteral("featureCard:/exams")));
    PRESS_TO(view, Qt::Key_Return, "/exams");
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("examRow:6")), 10000);
    QTRY_VERIFY(!view.visibleItem(QStringLiteral("examsLoading")));
    press(view.window, Qt::Key_Tab);
    QCOMPARE(focusName(view.window), QStringLiteral("navigationBack"));
    QCOMPARE(tabCycle(view.window, QStringLiteral("navigationBack")).join(", "), orderOf({"navigationBack", "examRow:0", "examRow:1", "examRow:2", "examRow:3", "examRow:4", "examRow:5", "examRow:6",
                      "viewAttemptsButton"}));
    VERIFY_NAMED(view, "walk-exams");

    // One exam's detail: Return on its row, then "Start Exam".
    const QString drill = rowNamed(view, QStringLiteral("examRow:"), QStringLiteral("One-Minute Drill"));
    QVERIFY(!drill.isEmpty());
    QVERIFY(tabTo(view.window, drill));
    PRESS_TO(view, Qt::Key_Return, "ExamDetailScreen");
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("startExamButton")), 10000);
    QCOMPARE(tabCycle(view.window, QStringLiteral("navigationBack")).join(", "), orderOf({"navigationBack", "startExamButton"}));
    VERIFY_NAMED(view, "walk-exam-detail");
    QVERIFY(tabTo(view.window, QStringLiteral("startExamButton")));
    PRESS_TO(view, Qt::Key_Return, "TakeExamScreen");

    // The whole exam. The first question by Tab and Return: the answers in
    // order, then the right-hand button ("Previous" cannot be used yet).
    QObject *examPage = view.find(QStringLiteral("takeExamScreen"));
    QVERIFY(examPage);
    QTRY_VERIFY(view.visibleItem(QStringLiteral("answerChoice:0")));
    // The review sheet's button, at the end of the chips' row, comes before the question.
    QStringList examOrder{QStringLiteral("navigationBack"), QStringLiteral("reviewButton")};
    for (int i = 0; view.visibleItem(QStringLiteral("answerChoice:%1").arg(i)); ++i)
        examOrder << QStringLiteral("answerChoice:%1").arg(i);
    examOrder << QStringLiteral("rightButton");
    QVERIFY(examOrder.size() >= 4);
    QCOMPARE(tabCycle(view.window, QStringLiteral("navigationBack")).join(", "), examOrder.join(", "));
    QTest::qWait(600); // the first question's picture
    VERIFY_NAMED(view, "walk-take-exam");
    QVERIFY(tabTo(view.window, QStringLiteral("answerChoice:1")));
    press(view.window, Qt::Key_Return);
    QTRY_VERIFY(view.visibleItem(QStringLiteral("answerChoice:1"))->property("picked").toBool());
    // Escape does not leave the exam (the answers would be lost).
    press(view.window, Qt::Key_Escape);
    QTest::qWait(400);
    QCOMPARE(view.location(), QStringLiteral("TakeExamScreen"));
    QVERIFY(view.visibleItem(QStringLiteral("answerChoice:1"))->property("picked").toBool());
    QVERIFY(tabTo(view.window, QStringLiteral("rightButton")));
    press(view.window, Qt::Key_Return);
    QTRY_COMPARE(view.visibleItem(QStringLiteral("examProgress"))->property("text").toString(), QStringLiteral("Q 2/5"));
    // "Previous" joins the order once it can be used.
    press(view.window, Qt::Key_Backtab);
    QCOMPARE(focusName(view.window), QStringLiteral("previousButton"));
    press(view.window, Qt::Key_Tab);
    QCOMPARE(focusName(view.window), QStringLiteral("rightButton"));
    // The rest by number keys and Return on the right-hand button.
    for (int question = 2; question <= 5; ++question) {
        press(view.window, Qt::Key_1);
        QTRY_VERIFY(view.visibleItem(QStringLiteral("answerChoice:0"))->property("picked").toBool());
        if (question < 5) {
            press(view.window, Qt::Key_Return);
            QTRY_COMPARE(view.visibleItem(QStringLiteral("examProgress"))->property("text").toString(),
                         QStringLiteral("Q %1/5").arg(question + 1));
        }
    }
    QCOMPARE(view.visibleItem(QStringLiteral("rightButton"))->property("text").toString(), QStringLiteral("Submit"));
    press(view.window, Qt::Key_Return);

    // The verdict: the keyboard is on its "OK"; Escape acts as "OK".
    QObject *result = view.find(QStringLiteral("resultDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(AppWindow::isOpen(result), 10000);
    QTRY_COMPARE(focusName(view.window), QStringLiteral("alertAction_OK"));
    VERIFY_NAMED(view, "walk-exam-result");
    PRESS_TO(view, Qt::Key_Escape, "/exams");

    // Escape is the exams' back control again once the result has gone.
    PRESS_TO(view, Qt::Key_Escape, "/home");
    QVERIFY(tabTo(view.window, QStringLiteral("featureCard:/exams")));
    PRESS_TO(view, Qt::Key_Return, "/exams");

    // The attempt history, with the exam just taken on top; its detail; and
    // Escape back twice (the history's back control leads home).
    QVERIFY(tabTo(view.window, QStringLiteral("viewAttemptsButton")));
    PRESS_TO(view, Qt::Key_Return, "/attempts");
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("attemptCard:0")), 10000);
    QVERIFY(view.visibleItem(QStringLiteral("attemptCard:0"))->property("name").toString().startsWith(QStringLiteral("One-Minute Drill")));
    QStringList passed;
    QVERIFY(tabTo(view.window, QStringLiteral("attemptCard:3"), &passed));
    QVERIFY2(endsWith(passed, namesOf({"attemptCard:0", "attemptCard:1", "attemptCard:2", "attemptCard:3"})), qPrintable(passed.join(", ")));
    VERIFY_NAMED(view, "walk-attempts");
    QVERIFY(tabTo(view.window, QStringLiteral("attemptCard:0"), nullptr, Qt::Key_Backtab));
    PRESS_TO(view, Qt::Key_Return, "ExamAttemptDetailScreen");
    QCOMPARE(view.visibleItem(QStringLiteral("navigationTitle"))->property("text").toString(), QStringLiteral("One-Minute Drill"));
    VERIFY_NAMED(view, "walk-attempt-detail");
    PRESS_TO(view, Qt::Key_Escape, "/attempts");
    PRESS_TO(view, Qt::Key_Escape, "/home");

    // The tutorials: F5 and Ctrl+R refresh the list; Return opens a document.
    QVERIFY(tabTo(view.window, QStringLiteral("featureCard:/tutorials")));
    PRESS_TO(view, Qt::Key_Return, "/tutorials");
    auto *tutorials = view.app->registry().lookup<TutorialProvider>();
    QTRY_VERIFY_WITH_TIMEOUT(!tutorials->isLoading() && tutorials->tutorialCount() > 0, 10000);
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_F5, Qt::NoModifier}, std::pair{Qt::Key_R, Qt::ControlModifier}}) {
        QSignalSpy changed(tutorials, &TutorialProvider::changed);
        press(view.window, key, modifiers);
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 2 && !tutorials->isLoading(), 10000);
    }
    QTRY_VERIFY(view.visibleItem(QStringLiteral("tutorialRow:0")));
    QStringList tutorialOrder;
    QVERIFY(tabTo(view.window, QStringLiteral("tutorialRow:2"), &tutorialOrder));
    QVERIFY2(endsWith(tutorialOrder, namesOf({"navigationBack", "tutorialRow:0", "tutorialRow:1", "tutorialRow:2"})),
             qPrintable(tutorialOrder.join(", ")));
    VERIFY_NAMED(view, "walk-tutorials");
    QVERIFY(tabTo(view.window, QStringLiteral("tutorialRow:0"), nullptr, Qt::Key_Backtab));
    PRESS_TO(view, Qt::Key_Return, "TutorialViewScreen");
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfDocumentView")), 20000);
    // The focus ring shows once the keyboard is used, not on opening.
    QVERIFY(!view.visibleItem(QStringLiteral("pdfDocumentView"))->property("keyboardFocus").toBool());
    // The bar's search icon comes between the back control and the document.
    QCOMPARE(tabCycle(view.window, QStringLiteral("navigationBack")).join(", "),
             orderOf({"navigationBack", "pdfFindButton", "pdfDocumentView"}));
    QVERIFY(tabTo(view.window, QStringLiteral("pdfDocumentView")));
    // The document scrolls by keys.
    QQuickItem *document = view.visibleItem(QStringLiteral("pdfDocumentView"));
    QVERIFY(document->property("keyboardFocus").toBool());
    const qreal top = document->property("contentY").toReal();
    press(view.window, Qt::Key_PageDown);
    QTRY_VERIFY(document->property("contentY").toReal() > top + 100);
    press(view.window, Qt::Key_Home);
    QTRY_COMPARE(document->property("contentY").toReal(), top);
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfPage:0"))->property("rendered").toBool(), 10000);
    VERIFY_NAMED(view, "walk-document");
    // In a wide window the page fits the window whole, centred.
    const QSize phone = view.window->size();
    view.window->resize(1200, 800);
    QTRY_VERIFY(document->width() > 1100);
    QQuickItem *firstPage = view.visibleItem(QStringLiteral("pdfPage:0"));
    QTRY_VERIFY(firstPage->height() <= document->height() - 16 + 0.5);
    QVERIFY(firstPage->height() >= document->height() - 16 - 0.5);
    const QRectF sheet = firstPage->mapRectToItem(document, QRectF(0, 0, firstPage->width(), firstPage->height()));
    QVERIFY(qAbs(sheet.center().x() - document->width() / 2) < 1);
    view.window->resize(phone);
    QTRY_COMPARE(firstPage->width(), document->width() - 12);
    PRESS_TO(view, Qt::Key_Escape, "/tutorials");
    PRESS_TO(view, Qt::Key_Escape, "/home");

    // Sign-out: Return on "Exit".
    QVERIFY(tabTo(view.window, QStringLiteral("exitButton")));
    press(view.window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(view.location(), QStringLiteral("/login"), 5000);
    QVERIFY(view.settled());
    QVERIFY(!view.app.storedToken());

    // Ctrl+Q quits, from any screen.
    QCOMPARE(quit.size(), 0);
    press(view.window, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quit.size(), 1);
}

void KeyboardAndReadersTest::escapeOnTheExamDialogs()
{
    // A submission that takes a while, then fails; then one that passes.
    FakeHttpServer server;
    QVERIFY(server.listen());
    const JsonObject exam = examDetail(1);
    server.setHandler([&exam, calls = 0](const RecordedRequest &request) mutable {
        if (request.path == QLatin1String("/api/my-exam-attempts/") && request.method == "POST")
            return ++calls == 1 ? jsonReply(JsonObject{{"detail", "Something broke."}}, 500, 800)
                                : jsonReply(JsonObject{{"score", 1}, {"total_questions", 1}, {"percentage", 100.0}, {"passed", true}});
        if (request.path == QLatin1String("/api/exams/"))
            return jsonReply(JsonArray{exam});
        return jsonReply(JsonObject{{"detail", "Not found."}}, 404);
    });
    AppWindow view(server.url(QStringLiteral("/api/")), QStringLiteral("tok-1"));
    QVERIFY(view.open(QStringLiteral("/exams")));
    view.router().push(QStringLiteral("TakeExamScreen"), {{QStringLiteral("exam"), QVariant::fromValue(exam)}});
    QVERIFY(view.settled());
    QTRY_VERIFY(view.visibleItem(QStringLiteral("answerChoice:0")));
    press(view.window, Qt::Key_1);
    press(view.window, Qt::Key_Return); // "Submit"

    // The progress dialog: Escape does nothing while the submission runs.
    QObject *progress = view.find(QStringLiteral("progressDialog"));
    QTRY_VERIFY(AppWindow::isOpen(progress));
    VERIFY_NAMED(view, "exam-progress");
    press(view.window, Qt::Key_Escape);
    QTest::qWait(100);
    QVERIFY(AppWindow::isOpen(progress));
    QCOMPARE(view.location(), QStringLiteral("TakeExamScreen"));

    // The failure: Escape is its "OK", and the exam stays, answers and all.
    QObject *failure = view.find(QStringLiteral("failureDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(AppWindow::isOpen(failure), 5000);
    VERIFY_NAMED(view, "exam-failure");
    press(view.window, Qt::Key_Escape);
    QTRY_VERIFY(!failure->property("visible").toBool());
    QCOMPARE(view.location(), QStringLiteral("TakeExamScreen"));
    QVERIFY(view.visibleItem(QStringLiteral("answerChoice:0"))->property("picked").toBool());

    // Once the dialog has gone, the page has the keyboard again: Return submits.
    QTRY_COMPARE(focusName(view.window), QStringLiteral("takeExamScreen"));
    press(view.window, Qt::Key_Return);
    QObject *result = view.find(QStringLiteral("resultDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(AppWindow::isOpen(result), 5000);
    press(view.window, Qt::Key_Escape);
    QTRY_COMPARE(view.location(), QStringLiteral("/exams"));
}

// Each row: a backend that brings a screen into one of its states, a path
// to open (and a screen to push over it), and an item that shows the state.
void KeyboardAndReadersTest::remainingScreensAreNamed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("push");
    QTest::addColumn<QString>("shows");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("failing");

    QTest::newRow("not found") << "/no/such/page" << "" << "notFoundTitle" << true << false;
    QTest::newRow("exams, none") << "/exams" << "" << "examsEmptyState" << true << true;
    QTest::newRow("exam detail, error") << "/exams" << "ExamDetailScreen" << "examDetailError" << true << true;
    QTest::newRow("exam cannot run") << "/exams" << "TakeExamScreen" << "examCannotRun" << true << false;
    QTest::newRow("exam, go-to field") << "/exams" << "TakeExamScreen" << "goToDialog" << true << false;
    QTest::newRow("attempts, none") << "/attempts" << "" << "attemptsEmpty" << true << false;
    QTest::newRow("tutorials, none") << "/tutorials" << "" << "tutorialsEmptyState" << true << true;
    QTest::newRow("document, error") << "/tutorials" << "TutorialViewScreen" << "pdfErrorView" << true << true;
    QTest::newRow("login, error dialog") << "/login" << "" << "loginErrorDialog" << false << false;
    QTest::newRow("register, error banner") << "/register" << "" << "registerErrorBanner" << false << false;
    QTest::newRow("home, welcome popup") << "/home" << "" << "welcomePopup" << true << false;
    QTest::newRow("tutorials, no document alert") << "/tutorials" << "" << "pdfNotFoundDialog" << true << false;
}

void KeyboardAndReadersTest::remainingScreensAreNamed()
{
    QFETCH(QString, path);
    QFETCH(QString, push);
    QFETCH(QString, shows);
    QFETCH(bool, signedIn);
    QFETCH(bool, failing);

    FakeHttpServer server;
    QVERIFY(server.listen());
    const QString documentPath = QStringLiteral("/media/tutorials/%1.pdf").arg(failing ? QStringLiteral("gone") : QStringLiteral("here"));
    server.setHandler([failing](const RecordedRequest &request) {
        if (failing)
            return jsonReply(JsonObject{{"detail", "Service unavailable."}}, 503);
        if (request.path == QLatin1String("/api/tutorials/"))
            return jsonReply(JsonArray{JsonObject{{"id", 3}, {"title", "Night Driving"}, {"pdf_file_url", nullptr}, {"category_name", "Conditions"}}});
        return jsonReply(JsonArray{});
    });
    AppWindow view(server.url(QStringLiteral("/api/")), signedIn ? std::optional(QStringLiteral("tok-1")) : std::nullopt,
                   /*welcomeSeen=*/path != QLatin1String("/home"));
    QVERIFY(view.open(path));
    if (push == QLatin1String("ExamDetailScreen")) {
        view.router().push(push, {{QStringLiteral("examId"), 6}});
    } else if (push == QLatin1String("TakeExamScreen")) {
        const JsonObject exam = shows == QLatin1String("goToDialog") ? examDetail(3) : JsonObject{{"id", 6}, {"title", "Empty"}};
        view.router().push(push, {{QStringLiteral("exam"), QVariant::fromValue(exam)}});
    } else if (push == QLatin1String("TutorialViewScreen")) {
        const JsonObject record{{"id", 1}, {"title", "Road Signs"}, {"category_name", "Signs"},
                                {"pdf_file", failing ? json::fromText(server.url(documentPath).toString()) : JsonValue(nullptr)}};
        view.router().push(push, {{QStringLiteral("tutorial"), QVariant::fromValue(DrivingTutorial::fromJson(record))}});
    }
    QVERIFY(view.settled());

    // States reached by a tap.
    if (shows == QLatin1String("loginErrorDialog")) {
        QVERIFY(view.tap(QStringLiteral("loginButton")));
    } else if (shows == QLatin1String("registerErrorBanner")) {
        QVERIFY(view.tap(QStringLiteral("registerButton")));
    } else if (shows == QLatin1String("goToDialog")) {
        QTRY_VERIFY(view.visibleItem(QStringLiteral("answerChoice:0")));
        press(view.window, Qt::Key_G, Qt::ControlModifier);
    } else if (shows == QLatin1String("pdfNotFoundDialog")) {
        QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("tutorialRow:0")), 5000);
        QVERIFY(view.tap(QStringLiteral("tutorialRow:0")));
    }
    QObject *shown = view.find(shows);
    QVERIFY2(shown, qPrintable(shows));
    QTRY_VERIFY_WITH_TIMEOUT(shown->property("visible").toBool(), 10000);
    QTest::qWait(1100); // entrances and fades
    VERIFY_NAMED(view, "named");
}

QTEST_MAIN(KeyboardAndReadersTest)
#include "test_keyboard_and_readers.moc"
