import QtQuick
import Qorvan

// The iOS pull-to-refresh control for a vertical Flickable: pulled down past
// `threshold` at the top and let go, it emits refresh(). Place it in the
// Flickable's parent, over its top edge: the spinner shows in the gap the
// pull opens, growing as the pull goes on. For assistive
// technology it is a "Refresh" button.
Item {
    id: control
    required property Flickable flickable
    property real threshold: 64
    signal refresh()

    // How far the content has been pulled down past its top.
    readonly property real pull: Math.max(0, control.flickable.originY - control.flickable.topMargin - control.flickable.contentY)
    property bool armed: false

    x: control.flickable.x
    y: control.flickable.y
    width: control.flickable.width
    height: Math.max(1, control.pull)
    clip: true

    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Refresh")
    Accessible.onPressAction: control.refresh()

    ActivityIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(0, (control.pull - height) / 2)
        size: 26
        running: control.pull > 0
        // Fades in with the pull; fully there once letting go refreshes.
        opacity: Math.min(1, control.pull / control.threshold)
        scale: 0.6 + 0.4 * Math.min(1, control.pull / control.threshold)
    }

    Connections {
        target: control.flickable
        function onContentYChanged() {
            if (control.flickable.dragging)
                control.armed = control.pull >= control.threshold
        }
        function onDraggingChanged() {
            if (control.flickable.dragging)
                return
            if (control.armed) {
                control.armed = false
                control.refresh()
            }
        }
    }
}
