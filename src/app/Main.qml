import QtQuick
import QtQuick.Templates as T
import Qorvan

// The window: title, light theme, and the page stack that follows the Router.
// Built from the control templates, not a style: the first frame (the splash)
// then needs no style module, which loads with the first screen that uses it.
T.ApplicationWindow {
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

    font.pixelSize: 15

    // Ctrl+Q only: on desktops whose standard Quit key is also Ctrl+Q, the
    // two would make one ambiguous shortcut, which fires nothing.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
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

    T.StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent
        // The page on top has the keyboard (and within it, the control that
        // asks for it, such as the first field of a form).
        focus: true
        onCurrentItemChanged: if (stack.currentItem) stack.currentItem.forceActiveFocus()

        // iOS-style: the new page slides in from the right over the old one,
        // which moves a third of the way left; popping runs it backwards.
        pushEnter: Transition {
            XAnimator { from: stack.width; to: 0; duration: 350; easing.type: Easing.OutCubic }
        }
        pushExit: Transition {
            XAnimator { from: 0; to: -stack.width / 3; duration: 350; easing.type: Easing.OutCubic }
        }
        popEnter: Transition {
            XAnimator { from: -stack.width / 3; to: 0; duration: 350; easing.type: Easing.OutCubic }
        }
        popExit: Transition {
            XAnimator { from: 0; to: stack.width; duration: 350; easing.type: Easing.OutCubic }
        }
        replaceEnter: Transition {
            OpacityAnimator { from: 0; to: 1; duration: 250 }
        }
        replaceExit: Transition {
            OpacityAnimator { from: 1; to: 0; duration: 250 }
        }
    }

    Connections {
        target: Router
        function onReplaced(source, args) {
            if (stack.depth === 0)
                stack.push(source, args, T.StackView.Immediate)
            else
                stack.replace(null, source, args)
        }
        function onPushed(source, args) { stack.push(source, args) }
        function onPopped(count) {
            const target = stack.get(Math.max(0, stack.depth - 1 - count))
            if (target)
                stack.pop(target)
        }
    }
}
