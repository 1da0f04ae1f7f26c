import QtQuick
import QtQuick.Templates as T
import Qorvan

// The page stack, built from the control templates. The window's frame
// (AppFrame) loads it with the first move that needs it (a push, or a page
// built of controls), with the page shown until then as its first page, and
// passes it the Router's moves.
T.StackView {
    id: stack
    objectName: "pageStackView"
    // The pages' controls take their font from here (the palette comes from
    // the window).
    font.pixelSize: AppThemes.fontSize(15)
    // The page on top has the keyboard (and within it, the control that
    // asks for it, such as the first field of a form).
    focus: true
    onCurrentItemChanged: if (stack.currentItem) stack.currentItem.forceActiveFocus()

    // The page made before the stack existed. The stack does not own it, so
    // it is destroyed here once it has left the stack.
    property Item firstPage: null
    Component.onCompleted: {
        if (!stack.firstPage)
            return
        stack.firstPage.anchors.fill = undefined // the stack places its pages itself
        stack.push(stack.firstPage, {}, T.StackView.Immediate)
    }

    function show(source, args) {
        if (stack.depth === 0)
            stack.push(source, args, T.StackView.Immediate)
        else
            stack.replace(null, source, args)
        stack.dropFirstPage()
    }

    function pushPage(source, args) {
        stack.push(source, args)
    }

    function popPages(count) {
        const target = stack.get(Math.max(0, stack.depth - 1 - count))
        if (target)
            stack.pop(target)
        stack.dropFirstPage()
    }

    function dropFirstPage() {
        const page = stack.firstPage
        if (page === null || stack.busy)
            return
        if (stack.find(item => item === page) !== null)
            return
        stack.firstPage = null
        // Out of the window at once: the deletion itself comes later.
        page.visible = false
        page.parent = null
        page.destroy()
    }
    onBusyChanged: stack.dropFirstPage()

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
