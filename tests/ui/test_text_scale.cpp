// Larger text: the learner's text size (100 % to 200 %, Ctrl+plus, minus and
// 0), kept in the preference store, and every screen as it reflows at 100,
// 150 and 200 %: each text grows by the step exactly once, no two texts
// overlap, none is cut (but the three that end in an ellipsis by design), and
// every control Tab reaches lies in the window once it has the keyboard. The
// real window offscreen over the stand-in backend, in a phone-sized and a
// wide window.
//
// With QORVAN_SHOTS_DIR set, each screen is also saved as PNG at 200 %
// (run under Xvfb with QT_QPA_PLATFORM=xcb for the real look).
#include "app/app_context.h"
#include "app/read_aloud.h"
#include "app/text_scale.h"
#include "providers/exam_journal.h"
#include "providers/auth_provider.h"
#include "providers/outbox.h"
#include "providers/tutorial_provider.h"
#include "support/app_window.h"
#include "support/stand_in_backend.h"
#include "support/fake_http_server.h"
#include "support/exam_fixture.h"

#include <QCoroTask>
#include <QFontInfo>
#include <QPointer>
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

// An engine that may speak (it reads nothing aloud), so that the read-aloud
// controls are on the pages, as on a machine with sound.
void withReadAloud(AppWindow &view)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Speaker.qml"));
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write("import QtQml\nQtObject { property int state: 0; property real rate: 0; property string engineName: \"speaker\";"
                   " function say(text: string) {} function stop() {} }\n");
    SpeechOutput::of(&view.engine)->setEngineSource(QUrl::fromLocalFile(path));
}

TextScale *textScaleOf(AppWindow &view)
{
    return view.engine.singletonInstance<TextScale *>(qmlTypeId("Qorvan", 1, 0, "TextScale"));
}

bool isIcon(const QQuickItem *item)
{
    return item->property("font").value<QFont>().family() == QLatin1String("Material Icons");
}

// How much of the item shows: its opacity times that of every item it lies in.
qreal shownOpacity(const QQuickItem *item)
{
    qreal opacity = 1;
    for (const QQuickItem *up = item; up; up = up->parentItem())
        opacity *= up->opacity();
    return opacity;
}

// The flickable that an item lies in directly (its content item's owner).
const QQuickItem *flickableOf(const QQuickItem *contentItem)
{
    const QQuickItem *up = contentItem->parentItem();
    return up && up->inherits("QQuickFlickable") ? up : nullptr;
}

bool scrollsAlong(const QQuickItem *flickable, Qt::Orientation orientation)
{
    if (orientation == Qt::Vertical)
        return flickable->property("contentHeight").toReal() > flickable->height() + 0.5
               || flickable->property("flickableDirection").toInt() != 1 /* HorizontalFlick */;
    return flickable->property("contentWidth").toReal() > flickable->width() + 0.5;
}

// A text of the views, as laid out now.
struct ShownText
{
    QPointer<QQuickItem> item;
    QRectF painted; // the laid-out text in the scene
    QRectF shown; // the part of it not clipped away
};

// Where the text itself lies in the scene: its laid-out lines, placed in the
// item's box by its padding and alignment.
QRectF paintedRect(const QQuickItem *item)
{
    const qreal width = item->property("contentWidth").toReal();
    const qreal height = item->property("contentHeight").toReal();
    const qreal left = item->property("leftPadding").toReal();
    const qreal top = item->property("topPadding").toReal();
    const qreal boxWidth = item->width() - left - item->property("rightPadding").toReal();
    const qreal boxHeight = item->height() - top - item->property("bottomPadding").toReal();
    const int horizontal = item->property("effectiveHorizontalAlignment").toInt();
    const int vertical = item->property("verticalAlignment").toInt();
    qreal x = left;
    if (horizontal & Qt::AlignRight)
        x += boxWidth - width;
    else if (horizontal & Qt::AlignHCenter)
        x += (boxWidth - width) / 2;
    qreal y = top;
    if (vertical & Qt::AlignBottom)
        y += boxHeight - height;
    else if (vertical & Qt::AlignVCenter)
        y += (boxHeight - height) / 2;
    return item->mapRectToScene(QRectF(x, y, width, height));
}

// Every text the learner can see now: labels, texts and fields with text in
// them (icons are pictures, not texts).
QList<ShownText> shownTexts(QQuickWindow *window, QQuickItem *root = nullptr)
{
    QList<ShownText> texts;
    const QRectF windowArea(0, 0, window->width(), window->height());
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible() || item->opacity() <= 0.01)
            return;
        const bool isText = item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
        if (isText && !isIcon(item) && !item->property("text").toString().trimmed().isEmpty() && shownOpacity(item) > 0.01) {
            const QRectF painted = paintedRect(item);
            QRectF shown = painted & windowArea;
            for (const QQuickItem *up = item; up && !shown.isEmpty(); up = up->parentItem()) {
                if (up->clip())
                    shown &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
            }
            if (!shown.isEmpty())
                texts.append(ShownText{item, painted, shown});
        }
        const auto children = item->childItems();
        for (QQuickItem *child : children)
            visit(child);
    };
    visit(root ? root : window->contentItem());
    return texts;
}

// What the learner can read now: an open popup (over its page, which the
// dimmed background leaves out), else the whole window.
QQuickItem *readableRoot(QQuickWindow *window)
{
    const auto layers = window->contentItem()->childItems();
    for (QQuickItem *layer : layers) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        const auto popups = layer->childItems();
        for (QQuickItem *popup : popups) {
            if (popup->isVisible() && popup->inherits("QQuickPopupItem"))
                return layer;
        }
    }
    return window->contentItem();
}

// The scrolling areas under `root` that have more than they show.
QList<QQuickItem *> scrollingAreas(QQuickItem *root)
{
    QList<QQuickItem *> areas;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        if (item->inherits("QQuickFlickable") && scrollsAlong(item, Qt::Vertical)
            && item->property("contentHeight").toReal() > item->height() + 1)
            areas << item;
        const auto children = item->childItems();
        for (QQuickItem *child : children)
            visit(child);
    };
    visit(root);
    return areas;
}

QString describe(const QQuickItem *item) { return item ? describeItem(item) : QStringLiteral("(gone)"); }

QString rectText(const QRectF &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The scrolling area whose content holds the item, if any.
const QQuickItem *scrolledIn(const QQuickItem *item)
{
    for (const QQuickItem *up = item; up; up = up->parentItem()) {
        if (const QQuickItem *flickable = flickableOf(up))
            return flickable;
    }
    return nullptr;
}

// Texts whose shown parts cover each other. Content that scrolls under a
// floating bar or panel (drawn over the scrolling area) does not count.
QStringList overlaps(const QList<ShownText> &texts)
{
    QStringList found;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            if (scrolledIn(texts[i].item) != scrolledIn(texts[j].item))
                continue;
            const QRectF common = texts[i].shown & texts[j].shown;
            if (common.width() > 1 && common.height() > 1)
                found << QStringLiteral("overlap: %1 and %2").arg(describe(texts[i].item), describe(texts[j].item));
        }
    }
    return found;
}

// A rectangle that shows (a fill or a border): a text drawn right on it
// belongs inside it.
bool isBox(const QQuickItem *item)
{
    if (!item->inherits("QQuickRectangle"))
        return false;
    const QObject *border = item->property("border").value<QObject *>();
    return item->property("color").value<QColor>().alpha() > 0 || (border && border->property("width").toReal() > 0);
}

// Texts that are cut: elided or left short of their lines (unless allowed to
// end in an ellipsis), or reaching out of the window, of a box that clips
// them, or of the button or card they are written on. A scrolling area cuts
// nothing along the way it scrolls.
QStringList cuts(QQuickWindow *window, const QList<ShownText> &texts, const QStringList &mayElide)
{
    QStringList found;
    const QRectF windowArea(0, 0, window->width(), window->height());
    for (const ShownText &text : texts) {
        const QQuickItem *item = text.item;
        if (!item)
            continue;
        if (item->property("truncated").toBool() && !mayElide.contains(item->objectName()))
            found << QStringLiteral("elided: ") + describe(item);
        bool scrollsAcross = false;
        bool scrollsDown = false;
        QList<QPair<QRectF, const QQuickItem *>> bounds;
        for (const QQuickItem *up = item; up; up = up->parentItem()) {
            if (const QQuickItem *flickable = flickableOf(up)) {
                scrollsAcross |= scrollsAlong(flickable, Qt::Horizontal);
                scrollsDown |= scrollsAlong(flickable, Qt::Vertical);
            }
            // A field holds its text and its placeholder.
            const bool writtenOn = up->inherits("QQuickTextField")
                                   || (up != item && (up->inherits("QQuickAbstractButton") || up->property("tappable").isValid()
                                                      || (up == item->parentItem() && isBox(up))));
            if ((up->clip() && !up->inherits("QQuickFlickable")) || writtenOn)
                bounds.append({up->mapRectToScene(QRectF(0, 0, up->width(), up->height())), up});
        }
        bounds.append({windowArea, nullptr});
        const QRectF painted = text.painted;
        for (const auto &[box, owner] : bounds) {
            const bool across = painted.left() < box.left() - 1 || painted.right() > box.right() + 1;
            const bool down = painted.top() < box.top() - 1 || painted.bottom() > box.bottom() + 1;
            // Only the window and the areas inside the scrolling content
            // can be scrolled past.
            const bool outerBox = owner == nullptr;
            if ((across && !(outerBox && scrollsAcross)) || (down && !(outerBox && scrollsDown))) {
                found << QStringLiteral("cut by %1: %2 (%3 out of %4)")
                             .arg(owner ? describe(owner) : QStringLiteral("the window"), describe(item), rectText(painted), rectText(box));
                break;
            }
        }
    }
    return found;
}

// Controls that Tab reaches but that are not (wholly) in the window, or in
// the area that clips them, once they have the keyboard and the page has
// scrolled to them. Goes once round the Tab order.
QStringList tabOutOfSight(QQuickWindow *window)
{
    QStringList found;
    const QRectF windowArea(0, 0, window->width(), window->height());
    QList<QQuickItem *> seen;
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *focused = window->activeFocusItem();
        if (!focused || seen.contains(focused))
            break;
        seen << focused;
        // A list's row hands the keyboard to the row; a field to its input.
        auto inSight = [&] {
            QRectF area = windowArea;
            for (const QQuickItem *up = focused->parentItem(); up; up = up->parentItem()) {
                if (up->clip())
                    area &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
            }
            const QRectF where = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
            // A control larger than its area (the document) shows as much of it as fits.
            if (where.height() > area.height() + 1 || where.width() > area.width() + 1)
                return where.intersects(area);
            return area.adjusted(-1, -1, 1, 1).contains(where);
        };
        if (!QTest::qWaitFor(inSight, 2000)) {
            QRectF area = windowArea;
            for (const QQuickItem *up = focused->parentItem(); up; up = up->parentItem()) {
                if (up->clip())
                    area &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
            }
            const QRectF where = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
            found << QStringLiteral("out of sight with the keyboard: %1 at %2,%3 %4x%5 in %6,%7 %8x%9")
                         .arg(describe(focused))
                         .arg(where.x()).arg(where.y()).arg(where.width()).arg(where.height())
                         .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
        }
    }
    return found;
}

// Lets bindings, layouts and the scene settle after a change of size.
void settle(QQuickWindow *window)
{
    for (int frame = 0; frame < 3; ++frame) {
        QSignalSpy swapped(window, &QQuickWindow::afterRendering);
        window->update();
        if (!swapped.wait(1000))
            break;
    }
    QCoreApplication::processEvents();
}

// Overlapping and cut texts of what the learner can read now, and of the
// rest of each scrolling area, scrolled through a screenful at a time (a
// list makes only the rows near its view). Each area goes back to where it
// was.
QStringList layoutMisses(QQuickWindow *window, const QStringList &mayElide)
{
    QStringList misses;
    QQuickItem *root = readableRoot(window);
    auto check = [&] {
        const QList<ShownText> texts = shownTexts(window, root);
        for (const QString &miss : overlaps(texts) + cuts(window, texts, mayElide)) {
            if (!misses.contains(miss))
                misses << miss;
        }
    };
    check();
    const QList<QQuickItem *> areas = scrollingAreas(root);
    for (QQuickItem *area : areas) {
        const qreal start = area->property("contentY").toReal();
        const qreal top = area->property("originY").toReal() - area->property("topMargin").toReal();
        for (int screenful = 0; screenful <= 30; ++screenful) {
            const qreal end = area->property("originY").toReal() + area->property("contentHeight").toReal()
                              + area->property("bottomMargin").toReal() - area->height();
            const qreal y = std::max(top, std::min(top + screenful * area->height() * 0.8, end));
            if (screenful > 0 && y <= area->property("contentY").toReal() + 0.5)
                break;
            area->setProperty("contentY", y);
            settle(window);
            check();
        }
        area->setProperty("contentY", start);
        settle(window);
    }
    return misses;
}

} // namespace

class TextScaleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void checksFindWhatIsWrong();
    void stepsAndTheirStore_data();
    void stepsAndTheirStore();
    void keysScaleAndAreRemembered();
    void documentPageKeepsItsZoom();
    void screensReflow_data();
    void screensReflow();
    void laterStatesReflow_data();
    void laterStatesReflow();
    void waitingAttemptsReflow_data();
    void waitingAttemptsReflow();

private:
    void checkEveryScale(AppWindow &view, const QString &name, bool walkTree = false);

    StandInBackend standIn;
    QTemporaryDir home;
    QString token; // a signed-in learner's session on the stand-in backend
};

void TextScaleTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toLocal8Bit());
    QVERIFY(standIn.start());
    TestApp app(standIn.baseUrl());
    QCoro::waitFor(app->registry().lookup<AuthProvider>()->login(QStringLiteral("+263771234567"), QStringLiteral("246810")));
    QVERIFY(app.storedToken().has_value());
    token = *app.storedToken();
}

// The checks themselves, on a window made to have each fault next to items
// that are fine.
void TextScaleTest::checksFindWhatIsWrong()
{
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        Window {
            width: 300; height: 400; visible: true
            Text { objectName: "fineTop"; x: 10; y: 10; text: "Fine on its own" }
            Text { objectName: "fineWrapped"; x: 10; y: 30; width: 120; wrapMode: Text.WordWrap; text: "Wraps over as many lines as it needs" }
            Text { objectName: "coverer"; x: 10; y: 120; text: "Written over" }
            Text { objectName: "covered"; x: 30; y: 124; text: "another text" }
            Text { objectName: "elided"; x: 10; y: 160; width: 50; elide: Text.ElideRight; text: "Much too long for its box" }
            Text { objectName: "allowedEllipsis"; x: 10; y: 180; width: 50; elide: Text.ElideRight; text: "Much too long, by design" }
            Text { objectName: "offTheEdge"; x: 250; y: 200; text: "Runs out of the window" }
            Button { x: 10; y: 230; width: 60; height: 30; contentItem: Text { objectName: "spilled"; text: "Wider than its button" } }
            Item {
                x: 10; y: 270; width: 80; height: 20; clip: true
                Text { objectName: "clipped"; text: "Cut off by the box around it" }
            }
            Flickable {
                objectName: "scroller"
                x: 150; y: 260; width: 140; height: 60; clip: true
                contentHeight: 400
                Text { objectName: "scrolledAway"; y: 300; text: "Further down" }
                Rectangle { objectName: "scrolledControl"; y: 200; width: 40; height: 20; activeFocusOnTab: true
                            onActiveFocusChanged: if (activeFocus) parent.parent.contentY = 190 }
            }
            Rectangle { x: 200; y: 10; width: 20; height: 20; radius: 10; color: "blue"
                        Text { objectName: "outOfItsBox"; anchors.centerIn: parent; text: "100" } }
            Rectangle { x: 200; y: 40; width: 90; height: 20; color: "blue"
                        Text { objectName: "inItsBox"; anchors.centerIn: parent; text: "100" } }
            TextField { x: 200; y: 70; width: 90; height: 14; padding: 0; placeholderText: "Too low"; objectName: "lowField"; font.pixelSize: 20 }
            Rectangle { objectName: "fineControl"; x: 10; y: 330; width: 40; height: 20; activeFocusOnTab: true }
            Rectangle { objectName: "controlBelow"; x: 10; y: 600; width: 40; height: 20; activeFocusOnTab: true }
        }
    )");
    QCOMPARE(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->requestActivate();
    settle(window);

    const QList<ShownText> texts = shownTexts(window);
    const QString found = (overlaps(texts) + cuts(window, texts, {QStringLiteral("allowedEllipsis")}) + tabOutOfSight(window))
                              .join(QLatin1Char('\n'));
    for (const char *fault : {"coverer", "covered", "elided", "offTheEdge", "spilled", "clipped", "outOfItsBox", "lowField", "controlBelow"})
        QVERIFY2(found.contains(QLatin1String(fault)), qPrintable(QLatin1String(fault) + QStringLiteral(" not found in:\n") + found));
    for (const char *fine : {"fineTop", "fineWrapped", "allowedEllipsis", "inItsBox", "scrolledAway", "scrolledControl", "fineControl"})
        QVERIFY2(!found.contains(QLatin1String(fine)), qPrintable(QLatin1String(fine) + QStringLiteral(" listed in:\n") + found));
}

// A stored value as the store holds it (none, or a text), and the steps the
// scale then takes: as read, after growing from there five times, after
// shrinking five times.
void TextScaleTest::stepsAndTheirStore_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("read");
    QTest::addColumn<QList<int>>("growing");
    QTest::addColumn<QList<int>>("shrinking");

    const QList<int> upFrom100{125, 150, 175, 200, 200};
    QTest::newRow("nothing stored") << QString() << 100 << upFrom100 << QList<int>{100, 100, 100, 100, 100};
    QTest::newRow("a step") << "150" << 150 << QList<int>{175, 200, 200, 200, 200} << QList<int>{125, 100, 100, 100, 100};
    QTest::newRow("between steps") << "163" << 175 << QList<int>{200, 200, 200, 200, 200} << QList<int>{150, 125, 100, 100, 100};
    QTest::newRow("too large") << "400" << 200 << QList<int>{200, 200, 200, 200, 200} << QList<int>{175, 150, 125, 100, 100};
    QTest::newRow("too small") << "50" << 100 << upFrom100 << QList<int>{100, 100, 100, 100, 100};
    QTest::newRow("not a number") << "big" << 100 << upFrom100 << QList<int>{100, 100, 100, 100, 100};
}

void TextScaleTest::stepsAndTheirStore()
{
    QFETCH(QString, stored);
    QFETCH(int, read);
    QFETCH(QList<int>, growing);
    QFETCH(QList<int>, shrinking);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("prefs.ini"));
    const QString key = QString::fromLatin1(TextScale::kPreference);
    if (!stored.isNull())
        Preferences(file).setText(key, stored);

    for (const auto &[steps, grow] : {std::pair{growing, true}, std::pair{shrinking, false}}) {
        Preferences preferences(file);
        TextScale scale(&preferences);
        QCOMPARE(scale.percent(), read);
        QCOMPARE(scale.factor(), read / 100.0);
        QList<int> taken;
        for (int i = 0; i < steps.size(); ++i) {
            grow ? scale.grow() : scale.shrink();
            taken << scale.percent();
        }
        QCOMPARE(taken, steps);
        QCOMPARE(scale.canGrow(), steps.last() < 200);
        QCOMPARE(scale.canShrink(), steps.last() > 100);
        // What the next run reads: the last step.
        Preferences next(file);
        QCOMPARE(TextScale(&next).percent(), steps.last());
        // Back to what was stored, for the other direction.
        if (stored.isNull())
            next.remove(key);
        else
            next.setText(key, stored);
    }
}

// Ctrl+plus and Ctrl+= grow every text a step, Ctrl+minus shrinks it, Ctrl+0
// goes back to 100 %; the step outlives the run.
void TextScaleTest::keysScaleAndAreRemembered()
{
    AppWindow view(standIn.baseUrl());
    QVERIFY(view.open(QStringLiteral("/login")));
    TextScale *scale = textScaleOf(view);
    QVERIFY(scale);
    QCOMPARE(scale->percent(), 100);
    QQuickItem *title = view.visibleItem(QStringLiteral("navigationTitle"));
    QVERIFY(title);
    const qreal titleHeight = title->height();

    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int percent;
    } presses[] = {
        {Qt::Key_Plus, Qt::ControlModifier, 125},   {Qt::Key_Equal, Qt::ControlModifier, 150}, {Qt::Key_Plus, Qt::ControlModifier, 175},
        {Qt::Key_Plus, Qt::ControlModifier, 200},   {Qt::Key_Plus, Qt::ControlModifier, 200},  {Qt::Key_Minus, Qt::ControlModifier, 175},
        {Qt::Key_0, Qt::ControlModifier, 100},      {Qt::Key_Minus, Qt::ControlModifier, 100}, {Qt::Key_Equal, Qt::ControlModifier, 125},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, 150},
    };
    for (const auto &press : presses) {
        QTest::keyClick(view.window, press.key, press.modifiers);
        QCOMPARE(scale->percent(), press.percent);
    }
    // The screen follows at once. Sizes are in the window's own points: the
    // desktop's scaling (run with QT_SCALE_FACTOR=2 too) multiplies them
    // when drawn, and is not in them a second time.
    settle(view.window);
    QCOMPARE(view.window->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
    QCOMPARE(title->property("font").value<QFont>().pixelSize(), 30);
    QCOMPARE(QFontInfo(title->property("font").value<QFont>()).pixelSize(), 30);
    QVERIFY2(title->height() > titleHeight * 1.4, qPrintable(QString::number(title->height())));

    // The next run (a new window over the same preference store) starts at 150 %.
    QQmlApplicationEngine next;
    setUpViewEngine(next);
    next.loadData("import QtQuick\nimport Qorvan\nText { text: \"x\"; font.pixelSize: AppThemes.fontSize(16) }");
    QCOMPARE(next.rootObjects().size(), 1);
    QCOMPARE(next.rootObjects().first()->property("font").value<QFont>().pixelSize(), 24);
    const auto stored = view.app->preferences().textValue(QString::fromLatin1(TextScale::kPreference));
    QCOMPARE(stored.value_or(QString()), QStringLiteral("150"));
}

// On the document page the keys zoom the document, as before, and leave the
// texts alone; back on the list they scale the texts again.
void TextScaleTest::documentPageKeepsItsZoom()
{
    AppWindow view(standIn.baseUrl(), token);
    QVERIFY(view.open(QStringLiteral("/tutorials")));
    TextScale *scale = textScaleOf(view);
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("tutorialRow:0")), 10000);
    QVERIFY(view.tap(QStringLiteral("tutorialRow:0")));
    QTRY_COMPARE(view.location(), QStringLiteral("TutorialViewScreen"));
    QVERIFY(view.settled());
    QTRY_VERIFY_WITH_TIMEOUT(view.visibleItem(QStringLiteral("pdfDocumentView")), 20000);
    QObject *controller = view.visibleItem(QStringLiteral("pdfDocumentView"))->property("controller").value<QObject *>();
    QVERIFY(controller);
    const qreal zoom = controller->property("zoom").toReal();

    QTest::keyClick(view.window, Qt::Key_Plus, Qt::ControlModifier);
    QTRY_VERIFY(controller->property("zoom").toReal() > zoom);
    QTest::keyClick(view.window, Qt::Key_0, Qt::ControlModifier);
    QTRY_COMPARE(controller->property("zoom").toReal(), 1.0);
    QCOMPARE(scale->percent(), 100);

    QTest::keyClick(view.window, Qt::Key_Escape);
    QTRY_COMPARE(view.location(), QStringLiteral("/tutorials"));
    QVERIFY(view.settled());
    QTest::keyClick(view.window, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(scale->percent(), 125);
}

// Each row: a screen in one of its states, how it is reached (a route, then
// items tapped and keys pressed in turn), an item that shows it is there,
// whether the learner is signed in, whether every request fails, and the
// window's size.
void TextScaleTest::screensReflow_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("taps");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("shows");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QSize>("size");

    // The first exam has ten questions: the first answer to each, then "Submit".
    QStringList wholeExam;
    for (int question = 0; question < 10; ++question)
        wholeExam << QStringLiteral("1") << QStringLiteral("Return");
    const struct
    {
        const char *name;
        const char *path;
        QStringList taps;
        QStringList keys;
        const char *shows;
        bool signedIn;
        bool failing;
    } screens[] = {
        {"login", "/login", {}, {}, "loginButton", false, false},
        {"login-error", "/login", {QStringLiteral("loginButton")}, {}, "loginErrorDialog", false, false},
        {"register", "/register", {}, {}, "registerButton", false, false},
        {"register-error", "/register", {QStringLiteral("registerButton")}, {}, "registerErrorBanner", false, false},
        {"home", "/home", {}, {}, "featureCard:/exams", true, false},
        {"about", "/about", {}, {}, "navigationBack", true, false},
        {"tutorials", "/tutorials", {}, {}, "tutorialRow:0", true, false},
        {"tutorials-failed", "/tutorials", {}, {}, "tutorialsEmptyState", true, true},
        {"document", "/tutorials", {QStringLiteral("tutorialRow:0")}, {}, "pdfDocumentView", true, false},
        {"exams", "/exams", {}, {}, "examRow:0", true, false},
        {"exams-failed", "/exams", {}, {}, "examsEmptyState", true, true},
        {"exam-detail", "/exams", {QStringLiteral("examRow:0")}, {}, "startExamButton", true, false},
        {"timed-exam", "/exams", {QStringLiteral("examRow:0"), QStringLiteral("startExamButton")}, {}, "answerChoice:0", true, false},
        {"go-to-question", "/exams", {QStringLiteral("examRow:0"), QStringLiteral("startExamButton")}, {QStringLiteral("Ctrl+G")}, "goToDialog", true, false},
        {"exam-result", "/exams", {QStringLiteral("examRow:0"), QStringLiteral("startExamButton")}, wholeExam, "resultDialog", true, false},
        {"attempts", "/attempts", {}, {}, "attemptCard:0", true, false},
        {"attempts-failed", "/attempts", {}, {}, "attemptsFailed", true, true},
        {"attempt-detail", "/attempts", {QStringLiteral("attemptCard:0")}, {}, "answerCard:0", true, false},
        {"not-found", "/no/such/page", {}, {}, "notFoundTitle", true, false},
    };
    for (const auto &screen : screens) {
        for (const auto &[sizeName, size] : {std::pair{"phone", QSize(400, 780)}, std::pair{"wide", QSize(1200, 800)}}) {
            QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(QLatin1String(screen.name), QLatin1String(sizeName))))
                << QString::fromLatin1(screen.path) << screen.taps << screen.keys << QString::fromLatin1(screen.shows)
                << screen.signedIn << screen.failing << size;
        }
    }
}

void TextScaleTest::screensReflow()
{
    QFETCH(QString, path);
    QFETCH(QStringList, taps);
    QFETCH(QStringList, keys);
    QFETCH(QString, shows);
    QFETCH(bool, signedIn);
    QFETCH(bool, failing);
    QFETCH(QSize, size);

    FakeHttpServer failingServer;
    if (failing) {
        QVERIFY(failingServer.listen());
        failingServer.setHandler([](const RecordedRequest &) { return jsonReply(JsonObject{{"detail", "Service unavailable."}}, 503); });
    }
    AppWindow view(failing ? failingServer.url(QStringLiteral("/api/")) : standIn.baseUrl(),
                   signedIn ? std::optional(token) : std::nullopt);
    withReadAloud(view);
    view.window->resize(size);
    QVERIFY(view.open(path));
    for (const QString &tap : taps) {
        QTRY_VERIFY2_WITH_TIMEOUT(view.visibleItem(tap), qPrintable(tap), 10000);
        QTRY_VERIFY(view.tap(tap));
        QVERIFY(view.settled());
    }
    for (const QString &key : keys) {
        const QKeyCombination press = QKeySequence::fromString(key)[0];
        QTest::keyClick(view.window, press.key(), press.keyboardModifiers());
        QTest::qWait(10);
    }
    // An item, or a popup (not an item itself), that shows.
    QTRY_VERIFY2_WITH_TIMEOUT(view.visibleItem(shows) || AppWindow::isOpen(view.find(shows)), qPrintable(shows), 20000);
    QTest::qWait(1100); // entrances, fades and pictures
    checkEveryScale(view, QString::fromLatin1(QTest::currentDataTag()));
}

// The screens and states added since the table above, in the same way, and
// the screen-reader walk on each: a step is "tap:<item>", "key:<keys>",
// "type:<field>=<text>" or "see:<item>" (waits until it shows). The backend
// is the stand-in, or a fake one on which only the submission fails (and may
// have reached the school).
void TextScaleTest::laterStatesReflow_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("shows");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QSize>("size");

    const QStringList practice{QStringLiteral("see:practiceSummaryCard"), QStringLiteral("tap:practiceSummaryCard"),
                               QStringLiteral("see:practiceCard")};
    const QStringList document{QStringLiteral("tap:tutorialRow:0"), QStringLiteral("see:pdfDocumentView")};
    // The three questions of the failing backend's exam, each answered, then "Submit".
    QStringList submitAll{QStringLiteral("tap:examRow:0"), QStringLiteral("tap:startExamButton"), QStringLiteral("see:answerChoice:0")};
    for (int question = 0; question < 3; ++question)
        submitAll << QStringLiteral("key:1") << QStringLiteral("key:Return");
    const struct
    {
        const char *name;
        const char *path;
        QStringList steps;
        const char *shows;
        const char *backend;
    } states[] = {
        {"practice", "/attempts", practice, "practiceCard", "standIn"},
        {"document-go-to-page", "/tutorials", document + QStringList{QStringLiteral("key:Ctrl+G")}, "goToPageDialog", "standIn"},
        {"register-success", "/register",
         {QStringLiteral("type:registerPhoneField={phone}"), QStringLiteral("type:registerFirstNameField=Tariro"),
          QStringLiteral("type:registerLastNameField=Moyo"), QStringLiteral("type:registerPasswordField=password1"),
          QStringLiteral("type:registerConfirmField=password1"), QStringLiteral("tap:registerButton")},
         "registerSuccessDialog", "signedOut"},
        {"exam-detail-resume", "/exams", {QStringLiteral("tap:examRow:0")}, "resumeExamButton", "unfinished"},
        // A long error, larger than the phone at large text: the message scrolls.
        {"exam-submit-failure", "/exams", submitAll, "failureDialog", "submitFails"},
        {"document-find", "/tutorials", document + QStringList{QStringLiteral("key:Ctrl+F"), QStringLiteral("see:pdfFindField")}, "pdfFindBar", "standIn"},
    };
    for (const auto &state : states) {
        for (const auto &[sizeName, size] : {std::pair{"phone", QSize(400, 780)}, std::pair{"wide", QSize(1200, 800)}}) {
            QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(QLatin1String(state.name), QLatin1String(sizeName))))
                << QString::fromLatin1(state.path) << state.steps << QString::fromLatin1(state.shows) << QString::fromLatin1(state.backend) << size;
        }
    }
}

void TextScaleTest::laterStatesReflow()
{
    QFETCH(QString, path);
    QFETCH(QStringList, steps);
    QFETCH(QString, shows);
    QFETCH(QString, backend);
    const bool submitFails = backend == QLatin1String("submitFails") || backend == QLatin1String("unfinished");
    QFETCH(QSize, size);

    // An exam of three questions whose submission meets a 503: it may have been sent.
    FakeHttpServer fake;
    if (submitFails) {
        QVERIFY(fake.listen());
        fake.setHandler([](const RecordedRequest &request) {
            if (request.path == QLatin1String("/api/exams/"))
                return ScriptedReply::json(200, R"({"count":1,"next":null,"previous":null,"results":[{"id":6,"title":"One-Minute Drill"}]})");
            if (request.path == QLatin1String("/api/exams/6/"))
                return jsonReply(examDetail(3));
            if (request.path == QLatin1String("/api/my-exam-attempts/") && request.method == "POST")
                return jsonReply(JsonObject{{"detail", "Service unavailable."}}, 503);
            return ScriptedReply::json(404, R"({"detail":"Not found."})");
        });
    }
    AppWindow view(submitFails ? fake.url(QStringLiteral("/api/")) : standIn.baseUrl(),
                   backend == QLatin1String("signedOut") ? std::nullopt : std::optional(token));
    withReadAloud(view);
    view.window->resize(size);
    if (backend == QLatin1String("unfinished")) {
        // Left on question 2 with it answered and question 1 flagged.
        view.app->api().setLearner(QStringLiteral("+263771234567"));
        ExamJournalEntry left;
        left.examId = 6;
        left.questionIds = {questionId(1), questionId(2), questionId(3)};
        left.answers = {{questionId(2), answerId(2, 2)}};
        left.flagged = {0};
        left.currentIndex = 1;
        left.secondsOnScreen = 15;
        QVERIFY(QCoro::waitFor(AppContext::examJournal().write(left)));
    }
    QVERIFY(view.open(path));
    for (const QString &step : steps) {
        // A new learner for each window size.
        QString what = step.section(QLatin1Char(':'), 1);
        what.replace(QLatin1String("{phone}"), QStringLiteral("07719%1").arg(size.width(), 5, 10, QLatin1Char('0')));
        if (step.startsWith(QLatin1String("tap:"))) {
            QTRY_VERIFY2_WITH_TIMEOUT(view.visibleItem(what), qPrintable(what), 20000);
            QTRY_VERIFY(view.tap(what));
            QVERIFY(view.settled());
        } else if (step.startsWith(QLatin1String("see:"))) {
            QTRY_VERIFY2_WITH_TIMEOUT(view.visibleItem(what), qPrintable(what), 20000);
        } else if (step.startsWith(QLatin1String("type:"))) {
            view.type(what.section(QLatin1Char('='), 0, 0), what.section(QLatin1Char('='), 1));
        } else {
            const QKeyCombination press = QKeySequence::fromString(what)[0];
            QTest::keyClick(view.window, press.key(), press.keyboardModifiers());
            QTest::qWait(10);
        }
    }
    QTRY_VERIFY2_WITH_TIMEOUT(view.visibleItem(shows) || AppWindow::isOpen(view.find(shows)), qPrintable(shows), 20000);
    QTest::qWait(1100); // entrances, fades and pictures
    checkEveryScale(view, QString::fromLatin1(QTest::currentDataTag()), true);
    // The failed submission waits in this run's local database: gone, for the rows after.
    if (submitFails)
        QCoro::waitFor(view.app->outbox().discardAll());
}

// Attempts that wait to be sent (one that may have been sent), on the hub's
// badge, above the history that could not be loaded and under the question
// before one is removed. Last: the entries
// stay in this run's local database.
void TextScaleTest::waitingAttemptsReflow_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tap");
    QTest::addColumn<QString>("shows");
    QTest::newRow("attempts") << "/attempts" << QString() << "waitingCard:1";
    QTest::newRow("home") << "/home" << QString() << "waitingBadge";
    // The question before a waiting attempt is removed.
    QTest::newRow("remove") << "/attempts" << "waitingRemove" << "removeWaitingDialog";
}

void TextScaleTest::waitingAttemptsReflow()
{
    QFETCH(QString, path);
    QFETCH(QString, tap);
    QFETCH(QString, shows);

    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const RecordedRequest &) { return jsonReply(JsonObject{{"detail", "Service unavailable."}}, 503); });
    AppWindow view(server.url(QStringLiteral("/api/")), token);
    view.app->api().setLearner(QStringLiteral("+263771234567"));
    Outbox &outbox = view.app->outbox();
    if (outbox.count() == 0) {
        const JsonArray answers{JsonObject{{"question_id", 101}, {"selected_answer_id", 1011}}};
        const auto doubtful = QCoro::waitFor(outbox.queue(QString(), 7, QStringLiteral("Junctions and Roundabouts"), answers, 60,
                                                          QDateTime::currentDateTime()));
        QVERIFY(doubtful);
        QCoro::waitFor(outbox.sendNow(*doubtful)); // a 503: it may have been sent
        QVERIFY(QCoro::waitFor(outbox.queue(QString(), 6, QStringLiteral("Road Signs"), answers, 60, QDateTime::currentDateTime())));
    }
    QCOMPARE(outbox.count(), 2);
    QVERIFY(view.open(path));
    if (!tap.isEmpty()) {
        QTRY_VERIFY2_WITH_TIMEOUT(view.visibleItem(tap), qPrintable(tap), 10000);
        QVERIFY(view.tap(tap));
    }
    QTRY_VERIFY2_WITH_TIMEOUT(view.visibleItem(shows) || AppWindow::isOpen(view.find(shows)), qPrintable(shows), 10000);
    QTest::qWait(1100); // entrances and fades
    checkEveryScale(view, QStringLiteral("waiting-") + QString::fromLatin1(QTest::currentDataTag()), !tap.isEmpty());
}

// The checks of every screen, at 100, 150 and 200 %: each text's size is its
// size at 100 % times the step, and no text overlaps, is cut or hides a
// control Tab reaches. Saves the window at 200 % as large-text-<name>.
void TextScaleTest::checkEveryScale(AppWindow &view, const QString &name, bool walkTree)
{
    TextScale *scale = textScaleOf(view);
    QVERIFY(scale);
    const QStringList mayElide{QStringLiteral("attemptTitle"), QStringLiteral("tutorialDescription"),
                               view.visibleItem(QStringLiteral("pdfDocumentView")) ? QStringLiteral("navigationTitle") : QString()};

    // Each text's size at 100 %.
    settle(view.window);
    QHash<QQuickItem *, int> baseSize;
    QList<QPointer<QQuickItem>> measured;
    for (const ShownText &text : shownTexts(view.window, readableRoot(view.window))) {
        baseSize.insert(text.item, text.item->property("font").value<QFont>().pixelSize());
        measured << text.item;
    }
    QVERIFY(!measured.isEmpty());

    for (const int percent : {100, 150, 200}) {
        scale->setPercent(percent);
        settle(view.window);
        QStringList misses = layoutMisses(view.window, mayElide);
        for (const QPointer<QQuickItem> &item : std::as_const(measured)) {
            if (!item)
                continue;
            const int base = baseSize.value(item);
            const int now = item->property("font").value<QFont>().pixelSize();
            if (base <= 0 || qAbs(now - base * percent / 100.0) > 0.51)
                misses << QStringLiteral("size %1 from %2: %3").arg(now).arg(base).arg(describe(item));
        }
        if (percent == 200)
            view.shoot(QStringLiteral("large-text-") + name);
        // What a screen reader meets (the same at every size; once).
        if (walkTree && percent == 100)
            misses += unnamedForScreenReaders(view.window);
        misses += tabOutOfSight(view.window);
        QVERIFY2(misses.isEmpty(), qPrintable(QStringLiteral("at %1 %: ").arg(percent) + misses.join(QStringLiteral("\n  "))));
    }
    scale->reset();
}

QTEST_MAIN(TextScaleTest)
#include "test_text_scale.moc"
