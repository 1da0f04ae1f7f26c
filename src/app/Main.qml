import QtQuick
import Qorvan

// The window: title, light theme, and the pages that follow the Router.
// Its first frame (the splash) is drawn with QtQuick alone: the pages' frame
// (AppFrame) is loaded once that frame is on screen and takes the splash as
// its first page; the page stack of the control templates, and the
// controls' style, load with the first move that needs them.
Window {
    id: window
    width: 400
    height: 780
    minimumWidth: 320
    minimumHeight: 480
    visible: true
    title: "QORVAN"
    color: AppThemes.pageBackground

    palette.window: AppThemes.pageBackground
    palette.windowText: AppThemes.text
    palette.text: AppThemes.text
    palette.base: "white"
    palette.button: AppThemes.primary
    palette.highlight: AppThemes.primary

    // Ctrl+Q only: on desktops whose standard Quit key is also Ctrl+Q, the
    // two would make one ambiguous shortcut, which fires nothing.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    // Ctrl+plus, minus and 0 make every text larger or smaller, except on a
    // page that zooms with those keys itself (the document).
    readonly property bool pageZooms: frame.item?.currentItem?.zoomKeys === true
    Shortcut {
        sequences: [StandardKey.ZoomIn, "Ctrl+="]
        enabled: !window.pageZooms
        onActivated: TextScale.grow()
    }
    Shortcut {
        sequences: [StandardKey.ZoomOut]
        enabled: !window.pageZooms
        onActivated: TextScale.shrink()
    }
    Shortcut {
        sequence: "Ctrl+0"
        enabled: !window.pageZooms
        onActivated: TextScale.reset()
    }

    // The control that takes the keyboard is scrolled into view in the
    // scrolling area around it (a list of cards scrolls to its card itself).
    onActiveFocusItemChanged: {
        const item = window.activeFocusItem
        let area = item ? item.parent : null
        while (area && !(area instanceof Flickable))
            area = area.parent
        if (!area || area instanceof ListView)
            return
        const spot = item.mapToItem(area.contentItem, 0, 0, item.width, item.height)
        const margin = 12
        let y = area.contentY
        if (spot.y + spot.height + margin > y + area.height)
            y = spot.y + spot.height + margin - area.height
        if (spot.y - margin < y)
            y = spot.y - margin
        area.contentY = Math.max(area.originY - area.topMargin,
                                 Math.min(y, area.originY + area.contentHeight + area.bottomMargin - area.height))
    }

    // The first page, while the page stack is not there yet.
    Item {
        id: early
        objectName: "firstPage"
        anchors.fill: parent
        property Item page: null
        property url source

        function show(source, args) {
            const component = Qt.createComponent(source)
            if (component.status !== Component.Ready)
                return false
            early.page = component.createObject(early, args)
            if (!early.page)
                return false
            early.page.anchors.fill = early
            early.page.forceActiveFocus()
            early.source = source
            return true
        }
    }

    Loader {
        id: frame
        objectName: "appFrame"
        anchors.fill: parent
        focus: true
    }

    AfterFirstFrame {
        item: early
        onTriggered: window.pageStack()
    }

    // The page stack, loaded now if it is not there yet.
    function pageStack() {
        if (frame.status === Loader.Null)
            frame.setSource("AppFrame.qml", { firstPage: early.page, firstSource: early.source })
        return frame.item
    }

    Connections {
        target: Router
        function onReplaced(source, args) {
            if (frame.status === Loader.Null && early.page === null && early.show(source, args))
                return
            window.pageStack()?.show(source, args)
        }
        function onPushed(source, args) { window.pageStack()?.pushPage(source, args) }
        function onPopped(count) { window.pageStack()?.popPages(count) }
    }
}
