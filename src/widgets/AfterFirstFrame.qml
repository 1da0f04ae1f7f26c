import QtQuick

// Emits `triggered()` once, right after the first frame that shows `item` has
// been drawn (the screens start their first fetch there, not before).
QtObject {
    id: once
    required property Item item
    property bool done: false
    signal triggered()

    readonly property Connections frames: Connections {
        target: once.item.Window.window
        enabled: !once.done
        function onFrameSwapped() {
            if (once.done || !once.item.visible)
                return
            once.done = true
            soon.start()
        }
    }
    // Not inside the render loop's own signal.
    readonly property Timer soon: Timer {
        interval: 0
        onTriggered: once.triggered()
    }
}
