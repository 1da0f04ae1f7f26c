import QtQuick
import QtQuick.Controls
import Qorvan

// Every page of a document in one vertical scroll. At zoom 1 the pages fit
// the view (as wide as it, or as tall where the view is the wider shape);
// pinch, Ctrl+wheel and Ctrl+plus / minus / 0 zoom around the pointer or the
// view's centre. Only the
// pages in and near the view exist, each drawn at its size in device pixels.
// A mouse drag over text selects it; Ctrl+C copies it. While the learner
// moves through the pages, "Page N of M" shows at the side and fades once
// they stop.
ListView {
    id: view
    required property PdfViewerController controller
    property string title
    // The height of what lies over the view's top (a find field): the page
    // indicator and a match brought into sight keep below it.
    property real overlayTop: 0
    readonly property real sideMargin: 6
    // The tallest page's height over its width: at zoom 1 every page fits
    // the view, as wide as it or, in a window wider than a page's shape, as
    // tall as it (centred).
    readonly property real tallestAspect: view.controller.tallestAspect
    readonly property real fitWidth: view.controller.fitWidth
    readonly property real pageWidth: view.fitWidth * view.controller.zoom
    // The room the pages have at zoom 1: the controller works out their
    // width from it, and keeps it for the next document's first page, drawn
    // while that document's page is made.
    Binding {
        target: view.controller
        property: "room"
        value: Qt.size(view.width - 2 * view.sideMargin, view.height - view.topMargin - view.bottomMargin)
    }
    Binding {
        target: view.controller
        property: "devicePixelRatio"
        value: view.Screen.devicePixelRatio
    }

    clip: true
    spacing: 8
    topMargin: 8
    bottomMargin: 8
    model: view.controller.pageCount
    // One view's height of pages is kept ready on either side.
    cacheBuffer: Math.max(0, Math.round(view.height))
    contentWidth: Math.max(view.width, view.pageWidth + 2 * view.sideMargin)
    flickableDirection: Flickable.HorizontalAndVerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    focus: true

    Accessible.role: Accessible.Document
    Accessible.name: view.title
    Accessible.description: qsTr("PDF document, %n page(s)", "", view.count)

    ScrollBar.vertical: ScrollBar {}
    ScrollBar.horizontal: ScrollBar {}

    // Where the learner is: the page at the view's top (the last one at the
    // end), told to the controller. The top, as a page asked for is shown
    // there: a place kept is the place found again.
    function pageInView(): int {
        if (view.count <= 0)
            return 0
        if (view.atYEnd && !view.atYBeginning)
            return view.count - 1
        const y = view.contentY + view.topMargin + 1
        let index = view.indexAt(1, y)
        if (index < 0)
            index = view.indexAt(1, y + view.spacing)
        return index >= 0 ? index : view.controller.currentPage
    }
    function notePosition() {
        view.controller.currentPage = view.pageInView()
        view.indicatorShown = true
        fadeTimer.restart()
    }
    onContentYChanged: view.notePosition()
    onHeightChanged: view.showPendingPage()
    onCountChanged: view.showPendingPage()

    // A page asked for (go to page, a place reopened): shown at the top, and
    // kept there while the pages still change size (the room or the page
    // sizes settling), until the learner moves.
    property int heldPage: -1
    function showPendingPage() {
        const index = view.controller.pendingPage
        if (index < 0 || index >= view.count || view.height <= 0)
            return
        view.heldPage = index
        view.holdPage()
        view.controller.pageShown()
    }
    function holdPage() {
        if (view.heldPage < 0 || view.heldPage >= view.count)
            return
        view.forceLayout()
        view.jump(view.heldPage)
        view.notePosition()
    }
    // Once the new sizes are bound and laid out.
    Timer {
        id: holdAgain
        interval: 0
        onTriggered: view.holdPage()
    }
    onPageWidthChanged: if (view.heldPage >= 0) holdAgain.restart()
    // The current match of a search, brought into sight (centred) unless it
    // is in sight already.
    function showMatch() {
        const index = view.controller.currentMatchPage
        const box = view.controller.currentMatchRect()
        const points = view.controller.pageSizeInPoints(index)
        if (index < 0 || index >= view.count || points.width <= 0)
            return
        view.heldPage = -1
        let slot = view.itemAtIndex(index)
        const jumped = !slot
        if (jumped) {
            view.jump(index)
            slot = view.itemAtIndex(index)
        }
        if (!slot)
            return
        const scale = view.pageWidth / points.width
        const top = slot.y + box.y * scale
        const height = box.height * scale
        if (top < view.contentY + view.overlayTop + 16 || top + height > view.contentY + view.height - 16)
            view.scrollBy(0, top + height / 2 - (view.height + view.overlayTop) / 2 - view.contentY)
        const left = (slot.width - view.pageWidth) / 2 + box.x * scale
        const width = box.width * scale
        if (left < view.contentX + 8 || left + width > view.contentX + view.width - 8)
            view.scrollBy(left + width / 2 - view.width / 2 - view.contentX, 0)
        if (jumped) {
            view.afterJump = true
            view.refreshPages()
        }
    }

    // A jump far through the document (positionViewAtIndex) makes pages out
    // of sight and moves them; the software scene graph of Qt 6.4 then drew
    // what was added to them later (their drawings) where they had been made,
    // over the pages in view, until the view moved again. So after a jump,
    // each drawing, match or selection that comes in is followed by a change
    // of the pages' opacity by a hair and back, a frame each, which has the
    // scene graph place every page anew; moving through the pages ends it.
    property bool afterJump: false
    property bool refreshing: false
    function jump(index: int) {
        view.positionViewAtIndex(index, ListView.Beginning)
        view.afterJump = true
        view.refreshPages()
    }
    function refreshPages() {
        view.contentItem.opacity = 0.999
        view.refreshing = true
    }
    Connections {
        target: view.Window.window
        enabled: view.refreshing
        function onFrameSwapped() {
            view.contentItem.opacity = 1
            view.refreshing = false
        }
    }
    Connections {
        target: view.controller
        function onPageRendered() { if (view.afterJump) view.refreshPages() }
        function onMatchesChanged() { if (view.afterJump) view.refreshPages() }
        function onCurrentMatchChanged() { if (view.afterJump) view.refreshPages() }
        function onSelectionChanged() { if (view.afterJump) view.refreshPages() }
    }
    Connections {
        target: view.controller
        function onCurrentMatchPlaced() { view.showMatch() }
        function onPendingPageChanged() { view.showPendingPage() }
        function onPageSizesChanged() { if (view.heldPage >= 0) holdAgain.restart() }
    }
    onMovementStarted: {
        view.heldPage = -1
        view.afterJump = false
    }

    // "Page 12 of 40" while the learner moves, faded `indicatorFadeDelay` ms
    // after the last move; settle() is that moment.
    property int indicatorFadeDelay: 1000
    property bool indicatorShown: false
    function settle() {
        fadeTimer.stop()
        view.indicatorShown = false
        view.controller.settle()
    }
    Timer {
        id: fadeTimer
        interval: view.indicatorFadeDelay
        onTriggered: view.settle()
    }
    Label {
        id: indicator
        objectName: "pdfPageIndicator"
        parent: view
        z: 5
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 14
        anchors.topMargin: 12 + view.overlayTop
        text: qsTr("Page %1 of %2").arg(view.controller.currentPage + 1).arg(view.count)
        color: "white"
        font.pixelSize: AppThemes.fontSize(13)
        font.weight: Font.DemiBold
        leftPadding: 10
        rightPadding: 10
        topPadding: 5
        bottomPadding: 5
        background: Rectangle {
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.62)
        }
        opacity: view.indicatorShown && view.count > 0 ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
        Accessible.role: Accessible.StaticText
        Accessible.name: indicator.text
    }

    delegate: Item {
        id: slot
        required property int index
        width: view.contentWidth
        height: sheet.height

        // A hairline round the sheet.
        Rectangle {
            anchors.fill: sheet
            anchors.margins: -1
            color: "#D0D0D0"
        }
        PdfPageItem {
            id: sheet
            objectName: "pdfPage:" + slot.index
            controller: view.controller
            page: slot.index
            viewport: view
            width: view.pageWidth
            height: view.pageWidth * view.controller.pageAspects[slot.index]
            x: (slot.width - sheet.width) / 2
        }
    }

    // Zooms to `zoom`, keeping the point (x, y) of the view over the same
    // spot of the document.
    function zoomTo(zoom: real, x: real, y: real) {
        view.heldPage = -1
        view.afterJump = false
        const before = view.controller.zoom
        view.controller.zoom = zoom
        if (view.controller.zoom === before)
            return
        const fx = (view.contentX + x) / view.contentWidth
        let index = view.indexAt(1, view.contentY + y)
        if (index < 0)
            index = view.indexAt(1, view.contentY + y + view.spacing)
        const anchor = index >= 0 ? view.itemAtIndex(index) : null
        const fy = anchor ? (view.contentY + y - anchor.y) / anchor.height : 0
        view.forceLayout()
        const widthNow = Math.max(view.width, view.pageWidth + 2 * view.sideMargin)
        view.contentX = Math.max(0, Math.min(widthNow - view.width, fx * widthNow - x))
        const again = index >= 0 ? view.itemAtIndex(index) : null
        if (again)
            view.contentY = again.y + fy * again.height - y
        view.returnToBounds()
    }
    function zoomBy(steps: int) {
        view.zoomTo(view.controller.zoomStep(steps), view.width / 2, view.height / 2)
    }

    PinchHandler {
        id: pinch
        target: null
        property real startZoom: 1
        onActiveChanged: if (pinch.active) pinch.startZoom = view.controller.zoom
        onUpdated: if (pinch.active) view.zoomTo(pinch.startZoom * pinch.activeScale, pinch.centroid.position.x, pinch.centroid.position.y)
    }
    WheelHandler {
        objectName: "pdfWheelZoom"
        target: null
        acceptedModifiers: Qt.ControlModifier
        onWheel: (event) => {
            const factor = Math.pow(1.0015, event.angleDelta.y)
            view.zoomTo(view.controller.zoom * factor, event.x, event.y)
        }
    }

    // The keyboard scrolls: arrows by a line, Page Up / Down by a view,
    // Home and End to either end.
    function scrollBy(dx: real, dy: real) {
        view.heldPage = -1
        view.afterJump = false
        view.contentX = Math.max(view.originX, Math.min(view.originX + view.contentWidth - view.width, view.contentX + dx))
        view.contentY = Math.max(view.originY - view.topMargin,
                                 Math.min(view.originY + view.contentHeight + view.bottomMargin - view.height, view.contentY + dy))
    }
    Keys.onPressed: (event) => {
        const line = 48
        const page = Math.max(line, view.height - line)
        switch (event.key) {
        case Qt.Key_Down: view.scrollBy(0, line); break
        case Qt.Key_Up: view.scrollBy(0, -line); break
        case Qt.Key_Right: view.scrollBy(line, 0); break
        case Qt.Key_Left: view.scrollBy(-line, 0); break
        case Qt.Key_PageDown: case Qt.Key_Space: view.scrollBy(0, page); break
        case Qt.Key_PageUp: view.scrollBy(0, -page); break
        case Qt.Key_Home: view.scrollBy(0, -Infinity); break
        case Qt.Key_End: view.scrollBy(0, Infinity); break
        default: return
        }
        view.keyboardFocus = true
        event.accepted = true
    }

    // The keyboard's ring round the document while it has the focus from the
    // keyboard (Tab's release reaches the item Tab moved to, or a key was
    // used here), not merely because the page gave it the focus on opening.
    property bool keyboardFocus: false
    onActiveFocusChanged: if (!view.activeFocus) view.keyboardFocus = false
    Keys.onReleased: (event) => {
        if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab)
            view.keyboardFocus = true
    }
    Rectangle {
        parent: view
        anchors.fill: parent
        z: 10
        color: "transparent"
        visible: view.activeFocus && view.keyboardFocus
        border.width: 2
        border.color: AppThemes.primary
    }

    Shortcut {
        sequences: [StandardKey.ZoomIn, "Ctrl+="]
        enabled: view.visible
        onActivated: view.zoomBy(1)
    }
    Shortcut {
        sequences: [StandardKey.ZoomOut]
        enabled: view.visible
        onActivated: view.zoomBy(-1)
    }
    Shortcut {
        sequence: "Ctrl+0"
        enabled: view.visible
        onActivated: view.zoomTo(1, view.width / 2, view.height / 2)
    }
    Shortcut {
        sequences: [StandardKey.Copy]
        enabled: view.visible && view.controller.selectedText !== ""
        onActivated: view.controller.copySelection()
    }
}
