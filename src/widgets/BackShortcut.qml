import QtQuick
import QtQuick.Templates

// Escape as the back control of a navigation bar (NavigationBar loads it
// with its back control) while the bar's page is the one on top.
Item {
    id: back
    property var bar: null

    Shortcut {
        sequence: "Esc"
        // The bar is its page's header, so its parent is the page.
        enabled: back.bar !== null && back.bar.showBack && back.bar.escapeGoesBack && back.bar.parent !== null
                 && back.bar.parent.StackView.status === StackView.Active
        onActivated: back.bar.backClicked()
    }
}
