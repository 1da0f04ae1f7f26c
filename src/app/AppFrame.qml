import QtQuick

// The window's pages, as the Router moves them. The pages a learner passes
// on the way to the hub (the splash, the sign-in screen, the hub) are built
// of QtQuick items alone, and while only such pages replace one another
// they are shown here, without the page stack: its control templates and
// the controls' style are loaded with the first move that needs them (a
// push, or a page made of controls), and the stack (PageStackView) then
// takes the page shown here as its first page and every later move.
//
// `depth`, `currentItem` and `busy` are the stack's once it is there.
FocusScope {
    id: frame
    objectName: "pageStack"

    // The page made before the frame existed (the splash), from that file.
    property Item firstPage: null
    property url firstSource
    // The page shown here while the stack is not there.
    property Item page: null
    // (The stack is PageStackView, which this file does not name: a var.)
    readonly property var stack: stackLoader.item
    readonly property int depth: frame.stack ? frame.stack.depth : (frame.page ? 1 : 0)
    readonly property Item currentItem: frame.stack ? frame.stack.currentItem : frame.page
    readonly property bool busy: frame.stack ? frame.stack.busy : fade.running

    // The pages that need no controls, by their file in the module.
    readonly property var itemsOnly: ["screens/SplashScreen.qml", "screens/auth/LoginScreen.qml", "screens/HomeScreen.qml"]
    function needsNoControls(source) {
        const path = String(source)
        return frame.itemsOnly.some(file => path === file || path.endsWith("/" + file))
    }

    Component.onCompleted: {
        if (!frame.firstPage)
            return
        if (!frame.needsNoControls(frame.firstSource)) {
            stackLoader.setSource("PageStackView.qml", { firstPage: frame.firstPage })
            frame.firstPage = null
            return
        }
        frame.page = frame.firstPage
        frame.firstPage = null
        frame.page.parent = frame
        frame.page.anchors.fill = frame
        frame.page.forceActiveFocus()
    }

    Loader {
        id: stackLoader
        anchors.fill: parent
        focus: true
    }

    // The stack, loaded now if it is not there yet, with the page shown
    // here as its first page.
    function pageStack() {
        if (stackLoader.status === Loader.Null) {
            frame.endFade()
            const first = frame.page
            frame.page = null
            if (first)
                first.anchors.fill = undefined
            stackLoader.setSource("PageStackView.qml", { firstPage: first })
        }
        return stackLoader.item
    }

    function show(source, args) {
        if (frame.stack || !frame.needsNoControls(source)) {
            frame.pageStack()?.show(source, args)
            return
        }
        const component = Qt.createComponent(source)
        const made = component.status === Component.Ready ? component.createObject(frame, args ?? {}) : null
        if (!made) {
            console.warn(component.errorString())
            return
        }
        frame.endFade()
        const old = frame.page
        made.anchors.fill = frame
        frame.page = made
        made.forceActiveFocus()
        if (!old)
            return
        made.opacity = 0
        fadeIn.target = made
        fadeOut.target = old
        frame.leaving = old
        fade.start()
    }

    function pushPage(source, args) {
        frame.pageStack()?.pushPage(source, args)
    }

    function popPages(count) {
        if (frame.stack)
            frame.stack.popPages(count)
    }

    // The page replaced here: it fades out while the new one fades in (as
    // the stack replaces its pages), then goes.
    // (A var: Qt 6.4's compiler of bindings crashes on this function with an Item.)
    property var leaving: null
    ParallelAnimation {
        id: fade
        OpacityAnimator { id: fadeIn; from: 0; to: 1; duration: 250 }
        OpacityAnimator { id: fadeOut; from: 1; to: 0; duration: 250 }
        onFinished: frame.dropLeaving()
    }
    function endFade() {
        if (fade.running)
            fade.complete()
        frame.dropLeaving()
    }
    function dropLeaving() {
        const old = frame.leaving
        frame.leaving = null
        if (!old)
            return
        // Out of the window at once: the deletion itself comes later.
        old.visible = false
        old.parent = null
        old.destroy()
    }
}
